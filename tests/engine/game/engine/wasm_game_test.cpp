#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/wasm_paths/wasm_paths_fuzz.h"

// The game's WebAssembly cases run through zrv_game_run (tests/fixtures/games/wasm.zrv); here
// the module reader's fuzz corpus is replayed.
namespace zrv::game {
namespace {

namespace fs = std::filesystem;

TEST(GameWasm, PathFuzzCorpusHolds)
{
    const fs::path corpus = fs::path(ZRV_SOURCE_DIR) / "fuzz" / "wasm_paths" / "corpus";
    size_t seen = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_TRUE(fuzz::wasm_paths_input_holds(
            reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        ++seen;
    }
    EXPECT_GE(seen, 9u);
    fs::remove_all(fuzz::wasm_paths_root().parent_path());
}

} // namespace
} // namespace zrv::game
