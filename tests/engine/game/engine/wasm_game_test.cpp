#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/game/engine/game_engine.h"
#include "engine/game/engine/game_options.h"
#include "engine/json/json.h"
#include "fuzz/wasm_paths/wasm_paths_fuzz.h"

namespace zrv::game {
namespace {

namespace fs = std::filesystem;

// A fixture game copied into a fresh folder, so a test can add files beside its scripts.
struct FixtureGame {
    fs::path root;
    fs::path outside;
    explicit FixtureGame(std::string_view name)
    {
        static int serial = 0;
        const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(serial++);
        root = fs::temp_directory_path() / ("zrv-wasm-game-" + tag) / "game";
        outside = root.parent_path() / "outside";
        fs::remove_all(root.parent_path());
        fs::create_directories(outside);
        fs::copy(fs::path(ZRV_FIXTURES_DIR) / "games" / name, root, fs::copy_options::recursive);
    }
    ~FixtureGame() { fs::remove_all(root.parent_path()); }
    void write(const fs::path& path, std::string_view bytes) const
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    void add_built_modules() const
    {
        for (const auto& entry : fs::directory_iterator(ZRV_WASM_BUILD_DIR))
            fs::copy_file(entry.path(), root / entry.path().filename());
    }
};

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string brotli(std::string_view bytes)
{
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
    size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
        reinterpret_cast<const uint8_t*>(bytes.data()), &size,
        reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

std::unique_ptr<GameEngine> start(const FixtureGame& game)
{
    // Two of the cases decompress 256 MiB in one step: longer than the default watchdog allows
    // on a loaded machine.
    auto options
        = GameOptions::from_json(R"({"fixedClock":true,"appId":"wasm","watchdogMs":120000})");
    EXPECT_TRUE(options.is_ok());
    auto engine = GameEngine::create(
        game.root, game.root.parent_path() / "data", 375, 667, options.release_value(), 2.0f);
    EXPECT_TRUE(engine.is_ok()) << (engine.is_error() ? engine.error().message : "");
    return engine.is_ok() ? engine.release_value() : nullptr;
}

// The package as the game's cases expect it: the built modules, a compressed one, a link out
// of the package and one that stays in, and the size limits of compressed and plain files.
TEST(GameWasm, CasesOfTheApiHold)
{
    FixtureGame game("wasm");
    game.add_built_modules();
    const std::string core = read_all(game.root / "core.wasm");
    ASSERT_FALSE(core.empty());
    game.write(game.root / "core.wasm.br", brotli(core));
    game.write(game.root / "bad.wasm.br", "this is no brotli stream");
    game.write(game.root / "text.wasm", "not a module");
    game.write(game.outside / "core.wasm", core);
    fs::create_directory_symlink(game.outside, game.root / "a");
    fs::create_symlink(game.outside / "core.wasm", game.root / "out.wasm");
    fs::create_symlink("core.wasm", game.root / "in.wasm");
    fs::create_directory(game.root / "dir.wasm");
    {
        std::string zeros(268435456, '\0');
        game.write(game.root / "exact.wasm.br", brotli(zeros));
        zeros.push_back('\0');
        game.write(game.root / "over.wasm.br", brotli(zeros));
    }
    {
        std::ofstream(game.root / "huge.wasm").close();
        fs::resize_file(game.root / "huge.wasm", 268435457);
    }

    auto engine = start(game);
    ASSERT_TRUE(engine);
    // The cases settle one after another over the engine's steps; the cap only ends a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (uint64_t i = 1; std::chrono::steady_clock::now() < deadline; ++i) {
        auto done = engine->eval("String(wasmDone)");
        ASSERT_TRUE(done.is_ok()) << done.error().message;
        if (done.value() == "true") break;
        engine->pump_ex(i * 16667);
    }
    auto failures = engine->eval("JSON.stringify(wasmFailures)");
    ASSERT_TRUE(failures.is_ok());
    auto list = json::parse(failures.value());
    ASSERT_TRUE(list.is_ok());
    for (const JsonValue& line : list.value())
        ADD_FAILURE() << line.get<std::string>();
    EXPECT_EQ(engine->eval("String(wasmDone)").value(), "true")
        << "stopped at " << engine->eval("wasmAt").value();
    while (auto event = engine->poll_event())
        if (event->find("error") != std::string::npos || event->find("rror") != std::string::npos)
            ADD_FAILURE() << *event;
}

TEST(GameWasm, PathFuzzCorpusHolds)
{
    const fs::path corpus = fs::path(ZRV_SOURCE_DIR) / "fuzz" / "wasm_paths" / "corpus";
    size_t seen = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string bytes = read_all(entry.path());
        EXPECT_TRUE(fuzz::wasm_paths_input_holds(
            reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        ++seen;
    }
    EXPECT_GE(seen, 9u);
    fs::remove_all(fuzz::wasm_paths_root().parent_path());
}

} // namespace
} // namespace zrv::game
