/*
 * Runs the fixture app in a real engine view against a local HTTP peer and checks what the network
 * tab then shows. The hub's driver starts the app's requests, the peer answers them, and the tab
 * reads the recorded traffic through the debug link. The test waits in turn for the hook, for the
 * start call and for the finished rows before it looks at any row or header. Teardown is ordered
 * too: the view goes before the hub.
 */
#include "app/ui/workbench/preview/engine_surface.h"
#include "app/ui/workbench/preview/engine_view.h"
#include "app/ui/workbench/preview/hub_debug_link.h"
#include "app/ui/workbench/preview/network_tab.h"

#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/preview/preview_hub.h"
#include "app/core/project/workspace.h"
#include "plugin/zorvane_engine_plugin.h"
#include "tests/app/ui/workbench/preview/js_sandbox.h"
#include "tests/support/idle_timers.h"
#include "tests/support/net_peers/http_peer.h"
#include "tests/support/qt_app.h"
#include "toolkit/plugin_registry.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace zrv::ui::preview {
namespace {

namespace core = zrv::preview;
using project::FileData;
using project::FileMap;
using testing::spin_until;

// The network fixture app as a project's files.
FileMap fixture_files()
{
    const QString root = QStringLiteral(ZRV_FIXTURES_DIR "/net/app");
    FileMap files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        // Keys are relative to the app folder, so the project sees the same layout as the fixture.
        // A file that cannot be opened is left out of the map.
        files.emplace(QDir(root).relativeFilePath(path),
            FileData::of_text(QString::fromUtf8(file.readAll())));
    }
    return files;
}

// The texts of the widgets showing a request's section.
QString section_text(const NetworkTab& tab)
{
    // The content a rebuild replaced is hidden until it is deleted.
    QString text;
    // The tab itself is not shown in this test, so isVisible() would be false for all its
    // children. isVisibleTo(&tab) asks instead whether a section would show if the tab did.
    for (auto* section : tab.findChildren<QWidget*>(QStringLiteral("section")))
        if (section->isVisibleTo(&tab))
            for (auto* label : section->findChildren<QLabel*>())
                text += label->text() + QLatin1Char('\n');
    return text;
}

// The fixture app previewed on the real engine, its requests answered by the test peer: the
// IDE's network tab lists what the hook saw, with the peer's statuses, the times taken and
// the headers both ways.
TEST(NetworkTabPreview, TheFixturesRequestsFillTheTab)
{
    // Qt needs its application object before the first widget is built.
    testing::qt_app();
    // This executable holds a second copy of the engine's script runtime (the console tests'
    // sandbox) beside the engine library the preview loads; whichever starts SpiderMonkey
    // first, the other must take it as started (a second start crashed the engine thread).
    fakes::JsSandbox sandbox;
    ASSERT_TRUE(sandbox.eval("1 + 1").ok);
    QTemporaryDir tmp;
    // The path is set before init() reads it, so the preferences live in the temporary folder.
    app::PrefStore::set_path(tmp.filePath(QStringLiteral("prefs.ini")));
    app::Prefs::instance().init(app::PrefStore::path());
    app::Prefs::instance().set_preview_landscape(false);
    test::HttpPeer peer;

    toolkit::PluginRegistry registry(nullptr);
    plugin::ZorvaneEnginePlugin::register_plugin(
        registry.registrar_for(QStringLiteral("ZorvaneEnginePlugin")));
    project::ProjectWorkspace::Options options;
    options.timers = std::make_shared<test_support::IdleTimers>();
    project::ProjectWorkspace ws(
        project::Project(project::Json { { "id", "net" } }), fixture_files(), options);
    core::PreviewHub::Options hub_options;
    hub_options.root = tmp.filePath(QStringLiteral("preview"));
    hub_options.net_attach_ms = 50;
    hub_options.net_poll_ms = 100;
    // The hub and the view are held by pointers so that the end of the test can choose when each
    // one is destroyed.
    auto hub = std::make_unique<core::PreviewHub>(ws, hub_options);
    EngineViewDeps deps;
    deps.messenger = &registry.messenger();
    deps.make_surface = engine_surface_factory(registry.textures());
    deps.scale = [] { return 1.0; };
    auto view = std::make_unique<EngineView>(*hub, hub->start_route(), deps);
    view->resize(375, 812);
    view->show();
    // The wait ends when the hook reports ok or the view reports a failure, so a failed start does
    // not use up the whole minute.
    ASSERT_TRUE(spin_until(
        [&] { return hub->net().hook_state() == QStringLiteral("ok") || view->failure(); }, 60'000))
        << view->failure().value_or(QStringLiteral("no hook")).toStdString();

    HubDebugLink link(*hub);
    NetworkTab tab(link);
    // Empty until the callback runs. It then holds the script's answer or the error message, so a
    // failed call shows its reason in the comparison below.
    std::optional<QString> started;
    hub->driver()->eval(
        QStringLiteral("runRequests('%1')").arg(QString::fromStdString(peer.base())),
        [&](Result<QString> r) {
            started = r.is_ok() ? r.value() : QString::fromStdString(r.error().message);
        });
    ASSERT_TRUE(spin_until([&] { return started.has_value(); }, 10'000));
    EXPECT_EQ(*started, QStringLiteral("requests started"));
    // Thirteen requests, each listed once it has finished.
    auto finished = [&] {
        const auto rows = tab.list_rows();
        // The exact count matters beside all_of, which is true for an empty list. A row still
        // waiting has an ellipsis in its status column.
        return rows.size() == 13 && std::all_of(rows.begin(), rows.end(), [](const QStringList& r) {
            return r.value(1) != QStringLiteral("…");
        });
    };
    ASSERT_TRUE(spin_until(finished, 30'000)) << [&] {
        // Evaluated only when the wait has failed: the rows as they stand show which request is
        // absent or still pending.
        std::string shown;
        for (const QStringList& r : tab.list_rows())
            shown += r.join(QLatin1Char(' ')).toStdString() + "; ";
        return shown;
    }();

    const QRegularExpression took(QStringLiteral("^\\d+ms$"));
    // Looks a row up by its last column; the four are method, status, time taken and address. An
    // unknown address gives an empty list, which the size check below stops on before any column
    // is read.
    auto row = [&](const QString& url) -> QStringList {
        for (const QStringList& r : tab.list_rows())
            if (r.value(3) == url) return r;
        return {};
    };
    // The status column holds the code as text or the word fail. An answer of 404 is still an
    // answer, so it appears as its number.
    const struct {
        const char* url;
        const char* method;
        const char* status;
    } expected[] = {
        { "127.0.0.1/json", "GET", "200" },
        { "127.0.0.1/status/404", "GET", "404" },
        { "127.0.0.1/gzip", "GET", "200" },
        { "127.0.0.1/redirect/5", "GET", "200" },
        { "127.0.0.1/to/file", "GET", "fail" },
        { "127.0.0.1/chunked/150000", "GET", "200" },
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.url);
        const QStringList r = row(QString::fromUtf8(e.url));
        ASSERT_EQ(r.size(), 4);
        EXPECT_EQ(r[0], QString::fromUtf8(e.method));
        EXPECT_EQ(r[1], QString::fromUtf8(e.status));
        EXPECT_TRUE(took.match(r[2]).hasMatch()) << r[2].toStdString();
    }

    // The headers as they came: the peer's answer, and what the program sent.
    auto id_of = [&](const char* url_end, const char* method) -> qint64 {
        for (const auto& entry : link.net_requests()) {
            const NetReqView r = net_req_view(entry);
            if (r.url.endsWith(QString::fromUtf8(url_end)) && r.method == QString::fromUtf8(method))
                return r.id;
        }
        return 0;
    };
    tab.select(id_of("/json", "GET"));
    ASSERT_TRUE(tab.showing_detail());
    // Sections are chosen by number once a request is selected: 1 is the response body, 2 the
    // headers of the answer and 3 the headers sent.
    tab.set_section(2);
    const QString answer = section_text(tab);
    EXPECT_TRUE(answer.contains(QStringLiteral("content-type"))) << answer.toStdString();
    EXPECT_TRUE(answer.contains(QStringLiteral("application/json"))) << answer.toStdString();
    EXPECT_TRUE(answer.contains(QStringLiteral("x-twice"))) << answer.toStdString();
    tab.select(id_of("/echo", "POST"));
    ASSERT_TRUE(tab.showing_detail());
    tab.set_section(3);
    const QString sent = section_text(tab);
    EXPECT_TRUE(sent.contains(QStringLiteral("X-Test")) && sent.contains(QStringLiteral("yes")))
        << sent.toStdString();
    tab.set_section(1);
    // HTTP header names do not depend on case, so the echoed line is compared without regard to
    // it.
    EXPECT_TRUE(section_text(tab).contains(QStringLiteral("x-test: yes"), Qt::CaseInsensitive))
        << "the peer's echo is the response body";

    // Destroying the view can leave engine teardown running after reset() returns. The event loop
    // is spun until none is pending, for ten seconds at most, and the hub is destroyed after that.
    view.reset();
    spin_until([] { return !EngineView::teardown_pending(); }, 10'000);
    hub.reset();
    // The path is shared by the whole process and would otherwise go on naming a folder that is
    // removed together with tmp.
    app::PrefStore::set_path({});
}

} // namespace
} // namespace zrv::ui::preview
