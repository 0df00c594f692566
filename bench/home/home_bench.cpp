// The home page's heavy paths, each beside its peer in one run, with the ratios printed:
//   read and plan a 5,000-file folder      beside  zip -r -0 of the same folder
//   upload it to the loopback fake service beside  zip -r (deflate) of the same folder
//   read_zip of an archive                 beside  unzip -qq into tmpfs
//   zip_files of the project               beside  zip -r -6
//   home first paint with 500 projects     beside  a QListWidget of 500 names
// Run by hand: build/bench/home/bench_home (offscreen unless a display is set);
// `bench_home paint` runs only the first-paint comparison.
#include "app/ui/chrome/chrome.h"
#include "app/ui/home/home_page.h"
#include "app/ui/home/project_card.h"

#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/net/api.h"
#include "app/core/net/credential_store.h"
#include "app/core/net/session.h"
#include "app/core/project/file_pickers.h"
#include "app/core/project/import_upload.h"
#include "app/core/project/project_cache.h"
#include "app/core/project/project_import.h"
#include "app/core/project/project_services.h"
#include "app/core/project/zip_export.h"
#include "app/l10n/l10n.h"

#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QMetaEnum>
#include <QPaintEvent>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace zrv;

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double median_ms(int runs, const std::function<void()>& body)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        body();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return median(std::move(times));
}

void run_tool(const QString& program, const QStringList& args, const QString& dir)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(program, args);
    process.waitForFinished(-1);
}

void report(const char* name, double ours, const char* peer_name, double peer)
{
    std::printf(
        "%-34s %9.1f ms   %-22s %9.1f ms   ratio %.2f\n", name, ours, peer_name, peer, ours / peer);
    std::fflush(stdout);
}

// 5,000 small text and binary files in 50 folders, about 2 KB each.
void make_folder(const QString& root)
{
    auto* random = QRandomGenerator::global();
    for (int i = 0; i < 5000; ++i) {
        const QString dir = root + QStringLiteral("/src/d%1").arg(i % 50);
        QDir().mkpath(dir);
        QFile file(dir
            + QStringLiteral("/f%1.%2").arg(i).arg(
                i % 5 == 0 ? QStringLiteral("png") : QStringLiteral("js")));
        file.open(QIODevice::WriteOnly);
        QByteArray bytes;
        const int size = 1000 + random->bounded(2000);
        for (int k = 0; k < size; ++k)
            bytes.append(i % 5 == 0 ? char(random->bounded(256)) : char('a' + random->bounded(26)));
        file.write(bytes);
    }
    QFile app(root + QStringLiteral("/src/app.json"));
    app.open(QIODevice::WriteOnly);
    app.write("{}");
}

// Paint-time probe: quits the wait once the watched widget has painted.
class PaintProbe : public QObject {
public:
    bool painted = false;
    bool watching = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

// Diagnostics, off by default: BENCH_HOME_MARKS=1 prints, for each first-paint run, the time
// of every show, resize, layout, update, queued call, timer, expose and paint event from the
// start of the run, to see where the wall time goes between the build and the first card's
// paint. The filter is installed only then, so plain runs measure exactly as before.
class EventMarks : public QObject {
public:
    const QElapsedTimer* since = nullptr;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!since) return false;
        switch (event->type()) {
        case QEvent::Paint:
        case QEvent::UpdateRequest:
        case QEvent::UpdateLater:
        case QEvent::LayoutRequest:
        case QEvent::Expose:
        case QEvent::Timer:
        case QEvent::MetaCall:
        case QEvent::Show:
        case QEvent::Resize:
        case QEvent::DeferredDelete:
        case QEvent::PlatformSurface: {
            static const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
            std::fprintf(stderr, "  %8.3f ms  %-15s %s %s\n", since->nsecsElapsed() / 1e6,
                types.valueToKey(event->type()), watched->metaObject()->className(),
                qPrintable(watched->objectName()));
            break;
        }
        default:
            break;
        }
        return false;
    }
};

EventMarks* g_marks = nullptr;

// Marks one run's events from `timer` on until the object goes.
class MarkRun {
public:
    MarkRun(const char* side, const QElapsedTimer& timer)
    {
        if (!g_marks) return;
        std::fprintf(stderr, "--- %s\n", side);
        g_marks->since = &timer;
    }
    ~MarkRun()
    {
        if (g_marks) g_marks->since = nullptr;
    }
};

bool spin(const std::function<bool()>& done, int limit_ms = 30'000)
{
    QElapsedTimer timer;
    timer.start();
    // One dispatch round at a time: with a time limit, processEvents keeps dispatching what the
    // round itself posted (work a page queues once its frame is painted) for up to that long
    // before `done` is asked, and that work would be timed as part of the first paint.
    while (!done() && timer.elapsed() < limit_ms)
        QApplication::processEvents(QEventLoop::AllEvents);
    return done();
}

// Each returns the time from the start of its build to its first paint; tearing the widgets
// down afterwards is not part of it. Kept out of line so that a profiler can single them out
// (valgrind --tool=callgrind --toggle-collect='*home_first_paint*').
[[gnu::noinline]] double home_first_paint(project::ProjectServices& services)
{
    QElapsedTimer timer;
    timer.start();
    MarkRun marks("home", timer);
    ui::Navigator nav;
    ui::ProbeHooks::install(&nav, &nav);
    nav.resize(1280, 800);
    auto* page = new ui::home::HomePage(services, nullptr);
    nav.reset(page);
    nav.show();
    // The first card's first paint, as the window paints it: forcing a repaint would time a
    // second paint on top of the first.
    PaintProbe probe;
    spin([&] {
        if (probe.painted) return true;
        if (auto* card = page->findChild<ui::home::ProjectCard*>(); card && !probe.watching) {
            card->installEventFilter(&probe);
            probe.watching = true;
        }
        return false;
    });
    return timer.nsecsElapsed() / 1e6;
}

[[gnu::noinline]] double list_first_paint()
{
    QElapsedTimer timer;
    timer.start();
    MarkRun marks("list", timer);
    PaintProbe probe;
    QListWidget widget;
    widget.viewport()->installEventFilter(&probe);
    for (int i = 0; i < 500; ++i)
        widget.addItem(QStringLiteral("项目 %1").arg(i));
    widget.resize(1280, 800);
    widget.show();
    spin([&] { return probe.painted; });
    return timer.nsecsElapsed() / 1e6;
}

// Reading, planning, exporting and unpacking the folder beside zip and unzip.
void compare_file_tools(const QTemporaryDir& work, const QTemporaryDir& shm, const QString& folder,
    project::ImportPlan& plan)
{
    make_folder(folder);

    // Read and plan beside zip -0.
    const double read_ms = median_ms(5, [&] {
        auto read = project::read_folder(folder, {}, {});
        plan = project::plan_import(QStringLiteral("bench"), read.value());
    });
    const double zip0_ms = median_ms(5, [&] {
        QFile::remove(work.filePath(QStringLiteral("p0.zip")));
        run_tool(QStringLiteral("zip"),
            { QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-0"),
                work.filePath(QStringLiteral("p0.zip")), QStringLiteral(".") },
            folder);
    });
    report("read_folder + plan_import", read_ms, "zip -r -0", zip0_ms);

    // zip_files beside zip -6.
    std::optional<QByteArray> archive;
    const double export_ms = median_ms(5, [&] { archive = project::zip_files(plan.files); });
    const double zip6_ms = median_ms(5, [&] {
        QFile::remove(work.filePath(QStringLiteral("p6.zip")));
        run_tool(QStringLiteral("zip"),
            { QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-6"),
                work.filePath(QStringLiteral("p6.zip")), QStringLiteral(".") },
            folder);
    });
    report("zip_files", export_ms, "zip -r -6", zip6_ms);

    // read_zip beside unzip into tmpfs.
    const QString zip_path = work.filePath(QStringLiteral("export.zip"));
    {
        QFile file(zip_path);
        file.open(QIODevice::WriteOnly);
        file.write(*archive);
    }
    const double read_zip_ms = median_ms(5, [&] { (void)project::read_zip(zip_path); });
    const double unzip_ms = median_ms(5, [&] {
        QDir(shm.path()).removeRecursively();
        QDir().mkpath(shm.path());
        run_tool(QStringLiteral("unzip"),
            { QStringLiteral("-qq"), QStringLiteral("-o"), zip_path, QStringLiteral("-d"),
                shm.path() },
            work.path());
    });
    report("read_zip", read_zip_ms, "unzip -qq (tmpfs)", unzip_ms);
}

// Uploading the planned folder to the loopback fake beside zip -r.
void compare_upload(cloud::Api& api, const project::ImportPlan& plan, const QTemporaryDir& work,
    const QString& folder)
{
    const double upload_ms = median_ms(3, [&] {
        bool done = false;
        project::upload_import(api, plan, {}, [&](auto) { done = true; });
        spin([&] { return done; }, 120'000);
    });
    const double zip_ms = median_ms(3, [&] {
        QFile::remove(work.filePath(QStringLiteral("pd.zip")));
        run_tool(QStringLiteral("zip"),
            { QStringLiteral("-q"), QStringLiteral("-r"), work.filePath(QStringLiteral("pd.zip")),
                QStringLiteral(".") },
            folder);
    });
    report("upload_import (loopback fake)", upload_ms, "zip -r", zip_ms);
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    EventMarks marks;
    if (qEnvironmentVariableIsSet("BENCH_HOME_MARKS")) {
        g_marks = &marks;
        app.installEventFilter(&marks);
    }
    const bool paint_only = QCoreApplication::arguments().contains(QStringLiteral("paint"));
    QTemporaryDir work;
    QTemporaryDir shm(QStringLiteral("/dev/shm/bench_home_XXXXXX"));
    const QString folder = work.filePath(QStringLiteral("project"));
    std::printf("nproc %d\n", QThread::idealThreadCount());

    project::ImportPlan plan;
    if (!paint_only) compare_file_tools(work, shm, folder, plan);

    cloud_test::CloudFake fake;
    if (!fake.start()) return 1;
    fake.add_user(
        QStringLiteral("b@example.com"), QStringLiteral("password1"), QStringLiteral("B"));
    auto store = std::make_unique<cloud::MemoryCredentialStore>();
    store->write(QStringLiteral("cookie"),
        QStringLiteral("ide_session=") + fake.issue_session(QStringLiteral("b@example.com")));
    cloud::Api::Config config;
    config.base = fake.base();
    config.site = QUrl(QStringLiteral("https://site.example"));
    config.extra_ca = cloud_test::CloudFake::test_ca();
    cloud::Api api(config);
    bool ready = false;
    api.init(std::move(store), {}, [&] { ready = true; });
    spin([&] { return ready; });
    if (!paint_only) compare_upload(api, plan, work, folder);

    // Home first paint with 500 projects (home.json and the fake) beside a QListWidget.
    app::PrefStore::set_path(work.filePath(QStringLiteral("prefs.ini")));
    app::Prefs prefs;
    prefs.init();
    app::L10n::instance().init(QLocale(QStringLiteral("zh_CN")));
    const QString uid = fake.user_id(QStringLiteral("b@example.com"));
    std::vector<project::Project> list;
    for (int i = 0; i < 500; ++i) {
        const QString id = fake.projects().add(
            uid, QStringLiteral("项目 %1").arg(i), QStringLiteral("blank"), {});
        list.emplace_back(fake.projects().find(uid, id)->record);
    }
    cloud::Session session(api);
    bool loaded = false;
    session.load([&] { loaded = true; });
    spin([&] { return loaded; });
    auto* services = new project::ProjectServices(
        api, session, work.filePath(QStringLiteral("cache")), &session);
    services->cache().write_home(list, {});
    spin([] { return false; }, 300);
    // What a run leaves queued (replies, deferred deletes, decoded pictures) is handled
    // before the next one starts, so neither is billed for the other.
    const auto settle = [] { spin([] { return false; }, 50); };
    // Alternating, so drift on a loaded machine hits both alike.
    std::vector<double> home_times;
    std::vector<double> list_times;
    // Diagnostics, off by default: BENCH_HOME_SIDE=home or list runs that side alone, so that
    // `perf stat` or `strace -c` can count one side's page faults, switches and calls.
    const QByteArray side = qgetenv("BENCH_HOME_SIDE");
    for (int i = 0; i < 9; ++i) {
        if (side != "list") {
            home_times.push_back(home_first_paint(*services));
            settle();
        }
        if (side != "home") {
            list_times.push_back(list_first_paint());
            settle();
        }
    }
    if (home_times.empty() || list_times.empty()) {
        const auto& times = home_times.empty() ? list_times : home_times;
        std::printf("first paint, %s side alone: median %.1f ms, %.1f-%.1f ms\n",
            home_times.empty() ? "list" : "home", median(times),
            *std::min_element(times.begin(), times.end()),
            *std::max_element(times.begin(), times.end()));
        app::PrefStore::set_path({});
        return 0;
    }
    const double home_ms = median(home_times);
    const double list_ms = median(list_times);
    report("home first paint, 500 projects", home_ms, "QListWidget of 500", list_ms);
    std::printf("  (9 alternating runs: home %.1f-%.1f ms, list %.1f-%.1f ms; goal: within 1.5x)\n",
        *std::min_element(home_times.begin(), home_times.end()),
        *std::max_element(home_times.begin(), home_times.end()),
        *std::min_element(list_times.begin(), list_times.end()),
        *std::max_element(list_times.begin(), list_times.end()));
    app::PrefStore::set_path({});
    return 0;
}
