#pragma once

#include "app/core/project/file_pickers.h"

#include <QPointer>
#include <QWidget>

namespace zrv::ui::home {

// The desktop's file dialogs as the project side's pickers: a folder picker whose accept
// button reads "导入", a ZIP picker, a save dialog. UI thread only.
class QtFilePickers final : public project::FilePickers {
public:
    explicit QtFilePickers(QWidget* parent)
        : m_parent(parent)
    {
    }

    void set_parent(QWidget* parent) { m_parent = parent; }

    void pick_folder(Picked done) override;
    void pick_zip(Picked done) override;
    void pick_save(const QString& suggested, Picked done) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace zrv::ui::home
