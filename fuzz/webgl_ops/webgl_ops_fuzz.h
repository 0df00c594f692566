#pragma once

#include "engine/game/engine/game_engine.h"
#include "engine/game/engine/game_options.h"
#include "engine/json/json.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace zrv::fuzz {

// Random native WebGL ops with awkward arguments on real llvmpipe contexts, read from the input
// by the game in game/ (bounded to 800 bytes). The engine never fails: the program runs to its
// end, every error the contexts queued is one a WebGL context may give (or a context loss),
// and the game's next frame still comes.
class WebGlOpsGame {
public:
    static WebGlOpsGame& get()
    {
        // Per thread, made after the thread's JavaScript context: thread-local objects go in
        // the reverse order, so the games are torn down while that context still exists.
        static thread_local WebGlOpsGame game;
        return game;
    }

    bool run(const std::uint8_t* data, std::size_t size)
    {
        if (!m_game) return false;
        std::string script = "__fuzzgl([";
        for (std::size_t i = 0; i < size && i < 800; ++i)
            script += std::to_string(data[i]) + ",";
        script += "])";
        auto answer = m_game->eval(script);
        if (answer.is_error()) return false;
        m_clock += 16'666;
        m_game->pump_ex(m_clock);
        auto report = json::parse(answer.value());
        if (report.is_error() || !report.value().is_object() || !report.value().contains("errors"))
            return false;
        for (const auto& e : report.value()["errors"]) {
            const auto code = e.get<int64_t>();
            if (code != 0x500 && code != 0x501 && code != 0x502 && code != 0x505 && code != 0x506
                && code != 0x9242)
                return false;
        }
        return true;
    }

private:
    WebGlOpsGame()
    {
        const std::filesystem::path root
            = std::filesystem::path(ZRV_SOURCE_DIR) / "fuzz/webgl_ops/game";
        const std::filesystem::path data = std::filesystem::temp_directory_path()
            / ("zrv-fuzz-gl-" + std::to_string(::getpid()));
        auto opts = game::GameOptions::from_json(R"({"fixedClock":true,"appId":"fuzzgl"})");
        if (opts.is_error()) return;
        auto made = game::GameEngine::create(root, data, 32, 32, opts.release_value(), 1.0f);
        if (made.is_error()) return;
        m_game = made.release_value();
        m_game->pump_ex(0);
    }

    std::unique_ptr<game::GameEngine> m_game;
    std::uint64_t m_clock { 0 };
};

inline bool webgl_ops_input_holds(const std::uint8_t* data, std::size_t size)
{
    return WebGlOpsGame::get().run(data, size);
}

} // namespace zrv::fuzz
