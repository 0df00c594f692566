#include "engine/base/file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace zrv {
namespace {

namespace fs = std::filesystem;

class ReadFileBytes : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("zrv-file-test-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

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
    auto read = growing->read(buffer);
    ASSERT_TRUE(read.is_error());
    EXPECT_EQ(read.error().kind, ErrorKind::Limit);
}

} // namespace
} // namespace zrv
