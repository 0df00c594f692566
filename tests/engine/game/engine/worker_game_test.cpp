#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/worker_codec/worker_codec_fuzz.h"

// The game worker's cases run through zrv_game_run (tests/fixtures/games/worker_*.zrv); here
// the message decoder's fuzz corpus is replayed.
namespace zrv::game {
namespace {

namespace fs = std::filesystem;

TEST(GameWorker, CodecFuzzCorpusHolds)
{
    const fs::path corpus = fs::path(ZRV_SOURCE_DIR) / "fuzz" / "worker_codec" / "corpus";
    size_t seen = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_TRUE(fuzz::worker_codec_input_holds(
            reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        ++seen;
    }
    EXPECT_GE(seen, 8u);
}

} // namespace
} // namespace zrv::game
