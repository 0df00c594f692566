/*
 * Checks the process-wide data folder and app scope: that they can be saved and restored, that
 * folders made under them are private, and that engines do not mix their files. The fixture saves
 * the settings before each test and restores them afterwards, since engines and tests change them
 * for everyone. The largest test runs two engines side by side and looks at both the scripts'
 * results and the folders on disk.
 */
#include "engine/sys/data_folder.h"

#include "engine/base/data_dir.h"
#include "engine/host/mini_engine.h"
#include "engine/js/app_scope.h"
#include "engine/json/json.h"
#include "tests/support/net_peers/http_peer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace zrv::sys::data_folder {
namespace {

namespace fs = std::filesystem;

// Owns a fresh folder and deletes it with its contents, but leaves the data folder setting alone.
// A local one is destroyed when the test body ends, before TearDown restores the settings.
class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/zrv_data_folder_XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(m_path); }
    [[nodiscard]] const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Puts the process-wide settings back after each test.
class DataFolder : public testing::Test {
protected:
    void SetUp() override { m_saved = raw_settings(); }
    void TearDown() override { restore_settings(m_saved); }

private:
    Settings m_saved;
};

// A file that cannot be opened reads as an empty string, so a search in it fails and the test
// reports it.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(DataFolder, RawSettingsRoundTrip)
{
    TempDir dir;
    set_data_dir(dir.path());
    js::set_app_scope("游戏-1");
    const Settings taken = raw_settings();
    EXPECT_EQ(taken.data_dir, dir.path());
    // The settings hold the folder name made from the id, not the id itself: two Chinese
    // characters become two underscores, and "-1" stays.
    EXPECT_EQ(taken.app_scope, "__-1");

    set_data_dir({});
    js::set_app_scope(std::nullopt);
    EXPECT_EQ(raw_settings(), Settings {});

    // The saved scope is already a folder name, and putting it back must not alter it.
    restore_settings(taken);
    EXPECT_EQ(raw_settings(), taken);
    EXPECT_EQ(data_dir(), dir.path());
}

TEST_F(DataFolder, FoldersAreCreatedPrivate)
{
    TempDir dir;
    set_data_dir(dir.path() / "nested" / "data");
    js::set_app_scope("g1");
    // The list is built in full before the loop body runs, so the calls in it that may create
    // folders are done before the first stat. The intermediate folder "nested" must be private as
    // well, not just the last one.
    for (const fs::path& made : { dir.path() / "nested", dir.path() / "nested" / "data",
             js::subdir(kImageCache), *js::app_scope() }) {
        SCOPED_TRACE(made.string());
        struct stat info { };
        ASSERT_EQ(::stat(made.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    EXPECT_EQ(*js::app_scope(), dir.path() / "nested" / "data" / kGames / "g1");
}

// Naming login in hostApis makes wx.login reach the host as an event, which host_call_temp_dir
// relies on. The engine is returned already launched.
Result<std::unique_ptr<host::MiniEngine>> engine_with_host_login(
    const fs::path& app, const fs::path& data)
{
    auto options = host::EngineOptions::from_json(R"({"hostApis":["login"]})");
    if (options.is_error()) return options.release_error();
    auto engine = host::MiniEngine::new_with_options(
        app, data, 375, 812, backend::HostEnv::from_process(), options.release_value(), 2);
    if (engine.is_ok()) ZRV_TRY(engine.value()->launch(std::nullopt));
    return engine;
}

// The temporary folder a host call names for the host's files.
std::string host_call_temp_dir(host::MiniEngine& engine)
{
    // The trailing 1 gives the script a plain result, whatever wx.login returns. The texts
    // returned on failure do not start with a slash, so they cannot match a folder prefix in the
    // caller.
    if (engine.eval("wx.login({}); 1").is_error()) return "eval failed";
    engine.drain_js_host_events();
    while (auto text = engine.poll_event()) {
        auto event = json::parse(*text);
        if (event.is_ok() && event->value("type", "") == "hostCall")
            return event->value("tempDir", "");
    }
    return "no host call";
}

// Two mini programs in one process: each keeps its storage, debug state and file space in
// the data folder it was created with, whichever engine was created last.
TEST_F(DataFolder, TwoEnginesKeepTheirOwnFiles)
{
    TempDir first_dir;
    TempDir second_dir;
    const fs::path apps = fs::path(ZRV_FIXTURES_DIR) / "apps";
    auto first = engine_with_host_login(apps / "list", first_dir.path());
    ASSERT_TRUE(first.is_ok()) << first.error().message;
    auto second = engine_with_host_login(apps / "tab_bar", second_dir.path());
    ASSERT_TRUE(second.is_ok()) << second.error().message;

    // The first engine is asked after the second was created, so a folder taken from the current
    // process-wide setting would be the wrong one. The added slash makes the prefix end at a
    // folder boundary.
    EXPECT_TRUE(host_call_temp_dir(*first.value()).starts_with(first_dir.path().string() + "/"));
    EXPECT_TRUE(host_call_temp_dir(*second.value()).starts_with(second_dir.path().string() + "/"));

    // Both engines use the same key, so sharing one file would overwrite a value.
    ASSERT_TRUE(first.value()->eval("wx.setStorageSync('who', 'first')").is_ok());
    ASSERT_TRUE(second.value()->eval("wx.setStorageSync('who', 'second')").is_ok());
    first.value()->set_debug(true);
    second.value()->set_debug(true);

    struct Case {
        const fs::path* root;
        const char* want;
    } cases[] = { { &first_dir.path(), "first" }, { &second_dir.path(), "second" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        size_t stores = 0;
        for (const auto& entry : fs::directory_iterator(*c.root / kStorage)) {
            ++stores;
            EXPECT_NE(slurp(entry.path()).find(c.want), std::string::npos);
        }
        // Exactly one store per folder: a second file would mean that the other engine had written
        // here as well.
        EXPECT_EQ(stores, 1u);
        // is_empty throws for a folder that does not exist, so this also requires that the folder
        // was made.
        EXPECT_FALSE(fs::is_empty(*c.root / kDebug));
    }

    // The network reads and writes the files of its own engine: the first engine's downloads
    // land in its own area and read back, and a file only the second holds is not the first's
    // to upload; its canvas exports land in its own temporary area too.
    test::HttpPeer peer;
    host::MiniEngine& a = *first.value();
    ASSERT_TRUE(second.value()
                    ->eval("wx.getFileSystemManager().writeFileSync('wxfile://usr/secret.txt', "
                           "'second only'); 1")
                    .is_ok());
    // note(k) returns a callback that stores the message in r[k] and any temporary path in r[k +
    // 'path'], so note('t') fills r.t and r.tpath. It is passed as complete, which runs on success
    // and on failure, so the wait below ends either way.
    ASSERT_TRUE(
        a.eval("var r = {}; function note(k) { return function (x) { r[k] = x.errMsg; "
               "if (x.tempFilePath) r[k + 'path'] = x.tempFilePath; }; }"
               "wx.downloadFile({ url: '"
             + peer.url("/text/10") + "', filePath: 'wxfile://usr/d.txt', complete: note('d') });"
             + "wx.downloadFile({ url: '" + peer.url("/text/10") + "', complete: note('t') });"
             + "wx.uploadFile({ url: '" + peer.url("/echo")
             + "', filePath: 'wxfile://usr/secret.txt', name: 'f', complete: note('u') });"
             + "var oc = wx.createOffscreenCanvas({ type: '2d', width: 4, height: 4 });"
             + "oc.getContext('2d').fillRect(0, 0, 4, 4);"
             + "wx.canvasToTempFilePath({ canvas: oc, complete: note('c') }); 1")
            .is_ok());
    uint64_t ms = 0;
    // Each round moves the engine's clock on by 16 ms and gives the network 5 ms of real time. The
    // limit of 2,000 rounds is at least 10 seconds of sleeping, after which the checks below fail
    // instead of hanging.
    for (int i = 0; i < 2000; ++i) {
        a.pump(ms += 16);
        auto done = a.eval("r.d && r.t && r.u && r.c ? 'done' : ''");
        if (done.is_ok() && done.value().find("done") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Expected values go through eval as well, so both sides are formatted alike and the checks do
    // not depend on how eval prints a string.
    const auto text = [&](const char* js) {
        auto v = a.eval(js);
        return v.is_ok() ? v.value() : v.error().message;
    };
    EXPECT_EQ(text("r.d"), text("'downloadFile:ok'"));
    EXPECT_EQ(text("r.t"), text("'downloadFile:ok'"));
    // The peer's /text/10 path serves ten characters, here read back through the engine that
    // downloaded them.
    EXPECT_EQ(text("wx.getFileSystemManager().readFileSync('wxfile://usr/d.txt', 'utf8')"),
        text("'abcdefghij'"));
    EXPECT_EQ(
        text("wx.getFileSystemManager().readFileSync(r.tpath, 'utf8')"), text("'abcdefghij'"));
    EXPECT_EQ(text("r.u"),
        text("'uploadFile:fail no such file or directory, open wxfile://usr/secret.txt'"));
    // The upload failed before any request was sent, so nothing of the second engine's file left
    // the process.
    EXPECT_EQ(peer.hits("/echo"), 0);
    EXPECT_EQ(text("r.c"), text("'canvasToTempFilePath:ok'"));
    EXPECT_EQ(text("wx.getFileSystemManager().readFileSync(r.cpath).byteLength > 0"), text("true"));
    // Looks through the second engine's whole folder, since a misplaced download could be at any
    // depth.
    for (const auto& entry : fs::recursive_directory_iterator(second_dir.path()))
        EXPECT_NE(entry.path().filename(), "d.txt") << entry.path();
}

} // namespace
} // namespace zrv::sys::data_folder
