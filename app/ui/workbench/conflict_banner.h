#pragma once

#include <QPointer>
#include <QWidget>

namespace zrv::project {
class ProjectWorkspace;
}

namespace zrv::ui::workbench {

// The row over the editor when a remote change meets unsaved edits of the current file:
// keep the local text or take the remote one. Shown only while the path has a conflict.
class ConflictBanner final : public QWidget {
    Q_OBJECT
public:
    ConflictBanner(project::ProjectWorkspace& workspace, QWidget* parent = nullptr);

    void set_path(const QString& path);
    void keep_mine();
    void take_remote();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();

    QPointer<project::ProjectWorkspace> m_workspace;
    QString m_path;
};

} // namespace zrv::ui::workbench
