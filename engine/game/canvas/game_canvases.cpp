/*
 * Keeps the table of a game's 2D canvases and tracks, for each, a write count and which copy of
 * its pixels is current. An id is an index into `slots`; freeing empties the entry without
 * removing it, which keeps ids from being reused. Resizing and freeing are also passed to the GPU
 * renderer when there is one, so its texture goes along with the old pixels.
 */
#include "engine/game/canvas/game_canvases.h"

#include <cmath>
#include <string>

#include "engine/base/env.h"
#include "engine/base/numeric.h"
#include "engine/game/canvas/gpu2d.h"
#include "engine/game/slow_frame.h"
#include "engine/renderer/components/canvas/profile.h"

namespace zrv::game::canvas {

namespace {

// Turns a script number into a side length: NaN, infinities and negatives give 0, and 5000 gives
// 4096.
uint32_t side(double value)
{
    if (!std::isfinite(value) || !(value > 0)) return 0;
    return std::min<uint32_t>(saturate_cast<uint32_t>(value), GameCanvases::kMaxSide);
}

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

} // namespace

Mode2d mode_of(std::string_view text)
{
    text = trimmed(text);
    if (text == "cpu" || text == "off") return Mode2d::Cpu;
    if (text == "gpu") return Mode2d::Gpu;
    return Mode2d::Auto;
}

// The variable wins whenever it is set, even with unrecognised text: that gives Auto and the
// game's option is not looked at.
Mode2d parse_mode(std::optional<std::string_view> option)
{
    const std::optional<std::string> from_env = env::get("ZORV_2D");
    if (from_env) return mode_of(*from_env);
    return option ? mode_of(*option) : Mode2d::Auto;
}

// The slot records the sides as asked for, 0 included, while the context gets at least 1. The
// values are positional and must follow the field order of Slot.
Slot Slot::make(uint32_t id, uint32_t width, uint32_t height)
{
    return Slot { Canvas2DContext::new_with_dpr("game#" + std::to_string(id),
                      std::max<uint32_t>(width, 1), std::max<uint32_t>(height, 1), 1.0f),
        "sans-serif", 10, 400, 0, 0, width, height, GpuState::CpuOnly, kKindNone };
}

GameCanvases::GameCanvases(uint32_t window_width, uint32_t window_height)
    : window_width(window_width)
    , window_height(window_height)
{
    // With the slow-frame profiler on, the 2D contexts' clip copies and effect masks count as
    // sub-steps of the operation that caused them.
    if (slow_frame::threshold_ms())
        components::canvas::profile::set_sink(
            [](components::canvas::profile::Sub step, uint64_t ns) {
                slow_frame::note_sub(step == components::canvas::profile::Sub::FxMask
                        ? slow_frame::SubStep::FxMask
                        : slow_frame::SubStep::ClipCopy,
                    ns);
            });
}

GameCanvases::~GameCanvases() = default;

GameCanvases::Created GameCanvases::create()
{
    const uint32_t id = uint32_t(slots.size());
    Created made { id, 300, 150, false };
    // Main is the first canvas made here, not necessarily id 0: shared_canvas may have taken that
    // one earlier.
    if (!main) {
        made.width = window_width;
        made.height = window_height;
        made.main = true;
        main = id;
        main_dirty = true;
    }
    slots.emplace_back(Slot::make(id, made.width, made.height));
    return made;
}

GameCanvases::Created GameCanvases::shared_canvas()
{
    if (shared)
        if (const Slot* s = slot(*shared)) return { *shared, s->width, s->height, false };
    const uint32_t id = uint32_t(slots.size());
    slots.emplace_back(Slot::make(id, window_width, window_height));
    shared = id;
    return { id, window_width, window_height, false };
}

std::optional<std::pair<uint32_t, uint32_t>> GameCanvases::resize(
    uint32_t id, double width, double height)
{
    const uint32_t w = side(width);
    const uint32_t h = side(height);
    Slot* old = slot(id);
    if (!old) return std::nullopt;
    // Everything carried over is read from `old` before emplace destroys it. Raising the write
    // count lets anything keyed on it notice that the canvas is now blank.
    Slot fresh = Slot::make(id, w, h);
    fresh.kind = old->kind;
    fresh.writes = old->writes + 1;
    // A canvas on the GPU route restarts as Synced, since its old pixels are dropped on both
    // sides.
    fresh.gpu = old->gpu == GpuState::CpuOnly ? GpuState::CpuOnly : GpuState::Synced;
    slots[id].emplace(std::move(fresh));
    if (gpu2d) gpu2d->free(id);
    if (is_main(id)) main_dirty = true;
    return std::pair { w, h };
}

void GameCanvases::free(uint32_t id)
{
    if (is_main(id)) return;
    if (id < slots.size()) slots[id].reset();
    if (gpu2d) gpu2d->free(id);
}

size_t GameCanvases::live() const
{
    size_t n = 0;
    for (const auto& s : slots)
        n += s.has_value();
    return n;
}

void GameCanvases::cpu_wrote(uint32_t id)
{
    Slot* s = slot(id);
    if (!s) return;
    ++s->writes;
    // A CpuOnly canvas has no texture that could fall behind, so its state stays.
    if (s->gpu != GpuState::CpuOnly) s->gpu = GpuState::CpuNewer;
}

} // namespace zrv::game::canvas
