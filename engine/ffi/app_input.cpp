/*
 * Feeds pointer, wheel, key and text calls from the C interface into the engine. Each entry runs
 * its body under guard_app_void and builds a short-lived EngineInput, which holds nothing but a
 * reference to the engine. Raw multi-touch goes through apply_touch, which reduces any number of
 * fingers to a first and a second pointer. What it remembers between calls sits in the app handle,
 * and the direct pointer entries neither read nor update it.
 */
#include "engine/ffi/app_input.h"

#include "engine/base/numeric.h"

#include <algorithm>

#include <cmath>
#include <optional>
#include <utility>

using zrv::ffi::cstr;
using zrv::ffi::guard_app_void;
using zrv::host::MiniEngine;

namespace zrv::ffi {

// NaN or an infinity in either coordinate fails the test; callers then drop the event instead of
// passing it on.
bool finite_point(float x, float y)
{
    return std::isfinite(x) && std::isfinite(y);
}

void apply_touch(
    ZrvApp::Touch& s, InputTarget& target, int32_t phase, int32_t id, float x, float y, double t)
{
    if (!finite_point(x, y)) return;
    switch (phase) {
    case 0:
        // The first finger down becomes the primary, the next one with a different id the second.
        // While both slots are taken, a further finger matches neither branch, and its later moves
        // and lifts are ignored too, because its id is not stored.
        if (!s.primary_active) {
            s.primary_active = true;
            s.primary_id = id;
            target.pointer_down(x, y);
        } else if (!s.second_active && id != s.primary_id) {
            s.second_active = true;
            s.second_id = id;
            s.second_x = x;
            s.second_y = y;
            target.pointer2(0, x, y);
        }
        break;
    case 1:
        if (s.primary_active && id == s.primary_id) {
            // Only a positive time counts as a timestamp; with zero or less the untimed move is
            // used.
            if (t > 0)
                target.pointer_move_at(x, y, t);
            else
                target.pointer_move(x, y);
        } else if (s.second_active && id == s.second_id) {
            // The last position is kept because a lift of the first finger hands the gesture over
            // at this point.
            s.second_x = x;
            s.second_y = y;
            target.pointer2(1, x, y);
        }
        break;
    case 2:
        if (s.second_active && id == s.second_id) {
            s.second_active = false;
            target.pointer2(2, x, y);
        } else if (s.primary_active && id == s.primary_id) {
            if (!s.second_active) {
                s.primary_active = false;
                target.pointer_up(x, y);
            } else {
                // The first finger lifts while a second is down: the second carries on as the
                // first, without a release of the gesture.
                target.pointer2(2, s.second_x, s.second_y);
                // With finger 7 first and 9 second, lifting 7 makes 9 the primary, so the later
                // lift of 9 takes the pointer_up branch. The second slot is free again for a new
                // finger.
                s.primary_id = s.second_id;
                s.second_active = false;
                target.pointer_reanchor(s.second_x, s.second_y);
            }
        }
        break;
    // A cancel ends the whole gesture whatever id it carries, the second pointer before the first.
    // With no finger down nothing is sent.
    case 3:
        if (s.primary_active || s.second_active) {
            if (s.second_active) target.pointer2(3, 0, 0);
            s.primary_active = false;
            s.second_active = false;
            target.pointer_cancel();
        }
        break;
    default:
        break;
    }
}

} // namespace zrv::ffi

extern "C" {

void zrv_app_pointer_down(ZrvApp* app, float x, float y)
{
    guard_app_void(app, "zrv_app_pointer_down", [&](ZrvApp&, MiniEngine& e) {
        if (zrv::ffi::finite_point(x, y)) zrv::ffi::EngineInput(e).pointer_down(x, y);
    });
}

void zrv_app_pointer_move(ZrvApp* app, float x, float y)
{
    guard_app_void(app, "zrv_app_pointer_move", [&](ZrvApp&, MiniEngine& e) {
        if (zrv::ffi::finite_point(x, y)) zrv::ffi::EngineInput(e).pointer_move(x, y);
    });
}

void zrv_app_pointer_move_at(ZrvApp* app, float x, float y, double t)
{
    guard_app_void(app, "zrv_app_pointer_move_at", [&](ZrvApp&, MiniEngine& e) {
        if (zrv::ffi::finite_point(x, y)) zrv::ffi::EngineInput(e).pointer_move_at(x, y, t);
    });
}

void zrv_app_pointer_up(ZrvApp* app, float x, float y)
{
    guard_app_void(app, "zrv_app_pointer_up", [&](ZrvApp&, MiniEngine& e) {
        if (zrv::ffi::finite_point(x, y)) zrv::ffi::EngineInput(e).pointer_up(x, y);
    });
}

void zrv_app_pointer_cancel(ZrvApp* app)
{
    guard_app_void(app, "zrv_app_pointer_cancel",
        [&](ZrvApp&, MiniEngine& e) { zrv::ffi::EngineInput(e).pointer_cancel(); });
}

void zrv_app_pointer2(ZrvApp* app, int32_t phase, float x, float y)
{
    guard_app_void(app, "zrv_app_pointer2", [&](ZrvApp&, MiniEngine& e) {
        // The phases are those of apply_touch: 0 down, 1 move, 2 up, 3 cancel; other values are
        // dropped.
        if (phase >= 0 && phase <= 3) zrv::ffi::EngineInput(e).pointer2(phase, x, y);
    });
}

// The unnamed float is accepted and ignored.
void zrv_app_touch(ZrvApp* app, int32_t phase, int32_t id, float x, float y, float, double t)
{
    guard_app_void(app, "zrv_app_touch", [&](ZrvApp& a, MiniEngine& e) {
        zrv::ffi::EngineInput target(e);
        zrv::ffi::apply_touch(a.touch, target, phase, id, x, y, t);
    });
}

void zrv_app_wheel(ZrvApp* app, float dy, int32_t precise)
{
    guard_app_void(app, "zrv_app_wheel",
        [&](ZrvApp&, MiniEngine& e) { zrv::ffi::EngineInput(e).wheel(dy, precise != 0); });
}

void zrv_app_key(ZrvApp* app, const char* name)
{
    guard_app_void(app, "zrv_app_key", [&](ZrvApp&, MiniEngine& e) {
        if (auto text = cstr(name)) zrv::ffi::EngineInput(e).key(*text);
    });
}

void zrv_app_text_input(ZrvApp* app, const char* text)
{
    guard_app_void(app, "zrv_app_text_input", [&](ZrvApp&, MiniEngine& e) {
        if (auto committed = cstr(text)) zrv::ffi::EngineInput(e).text_input(*committed);
    });
}

} // extern "C"
