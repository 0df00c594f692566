/*
 * Checks when compiled scripts are written to disk, read back, refused or deleted. Each fixture
 * test gets its own data folder, and the cache keeps its files in jscache below it. Scripts go
 * through eval_cached or precompile; from_cache tells where the code came from, and the list of
 * files shows what was written. The pruning tests fill the same folder with large files of known
 * age, and the key test needs no folder at all.
 */
#include "engine/js/bytecode_cache.h"

#include "engine/base/siphash.h"

#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

#include "engine/base/data_dir.h"
#include "tests/engine/js/js_test_support.h"

namespace zrv::js {
namespace {

namespace fs = std::filesystem;
using testing::err;
using testing::make_runtime;
using testing::ok;

// A script of exactly `size` bytes whose value is `tag`.
std::string script_of_size(size_t size, std::string_view tag)
{
    std::string head = "var cacheTag = '" + std::string(tag) + "'; cacheTag;//";
    // The padding sits behind a line comment, so it changes the length and not the value. The size
    // must be at least that of the head, or the subtraction wraps around to a huge length.
    std::string s = head + std::string(size - head.size(), 'x');
    return s;
}

class BytecodeCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name keep test processes that run side by side apart. Removing the
        // folder first clears leftovers of an earlier run that had the same id.
        m_dir = fs::temp_directory_path()
            / ("zrv-js-cache-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        set_data_dir(m_dir);
        ::unsetenv("ZORV_NO_JS_CACHE");
    }
    void TearDown() override
    {
        // The data folder is unset before its files go, so nothing is left pointing at a deleted
        // folder.
        set_data_dir({});
        ::unsetenv("ZORV_NO_JS_CACHE");
        fs::remove_all(m_dir);
    }
    std::vector<fs::path> files() const
    {
        std::vector<fs::path> out;
        std::error_code ec;
        // Before the first write the folder does not exist. With the error code the iterator is
        // then simply at its end, and the list is empty instead of an exception being thrown.
        for (auto& e : fs::directory_iterator(m_dir / "jscache", ec))
            out.push_back(e.path());
        return out;
    }
    fs::path m_dir;
};

TEST_F(BytecodeCache, LargeScriptRunsFromCacheOnSecondEvaluation)
{
    auto rt = make_runtime();
    // A script of exactly the threshold size is already cached; one byte less is not, as the next
    // test shows.
    std::string src = script_of_size(bytecode_cache::kThreshold, "big");
    auto first = rt->eval_cached(src);
    EXPECT_EQ(ok(first.result), "big");
    EXPECT_FALSE(first.from_cache);
    ASSERT_EQ(files().size(), 1u);
    auto second = rt->eval_cached(src);
    EXPECT_EQ(ok(second.result), "big");
    EXPECT_TRUE(second.from_cache);

    // A second runtime on another thread reads the same file.
    std::thread([&] {
        auto other = make_runtime();
        auto r = other->eval_cached(src);
        EXPECT_TRUE(r.from_cache);
        EXPECT_EQ(ok(r.result), "big");
    }).join();

    // Folder and key file must be open to their owner alone. The mask drops the file type bits
    // from the mode. The key file lies beside jscache, not in it, so files() does not count it.
    struct stat st { };
    ASSERT_EQ(::stat((m_dir / "jscache").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((m_dir / "jscache.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(BytecodeCache, SmallScriptsAndSwitchedOffCacheNeverTouchFiles)
{
    auto rt = make_runtime();
    std::string small = script_of_size(bytecode_cache::kThreshold - 1, "small");
    EXPECT_FALSE(rt->eval_cached(small).from_cache);
    EXPECT_FALSE(rt->eval_cached(small).from_cache);
    EXPECT_TRUE(files().empty());
    ::setenv("ZORV_NO_JS_CACHE", "1", 1);
    std::string big = script_of_size(bytecode_cache::kThreshold, "off");
    EXPECT_FALSE(rt->eval_cached(big).from_cache);
    EXPECT_TRUE(files().empty());
    std::string sources[] = { big };
    // With the cache switched off, precompile does not even count a script that is large enough.
    auto counts = bytecode_cache::precompile(sources, bytecode_cache::folder());
    EXPECT_EQ(counts.candidates, 0u);
    ::setenv("ZORV_NO_JS_CACHE", "true", 1);
    // The value true does not switch the cache off: this run writes the file and the next one
    // reads it.
    rt->eval_cached(big);
    EXPECT_TRUE(rt->eval_cached(big).from_cache);
}

TEST_F(BytecodeCache, TamperedOrForeignFilesAreRefusedAndReplaced)
{
    auto rt = make_runtime();
    std::string src = script_of_size(bytecode_cache::kThreshold + 10, "safe");
    rt->eval_cached(src);
    ASSERT_EQ(files().size(), 1u);
    // The path is taken once, because the replacement for a refused file is written under the same
    // name.
    fs::path file = files()[0];

    // Each change must make the file unusable without harming the result: the source is compiled
    // again and still gives safe. XOR with a non-zero value is sure to alter the byte. The last
    // case cuts the file to 24 bytes, so that reading must cope with a short file.
    struct Tamper {
        const char* name;
        std::function<void(std::string&)> change;
    } tampers[] = {
        { "PayloadByte", [](std::string& d) { d[d.size() - 5] ^= 0x55; } },
        { "MacByte", [](std::string& d) { d[30] ^= 0x01; } },
        { "SourceLength", [](std::string& d) { d[16] ^= 0x01; } },
        { "HeaderOnly", [](std::string& d) { d.resize(24); } },
    };
    for (auto& t : tampers) {
        SCOPED_TRACE(t.name);
        std::string data;
        {
            std::ifstream in(file, std::ios::binary);
            data.assign(std::istreambuf_iterator<char>(in), {});
        }
        // The file is good again at this point, since the second evaluation of the previous round
        // ran from its replacement.
        t.change(data);
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << data;
        }
        auto r = rt->eval_cached(src);
        EXPECT_FALSE(r.from_cache);
        EXPECT_EQ(ok(r.result), "safe");
        // The bad file was replaced by a fresh one.
        EXPECT_TRUE(rt->eval_cached(src).from_cache);
    }
}

TEST_F(BytecodeCache, CachedScriptsKeepTheStrictnessOfEval)
{
    auto rt = make_runtime();
    // Assigning to an undeclared name throws only in strict mode, so the ReferenceError shows how
    // the code was compiled. The script is cached although running it fails. Searching backwards
    // from position 0 tests whether the message starts with the text.
    std::string sloppy = "undeclaredGlobal = 1;//" + std::string(bytecode_cache::kThreshold, 'x');
    // Compiled and run strict on the first run and from the file alike.
    EXPECT_EQ(err(rt->eval_cached(sloppy).result).rfind("JS Exception: ReferenceError", 0), 0u);
    auto cached = rt->eval_cached(sloppy);
    EXPECT_TRUE(cached.from_cache);
    EXPECT_EQ(err(cached.result).rfind("JS Exception: ReferenceError", 0), 0u);
    std::string changed = script_of_size(bytecode_cache::kThreshold, "a");
    std::string other = script_of_size(bytecode_cache::kThreshold, "b");
    rt->eval_cached(changed);
    rt->eval_cached(other);
    // One file for the sloppy script and one each for the other two, which have the same length
    // and differ in a single character.
    EXPECT_EQ(files().size(), 3u);
    EXPECT_NE(bytecode_cache::key_of(changed), bytecode_cache::key_of(other));
}

TEST_F(BytecodeCache, PrecompiledScriptsRunFromCache)
{
    std::string src = script_of_size(bytecode_cache::kThreshold * 2, "pre");
    std::string sources[] = { src, "1+1" };
    // The second source is far below the threshold, so just one of the two is a candidate.
    auto counts = bytecode_cache::precompile(sources, bytecode_cache::folder());
    EXPECT_EQ(counts.candidates, 1u);
    EXPECT_EQ(counts.compiled, 1u);
    // The script is still a candidate, but its file exists, so nothing is compiled again.
    auto again = bytecode_cache::precompile(sources, bytecode_cache::folder());
    EXPECT_EQ(again.candidates, 1u);
    EXPECT_EQ(again.compiled, 0u);
    auto rt = make_runtime();
    auto r = rt->eval_cached(src);
    EXPECT_TRUE(r.from_cache);
    EXPECT_EQ(ok(r.result), "pre");
}

TEST_F(BytecodeCache, PruningCutsTheFolderOldestFirst)
{
    fs::path dir = m_dir / "jscache";
    fs::create_directories(dir);
    const size_t kFile = 10 * 1024 * 1024;
    std::string blob(kFile, 'z');
    for (int i = 0; i < 9; ++i) {
        fs::path p = dir / fmt::format("f{}", i);
        std::ofstream(p, std::ios::binary) << blob;
        // Ages are set by hand, since files written in quick succession could share a time. f0 is
        // ten hours old and f8 two.
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(10 - i));
    }
    // 90 MiB: at or below 96 MiB nothing goes.
    bytecode_cache::prune(dir);
    EXPECT_EQ(files().size(), 9u);
    // 100 MiB: the oldest go until at most 48 MiB remain.
    std::ofstream(dir / "f9", std::ios::binary) << blob;
    bytecode_cache::prune(dir);
    // Six files go, f0 to f5. After five, 50 MiB would remain, still above 48; after the sixth it
    // is 40 MiB.
    EXPECT_EQ(files().size(), 4u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(fs::exists(dir / fmt::format("f{}", i)), i >= 6) << i;
}

// Writes keep a running count of the folder instead of listing it each time, and list it
// again after 64 counted writes: files another process put there are pruned then.
TEST_F(BytecodeCache, WritesPruneWhatOthersPutInTheFolder)
{
    auto rt = make_runtime();
    // This first write starts the running count before the foreign files arrive, so the count does
    // not include them.
    ASSERT_FALSE(rt->eval_cached(script_of_size(bytecode_cache::kThreshold, "s0")).from_cache);
    ASSERT_EQ(files().size(), 1u);
    const fs::path dir = m_dir / "jscache";
    const std::string blob(10 * 1024 * 1024, 'z');
    for (int i = 0; i < 10; ++i) {
        fs::path p = dir / fmt::format("other{}", i);
        std::ofstream(p, std::ios::binary) << blob;
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(20 - i));
    }
    int writes = 0;
    // The cap of 100 ends the loop if pruning does not happen, and the check below then fails
    // instead of the test hanging. A new tag each round makes a new source, so every round has
    // something to write.
    while (fs::exists(dir / "other0") && writes < 100) {
        ++writes;
        (void)rt->eval_cached(
            script_of_size(bytecode_cache::kThreshold, fmt::format("s{}", writes)));
    }
    EXPECT_LE(writes, 65);
    // The oldest went until at most 48 MiB remained: the five newest blobs are left.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(fs::exists(dir / fmt::format("other{}", i)), i >= 6) << i;
}

TEST(BytecodeCacheKey, DependsOnFingerprintDomainAndSource)
{
    // The key is SipHash-1-3 (keys 0) over fingerprint, domain and source, each closed by 0xFF.
    const std::string fp = bytecode_cache::fingerprint();
    auto sip = [](std::string_view text) {
        return siphash13({ reinterpret_cast<const uint8_t*>(text.data()), text.size() });
    };
    // The literals are split because a hex escape takes in all hex digits that follow: written
    // together, the a would become part of the escape. Without a domain its piece is left out
    // altogether, not hashed as an empty one.
    EXPECT_EQ(bytecode_cache::key_of("a"),
        sip(fp
            + "\xFF"
              "a\xFF"));
    EXPECT_EQ(bytecode_cache::key_of("a", "module"),
        sip(fp
            + "\xFF"
              "module\xFF"
              "a\xFF"));
    EXPECT_NE(bytecode_cache::key_of("a"), bytecode_cache::key_of("b"));
    EXPECT_NE(bytecode_cache::key_of("a"), bytecode_cache::key_of("a", "module"));
    // The fingerprint goes into every key, so a change to it changes all keys, and this text must
    // follow.
    EXPECT_NE(bytecode_cache::fingerprint().find("/0.1.0/8"), std::string::npos);
}

} // namespace
} // namespace zrv::js
