#include "engine/game/engine/game_options.h"
#include "fuzz/game_replay/game_replay_fuzz.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

// One engine for the whole run, thread-local like the runtime state it owns: it is destroyed
// at exit before that state, where a plain static would outlive it. (Leaks are not checked in
// its runs, as for every target that keeps a runtime alive; tests/engine/game/engine replays
// the corpus with the engine destroyed and leaks checked.)
zrv::game::GameEngine& engine()
{
    thread_local std::unique_ptr<zrv::game::GameEngine> made = [] {
        namespace fs = std::filesystem;
        const fs::path root
            = fs::temp_directory_path() / ("zrv-fuzz-replay-" + std::to_string(::getpid()));
        fs::create_directories(root);
        std::ofstream(root / "game.json") << "{}";
        std::ofstream(root / "game.js") << "";
        auto options = zrv::game::GameOptions::from_json(R"({"remote":true,"appId":"fuzz"})");
        auto game = zrv::game::GameEngine::create(
            root, root / "data", 375, 667, options.release_value(), 2.0f);
        if (game.is_error()) std::abort();
        (void)game.value()->eval(zrv::fuzz::kReplayStubs);
        return game.release_value();
    }();
    return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!zrv::fuzz::game_replay_input_holds(engine(), data, size)) std::abort();
    while (engine().poll_event()) { }
    return 0;
}
