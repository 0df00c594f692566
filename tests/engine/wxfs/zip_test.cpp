/*
 * Runs the storage layer's unzip, zip entry reading and brotli decoding against real archives and
 * compares the replies as exact JSON text, then looks at what reached the disk. The zip archives
 * are generated once into a shared folder; a test copies the ones it needs into a sandbox's
 * package folder, sends an operation through the sandbox, and reads the result under its user
 * folder. The quota override is set apart from any sandbox, so a test that changes it has to put
 * it back. Two tests skip the operation layer and call the zip reader or the brotli decoder
 * directly.
 */
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/wxfs/codec.h"
#include "engine/wxfs/compressed.h"
#include "engine/wxfs/extra.h"
#include "engine/wxfs/zip.h"
#include "tests/engine/wxfs/sandbox.h"
#include "tests/support/temp_folder.h"

namespace zrv::wxfs {
namespace {

namespace fs = std::filesystem;
using testing::get;
using testing::put;
using testing::Sandbox;

// The archives the committed generator writes, made once for the suite.
class Zips : public ::testing::Test {
protected:
    // Runs before the first test of the suite. The outcome is kept in s_made instead of being
    // asserted here, so that SetUp can turn a missing python3 into a skip for each test.
    static void SetUpTestSuite()
    {
        // A writable array, because mkdtemp replaces the X characters in place and returns a
        // pointer into this same buffer.
        char name[] = "/tmp/zorv-zips-XXXXXX";
        s_folder = ::mkdtemp(name);
        // ZRV_FIXTURES_DIR must be a string literal: the compiler joins it with its neighbours
        // before the folder is appended at run time.
        const std::string command
            = "/usr/bin/python3 " ZRV_FIXTURES_DIR "/fs/make_fixtures.py zips " + s_folder.string();
        s_made = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite() { fs::remove_all(s_folder); }
    void SetUp() override
    {
        if (!s_made) GTEST_SKIP() << "python3 could not write the archives";
    }
    static fs::path archive(const char* name) { return s_folder / name; }

    // Static because googletest builds a new fixture object for every test, while the folder has
    // to last for the whole suite.
    static inline fs::path s_folder;
    static inline bool s_made = false;
};

// Each archive is unpacked into a user folder named after itself, such as usr/dotdot.zip, so the
// checks after the loop can tell what every single case left behind.
TEST_F(Zips, ArchivesAreRefusedWithTheirTexts)
{
    Sandbox box;
    struct Case {
        const char* file;
        const char* want;
    };
    const Case cases[] = {
        { "good.zip", R"({"ok":true})" },
        { "comment.zip", R"({"ok":true})" },
        { "method12.zip", R"({"err":"compression method 12 not supported: m.txt","ok":false})" },
        { "encrypted.zip", R"({"err":"encrypted entry not supported: m.txt","ok":false})" },
        { "dotdot.zip", R"({"err":"unzip fail: illegal entry ../x","ok":false})" },
        { "abs.zip", R"({"err":"unzip fail: illegal entry /abs.txt","ok":false})" },
        { "empty_name.zip", R"({"err":"unzip fail: illegal entry /","ok":false})" },
        { "nameless.zip", R"({"err":"unzip fail: illegal entry ","ok":false})" },
        { "nul.zip", R"({"err":"bad zip","ok":false})" },
        { "backslash.zip", R"({"ok":true})" },
        { "overlap.zip", R"({"err":"bad zip","ok":false})" },
        { "thousand.zip", R"({"err":"unzip entry too large: z0200.bin","ok":false})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A bare name in zipFilePath is looked up in the package folder, so the archive has to be
        // there before the call.
        fs::copy_file(archive(c.file), box.package() / c.file);
        const std::string target = std::string("wxfile://usr/") + c.file;
        EXPECT_EQ(box.call("unzip",
                      std::string(R"({"zipFilePath":")") + c.file + R"(","targetPath":")" + target
                          + "\"}"),
            c.want);
    }
    // A refused archive writes nothing; an illegal entry stops after the entries before it.
    EXPECT_FALSE(fs::exists(box.usr() / "thousand.zip"));
    EXPECT_FALSE(fs::exists(box.usr() / "overlap.zip"));
    // The illegal ../x sits between ok.txt and late.txt: the first is already on disk when the
    // error comes and is not rolled back, the last is never reached.
    EXPECT_EQ(get(box.usr() / "dotdot.zip/ok.txt"), "first");
    EXPECT_FALSE(fs::exists(box.usr() / "dotdot.zip/late.txt"));
    // Where ../x would land if it were followed from usr/dotdot.zip.
    EXPECT_FALSE(fs::exists(box.usr() / "x"));
    EXPECT_EQ(get(box.usr() / "comment.zip/c.txt"), "comment");
    EXPECT_EQ(get(box.usr() / "nameless.zip/ok.txt"), "first");
    EXPECT_FALSE(fs::exists(box.usr() / "nul.zip"));
    // The entry comes out as b.txt inside a folder a, not as one file with an odd name.
    EXPECT_EQ(get(box.usr() / "backslash.zip/a/b.txt"), "back");
    // The two failures name different paths: a missing archive is reported by its source, a
    // forbidden destination by its target.
    EXPECT_EQ(box.call("unzip", R"({"zipFilePath":"none.zip","targetPath":"wxfile://usr/n"})"),
        R"({"err":"no such file or directory, unzip none.zip","ok":false})");
    EXPECT_EQ(box.call("unzip", R"({"zipFilePath":"good.zip","targetPath":"wxfile://tmp/n"})"),
        R"({"err":"permission denied, unzip wxfile://tmp/n","ok":false})");
}

TEST_F(Zips, ExtractionStopsAtTheQuota)
{
    Sandbox box;
    fs::copy_file(archive("good.zip"), box.package() / "good.zip");
    // A limit of 1000 bytes lets the five bytes of a.txt through and stops a later entry, so the
    // test sees a partly extracted tree.
    extra::set_quota_for_testing(1000);
    EXPECT_EQ(box.call("unzip", R"({"zipFilePath":"good.zip","targetPath":"wxfile://usr/q"})"),
        R"({"err":"the maximum size of the file storage limit is exceeded","ok":false})");
    // Put back before the checks, since the setter takes no sandbox and the small limit would
    // otherwise carry over into later tests. The check above is an EXPECT, so a mismatch there
    // still reaches this line.
    extra::set_quota_for_testing(std::nullopt);
    EXPECT_EQ(get(box.usr() / "q/a.txt"), "alpha");
    EXPECT_FALSE(fs::exists(box.usr() / "q/d/e.txt"));
}

// Link entries become plain files holding their target's text, and neither they nor links
// already planted in the target folder lead an entry outside it.
TEST_F(Zips, LinksNeverLeadOutOfTheTarget)
{
    Sandbox box;
    // Lies beside the sandbox's own folders, so anything that changes in it got there through a
    // link.
    const fs::path outside = box.dir / "outside";
    put(outside / "canary", "canary");
    for (const char* name : { "symlink.zip", "through_link.zip", "good.zip" })
        fs::copy_file(archive(name), box.package() / name);
    const auto unzip = [&](const char* file, const char* target) {
        return box.call("unzip",
            std::string(R"({"zipFilePath":")") + file + R"(","targetPath":"wxfile://usr/)" + target
                + "\"}");
    };

    EXPECT_EQ(unzip("symlink.zip", "s"), R"({"ok":true})");
    // Both checks are needed, since reading follows links: a real link at s/l would give "canary",
    // while the plain file gives the target's path as text.
    EXPECT_FALSE(fs::is_symlink(box.usr() / "s/l"));
    EXPECT_EQ(get(box.usr() / "s/l"), "../../../outside/canary");
    EXPECT_EQ(get(box.usr() / "s/after.txt"), "after");

    // An entry below an earlier link entry meets a plain file, not a folder outside.
    EXPECT_EQ(unzip("through_link.zip", "t"),
        R"({"err":"Not a directory (os error 20), unzip wxfile://usr/t","ok":false})");
    EXPECT_EQ(get(box.usr() / "t/l"), "../../../outside");

    // Links planted where good.zip's entries go: the file link is replaced, never written
    // through; the folder link stops the extraction.
    fs::create_directories(box.usr() / "p");
    // Writing through this link would turn the canary's text into "alpha"; the last checks of the
    // test would show it.
    fs::create_symlink(outside / "canary", box.usr() / "p/a.txt");
    fs::create_symlink(outside, box.usr() / "p/d");
    EXPECT_EQ(unzip("good.zip", "p"),
        R"({"err":"Not a directory (os error 20), unzip wxfile://usr/p","ok":false})");
    EXPECT_FALSE(fs::is_symlink(box.usr() / "p/a.txt"));
    EXPECT_EQ(get(box.usr() / "p/a.txt"), "alpha");
    EXPECT_TRUE(fs::is_symlink(box.usr() / "p/d"));

    EXPECT_EQ(get(outside / "canary"), "canary");
    // The canary is the sole entry. If d/e.txt had been written through the planted folder link, a
    // second one would be counted here.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

// Our extraction and the unzip tool leave the same tree, also when an archive's folders take
// turns (more of them than stay open).
TEST_F(Zips, ExtractsTheSameTreeAsTheUnzipTool)
{
    // The shell's own lookup gives a nonzero status when the tool is absent, which skips the test
    // instead of failing it.
    if (std::system("command -v unzip >/dev/null") != 0) GTEST_SKIP() << "no unzip tool";
    // Flattens a tree into comparable lines: a file is its relative path, a colon and its content,
    // as in "a.txt:alpha"; anything else is its path and a slash, as in "d/". Empty folders
    // therefore count as well.
    const auto listing = [](const fs::path& folder) {
        std::vector<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(folder)) {
            std::string line = fs::relative(e.path(), folder).string();
            if (e.is_regular_file()) {
                line += ':';
                line += get(e.path());
            } else {
                line += '/';
            }
            out.push_back(std::move(line));
        }
        // Directory iteration has no fixed order, so two equal trees could list differently
        // without this.
        std::sort(out.begin(), out.end());
        return out;
    };
    for (const char* name : { "good.zip", "interleaved.zip" }) {
        SCOPED_TRACE(name);
        Sandbox box;
        fs::copy_file(archive(name), box.package() / name);
        ASSERT_EQ(box.call("unzip",
                      std::string(R"({"zipFilePath":")") + name
                          + R"(","targetPath":"wxfile://usr/ours"})"),
            R"({"ok":true})");
        const fs::path theirs = box.dir / "theirs";
        ASSERT_EQ(
            std::system(("unzip -qq " + archive(name).string() + " -d " + theirs.string()).c_str()),
            0);
        const auto ours = listing(box.usr() / "ours");
        // Keeps the comparison from passing on two empty or nearly empty trees.
        EXPECT_GT(ours.size(), 3u);
        EXPECT_EQ(ours, listing(theirs));
    }
}

// An entry with an encoding returns its text under "data". One without returns bytes: they are
// appended to a single buffer sent as "b64", and "bin" is the index into binOffsets and binLens.
// Two bytes "lp" from a.txt and FE FF from s.bin give offsets 0 and 2, lengths 2 and 2. A failing
// entry carries its own errMsg and leaves the reply ok.
TEST_F(Zips, EntriesReadByNameAndSlice)
{
    Sandbox box;
    fs::copy_file(archive("good.zip"), box.package() / "good.zip");
    fs::copy_file(archive("backslash.zip"), box.package() / "backslash.zip");
    fs::copy_file(archive("encrypted.zip"), box.package() / "encrypted.zip");
    struct Case {
        const char* args;
        const char* want;
    };
    // Position 2 and length 3 of "alpha" give "pha"; position -1 reads from the start and length
    // 99 is cut to what exists. When one path is asked for twice, the later answer takes its place
    // in "entries", yet the bytes of the earlier one stay in "b64".
    const Case cases[] = {
        { R"({"filePath":"good.zip","entries":[{"path":"/a.txt","encoding":"utf-8","position":2,"length":3}]})",
            R"({"binLens":[],"binOffsets":[],"entries":{"/a.txt":{"data":"pha"}},"ok":true,"raw":false})" },
        { R"({"filePath":"good.zip","entries":[{"path":"a.txt","encoding":"utf8","position":-1,"length":99},{"path":"d/"},{"path":"zz"}]})",
            R"({"binLens":[],"binOffsets":[],"entries":{"a.txt":{"data":"alpha"},"d/":{"errMsg":"no such file or directory, open d/"},"zz":{"errMsg":"no such file or directory, open zz"}},"ok":true,"raw":false})" },
        { R"({"filePath":"good.zip","entries":[{"path":"a.txt","position":1,"length":2},{"path":"a.txt","encoding":"utf7"}]})",
            R"({"b64":"bHA=","binLens":[2],"binOffsets":[0],"entries":{"a.txt":{"errMsg":"invalid encoding \"utf7\""}},"ok":true,"raw":false})" },
        { R"({"filePath":"good.zip","entries":[{"path":"a.txt","position":1,"length":2},{"path":"s.bin","position":254}]})",
            R"({"b64":"bHD+/w==","binLens":[2,2],"binOffsets":[0,2],"entries":{"a.txt":{"bin":0},"s.bin":{"bin":1}},"ok":true,"raw":false})" },
        { R"({"filePath":"backslash.zip","entries":"all","encoding":"utf8"})",
            R"({"binLens":[],"binOffsets":[],"entries":{"a/b.txt":{"data":"back"}},"ok":true,"raw":false})" },
        { R"({"filePath":"good.zip","entries":3})",
            R"({"err":"entries 应当是 'all' 或数组","ok":false})" },
        { R"({"filePath":"encrypted.zip","entries":"all"})",
            R"({"err":"encrypted entry not supported: m.txt","ok":false})" },
        { R"({"filePath":"none.zip","entries":"all"})",
            R"({"err":"no such file or directory, open none.zip","ok":false})" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(box.call("readZipEntry", c.args), c.want) << c.args;
}

TEST_F(Zips, InMemoryReaderNamesEntries)
{
    // Kept in a named variable because the span passed on next does not own the bytes.
    auto bytes = get(archive("backslash.zip"));
    auto items
        = zip::entries(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(items.is_ok()) << items.error().text;
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items.value()[0].name, "a/b.txt");
    // Ten bytes are fewer than the 22 of the end record that a zip file must have.
    const uint8_t tiny[10] = {};
    EXPECT_EQ(zip::entries(tiny).error().text, "not a zip file");
    // "a/../b" is refused although it would resolve to a path inside the target: a parent step is
    // not allowed anywhere. A "." is refused at the front but accepted further in, as the next
    // list shows.
    for (const char* name : { "../evil.txt", "/abs.txt", "./x", "", "a/../b" })
        EXPECT_FALSE(zip::safe_rel(name)) << name;
    for (const char* name : { "a/b.txt", "a//b", "a/./b" })
        EXPECT_TRUE(zip::safe_rel(name)) << name;
}

TEST(CompressedFiles, BrotliThroughTheOperation)
{
    Sandbox box;
    put(box.package() / "hello.br", get(ZRV_FIXTURES_DIR "/fs/app/data/hello.txt.br"));
    // Ten bytes end in the middle of the stream, which must be reported as missing input and not
    // as a short success.
    put(box.package() / "cut.br", get(ZRV_FIXTURES_DIR "/fs/app/data/hello.txt.br").substr(0, 10));
    put(box.package() / "plain.txt", "this is not brotli at all, just text");
    const std::string hello = "hello from the package\n";
    struct Case {
        const char* args;
        std::string want;
    };
    // The packed file holds the 23-byte greeting three times, so 69 bytes are expected. The
    // algorithm name is matched by exact case, and leaving it out is reported as an empty name.
    const Case cases[] = {
        { R"({"filePath":"hello.br","compressionAlgorithm":"br"})",
            R"({"b64":")"
                + codec::b64(
                    std::span(reinterpret_cast<const uint8_t*>((hello + hello + hello).data()),
                        hello.size() * 3))
                + R"(","ok":true})" },
        { R"({"filePath":"hello.br","compressionAlgorithm":"BR"})",
            R"({"err":"invalid compressionAlgorithm \"BR\"","ok":false})" },
        { R"({"filePath":"hello.br"})",
            R"({"err":"invalid compressionAlgorithm \"\"","ok":false})" },
        { R"({"filePath":"cut.br","compressionAlgorithm":"br"})",
            R"({"err":"decompress fail: unexpected end of input","ok":false})" },
        { R"({"filePath":"nope.br","compressionAlgorithm":"br"})",
            R"({"err":"no such file or directory, open nope.br","ok":false})" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(box.call("readCompressedFile", c.args), c.want) << c.args;
    const std::string damaged
        = box.call("readCompressedFile", R"({"filePath":"plain.txt","compressionAlgorithm":"br"})");
    // Only the start is compared, because the rest of the message depends on where the decoder
    // gives up.
    EXPECT_EQ(damaged.rfind(R"({"err":"decompress fail: )", 0), 0u) << damaged;
}

// Files the brotli tool made: a text decodes to its bytes, the same file cut short fails, and
// a bomb (more zeros than the limit, a few kilobytes packed) stops at the limit.
TEST(CompressedFiles, BrotliFilesTheToolMade)
{
    if (std::system("command -v brotli >/dev/null") != 0) GTEST_SKIP() << "no brotli tool";
    Sandbox box;
    std::string text;
    // 10007 is prime, so the 5000 numbers all differ (0, 7919, 5831, ...) and the text is not one
    // repeated line. The largest product, 4999 * 7919, still fits an int.
    for (int i = 0; i < 5000; ++i)
        text += "line " + std::to_string(i * 7919 % 10007) + " of the tool's text\n";
    put(box.package() / "text.txt", text);
    const std::string pkg = box.package().string();
    ASSERT_EQ(std::system(("brotli -c " + pkg + "/text.txt > " + pkg + "/text.br").c_str()), 0);
    // 209715201 is 200 MiB plus one byte. The status of a pipeline is that of its last command, so
    // this checks brotli and not head.
    ASSERT_EQ(
        std::system(("head -c 209715201 /dev/zero | brotli -q 1 -c > " + pkg + "/bomb.br").c_str()),
        0);
    const std::string packed = get(box.package() / "text.br");
    put(box.package() / "cut.br", packed.substr(0, packed.size() / 2));
    // Shows that the bomb is small on disk, so the limit it hits must be on decoded bytes.
    ASSERT_LT(fs::file_size(box.package() / "bomb.br"), 65536u);
    struct Case {
        const char* file;
        std::string want;
    };
    const Case cases[] = {
        { "text.br",
            R"({"b64":")"
                + codec::b64(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()))
                + R"(","ok":true})" },
        { "cut.br", R"({"err":"decompress fail: unexpected end of input","ok":false})" },
        { "bomb.br",
            R"({"err":"the maximum size of the file storage limit is exceeded","ok":false})" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            box.call("readCompressedFile",
                std::string(R"({"filePath":")") + c.file + R"(","compressionAlgorithm":"br"})"),
            c.want)
            << c.file;
}

// The decoder reads a file twice (size, then content) and a pipe once; either way the cap
// holds to the byte.
TEST(CompressedFiles, BrotliCapHoldsForFilesAndPipes)
{
    const std::string packed = get(ZRV_FIXTURES_DIR "/fs/app/data/hello.txt.br");
    const uint64_t size = std::string("hello from the package\n").size() * 3;
    for (const bool pipe : { false, true }) {
        // The decoded size is 69, so the caps are 69, which must pass, and 68, which must fail.
        for (const uint64_t cap : { size, size - 1 }) {
            SCOPED_TRACE(std::string(pipe ? "pipe" : "file") + " cap " + std::to_string(cap));
            int fd = -1;
            if (pipe) {
                int ends[2];
                ASSERT_EQ(::pipe(ends), 0);
                // Nothing reads the pipe yet, so this works only while the packed bytes fit the
                // pipe's buffer; a larger fixture would block here. The write end is closed next,
                // or the decoder would wait for more instead of seeing the end.
                ASSERT_EQ(::write(ends[1], packed.data(), packed.size()), ssize_t(packed.size()));
                ::close(ends[1]);
                fd = ends[0];
            } else {
                // Goes out of scope before the decode. The open descriptor stays readable even
                // once the file's name is gone.
                test_support::TempFolder folder;
                put(folder.path() / "x.br", packed);
                fd = ::open((folder.path() / "x.br").c_str(), O_RDONLY);
            }
            ASSERT_GE(fd, 0);
            auto out = compressed::brotli_decode(fd, cap);
            ::close(fd);
            if (cap == size) {
                ASSERT_TRUE(out.is_ok());
                EXPECT_EQ(out.value().size(), size);
            } else {
                ASSERT_TRUE(out.is_error());
                // Exceeding the cap gives the same text as running out of storage quota, so
                // callers cannot tell the two apart by message.
                EXPECT_EQ(out.error().text, extra::kQuotaText);
            }
        }
    }
}

} // namespace
} // namespace zrv::wxfs
