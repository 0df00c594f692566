/*
 * Exercises reading files whole, in pieces and through an opened folder, against real files in a
 * temporary folder. The first fixture makes and removes that folder and writes files whose bytes
 * follow from their position, so contents are checked without stored samples. The second adds a
 * tree of links, a FIFO and files outside its root, to tell apart what a folder lookup finds,
 * misses or leaves undecided. Errors differ by kind: Limit for too many bytes, Io for a path that
 * is missing or a folder.
 */
#include "engine/base/file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace zrv {
namespace {

namespace fs = std::filesystem;

class ReadFileBytes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side out of each other's folder;
        // tests in one process reuse the name, so TearDown has to remove the folder after each.
        m_dir = fs::temp_directory_path() / ("zrv-file-test-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Byte i is i * 31 + 7 cut to eight bits: 7, 38, 69, and 286 - 256 = 30 at i = 9. Since 31 is
    // odd, the pattern repeats only after 256 bytes, so data shifted by fewer shows up as wrong
    // values. The stream closes on return, which flushes the data before a test reads it.
    fs::path write(const std::string& name, size_t size)
    {
        const fs::path path = m_dir / name;
        std::ofstream out(path, std::ios::binary);
        for (size_t i = 0; i < size; ++i)
            out.put(char(i * 31 + 7));
        return path;
    }

    fs::path m_dir;
};

TEST_F(ReadFileBytes, ReadsWholeFilesUpToTheLimit)
{
    // The limit is inclusive: 16 bytes under a limit of 16 are read, 17 are refused.
    struct Case {
        size_t size;
        uint64_t limit;
        bool fits;
    } cases[] = {
        { 0, 16, true },
        { 1, 16, true },
        { 16, 16, true },
        { 17, 16, false },
        { 16384, 1 << 20, true },
        { 16385, 1 << 20, true },
        { 200000, 200000, true },
        { 200001, 200000, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const fs::path path = write(std::string("f").append(std::to_string(c.size)), c.size);
        auto bytes = read_file_bytes(path, c.limit);
        if (!c.fits) {
            ASSERT_TRUE(bytes.is_error());
            EXPECT_EQ(bytes.error().kind, ErrorKind::Limit);
            continue;
        }
        ASSERT_TRUE(bytes.is_ok());
        ASSERT_EQ(bytes->size(), c.size);
        for (size_t i = 0; i < c.size; ++i)
            ASSERT_EQ((*bytes)[i], uint8_t(i * 31 + 7)) << i;
    }
}

TEST_F(ReadFileBytes, RefusesWhatIsNotARegularFile)
{
    EXPECT_EQ(read_file_bytes(m_dir, 1 << 20).error().kind, ErrorKind::Io);
    EXPECT_EQ(read_file_bytes(m_dir / "missing", 1 << 20).error().kind, ErrorKind::Io);
}

// /proc files report size 0 yet have content: everything past the reported size is read in
// pieces, still under the limit.
TEST_F(ReadFileBytes, ReadsPastTheReportedSize)
{
    auto status = read_file_bytes("/proc/self/status", 1 << 20);
    ASSERT_TRUE(status.is_ok());
    EXPECT_GT(status->size(), 0u);
    // The reported size is 0, so a check made before reading would let this pass; the limit has to
    // count the bytes that arrive.
    auto limited = read_file_bytes("/proc/self/status", 8);
    ASSERT_TRUE(limited.is_error());
    EXPECT_EQ(limited.error().kind, ErrorKind::Limit);
}

// The reader gives the bytes read_file_bytes gives, in pieces of any size, and refuses what it
// refuses: files over the limit on opening, folders and missing paths, and a file that grows
// past the limit while being read.
TEST_F(ReadFileBytes, ReaderGivesTheSameBytesInPieces)
{
    struct Case {
        size_t size;
        uint64_t limit;
        size_t piece;
        bool fits;
    } cases[] = {
        { 0, 16, 4, true },
        { 16, 16, 16, true },
        { 17, 16, 4, false },
        { 200000, 1 << 20, 7, true },
        { 200000, 1 << 20, 65536, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string name = "r";
        name += std::to_string(c.size);
        const fs::path path = write(name, c.size);
        auto reader = FileReader::open(path, c.limit);
        if (!c.fits) {
            ASSERT_TRUE(reader.is_error());
            EXPECT_EQ(reader.error().kind, ErrorKind::Limit);
            continue;
        }
        ASSERT_TRUE(reader.is_ok());
        std::vector<uint8_t> all, piece(c.piece);
        for (;;) {
            auto n = reader->read(piece);
            ASSERT_TRUE(n.is_ok());
            // Zero bytes mark the end of the file, which is unambiguous because no piece in the
            // table is empty. A read may fill less than the buffer, so only its first n bytes are
            // appended: 200000 bytes in pieces of 7 leave 3 over.
            if (*n == 0) break;
            all.insert(all.end(), piece.begin(), piece.begin() + ptrdiff_t(*n));
        }
        EXPECT_EQ(all, *read_file_bytes(path, c.limit));
    }

    EXPECT_EQ(FileReader::open(m_dir, 1 << 20).error().kind, ErrorKind::Io);
    EXPECT_EQ(FileReader::open(m_dir / "missing", 1 << 20).error().kind, ErrorKind::Io);
    auto growing = FileReader::open("/proc/self/status", 8);
    ASSERT_TRUE(growing.is_ok()) << "reported size 0";
    std::vector<uint8_t> buffer(64);
    // The buffer has room for 64 bytes and the limit is 8, so the first read must already fail.
    auto read = growing->read(buffer);
    ASSERT_TRUE(read.is_error());
    EXPECT_EQ(read.error().kind, ErrorKind::Limit);
}

// A package folder with files inside, links that stay inside (relative and absolute), links and
// paths that leave it, and things that are not regular files.
class BeneathFolderTest : public ReadFileBytes {
protected:
    void SetUp() override
    {
        ReadFileBytes::SetUp();
        m_root = m_dir / "root";
        fs::create_directories(m_root / "sub/deeper");
        fs::create_directories(m_dir / "outdir");
        std::ofstream(m_root / "a.txt") << "A";
        std::ofstream(m_root / "sub/b.txt") << "B";
        std::ofstream(m_dir / "outside.txt") << "secret";
        std::ofstream(m_dir / "outdir/x.txt") << "secret";
        std::ofstream(m_root / "big.txt") << std::string(40000, 'z');
        // A relative target is resolved from the folder holding the link, so this one ends at
        // root/sub/b.txt, while ../outside.txt below climbs out of the root.
        fs::create_symlink("sub/b.txt", m_root / "in_link");
        // The target lies inside the root, yet the lookup is expected to be Unsure, unlike that of
        // the relative in_link.
        fs::create_symlink(m_root / "a.txt", m_root / "abs_in");
        fs::create_symlink("../outside.txt", m_root / "out_link");
        fs::create_symlink("../outdir", m_root / "dir_out");
        fs::create_symlink("nothing", m_root / "dangling");
        ASSERT_EQ(::mkfifo((m_root / "fifo").c_str(), 0600), 0);
    }

    fs::path m_root;
};

TEST_F(BeneathFolderTest, LooksUpAndReadsOnlyWhatStaysInside)
{
    using Lookup = BeneathFolder::Lookup;
    struct Case {
        const char* path;
        Lookup lookup;
        std::optional<std::string> bytes;
    } cases[] = {
        { "a.txt", Lookup::Found, "A" },
        { "sub/b.txt", Lookup::Found, "B" },
        { "sub/../a.txt", Lookup::Found, "A" },
        { "in_link", Lookup::Found, "B" },
        { "big.txt", Lookup::Found, std::string(40000, 'z') },
        { "missing.txt", Lookup::Missing, std::nullopt },
        { "sub/missing/x", Lookup::Missing, std::nullopt },
        { "a.txt/x", Lookup::Missing, std::nullopt },
        { "dangling", Lookup::Missing, std::nullopt },
        // Not regular files: found, nothing read, and a FIFO does not block.
        { "sub/deeper", Lookup::Found, std::nullopt },
        { "fifo", Lookup::Found, std::nullopt },
        // Left to the caller's slow check.
        { "../outside.txt", Lookup::Unsure, std::nullopt },
        { "sub/../../outside.txt", Lookup::Unsure, std::nullopt },
        { "out_link", Lookup::Unsure, std::nullopt },
        { "dir_out/x.txt", Lookup::Unsure, std::nullopt },
        { "abs_in", Lookup::Unsure, std::nullopt },
        { "/etc/hostname", Lookup::Unsure, std::nullopt },
        { "", Lookup::Unsure, std::nullopt },
    };
    auto folder = BeneathFolder::open(m_root);
    ASSERT_TRUE(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // lookup and read must classify a path alike, and bytes are set only where a regular file
        // was found: an Unsure path yields no content even if the file exists.
        EXPECT_EQ(folder->lookup(c.path), c.lookup);
        const BeneathFolder::Text text = folder->read(c.path);
        EXPECT_EQ(text.lookup, c.lookup);
        EXPECT_EQ(text.bytes, c.bytes);
    }
    EXPECT_FALSE(BeneathFolder::open(m_dir / "missing"));
    EXPECT_FALSE(BeneathFolder::open(m_root / "a.txt"));
}

TEST_F(BeneathFolderTest, ReadRegularFileFollowsLinksAndRefusesTheRest)
{
    // Unlike BeneathFolder::read, this call has no root to stay in, so the link leading out is
    // followed to its content.
    EXPECT_EQ(read_regular_file(m_root / "out_link"), "secret");
    EXPECT_EQ(read_regular_file(m_root / "big.txt"), std::string(40000, 'z'));
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a
    // blocking open would hang the test.
    EXPECT_EQ(read_regular_file(m_root / "fifo"), std::nullopt);
    EXPECT_EQ(read_regular_file(m_root / "sub"), std::nullopt);
    EXPECT_EQ(read_regular_file(m_root / "missing"), std::nullopt);
}

} // namespace
} // namespace zrv
