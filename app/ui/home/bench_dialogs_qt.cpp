#include "app/ui/home/bench_dialogs_qt.h"

#include "app/core/project/project_services.h"
#include "app/core/project/workspace.h"
#include "app/core/project/zip_export.h"
#include "app/l10n/l10n.h"
#include "app/ui/chrome/chrome.h"
#include "app/ui/dialogs/dates.h"
#include "app/ui/home/qt_file_pickers.h"
#include "app/ui/settings/feedback.h"
#include "app/ui/settings/settings_page.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace zrv::ui::home {

QtBenchDialogs::QtBenchDialogs(project::ProjectServices& services)
    : m_services(services)
{
}

void QtBenchDialogs::set_page(QWidget* page)
{
    m_page = page;
    m_pickers = std::make_unique<QtFilePickers>(page);
}

QtBenchDialogs::~QtBenchDialogs() = default;

// Creating and importing from the project window join with the home page's dialogs; until
// then both answer that nothing was made, and the window keeps its project.
void QtBenchDialogs::new_project(bool, Picked done)
{
    done(std::nullopt);
}

void QtBenchDialogs::import_project(bool, Picked done)
{
    done(std::nullopt);
}

void QtBenchDialogs::export_zip(project::Workspace& workspace,
    std::function<void(std::optional<QString>, std::optional<QString>)> done)
{
    if (!m_pickers) return done(std::nullopt, std::nullopt);
    project::export_zip(workspace.project().name(), workspace.files(), *m_pickers, m_page,
        [done](project::ExportOutcome outcome) { done(outcome.path, outcome.error); });
}

void QtBenchDialogs::choose_folder(
    const QString& accept, std::function<void(std::optional<QString>)> done)
{
    QFileDialog dialog(m_page);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, accept);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return done(std::nullopt);
    done(dialog.selectedFiles().first());
}

void QtBenchDialogs::confirm(
    const QString& title, const QString& text, std::function<void(bool)> done)
{
    done(QMessageBox::question(m_page, title, text) == QMessageBox::Yes);
}

void QtBenchDialogs::open_folder(const QString& folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void QtBenchDialogs::reveal_file(const QString& path)
{
    ui::reveal_file(path);
}

void QtBenchDialogs::open_settings()
{
    if (auto* nav = ProbeHooks::nav())
        nav->push(new settings::SettingsPage(m_services.api(), m_services.session()));
}

void QtBenchDialogs::open_extensions(const std::optional<QString>&)
{
    // The extensions page comes with its own area.
}

void QtBenchDialogs::open_feedback(const QString& source)
{
    if (m_page) settings::show_feedback(m_page, m_services.api(), m_services.session(), source);
}

} // namespace zrv::ui::home
