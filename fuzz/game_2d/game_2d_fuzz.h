#pragma once

#include "engine/game/engine/game_engine.h"
#include "engine/game/engine/game_options.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace zrv::fuzz {

// Random runs of the 2D natives: the same program of drawing calls, read from the input by the
// game in game/ (bounded to 600 bytes), on a game whose canvases are drawn on the GPU and on one
// drawn on the CPU. Neither may fail, and the two frames hold the same picture: no more than
// 5 % of the pixels differ by more than 4 in a channel (the routes anti-alias rotated image
// edges each their own way). Without a GPU the first game draws on the CPU too.
class Game2dPair {
public:
    static Game2dPair& get()
    {
        // Per thread, made after the thread's JavaScript context: thread-local objects go in
        // the reverse order, so the games are torn down while that context still exists.
        static thread_local Game2dPair pair;
        return pair;
    }

    bool run(const std::uint8_t* data, std::size_t size)
    {
        if (!m_gpu || !m_cpu) return false;
        std::string script = "__fuzz2d([";
        for (std::size_t i = 0; i < size && i < 600; ++i)
            script += std::to_string(data[i]) + ",";
        script += "])";
        m_clock += 16'666;
        for (game::GameEngine* g : { m_gpu.get(), m_cpu.get() }) {
            (void)g->eval(script);
            g->pump_ex(m_clock);
        }
        const auto a = m_gpu->frame_rgba(), b = m_cpu->frame_rgba();
        if (a.width != b.width || a.height != b.height || a.bytes.size() != b.bytes.size())
            return false;
        std::size_t off = 0;
        for (std::size_t i = 0; i + 3 < a.bytes.size(); i += 4) {
            int worst = 0;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(a.bytes[i + c]) - int(b.bytes[i + c])));
            off += worst > 4;
        }
        return off * 20 <= a.bytes.size() / 4;
    }

private:
    Game2dPair()
    {
        const std::filesystem::path root
            = std::filesystem::path(ZRV_SOURCE_DIR) / "fuzz/game_2d/game";
        const std::filesystem::path data = std::filesystem::temp_directory_path()
            / ("zrv-fuzz-2d-" + std::to_string(::getpid()));
        m_gpu
            = make(root, data / "gpu", R"({"fixedClock":true,"appId":"fuzz2d","canvas2d":"gpu"})");
        m_cpu
            = make(root, data / "cpu", R"({"fixedClock":true,"appId":"fuzz2d","canvas2d":"cpu"})");
    }
    static std::unique_ptr<game::GameEngine> make(
        const std::filesystem::path& root, const std::filesystem::path& data, const char* options)
    {
        auto opts = game::GameOptions::from_json(options);
        if (opts.is_error()) return nullptr;
        auto made = game::GameEngine::create(root, data, 64, 64, opts.release_value(), 1.0f);
        if (made.is_error()) return nullptr;
        auto g = made.release_value();
        g->pump_ex(0);
        return g;
    }

    std::unique_ptr<game::GameEngine> m_gpu;
    std::unique_ptr<game::GameEngine> m_cpu;
    std::uint64_t m_clock { 0 };
};

inline bool game_2d_input_holds(const std::uint8_t* data, std::size_t size)
{
    return Game2dPair::get().run(data, size);
}

} // namespace zrv::fuzz
