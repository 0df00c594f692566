#pragma once

#include "zorvane/zorvane.h"

#include "engine/ffi/app_frame.h"
#include "engine/ffi/guard.h"
#include "engine/host/mini_engine.h"
#include "engine/text/faces.h"

#include <deque>
#include <memory>
#include <string>
#include <thread>

// The mini-program handle behind ZrvApp*: the engine, the last error, the touch adapter's
// state and the slots that hold returned texts. Used only on the thread that created it.
struct ZrvApp {
    std::unique_ptr<zrv::host::MiniEngine> engine;
    // Without a terminator until the first read; no successful call clears it.
    std::string last_error;

    // The raw multi-touch stream turned into first- and second-pointer calls.
    struct Touch {
        bool primary_active { false };
        int32_t primary_id { 0 };
        bool second_active { false };
        int32_t second_id { 0 };
        float second_x { 0 };
        float second_y { 0 };
    } touch;

    std::string backend_reason;
    std::string polled_event;
    std::string eval_result;
    std::string audio_stats;

    // The frame as zrv_app_frame_damage last saw it.
    zrv::ffi::app_frame::DamageBase damage_base;

    // Crash events of faults caught at the boundary, handed out before the engine's own.
    std::deque<std::string> fault_events;

    std::thread::id owner { std::this_thread::get_id() };
};

namespace zrv::ffi {

void set_last_error(ZrvApp& app, std::string text);

// The guard for handle functions: a fault also stores "内部错误：…" as the last error and
// queues a crash event for the host, and the handle stays usable.
void record_fault(ZrvApp& app, std::string_view function);

template <typename T, typename Body>
T guard_app(ZrvApp* app, std::string_view function, T fallback, Body&& body) noexcept
{
    if (!app) return fallback;
    // The engine's script runtime is bound to the thread that created it.
    ZRV_ASSERT(app->owner == std::this_thread::get_id());
    try {
        run_fault_hook(function);
        // Swipers and other per-engine component states follow the engine being called.
        const components::swiper::OwnerScope owner(
            reinterpret_cast<std::uintptr_t>(app->engine.get()));
        // So are the font families it adds at run time.
        const text::faces::EngineScope fonts(app->engine->font_engine());
        return body(*app, *app->engine);
    } catch (...) {
        try {
            record_fault(*app, function);
        } catch (...) {
        }
        return fallback;
    }
}

template <typename Body>
void guard_app_void(ZrvApp* app, std::string_view function, Body&& body) noexcept
{
    guard_app(app, function, 0, [&](ZrvApp& a, host::MiniEngine& e) {
        body(a, e);
        return 0;
    });
}

} // namespace zrv::ffi
