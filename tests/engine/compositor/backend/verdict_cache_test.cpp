/*
 * Exercises the cache of GPU verdicts through a real file: load it, record outcomes, save, then
 * load the same path again to see what reached the disk. The fixture tests cover eviction, which
 * outcome wins for a key, damaged files, modes that write nothing, a symlink at the path and a
 * process killed while saving. The last test needs no file and pins the texts of the keys.
 */
#include "engine/base/fnv1a.h"
#include "engine/compositor/backend/select.h"
#include "engine/compositor/backend/verdict_cache.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zrv::backend::verdict {
namespace {

namespace fs = std::filesystem;

class VerdictCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at once apart, the counter the tests within
        // one process.
        m_dir = fs::temp_directory_path()
            / fmt::format("zorv-verdict-{}-{}", ::getpid(), s_counter++);
        fs::remove_all(m_dir);
        // The `gpu` directory is not created here, so a test that saves without calling write()
        // first relies on save() to make it.
        m_path = (m_dir / "gpu" / "verdict.json").string();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    void write(const std::string& text)
    {
        fs::create_directories(fs::path(m_path).parent_path());
        std::ofstream(m_path) << text;
    }
    std::string read() const
    {
        std::ifstream in(m_path);
        return { std::istreambuf_iterator<char>(in), {} };
    }
    // A count of 2 gives the keys k0 and k1, oldest first. The entries carry nothing but a key,
    // which the loader accepts.
    static std::string entries_json(int count)
    {
        std::string s = "{\"version\": 1, \"entries\": [";
        for (int i = 0; i < count; ++i)
            s += fmt::format("{}{{\"key\": \"k{}\"}}", i ? "," : "", i);
        return s + "]}";
    }

    fs::path m_dir;
    std::string m_path;
    static inline int s_counter = 0;
};

TEST_F(VerdictCacheTest, RoundTrip)
{
    auto loaded = VerdictCache::load(m_path, CacheMode::ReadWrite);
    EXPECT_FALSE(loaded.warning) << "a missing file is empty without a warning";
    VerdictCache& cache = loaded.cache;
    cache.record("a", Pass { 1.25f, 0.1f, true, false });
    cache.record("b", SelftestMismatch {});
    // Recorded twice because a single lost device does not reject; the rejection text read back
    // below shows the count of 2.
    cache.record("c", DeviceLost {});
    cache.record("c", DeviceLost {});
    cache.record("a", Pass { 2.5f, 3.0f, true, true });
    // save() returns an optional error, so a false value means the file was written.
    ASSERT_FALSE(cache.save());
    // The whole permission set is compared, so a group or other bit on the directory that save()
    // made fails the test.
    EXPECT_EQ(fs::status(fs::path(m_path).parent_path()).permissions() & fs::perms::all,
        fs::perms::owner_all);

    const auto again = VerdictCache::load(m_path, CacheMode::ReadOnly);
    EXPECT_FALSE(again.warning);
    EXPECT_EQ(again.cache.entries(), cache.entries());
    EXPECT_EQ(again.cache.entries().back().key, "a") << "recording moves an entry to the end";
    EXPECT_EQ(again.cache.passed("a"), (Pass { 2.5f, 3.0f, true, true }));
    EXPECT_EQ(again.cache.rejection("b"), "自检像素不一致");
    EXPECT_EQ(again.cache.rejection("c"), "设备丢失（累计 2 次）");
    // passed() is empty for a rejected key just as for a key that was never recorded.
    EXPECT_FALSE(again.cache.passed("b"));
    EXPECT_FALSE(again.cache.passed("nothing"));
    // Only the file and no temporary is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(m_path).parent_path()),
                  fs::directory_iterator {}),
        1);
}

TEST_F(VerdictCacheTest, KeepsTheNewest32)
{
    write(entries_json(40));
    auto loaded = VerdictCache::load(m_path, CacheMode::ReadWrite);
    ASSERT_EQ(loaded.cache.entries().size(), 32u);
    // Of k0 to k39 the first 40 - 32 = 8 are dropped, which leaves k8 in front.
    EXPECT_EQ(loaded.cache.entries().front().key, "k8");
    loaded.cache.record("new", DeviceLost {});
    EXPECT_EQ(loaded.cache.entries().size(), 32u);
    // The new key is the 33rd entry, so k8 goes and k9 becomes the oldest.
    EXPECT_EQ(loaded.cache.entries().front().key, "k9");
    EXPECT_FALSE(loaded.cache.rejection("new")) << "one lost device is not a verdict";
}

// A mismatch sticks to its key: a later pass neither lifts the rejection nor shows up in passed(),
// whereas a later pass over an earlier pass replaces it, as in RoundTrip.
TEST_F(VerdictCacheTest, MismatchSurvivesAPass)
{
    auto cache = VerdictCache::load(m_path, CacheMode::ReadWrite).cache;
    cache.record("k", SelftestMismatch {});
    cache.record("k", Pass { 1, 1, true, true });
    EXPECT_EQ(cache.rejection("k"), "自检像素不一致");
    EXPECT_FALSE(cache.passed("k"));
}

TEST_F(VerdictCacheTest, BadFilesWarnAndCountAsEmpty)
{
    struct Case {
        const char* name;
        std::string text;
        std::string warning_part;
    };
    // A fault in a single entry discards the whole file, not just that entry. TooDeep nests its
    // arrays under a key the loader does not know: unknown keys are tolerated, but the depth limit
    // still counts inside them.
    const Case cases[] = {
        { "NotJson", "{\"version\": 1, \"entries\": [", "已损坏" },
        { "DuplicateKey", "{\"version\": 1, \"version\": 1, \"entries\": []}",
            "键 \"version\" 重复" },
        { "DuplicateInEntry", "{\"version\": 1, \"entries\": [{\"key\": \"a\", \"key\": \"b\"}]}",
            "重复" },
        { "Keyless", "{\"version\": 1, \"entries\": [{\"device_lost\": 3}]}", "缺少键 \"key\"" },
        { "PassWithoutShift",
            "{\"version\": 1, \"entries\": [{\"key\": \"a\", \"pass\": {\"gpu_main_ms\": 1, "
            "\"gpu_done_ms\": 1}}]}",
            "缺少键 \"shift_ok\"" },
        { "WrongType", "{\"version\": \"1\", \"entries\": []}", "类型不对" },
        { "TooDeep", "{\"version\": 1, \"entries\": [], \"x\": [[[[[[[[[[1]]]]]]]]]]}",
            "嵌套超过" },
        { "Version2", "{\"version\": 2, \"entries\": [{\"key\": \"a\"}]}",
            "⚠️ GPU 判定缓存版本 2 不对（应为 1），按空处理：" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.text);
        auto loaded = VerdictCache::load(m_path, CacheMode::ReadWrite);
        ASSERT_TRUE(loaded.warning);
        EXPECT_NE(loaded.warning->find(c.warning_part), std::string::npos) << *loaded.warning;
        // Version2 holds a well-formed entry, and even that one must not be carried over.
        EXPECT_TRUE(loaded.cache.entries().empty());
        // Saving rewrites it as a good version 1 file.
        ASSERT_FALSE(loaded.cache.save());
        auto again = VerdictCache::load(m_path, CacheMode::ReadOnly);
        EXPECT_FALSE(again.warning);
    }
}

TEST_F(VerdictCacheTest, OptionalFieldsDefault)
{
    write("{\"version\": 1, \"unknown\": 5, \"entries\": [{\"key\": \"a\"}, {\"key\": \"b\", "
          "\"pass\": "
          "{\"gpu_main_ms\": 1.5, \"gpu_done_ms\": 2, \"shift_ok\": true}}]}");
    const auto loaded = VerdictCache::load(m_path, CacheMode::ReadOnly);
    ASSERT_FALSE(loaded.warning);
    // An entry with only a key has no mismatch, no lost devices and no pass. For "b" the one pass
    // field that may be left out reads as false.
    EXPECT_EQ(loaded.cache.entries()[0], (Entry { "a", false, 0, std::nullopt }));
    EXPECT_EQ(loaded.cache.passed("b"), (Pass { 1.5f, 2.0f, true, false }));
}

TEST_F(VerdictCacheTest, ReadOnlyAndOffChangeNothing)
{
    write(entries_json(1));
    const std::string before = read();
    auto ro = VerdictCache::load(m_path, CacheMode::ReadOnly).cache;
    ro.record("k0", SelftestMismatch {});
    ro.record("x", DeviceLost {});
    EXPECT_EQ(ro.entries().size(), 1u);
    // Saving in read-only mode is not an error: it reports none and leaves the bytes of the file
    // alone, as the comparison below shows.
    EXPECT_FALSE(ro.save());
    EXPECT_EQ(read(), before);
    // The file still holds one entry here, so an empty cache shows that this mode ignores it.
    auto off = VerdictCache::load(m_path, CacheMode::Off).cache;
    EXPECT_TRUE(off.entries().empty());
    EXPECT_EQ(mode_for_run(true), CacheMode::ReadOnly);
    EXPECT_EQ(mode_for_run(false), CacheMode::ReadWrite);
}

TEST_F(VerdictCacheTest, PlantedSymlinkIsNotFollowed)
{
    fs::create_directories(fs::path(m_path).parent_path());
    const fs::path target = m_dir / "elsewhere.json";
    std::ofstream(target) << entries_json(3);
    fs::create_symlink(target, m_path);
    auto loaded = VerdictCache::load(m_path, CacheMode::ReadWrite);
    EXPECT_TRUE(loaded.cache.entries().empty()) << "the link is not read";
    loaded.cache.record("mine", DeviceLost {});
    ASSERT_FALSE(loaded.cache.save());
    EXPECT_FALSE(fs::is_symlink(m_path)) << "the save replaced the link itself";
    std::ifstream in(target);
    const std::string untouched { std::istreambuf_iterator<char>(in), {} };
    // Had the save written through the link, the target would now hold the entry "mine" instead of
    // its three.
    EXPECT_EQ(untouched, entries_json(3));
}

TEST_F(VerdictCacheTest, ChildKilledWhileSavingLeavesAReadableFile)
{
    auto seed = VerdictCache::load(m_path, CacheMode::ReadWrite).cache;
    // Fills the cache to its limit of 32, so each new key the child records pushes one out and the
    // count stays at 32. The long keys make the file larger, over 6,400 bytes of padding alone.
    for (int i = 0; i < 32; ++i)
        seed.record(
            fmt::format("key-{}-{}", i, std::string(200, 'x')), Pass { float(i), 1, true, true });
    ASSERT_FALSE(seed.save());
    for (int round = 0; round < 3; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto cache = VerdictCache::load(m_path, CacheMode::ReadWrite).cache;
            // The loop has no exit on purpose: a child that returned would run on into the test
            // runner and TearDown, deleting the directory the parent still uses. The keys cycle
            // through 40, more than the cache holds, so the contents keep changing from save to
            // save.
            for (uint32_t i = 0;; ++i) {
                cache.record(fmt::format("child-{}", i % 40), DeviceLost {});
                (void)cache.save();
            }
        }
        ::usleep(20'000 + round * 7'000);
        ::kill(child, SIGKILL);
        // The child is reaped before the file is read, since a signal takes effect at no fixed
        // moment and the child could otherwise still be saving.
        int status = 0;
        ::waitpid(child, &status, 0);
        const auto loaded = VerdictCache::load(m_path, CacheMode::ReadOnly);
        // The streamed text is evaluated only when the expectation fails, so the optional is
        // dereferenced only if it holds a warning.
        EXPECT_FALSE(loaded.warning) << *loaded.warning;
        // Holds wherever the kill landed: the file is either the seed or one of the child's
        // finished saves, and both have 32 entries.
        EXPECT_EQ(loaded.cache.entries().size(), 32u);
    }
}

TEST(VerdictKeys, Texts)
{
    AdapterFacts f;
    f.api = GpuApi::Metal;
    f.vendor = 0x106B;
    f.device = 0;
    f.name = "Apple M1";
    f.driver = "d";
    f.driver_info = "i";
    // Ids are written in lower-case hex without padding, so 0x106B becomes 0x106b and 0 becomes
    // 0x0. The engine key comes last.
    EXPECT_EQ(verdict_key(f, "E"), "Metal|0x106b|0x0|Apple M1|d|i|E");
    const std::string key = engine_key("shader");
    EXPECT_EQ(key, fmt::format("0.1.0+{:016x}+6+{:016x}", zrv::fnv1a("shader"), sources_hash()));
    EXPECT_NE(sources_hash(), 0u);
    EXPECT_EQ(fold_hashes({ "a" }), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(default_path("/data"), "/data/gpu/verdict.json");
}

} // namespace
} // namespace zrv::backend::verdict
