/*
 * Drives the runner's window, its preference migration and its screen recorder inside one process,
 * against a real QApplication. Work that finishes later is awaited by pumping the event loop with
 * a time limit, so replies and paints arrive on the test's own thread. The migration tests work on
 * ini files in a temporary folder of their own. The recorder tests talk to a process-wide recorder
 * through a messenger, and must attach it to the fixture's window first and detach it before that
 * window goes.
 */
#include "runner/main_window.h"
#include "runner/sandbox_migration.h"
#include "runner/screen_rec.h"

#include "engine/base/sanitizers.h"
#include "toolkit/messenger.h"
#include "toolkit/plugin_registry.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWindow>

#include <optional>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using namespace zrv;
using toolkit::MethodAnswer;

namespace {

// Creates the application on the first call and hands out the same one afterwards, since Qt allows
// one per process. It is never deleted. argc and argv are static because QApplication keeps
// referring to them for as long as it lives.
QApplication& qt_app()
{
    static int argc = 1;
    static char name[] = "runner_test";
    static char* argv[] = { name, nullptr };
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs pending events until the condition holds or the limit passes. The condition is called
// repeatedly, so it must be cheap and free of side effects.
bool spin_until(const std::function<bool()>& done, int limit_ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit_ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so a condition met by the last round of events still counts when the time
    // is up.
    return done();
}

// ZRV_FIXTURES_DIR has to be a string literal, as it is joined to the folder name at compile time.
QString fixture(const char* name)
{
    return QStringLiteral(ZRV_FIXTURES_DIR "/runner/") + QString::fromLatin1(name);
}

TEST(MainWindow, RegistersTheEnginePluginOnItsChannel)
{
    qt_app();
    runner::MainWindow window;
    EXPECT_TRUE(window.plugins().registered().contains(QStringLiteral("ZorvaneEnginePlugin")));
    std::optional<MethodAnswer> answer;
    toolkit::MethodChannel(window.plugins().messenger(), QStringLiteral("dev.zorvane/engine"),
        toolkit::ChannelSide::Ui)
        .invoke_method(QStringLiteral("back"), {}, [&](const MethodAnswer& a) { answer = a; });
    // Stops the test here if no reply came, because the next line dereferences the optional.
    ASSERT_TRUE(spin_until([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->value, QVariant(false)) << "no program running";
}

// Whether every page of the image's pixels is in memory.
bool all_resident(const QImage& image)
{
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(image.constBits());
    // mincore accepts only a page-aligned start, so the range is widened to whole pages. With
    // 4096-byte pages, pixels at 0x1010 of length 0x2000 give begin 0x1000 and end 0x4000, which
    // is three pages.
    const std::uintptr_t begin = first & ~(page - 1);
    const std::uintptr_t end
        = (first + static_cast<std::uintptr_t>(image.sizeInBytes()) + page - 1) & ~(page - 1);
    std::vector<unsigned char> resident((end - begin) / page);
    // A failed query counts as not resident, so a caller polling this simply tries again.
    if (mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()) != 0) return false;
    // Only the lowest bit of each entry says whether the page is resident; the other bits have no
    // defined meaning.
    for (unsigned char r : resident)
        if (!(r & 1)) return false;
    return true;
}

TEST(MainWindow, TheFirstFramePaintsIntoTheStorePreparedWhileHidden)
{
    qt_app();
    struct Content : QLabel {
        using QLabel::QLabel;
        // Set after the label has painted, so it marks the first paint that went into the window's
        // store.
        bool painted = false;
        void paintEvent(QPaintEvent* e) override
        {
            QLabel::paintEvent(e);
            painted = true;
        }
    };
    runner::MainWindow window;
    auto* content = new Content(QStringLiteral("first frame"));
    window.setCentralWidget(content);
    window.prepare_first_frame();

    // Nothing appears before the window is shown.
    EXPECT_FALSE(window.isVisible());
    // The native window must already exist although nothing is shown, because a widget has no
    // window handle before that.
    ASSERT_NE(window.windowHandle(), nullptr);
    EXPECT_FALSE(window.windowHandle()->isExposed());
    QBackingStore* store = window.backingStore();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->size(), window.size());
    // The check guards the cast below: the paint device may be treated as a QImage only when it
    // reports that type.
    ASSERT_EQ(store->paintDevice()->devType(), QInternal::Image);
    const auto* prepared = static_cast<const QImage*>(store->paintDevice());
    // The address is kept to compare after the first paint. constBits is used because bits could
    // detach the image and move its pixels.
    const uchar* bits = prepared->constBits();
    // Polled rather than checked once, so the pages may still be filling when prepare_first_frame
    // returns.
    EXPECT_TRUE(spin_until([&] { return all_resident(*prepared); }, 5000))
        << "the store's pages are in memory before the first paint";

    window.show();
    ASSERT_TRUE(spin_until([&] { return content->painted; }));
    // Checked again before the second cast, since showing the window could have given the store
    // another device.
    ASSERT_EQ(store->paintDevice()->devType(), QInternal::Image);
    EXPECT_EQ(static_cast<const QImage*>(store->paintDevice())->constBits(), bits)
        << "the first paint kept the prepared buffer";
}

// The expected frames keep 20 pixels free on each side and stop growing at 1440 by 900. For 1280
// by 800 that gives 1240 by 760 at (20, 20). For 2560 by 1415 both limits apply, so x is (2560 -
// 1440) / 2 = 560 and y is 515 / 2, rounded down to 257.
TEST(MainWindowFrame, FillsTheVisibleAreaUpToTheLimitsAndCentres)
{
    struct Case {
        const char* name;
        QRect visible;
        QRect expected;
    };
    const Case cases[] = {
        { "Laptop", { 0, 0, 1280, 800 }, { 20, 20, 1240, 760 } },
        { "LargeScreen", { 0, 0, 2560, 1415 }, { 560, 257, 1440, 900 } },
        { "OffsetBelowAPanel", { 0, 32, 1280, 768 }, { 20, 52, 1240, 728 } },
        { "SecondScreen", { 1920, 0, 1920, 1080 }, { 1920 + 240, 90, 1440, 900 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect frame = runner::main_window_frame(c.visible);
        EXPECT_EQ(frame, c.expected);
        // Centres agree to within the pixel an odd difference leaves.
        EXPECT_LE(std::abs(frame.center().x() - c.visible.center().x()), 1);
        // LargeScreen needs the tolerance: the visible centre is at y 707 and the frame's at 706.
        EXPECT_LE(std::abs(frame.center().y() - c.visible.center().y()), 1);
    }
}

// Each test gets a fresh folder, so the store does not exist until the test or the migration
// writes it.
struct MigrationTest : ::testing::Test {
    QTemporaryDir dir;
    QString store() const { return dir.filePath(QStringLiteral("store.ini")); }
    QString copy_fixture(const char* name)
    {
        const QString to = dir.filePath(QString::fromLatin1(name));
        // QFile::copy refuses to overwrite, so one test can copy a given fixture only once.
        EXPECT_TRUE(QFile::copy(fixture(name), to));
        // The copy inherits the fixture's permissions, which may be read-only in a source tree;
        // the owner needs to write to it.
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
        return to;
    }
};

TEST_F(MigrationTest, CopiesOnlyMissingPrefixedKeysAndSetsTheFlag)
{
    QFile::copy(fixture("current_store.ini"), store());
    QFile::setPermissions(store(), QFile::ReadOwner | QFile::WriteOwner);
    const auto result = runner::migrate_sandbox_prefs(copy_fixture("sandbox_store.ini"), store());
    EXPECT_TRUE(result.ran);
    // The three are fontSize, ed:tab and home:last. The theme is already in the current store, so
    // it is not counted.
    EXPECT_EQ(result.copied, 3);

    const QSettings s(store(), QSettings::IniFormat);
    EXPECT_EQ(s.value("prefs/theme").toString(), QStringLiteral("dark")); // kept
    EXPECT_EQ(s.value("prefs/fontSize").toString(), QStringLiteral("16"));
    EXPECT_EQ(s.value("prefs/ed:tab").toString(), QStringLiteral("4"));
    EXPECT_EQ(s.value("prefs/home:last").toString(), QStringLiteral("p-old"));
    EXPECT_FALSE(s.contains("unrelated"));
    EXPECT_FALSE(s.contains("tobrin.window.frame"));
    EXPECT_TRUE(s.value("tobrin.migrated.sandbox").toBool());
}

TEST_F(MigrationTest, SetsTheFlagWhenTheOldStoreIsMissingOrBroken)
{
    struct Case {
        const char* name;
        QString old_store;
    };
    const Case cases[] = {
        { "Missing", dir.filePath(QStringLiteral("nowhere/old.ini")) },
        { "Broken", copy_fixture("broken_store.ini") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag left by the previous case would make this migration skip its work.
        QFile::remove(store());
        const auto result = runner::migrate_sandbox_prefs(c.old_store, store());
        EXPECT_TRUE(result.ran);
        EXPECT_EQ(result.copied, 0);
        EXPECT_TRUE(
            QSettings(store(), QSettings::IniFormat).value("tobrin.migrated.sandbox").toBool());
    }
}

TEST_F(MigrationTest, SecondRunReadsNothing)
{
    const QString old_store = copy_fixture("sandbox_store.ini");
    // The first run finds no old store but still sets the flag, which is what stops the second
    // run.
    EXPECT_TRUE(
        runner::migrate_sandbox_prefs(dir.filePath(QStringLiteral("missing.ini")), store()).ran);
    // The old file appears later: it is never read.
    const auto again = runner::migrate_sandbox_prefs(old_store, store());
    EXPECT_FALSE(again.ran);
    EXPECT_EQ(again.copied, 0);
    // The same fixture does supply this key in the copying test, so its absence shows the file was
    // left unread.
    EXPECT_FALSE(QSettings(store(), QSettings::IniFormat).contains("prefs/fontSize"));
}

// Drives the recorder channel the way the IDE does, through the messenger.
struct ScreenRecTest : ::testing::Test {
    void SetUp() override
    {
        qt_app();
        window.resize(320, 240);
        auto* layout = new QVBoxLayout(&window);
        label = new QLabel(QStringLiteral("recording"));
        layout->addWidget(label);
        window.show();
        runner::ScreenRec::shared().attach(messenger, window);
    }
    // The shared recorder outlives the fixture, so it must let go of the messenger and window
    // before they are destroyed. One test detaches by itself first, so detaching twice has to be
    // harmless.
    void TearDown() override { runner::ScreenRec::shared().detach(); }

    // Turns the channel's callback into a return value by pumping events until the answer arrives.
    // A timeout records a failure and returns an error answer, so callers never meet an empty
    // optional.
    MethodAnswer call(const QString& method, QVariant args = {})
    {
        std::optional<MethodAnswer> answer;
        toolkit::MethodChannel channel(
            messenger, QString::fromLatin1(runner::ScreenRec::kChannel), toolkit::ChannelSide::Ui);
        channel.invoke_method(method, std::move(args), [&](const MethodAnswer& a) { answer = a; });
        EXPECT_TRUE(spin_until([&] { return answer.has_value(); }));
        return answer.value_or(MethodAnswer::error(QStringLiteral("timeout")));
    }

    int ffprobe_frames(const QString& path)
    {
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"),
            { "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                "stream=nb_read_frames", "-of", "default=nokey=1:noprint_wrappers=1", path });
        // A missing ffprobe, a timeout and a failed probe all give -1, and output that is no
        // number becomes 0. The caller's check for more than zero therefore rejects each of them.
        if (!probe.waitForFinished(30000) || probe.exitCode() != 0) return -1;
        return QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toInt();
    }

    QApplication& app = qt_app(); // before any widget
    toolkit::Messenger messenger;
    QWidget window;
    QLabel* label = nullptr;
    QTemporaryDir dir;
};

TEST_F(ScreenRecTest, RecordsTheWindowIntoAMovieFfprobeReads)
{
    EXPECT_EQ(call(QStringLiteral("available")).value, QVariant(true));
    EXPECT_EQ(call(QStringLiteral("recording")).value, QVariant(false));

    // "start" without arguments records without the microphone.
    const MethodAnswer started = call(QStringLiteral("start"));
    ASSERT_EQ(started.kind, MethodAnswer::Kind::Success);
    // The answer's kind alone does not prove a start: a refusal also arrives as Success, with its
    // reason as text. An invalid value means it worked.
    ASSERT_FALSE(started.value.isValid()) << started.value.toString().toStdString();
    EXPECT_EQ(call(QStringLiteral("recording")).value, QVariant(true));

    // Six text changes about 80 ms apart give roughly half a second of changing picture, with
    // events pumped so that the label repaints.
    for (int i = 0; i < 6; ++i) {
        label->setText(QStringLiteral("frame %1").arg(i));
        QElapsedTimer t;
        t.start();
        spin_until([&] { return t.elapsed() > 80; });
    }

    // The folders of the path do not exist yet.
    const QString path = dir.filePath(QStringLiteral("a/b/movie.mp4"));
    const MethodAnswer stopped = call(QStringLiteral("stop"), QVariantMap { { "path", path } });
    ASSERT_FALSE(stopped.value.isValid()) << stopped.value.toString().toStdString();
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_GT(ffprobe_frames(path), 0);
    EXPECT_EQ(call(QStringLiteral("recording")).value, QVariant(false));
}

TEST_F(ScreenRecTest, FailuresAreTextAnswers)
{
    // Stopping with nothing running.
    const MethodAnswer idle
        = call(QStringLiteral("stop"), QVariantMap { { "path", dir.filePath("x.mp4") } });
    EXPECT_EQ(idle.kind, MethodAnswer::Kind::Success);
    EXPECT_EQ(idle.value.typeId(), QMetaType::QString);
    EXPECT_FALSE(QFile::exists(dir.filePath("x.mp4")));

    // A relative path still stops the recording and says why nothing was kept. Nothing is
    // left in the shared temporary folder, where another user could have planted a link.
    QTemporaryDir temp;
    const QByteArray old_tmpdir = qgetenv("TMPDIR");
    // Points temporary files at an empty private folder, so that whatever the recorder leaves
    // behind can be listed below.
    qputenv("TMPDIR", temp.path().toUtf8());
    // A "mic" value that is a string rather than a bool does not keep the recording from starting.
    ASSERT_FALSE(call(QStringLiteral("start"), QVariantMap { { "mic", QStringLiteral("yes") } })
                     .value.isValid());
    const MethodAnswer relative
        = call(QStringLiteral("stop"), QVariantMap { { "path", QStringLiteral("movie.mp4") } });
    EXPECT_EQ(relative.value.typeId(), QMetaType::QString);
    EXPECT_EQ(call(QStringLiteral("recording")).value, QVariant(false));
    // System and Hidden widen the listing to dangling links, special files and dot files, which
    // Files alone would miss.
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("movie.mp4")));
    qputenv("TMPDIR", old_tmpdir);

    // Unknown methods change nothing.
    EXPECT_EQ(call(QStringLiteral("pause")).kind, MethodAnswer::Kind::NotImplemented);
    EXPECT_EQ(call(QStringLiteral("recording")).value, QVariant(false));

    // Without a window the recorder is unavailable, with the fixed text.
    runner::ScreenRec::shared().detach();
    // NoHandler differs from the NotImplemented above: after detaching, nothing listens on the
    // channel at all.
    EXPECT_EQ(call(QStringLiteral("start")).kind, MethodAnswer::Kind::NoHandler);
}

// The process's address space in KiB. A thread that has ended but was never joined keeps
// its stack mapped; joined ones give theirs back for the next thread to reuse.
long address_space_kib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line such as "VmSize:   123456 kB" loses its seven-character label and then its unit,
        // leaving 123456.
        if (line.startsWith("VmSize:")) return line.mid(7).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Each stop finishes its movie on a helper thread, which is joined once it has answered
// rather than kept until the recorder goes away.
TEST_F(ScreenRecTest, StoppedRecordingsLeaveNoThreadsBehind)
{
#if ZRV_ADDRESS_SANITIZER
    // The measure relies on glibc handing joined threads' stacks to the next thread;
    // AddressSanitizer keeps its own per-thread memory, so the address space says nothing.
    GTEST_SKIP() << "address space is not a measure of threads under AddressSanitizer";
#endif
    // An ASSERT inside the lambda returns from the lambda only, so a failed recording does not end
    // the test.
    auto record_once = [&](int n) {
        ASSERT_FALSE(call(QStringLiteral("start")).value.isValid());
        // A condition that is never true makes this a plain pause of 100 ms that keeps events
        // running.
        spin_until([] { return false; }, 100);
        const QString path = dir.filePath(QStringLiteral("m%1.mp4").arg(n));
        ASSERT_FALSE(
            call(QStringLiteral("stop"), QVariantMap { { "path", path } }).value.isValid());
    };
    // Two recordings run before the baseline is taken, so memory claimed once on first use is not
    // mistaken for growth.
    record_once(0);
    record_once(1);
    // The answer comes before the helper thread is joined, so the join gets a moment to happen
    // before measuring.
    spin_until([] { return false; }, 100);
    const long settled = address_space_kib();
    for (int n = 2; n <= 7; ++n)
        record_once(n);
    spin_until([] { return false; }, 100);
    // Six unjoined finishers would hold six thread stacks (8 MiB each by default).
    EXPECT_LT(address_space_kib() - settled, 16 * 1024);
}

TEST_F(ScreenRecTest, RecordsTheMicrophoneWhenAsked)
{
    // SDL's disk driver reads capture samples from a file: a short tone.
    QFile tone(dir.filePath(QStringLiteral("mic.raw")));
    ASSERT_TRUE(tone.open(QIODevice::WriteOnly));
    std::vector<float> samples(48000);
    // A sine of amplitude 0.2, stored as raw 32-bit floats: 48000 samples make 192000 bytes.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.2f * static_cast<float>(std::sin(double(i) * 0.05));
    tone.write(reinterpret_cast<const char*>(samples.data()),
        static_cast<qint64>(samples.size() * sizeof(float)));
    // Closing flushes the samples, so the driver finds the whole file when it opens it.
    tone.close();
    // These must be set before "start", because SDL reads them when it opens the audio device.
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILEIN", tone.fileName().toUtf8());
    qputenv("SDL_DISKAUDIODELAY", "5");

    const MethodAnswer started = call(QStringLiteral("start"), QVariantMap { { "mic", true } });
    ASSERT_FALSE(started.value.isValid()) << started.value.toString().toStdString();
    QElapsedTimer t;
    t.start();
    spin_until([&] { return t.elapsed() > 400; });
    const QString path = dir.filePath(QStringLiteral("with-mic.mp4"));
    const MethodAnswer stopped = call(QStringLiteral("stop"), QVariantMap { { "path", path } });
    ASSERT_FALSE(stopped.value.isValid()) << stopped.value.toString().toStdString();

    QProcess probe;
    // Prints one bare codec type per stream, so the two checks below can look for the words in the
    // output.
    probe.start(QStringLiteral("ffprobe"),
        { "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", path });
    ASSERT_TRUE(probe.waitForFinished(30000));
    const QString streams = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_TRUE(streams.contains(QStringLiteral("video")));
    EXPECT_TRUE(streams.contains(QStringLiteral("audio")));
}

} // namespace
