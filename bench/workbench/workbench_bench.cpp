// The project window's heavy paths, each beside its peer in one run, with the ratios printed:
//   open from the disk cache to the first painted frame  vs  the cache read + a bare QTreeView
//   open from the service to the first painted frame     vs  curl of the project document
//   a key press to the service's receipt, less the debounce  vs  curl PUT of the same body

#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/net/api.h"
#include "app/core/net/credential_store.h"
#include "app/core/project/project_cache.h"
#include "app/core/project/project_pool.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/workbench/code_editor.h"
#include "app/ui/workbench/editor_area.h"
#include "app/ui/workbench/workbench_page.h"
#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace {

using namespace zrv;

double median_ms(int runs, const std::function<void()>& body)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        body();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Waits on the event loop as the application does, asleep until an event comes, so that the
// wait does not take a core from the work it waits for.
bool spin(const std::function<bool()>& done, int limit_ms = 60'000)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(std::min(limit_ms, 20));
    while (!done() && timer.elapsed() < limit_ms)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

void report(const char* name, double ours, const char* peer_name, double peer, double goal,
    std::optional<double> ratio = std::nullopt)
{
    std::printf("%-40s %9.1f ms   %-30s %9.1f ms   ratio %.2f (goal <= %.1f)\n", name, ours,
        peer_name, peer, ratio.value_or(ours / peer), goal);
    std::fflush(stdout);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir work;
    std::printf("nproc %d\n", QThread::idealThreadCount());
    app::PrefStore::set_path(work.filePath(QStringLiteral("prefs.ini")));
    app::Prefs::instance().init();
    app::L10n::instance().init(QLocale(QStringLiteral("zh_CN")));

    cloud_test::CloudFake fake;
    if (!fake.start()) return 1;
    fake.add_user(
        QStringLiteral("b@example.com"), QStringLiteral("password1"), QStringLiteral("B"));
    const QString uid = fake.user_id(QStringLiteral("b@example.com"));
    const QString token = fake.issue_session(QStringLiteral("b@example.com"));
    auto store = std::make_unique<cloud::MemoryCredentialStore>();
    store->write(QString::fromLatin1(cloud::kCookieKey), QStringLiteral("ide_session=") + token);
    cloud::Api::Config config;
    config.base = fake.base();
    config.site = QUrl(QStringLiteral("https://site.example"));
    config.extra_ca = cloud_test::CloudFake::test_ca();
    cloud::Api api(config);
    bool ready = false;
    api.init(std::move(store), {}, [&] { ready = true; });
    spin([&] { return ready; });

    // 5,000 text files of about 1.5 KB in 50 folders.
    std::map<QString, cloud_test::FakeProjectStore::File> files;
    files[QStringLiteral("app.json")] = { false, R"({"pages":["pages/index/index"]})" };
    files[QStringLiteral("pages/index/index.wxml")] = { false, "<view>hi</view>" };
    QStringList paths { QStringLiteral("app.json"), QStringLiteral("pages/index/index.wxml") };
    for (int i = 0; paths.size() < 5000; ++i) {
        const QString path = QStringLiteral("src/d%1/f%2.js").arg(i % 50).arg(i);
        files[path] = { false, QByteArray(1500, char('a' + i % 26)) };
        paths << path;
    }
    const QString id
        = fake.projects().add(uid, QStringLiteral("bench"), QStringLiteral("blank"), files);
    const project::Project record(fake.projects().find(uid, id)->record);
    const QString cache_root = work.filePath(QStringLiteral("cache"));
    auto user = [uid] { return std::optional<QString>(uid); };

    // One page opened over a fresh pool: the time from making it to its first painted frame.
    // The background work the open starts (refresh, cache writes) settles afterwards, untimed,
    // so that one run does not wait behind the last one's disk writes.
    auto open_page = [&](project::ProjectCache* cache) {
        project::ProjectPool::Deps deps;
        deps.api = &api;
        deps.cache = cache;
        deps.user = user;
        project::ProjectPool pool(deps);
        ui::workbench::WorkbenchPage::Options options;
        options.pool = &pool;
        options.mode = QStringLiteral("ide");
        options.track = [](const QString&, const cloud::Json&) {};
        QElapsedTimer timer;
        timer.start();
        auto page = std::make_unique<ui::workbench::WorkbenchPage>(record, options);
        page->resize(1280, 800);
        page->show();
        spin([&] { return page->ready(); });
        page->repaint();
        const double ms = timer.nsecsElapsed() / 1e6;
        spin([] { return false; }, 400);
        page.reset();
        spin([] { return false; }, 400);
        return ms;
    };
    auto median_open = [&](project::ProjectCache* cache) {
        std::vector<double> times;
        for (int i = 0; i < 5; ++i)
            times.push_back(open_page(cache));
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };

    project::ProjectCache cache(cache_root, user);
    open_page(&cache); // warms the copy
    spin([&] { return QFile::exists(cache.project_dir(id) + QStringLiteral("/manifest.json")); });
    spin([] { return false; }, 500);
    // Ours and the peer take turns, so that both meet the same load on a busy machine; the
    // ratio is the median of the pairs' ratios.
    std::vector<double> cached_times;
    std::vector<double> tree_times;
    std::vector<double> cached_ratios;
    for (int i = 0; i < 9; ++i) {
        cached_times.push_back(open_page(&cache));
        tree_times.push_back(median_ms(1, [&] {
            auto copy = project::ProjectCache::read_copy(cache.project_dir(id));
            QStandardItemModel model;
            for (const auto& entry : copy->files)
                model.appendRow(new QStandardItem(entry.first));
            QTreeView view;
            view.setModel(&model);
            view.resize(1280, 800);
            view.show();
            view.repaint();
        }));
        cached_ratios.push_back(cached_times.back() / tree_times.back());
    }
    report("open from cache to first frame", median(cached_times), "cache read + bare QTreeView",
        median(tree_times), 1.3, median(cached_ratios));

    const double fetched_ms = median_open(nullptr);
    const QString url_fixed
        = fake.base().resolved(QUrl(QStringLiteral("/api/projects/") + id)).toString();
    const QStringList curl_args { QStringLiteral("-s"), QStringLiteral("--cacert"),
        cloud_test::CloudFake::test_ca_path(), QStringLiteral("-H"),
        QStringLiteral("Cookie: ide_session=") + token, QStringLiteral("-o"),
        QStringLiteral("/dev/null") };
    // curl runs in another process while the fake answers on this thread's loop.
    auto curl = [&](QStringList args) {
        QProcess process;
        process.start(QStringLiteral("curl"), args);
        spin([&] { return process.state() == QProcess::NotRunning; });
    };
    const double curl_ms = median_ms(5, [&] { curl(curl_args + QStringList { url_fixed }); });
    report("open from the service to first frame", fetched_ms, "curl GET project document", curl_ms,
        1.3);

    // Typing to saved: a key press in the editor to the fake's receipt of the PUT.
    project::ProjectPool::Deps deps;
    deps.api = &api;
    deps.user = user;
    project::ProjectPool pool(deps);
    ui::workbench::WorkbenchPage::Options options;
    options.pool = &pool;
    options.mode = QStringLiteral("ide");
    options.track = [](const QString&, const cloud::Json&) {};
    ui::workbench::WorkbenchPage page(record, options);
    page.resize(1280, 800);
    page.show();
    spin([&] { return page.ready(); });
    auto* area = qobject_cast<ui::workbench::EditorArea*>(page.pane(ui::workbench::Pane::Editor));
    QWidget* text_view = area->current_view()->editor();
    const int debounce = page.workspace()->autosave_ms();
    QElapsedTimer since_key;
    bool received = false;
    double receipt_ms = 0;
    const QString put_path = QStringLiteral("/api/projects/") + id + QStringLiteral("/files");
    fake.on("PUT", put_path, [&](const cloud_test::FakeRequest& request) {
        receipt_ms = since_key.nsecsElapsed() / 1e6;
        received = true;
        return *fake.projects().handle(request, cloud::Json { { "id", uid.toStdString() } });
    });
    std::vector<double> typed;
    for (int i = 0; i < 5; ++i) {
        received = false;
        since_key.start();
        QTest::keyClick(text_view, Qt::Key_B);
        spin([&] { return received; });
        spin([&] { return !page.workspace()->in_flight(); });
        typed.push_back(receipt_ms - debounce);
    }
    std::sort(typed.begin(), typed.end());
    const double typed_ms = typed[typed.size() / 2];
    const QByteArray body = QByteArray::fromStdString(cloud::Json {
        { "files",
            cloud::Json::array({ page.workspace()
                                     ->files()
                                     .at(QStringLiteral("pages/index/index.wxml"))
                                     .to_json(QStringLiteral("pages/index/index.wxml")) }) },
        { "delete", cloud::Json::array() } }.dump());
    QFile body_file(work.filePath(QStringLiteral("body.json")));
    body_file.open(QIODevice::WriteOnly);
    body_file.write(body);
    body_file.close();
    const double put_ms = median_ms(5, [&] {
        curl(curl_args
            + QStringList { QStringLiteral("-X"), QStringLiteral("PUT"), QStringLiteral("-H"),
                QStringLiteral("Content-Type: application/json"), QStringLiteral("--data-binary"),
                QStringLiteral("@") + body_file.fileName(), url_fixed + QStringLiteral("/files") });
    });
    report("key press to saved, less the debounce", typed_ms, "curl PUT of the same body", put_ms,
        1.5);
    app::PrefStore::set_path({});
    return 0;
}
