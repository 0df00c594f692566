#include "app/ui/home/bench_dialogs_qt.h"

#include "app/core/ext/extensions.h"
#include "app/ui/extensions/extensions_page.h"

#include "app/core/project/project_cache.h"
#include "app/core/project/project_services.h"
#include "app/core/project/workspace.h"
#include "app/core/project/zip_export.h"
#include "app/l10n/l10n.h"
#include "app/ui/chrome/chrome.h"
#include "app/ui/dialogs/dates.h"
#include "app/ui/home/project_dialogs.h"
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

// The home page's new-project and import dialogs, over the project window. Closing one
// without a project answers none, and the window keeps its project.
void QtBenchDialogs::new_project(bool game, Picked done)
{
    if (!m_page) return done(std::nullopt);
    auto* dialog = new NewProjectDialog(
        m_page, m_services.api(), game ? QStringLiteral("game") : QStringLiteral("app"));
    QObject::connect(dialog, &NewProjectDialog::done, m_page,
        [done](std::optional<project::Project> made) { done(made); });
}

void QtBenchDialogs::import_project(bool zip, Picked done)
{
    if (!m_page || !m_pickers) return done(std::nullopt);
    QPointer<QWidget> page = m_page;
    project::ProjectServices* services = &m_services;
    auto picked = [page, services, zip, done](std::optional<QString> path) {
        if (!page || !path) return done(std::nullopt);
        project::UploadOptions options;
        project::ProjectCache* cache = &services->cache();
        options.created = [cache](const project::Project& p, const project::FileMap& files) {
            cache->write_all(p, files, std::nullopt);
        };
        auto* dialog
            = new ImportDialog(page, services->api(), ImportSource { *path, zip }, options);
        QObject::connect(dialog, &ImportDialog::done, page,
            [done](std::optional<project::Project> made) { done(made); });
    };
    if (zip)
        m_pickers->pick_zip(picked);
    else
        m_pickers->pick_folder(picked);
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

void QtBenchDialogs::open_extensions(const std::optional<QString>& folder)
{
    auto* nav = ProbeHooks::nav();
    ext::Extensions* catalogue = ext::Extensions::instance();
    if (!nav || !catalogue) return;
    nav->push(new extensions::ExtensionsPage(
        m_services.api(), *catalogue, QString(), QStringLiteral("all"), folder));
}

void QtBenchDialogs::open_feedback(const QString& source)
{
    if (m_page) settings::show_feedback(m_page, m_services.api(), m_services.session(), source);
}

} // namespace zrv::ui::home
