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
        const fs::path path = write("f" + std::to_string(c.size), c.size);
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

} // namespace
} // namespace zrv
