/*
 * Runs the stored inputs of two fuzz targets as a plain unit test, passing each file's raw bytes
 * to the predicate of its target.
 */
#include "fuzz/gpu_fault/gpu_fault_fuzz.h"
#include "fuzz/gpu_verdict/gpu_verdict_fuzz.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace zrv::backend {
namespace {

namespace fs = std::filesystem;

template <typename Check> int replay(const char* folder, Check check)
{
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(ZRV_SOURCE_DIR) / folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes { std::istreambuf_iterator<char>(in), {} };
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(check(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++checked;
    }
    return checked;
}

TEST(BackendFuzzReplay, CorporaHold)
{
    // More than 10 files must have been read, so a corpus directory that is empty or nearly so
    // fails here instead of passing unchecked.
    EXPECT_GT(replay("fuzz/gpu_verdict/corpus", fuzz::verdict_input_holds), 10);
    EXPECT_GT(replay("fuzz/gpu_fault/corpus", fuzz::fault_input_holds), 10);
}

} // namespace
} // namespace zrv::backend
