// A project window in a process of its own, for tests that kill it mid-save. Signs in to the
// fake service, opens one project through the real project services (disk cache, pool,
// pending journal) and then either types into the editor and waits to be killed, or waits
// until every pending edit reached the service and exits.
//
//   workbench_autosave_child <base> <ca file> <email> <password> <data dir> <project id>
//                            [<text to type>]
//
// Lines on stdout, each flushed: "ready <editor text, base64>" once the project is shown,
// "typed" after typing, and without a text to type "saved <editor text, base64> <conflicts>"
// once nothing is pending any more.

#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/net/api.h"
#include "app/core/net/credential_store.h"
#include "app/core/net/session.h"
#include "app/core/project/project_services.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/workbench/code_editor.h"
#include "app/ui/workbench/conflict_banner.h"
#include "app/ui/workbench/editor_area.h"
#include "app/ui/workbench/workbench_page.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

using namespace zrv;

void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

[[noreturn]] void fail(const char* why)
{
    std::fprintf(stderr, "autosave child: %s\n", why);
    std::fflush(stderr);
    std::_Exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 7) fail("too few arguments");
    const QString data = args[5];
    const QString project_id = args[6];
    const std::optional<QString> typing
        = args.size() > 7 ? std::optional<QString>(args[7]) : std::nullopt;

    app::PrefStore::set_path(data + QStringLiteral("/prefs.ini"));
    app::Prefs::instance().init(app::PrefStore::path());
    app::L10n::instance().init(QLocale(QStringLiteral("zh_CN")));

    cloud::Api::Config config;
    config.base = QUrl(args[1]);
    config.site = QUrl(QStringLiteral("https://site.example"));
    if (QFile ca(args[2]); ca.open(QIODevice::ReadOnly)) config.extra_ca = ca.readAll();
    cloud::Api api(config);
    cloud::Session session(api);
    bool ready = false;
    api.init(std::make_unique<cloud::MemoryCredentialStore>(), {}, [&] { ready = true; });
    while (!ready)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::optional<bool> signed_in;
    session.login(args[3], args[4], nullptr, [&](cloud::ApiVoid r) { signed_in = r.is_ok(); });
    while (!signed_in)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!*signed_in) fail("cannot sign in");

    project::ProjectServices services(api, session, data + QStringLiteral("/pcache"));
    // The project record as the list gives it; the page loads the rest.
    project::Project record(cloud::Json { { "id", project_id.toStdString() }, { "name", "P" } });
    ui::workbench::WorkbenchPage::Options options;
    options.pool = &services.pool();
    options.mode = QStringLiteral("ide");
    options.track = [](const QString&, const cloud::Json&) {};
    ui::workbench::WorkbenchPage page(record, options);
    page.resize(1200, 800);
    page.show();
    while (!page.ready()) {
        if (page.error()) fail("the project did not open");
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    auto* area = qobject_cast<ui::workbench::EditorArea*>(page.pane(ui::workbench::Pane::Editor));
    if (!area || !area->current_view()) fail("no editor");
    QsciScintilla* text_view = area->current_view()->editor();
    // Edits restored from the journal reach the editor through queued notices.
    QCoreApplication::processEvents();
    say("ready " + text_view->text().toUtf8().toBase64());

    project::ProjectWorkspace* ws = page.workspace();
    if (typing) {
        text_view->setFocus();
        text_view->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        QTest::keyClicks(text_view, *typing);
        say("typed");
        return app.exec();
    }
    // Saved, and still so a little later, once the refresh an open from the cache starts has
    // had its answer.
    auto settled = [ws] {
        return !ws->has_pending() && !ws->in_flight() && ws->state() == project::SaveState::Saved;
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!settled()) return;
        poll.stop();
        QTimer::singleShot(600, &app, [&] {
            if (!settled()) return poll.start(20);
            say("saved " + text_view->text().toUtf8().toBase64() + ' '
                + QByteArray::number(static_cast<int>(ws->conflicts().size())));
            app.quit();
        });
    });
    poll.start(20);
    return app.exec();
}
