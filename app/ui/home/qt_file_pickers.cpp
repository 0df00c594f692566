/*
 * Opens Qt file dialogs without blocking and passes the chosen path, or none, to a callback. Each
 * picker configures its own dialog and hands it to run(), which shows it and arranges for its
 * deletion on close. If the parent widget is gone, m_parent is null and the dialog opens without
 * one.
 */
#include "app/ui/home/qt_file_pickers.h"

#include "app/l10n/l10n.h"

#include <QFileDialog>
#include <QStandardPaths>

namespace zrv::ui::home {

using app::t;

namespace {

void run(QFileDialog* dialog, project::FilePickers::Picked done)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // finished() comes for accept and reject alike, so a dismissed dialog still answers the
    // callback, with nullopt. open() returns at once, so `done` is captured by value.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result != QDialog::Accepted || files.isEmpty()) return done(std::nullopt);
        done(files.first());
    });
    dialog->open();
}

} // namespace

void QtFilePickers::pick_folder(Picked done)
{
    auto* dialog = new QFileDialog(m_parent);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, t("导入"));
    run(dialog, std::move(done));
}

void QtFilePickers::pick_zip(Picked done)
{
    auto* dialog = new QFileDialog(m_parent);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("ZIP (*.zip)"));
    dialog->setLabelText(QFileDialog::Accept, t("导入"));
    run(dialog, std::move(done));
}

void QtFilePickers::pick_save(const QString& suggested, Picked done)
{
    auto* dialog = new QFileDialog(m_parent);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(QStringLiteral("ZIP (*.zip)"));
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog->selectFile(suggested);
    run(dialog, std::move(done));
}

} // namespace zrv::ui::home
