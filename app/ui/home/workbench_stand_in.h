#pragma once

#include "app/core/project/project_pool.h"

#include <QWidget>

class QLabel;

namespace zrv::ui::home {

// The project window until the workbench lands: the project's name, its file count once the
// pool has opened it, and a back button. Holds one use of the project's session while shown.
// UI thread only.
class WorkbenchStandIn : public QWidget {
    Q_OBJECT
public:
    WorkbenchStandIn(const project::Project& project, project::ProjectPool* pool, QWidget* parent = nullptr);
    ~WorkbenchStandIn() override;

    [[nodiscard]] const project::SessionPtr& session() const { return m_session; }

Q_SIGNALS:
    void opened();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    project::ProjectPool* m_pool;
    project::SessionPtr m_session;
    QLabel* m_status;
};

} // namespace zrv::ui::home
