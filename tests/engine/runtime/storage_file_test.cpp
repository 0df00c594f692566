/*
 * Checks where a storage table is kept on disk, how it is written and read back, and what survives
 * a failed or killed write. Each test builds its own DataDir first, because the data folder, app
 * scope and package root are process-wide settings that decide the path. Several tests fork: the
 * child supplies an ended pid, a save that hits a limit or a writer to kill, and the parent then
 * inspects the folder. Counting folder entries is how leftover temporary files are detected.
 */
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/base/data_dir.h"
#include "engine/js/app_scope.h"
#include "engine/js/storage_file.h"
#include "engine/package/assets.h"
#include "engine/runtime/process.h"

namespace zrv::js {
namespace {

namespace fs = std::filesystem;
using storage_file::Table;

// Binary mode keeps the bytes as stored, so exact comparisons hold. A file that cannot be opened
// reads as an empty string.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

// A private data folder for one test, with no scope and no package root.
struct DataDir {
    fs::path path;
    DataDir()
    {
        // mkdtemp overwrites the X characters in place, so the name must be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/zorv-storage-XXXXXX";
        path = ::mkdtemp(name);
        set_data_dir(path);
        set_app_scope(std::nullopt);
    }
    ~DataDir()
    {
        // The settings are cleared before the folder is deleted, so they never name a folder that
        // is gone.
        set_data_dir({});
        set_app_scope(std::nullopt);
        fs::remove_all(path);
    }
};

TEST(AppScope, MakesIdsSafeFolderNames)
{
    DataDir data;
    // Letters, digits, dash and underscore pass through. Other characters become one underscore
    // each, counted by character and not by byte: the four Chinese characters take twelve UTF-8
    // bytes but give four underscores. In "a/../b" the slash, dot, dot, slash become "____", so
    // the id cannot climb out of the game folder.
    struct Case {
        const char* id;
        const char* want;
    } cases[] = { { "wx1234_ab-C", "wx1234_ab-C" }, { "小程序名", "____" }, { "", "_" },
        { "a/../b", "a____b" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        set_app_scope(std::string_view(c.id));
        EXPECT_EQ(app_scope_name(), c.want);
        EXPECT_EQ(app_scope(), data.path / "game" / c.want);
    }
    set_app_scope(std::nullopt);
    EXPECT_FALSE(app_scope().has_value());
}

TEST(StorageFile, PathFollowsScopeThenRoot)
{
    DataDir data;
    package::assets::set_app_root({});
    // With neither a scope nor a root there is no path at all, which load and save must accept.
    EXPECT_FALSE(storage_file::storage_path().has_value());

    fs::create_directories(data.path / "a/demo");
    fs::create_directories(data.path / "b/demo");
    fs::path a = storage_file::path_for_root(data.path / "a/demo");
    fs::path b = storage_file::path_for_root(data.path / "b/demo/");
    EXPECT_EQ(a.parent_path(), data.path / "zorv-storage");
    EXPECT_TRUE(a.filename().string().starts_with("demo-"));
    // Only the length is compared: "demo-" is 5 characters, then 16 that depend on the root, then
    // ".json", 26 in all.
    EXPECT_EQ(a.filename().string().size(), std::string("demo-0123456789abcdef.json").size());
    // Both roots end in a folder called demo, so the part after the dash has to tell them apart.
    EXPECT_NE(a, b);
    // Another spelling of the same folder must lead to the same file, or the program would lose
    // sight of its stored data.
    EXPECT_EQ(storage_file::path_for_root(data.path / "a/./demo"), a);

    package::assets::set_app_root(data.path / "a/demo");
    EXPECT_EQ(storage_file::storage_path(), a);
    set_app_scope(std::string_view("g1"));
    // The root is still set here, so this shows that a scope takes precedence over it.
    EXPECT_EQ(storage_file::storage_path(), data.path / "game/g1/storage.json");
    package::assets::set_app_root({});
}

TEST(StorageFile, PackageRootIsResolvedAgainForEachNewRoot)
{
    DataDir data;
    fs::create_directories(data.path / "a/demo");
    fs::create_directories(data.path / "b/demo");
    const fs::path link = data.path / "link";
    fs::create_directory_symlink(data.path / "a/demo", link);
    const fs::path a = storage_file::path_for_root(data.path / "a/demo");
    const fs::path b = storage_file::path_for_root(data.path / "b/demo");

    package::assets::set_app_root(link);
    EXPECT_EQ(storage_file::storage_path(), a);
    EXPECT_EQ(package::assets::canonical_root(link), data.path / "a/demo");
    // Another root asked meanwhile is resolved itself, not answered with the package's.
    EXPECT_EQ(storage_file::path_for_root(data.path / "b/demo"), b);
    EXPECT_EQ(storage_file::storage_path(), a);

    // Setting the root again (a new engine of the package) resolves its link afresh.
    fs::remove(link);
    // The link keeps its path but now leads to b/demo. An answer remembered by the path's text
    // alone would still be a.
    fs::create_directory_symlink(data.path / "b/demo", link);
    package::assets::set_app_root(link);
    EXPECT_EQ(storage_file::storage_path(), b);
    package::assets::set_app_root({});
}

TEST(StorageFile, LoadRemovesTempsLeftAfterAnEarlierCleanLoad)
{
    DataDir data;
    const fs::path path = data.path / "zorv-storage" / "kept.json";
    ASSERT_TRUE(storage_file::save(path, Table { { "k", "v" } }).is_ok());
    // Waits 150 ms so that the folder's last change is no longer recent when the next load looks
    // at it.
    const auto settle = [] { ::usleep(150'000); };
    // Builds the name that a writer with this pid gives its temporary file; pid 4321 gives
    // ".kept.json.tmp.4321.0". The pid in the name is what separates a stale file from a live one.
    const auto temp_of = [&](pid_t pid) {
        return path.parent_path() / (".kept.json.tmp." + std::to_string(pid) + ".0");
    };
    const auto count = [&] {
        return std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator());
    };
    // A process that has ended, so its temporary file is stale.
    const pid_t gone = ::fork();
    // _exit skips destructors, so the child does not delete the folder it shares with the parent.
    // The wait that follows also matters: until it is reaped, an ended child keeps its pid.
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);

    // A clean folder, listed once its last change has settled: later loads may skip the
    // listing, but not once a temporary file has appeared.
    settle();
    EXPECT_EQ(storage_file::load(path), (Table { { "k", "v" } }));
    std::ofstream(temp_of(gone)) << "{";
    // There is no settling pause before this load: a temporary file that has only just appeared
    // must be noticed too.
    EXPECT_EQ(storage_file::load(path), (Table { { "k", "v" } }));
    EXPECT_EQ(count(), 1);

    // A live writer's file is kept, and the folder is listed again on the next load.
    std::ofstream(temp_of(::getpid())) << "{";
    settle();
    EXPECT_EQ(storage_file::load(path), (Table { { "k", "v" } }));
    // The two entries are kept.json and the temporary file of this process, which is still
    // running.
    EXPECT_EQ(count(), 2);
    fs::remove(temp_of(::getpid()));
    std::ofstream(temp_of(gone)) << "{";
    settle();
    (void)storage_file::load(path);
    EXPECT_EQ(count(), 1);
}

TEST(StorageFile, SavesAtomicallyWithPrivateModes)
{
    DataDir data;
    fs::path path = storage_file::path_for_root(data.path / "demo");
    ASSERT_TRUE(storage_file::save(path, Table { { "k", "v" }, { "a", "\"q\"\n" } }).is_ok());
    // The keys went in as k, a and come out as a, k, with no spaces and with the quotes and
    // newline escaped.
    EXPECT_EQ(read_file(path), R"({"a":"\"q\"\n","k":"v"})");
    struct stat st { };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: owner only, for
    // the file and below for its folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_TRUE(storage_file::save(path, Table {}).is_ok());
    EXPECT_EQ(read_file(path), "{}");
    EXPECT_EQ(storage_file::load(path), Table {});
    // Nothing but the file is left in the folder.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
    // Saving without a path counts as success, so callers need no special case for it.
    EXPECT_TRUE(storage_file::save(std::nullopt, Table { { "k", "v" } }).is_ok());
}

TEST(StorageFile, LoadsOnlyObjectsOfStringsAndSetsOthersAside)
{
    DataDir data;
    fs::path path = data.path / "s.json";
    EXPECT_EQ(storage_file::load(path), Table {});
    EXPECT_EQ(storage_file::load(std::nullopt), Table {});
    // A number as a value is valid JSON but still refused, and so is a byte that is not UTF-8. An
    // empty file counts as malformed, whereas the missing file above is simply an empty table.
    struct Case {
        const char* text;
        bool good;
    } cases[] = { { R"({"a":"1","b":""})", true }, { "[]", false }, { R"({"a":1})", false },
        { "{", false }, { "\xff", false }, { "", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(path, std::ios::binary) << c.text;
        ::testing::internal::CaptureStderr();
        Table loaded = storage_file::load(path);
        std::string warning = ::testing::internal::GetCapturedStderr();
        if (c.good) {
            EXPECT_EQ(loaded, (Table { { "a", "1" }, { "b", "" } }));
            EXPECT_TRUE(warning.empty());
            continue;
        }
        EXPECT_TRUE(loaded.empty());
        // The bad file is renamed and not deleted, so its content can still be recovered and the
        // next save starts afresh.
        EXPECT_FALSE(fs::exists(path));
        EXPECT_NE(warning.find("⚠️"), std::string::npos);
        size_t aside = 0;
        for (const auto& e : fs::directory_iterator(data.path))
            aside += e.path().filename().string().starts_with("s.json.malformed-") ? 1 : 0;
        EXPECT_GE(aside, 1u);
        // Empties the folder so that the next case counts only the file it sets aside itself.
        for (const auto& e : fs::directory_iterator(data.path))
            fs::remove(e.path());
    }
}

TEST(StorageFile, AFailedSaveKeepsTheOldFile)
{
    DataDir data;
    fs::path path = data.path / "zorv-storage" / "limit.json";
    ASSERT_TRUE(storage_file::save(path, Table { { "old", "value" } }).is_ok());
    // Carries the child's stderr to the parent, which checks the warning text.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    pid_t child = ::fork();
    if (child == 0) {
        // A file-size limit below the new table: the write fails with EFBIG (the signal that
        // would otherwise end the process is ignored, as the engine does when it is created).
        ::dup2(pipe_fds[1], 2);
        zrv::runtime::ignore_file_size_signal();
        // The limit is 64 bytes, while the new table takes 4,106: the 4,096 x characters plus 10
        // for the key and punctuation. It is set in the child because it would otherwise hold for
        // the rest of the test process.
        rlimit limit { 64, 64 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto r = storage_file::save(path, Table { { "big", std::string(4096, 'x') } });
        ::_exit(r.is_error() ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string warning;
    char buf[512];
    // read returns 0 only when no write end is open, which is why the parent closed its own copy.
    // Reading after the child has ended works because the short warning fits in the pipe's buffer.
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;)
        warning.append(buf, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    EXPECT_EQ(warning, "⚠️  storage 写入失败 " + path.string() + ": File too large\n");
    EXPECT_EQ(read_file(path), R"({"old":"value"})");
    EXPECT_EQ(
        std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

TEST(StorageFile, KilledMidSaveLeavesATableItWrote)
{
    DataDir data;
    fs::path path = data.path / "zorv-storage" / "crash.json";
    ASSERT_TRUE(storage_file::save(path, Table { { "n", "0" } }).is_ok());
    // A fixed seed repeats the delays between runs, though the point in a save where each kill
    // lands still varies.
    std::mt19937 random(12345);
    for (int round = 0; round < 8; ++round) {
        pid_t child = ::fork();
        if (child == 0) {
            // 1,000 saves of tables whose every value repeats n, so a torn file is visible.
            for (int n = 1; n <= 1000; ++n) {
                std::string v = std::to_string(n);
                (void)storage_file::save(path,
                    Table { { "n", v }, { "pad", std::string(2000, 'a' + n % 26) }, { "m", v } });
            }
            ::_exit(0);
        }
        ::usleep(std::uniform_int_distribution<useconds_t>(200, 20000)(random));
        ::kill(child, SIGKILL);
        // The child must be reaped before loading, so that its pid is gone and its temporary file
        // counts as stale.
        int status = 0;
        ::waitpid(child, &status, 0);
        ::testing::internal::CaptureStderr();
        Table table = storage_file::load(path);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "round " << round;
        ASSERT_TRUE(table.contains("n")) << "round " << round;
        // A table with n alone is the first one, saved before the loop; it remains if a child dies
        // before finishing any save. Tables from the children carry n and m with the same number,
        // such as "27" in both.
        if (table.size() > 1) {
            EXPECT_EQ(table["n"], table["m"]);
        }
    }
    // Loading removed the temporary files the killed writers left.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

} // namespace
} // namespace zrv::js
