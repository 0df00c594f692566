#ifndef ZORVANE_ZORVANE_H
#define ZORVANE_ZORVANE_H

/*
 * The zorvane engine's C interface. Compiles as C11 and as C++.
 *
 * Conventions every function follows:
 * - Handles are opaque. Every function that takes a handle accepts NULL, does nothing and
 *   returns its default (NULL, 0, or nothing). NULL output pointers are skipped.
 * - Texts are NUL-terminated UTF-8 and copied before use; a NULL pointer or text that is not
 *   valid UTF-8 counts as absent.
 * - Booleans are 32-bit integers: 0 is false, anything else true; boolean results are 0 or 1.
 * - Text returned for a ZrvApp lives in a slot of the handle (last error, backend reason,
 *   polled event, evaluation result) until the next call that fills the same slot, or until
 *   zrv_app_destroy. The caller never frees it. zrv_version and zrv_capabilities return
 *   texts that live for the whole process.
 * - Failures with a reason return 0 or NULL and store the reason as the handle's last error.
 * - No internal fault crosses this interface: the call returns its default instead. A fault
 *   inside a ZrvApp call also stores the last error "内部错误：…" and queues a {"type":"crash"}
 *   event; a faulting zrv_app_pump_ex returns ZRV_PUMP_EVENTS so the host drains it.
 *
 * Threads: a handle has no lock. Every call on one handle, zrv_app_destroy included, must come
 * from the thread that created it (the engine's script runtime is bound to that thread);
 * debug builds abort on a call from another thread. The process-level functions and the frame
 * feeds (zrv_video_frame_*, zrv_native_view_frame_rgba) may be called from any thread.
 */

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define ZRV_API __attribute__((visibility("default")))
#else
#define ZRV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZrvApp ZrvApp;
typedef struct ZrvCanvas ZrvCanvas;
typedef struct ZrvPath ZrvPath;
typedef struct ZrvCapsule ZrvCapsule;
typedef struct ZrvGame ZrvGame;
typedef struct ZrvWebGame ZrvWebGame;

#define ZRV_BACKEND_AUTO 0
#define ZRV_BACKEND_CPU 1
#define ZRV_BACKEND_GPU 2

#define ZRV_SURFACE_METAL_LAYER 1
#define ZRV_SURFACE_ANDROID_WINDOW 2
/* An X11 window of the default display: the pointer carries the window id. */
#define ZRV_SURFACE_X11_WINDOW 3

#define ZRV_PIXEL_RGBA8 0
#define ZRV_PIXEL_BGRA8 1

/* Bits of the zrv_app_pump_ex result. */
#define ZRV_PUMP_NEW_PIXELS 0x01
#define ZRV_PUMP_GPU_PRESENTED 0x02
#define ZRV_PUMP_BACKEND_CHANGED 0x04
#define ZRV_PUMP_PRESENT_OWED 0x08
#define ZRV_PUMP_WANTS_TICK 0x10
#define ZRV_PUMP_EVENTS 0x20
#define ZRV_PUMP_SIDE_CHANGED 0x40

/* Process level. */
ZRV_API const char* zrv_version(void);
ZRV_API const char* zrv_capabilities(void);
/* The value a ZORV_* setting takes when the environment does not set it, so a host that runs
 * threads need not call setenv: 1 when taken; 0 for bad arguments or a setting already read
 * (call before the first engine is made). The environment still wins. */
ZRV_API int32_t zrv_set_default(const char* name, const char* value);
/* 1 mini program (app.json only), 2 mini game (game.json only), else 0. */
ZRV_API int32_t zrv_package_kind(const char* dir);
ZRV_API int32_t zrv_warmup(uint32_t width, uint32_t height, int32_t backend_pref,
    uint64_t mem_bytes, int32_t low_ram, uint32_t api_level, float dpr);
/* Frame feeds: the readable length is stride * (height - 1) + width * 4 bytes. */
ZRV_API int32_t zrv_video_frame_rgba(
    const char* video_id, uint32_t width, uint32_t height, uint32_t stride, const uint8_t* rgba);
ZRV_API int32_t zrv_native_view_frame_rgba(
    const char* view_id, uint32_t width, uint32_t height, uint32_t stride, const uint8_t* rgba);
ZRV_API int32_t zrv_video_frame_yuv(const char* video_id, uint32_t width, uint32_t height,
    const uint8_t* y, uint32_t y_stride, const uint8_t* u, const uint8_t* v, uint32_t uv_row_stride,
    uint32_t uv_pixel_stride);

/* Handle life. */
ZRV_API ZrvApp* zrv_app_create(
    const char* app_dir, const char* data_dir, uint32_t width, uint32_t height, float dpr);
ZRV_API ZrvApp* zrv_app_create_ex(const char* app_dir, const char* data_dir, uint32_t width,
    uint32_t height, const char* options_json, float dpr);
ZRV_API void zrv_app_destroy(ZrvApp* app);
ZRV_API const char* zrv_app_last_error(ZrvApp* app);
ZRV_API int32_t zrv_app_launch(ZrvApp* app, const char* route);

/* Navigation, lifecycle and memory. */
ZRV_API int32_t zrv_app_navigate(ZrvApp* app, const char* url);
ZRV_API int32_t zrv_app_back(ZrvApp* app);
ZRV_API uint32_t zrv_app_page_depth(ZrvApp* app);
ZRV_API void zrv_app_on_show(ZrvApp* app);
ZRV_API void zrv_app_on_hide(ZrvApp* app);
ZRV_API int32_t zrv_app_suspend(ZrvApp* app);
ZRV_API int32_t zrv_app_resume(ZrvApp* app, const char* enter_options_json);
ZRV_API void zrv_app_trim_memory(ZrvApp* app);

/* Input, in logical pixels; times in milliseconds. */
ZRV_API void zrv_app_pointer_down(ZrvApp* app, float x, float y);
ZRV_API void zrv_app_pointer_move(ZrvApp* app, float x, float y);
ZRV_API void zrv_app_pointer_move_at(ZrvApp* app, float x, float y, double t);
ZRV_API void zrv_app_pointer_up(ZrvApp* app, float x, float y);
ZRV_API void zrv_app_pointer_cancel(ZrvApp* app);
/* phase: 0 down, 1 move, 2 up, 3 cancel. */
ZRV_API void zrv_app_pointer2(ZrvApp* app, int32_t phase, float x, float y);
ZRV_API void zrv_app_touch(
    ZrvApp* app, int32_t phase, int32_t id, float x, float y, float unused, double t);
ZRV_API void zrv_app_wheel(ZrvApp* app, float dy, int32_t precise);
ZRV_API void zrv_app_key(ZrvApp* app, const char* name);
ZRV_API void zrv_app_text_input(ZrvApp* app, const char* text);
ZRV_API void zrv_app_set_keyboard_shift(ZrvApp* app, float shift);
ZRV_API void zrv_app_set_device_orientation(ZrvApp* app, int32_t orientation);

/* Frame and pixels. */
ZRV_API int32_t zrv_app_pump(ZrvApp* app, uint64_t now_ms);
ZRV_API int32_t zrv_app_pump_ex(ZrvApp* app, uint64_t now_ms);
/* 1 when a pump now would have work (changed page data, queued script work or events, timers,
 * animations, network results), 0 when it would change nothing. A host that ticks only while
 * there is work asks after calls that may or may not have left some, such as zrv_app_eval. */
ZRV_API int32_t zrv_app_wants_tick(ZrvApp* app);
/* Fixes the time every page animation shows (CSS animations and transitions, script steps,
 * spinners) at `seconds` since the animations started, for frames that must come out the same
 * on every run; a negative or non-finite value lets animations follow the clock again. */
ZRV_API void zrv_app_set_animation_time(ZrvApp* app, double seconds);
ZRV_API void zrv_app_pixel_size(ZrvApp* app, uint32_t* width, uint32_t* height);
ZRV_API size_t zrv_app_pixels(ZrvApp* app, void* dst, size_t len);
ZRV_API size_t zrv_app_pixels_into(
    ZrvApp* app, void* dst, size_t len, uint32_t stride, int32_t format);
/* The part of the frame that differs from the frame as it was at the previous call, in device
 * pixels (width and height 0 when nothing changed). Returns 1; 0 at the first call and after
 * the frame's size changed, when the whole frame counts as changed and is what it reports. */
ZRV_API int32_t zrv_app_frame_damage(
    ZrvApp* app, uint32_t* x, uint32_t* y, uint32_t* width, uint32_t* height);
/* zrv_app_pixels_into for a rectangle of the frame, clipped to it: only those pixels are
 * written, where the whole frame would put them. Returns the bytes the whole frame spans, or 0
 * when refused as zrv_app_pixels_into would refuse the whole frame. */
ZRV_API size_t zrv_app_pixels_rect_into(ZrvApp* app, void* dst, size_t len, uint32_t stride,
    int32_t format, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
ZRV_API int32_t zrv_app_resize(ZrvApp* app, uint32_t width, uint32_t height, float dpr);
ZRV_API int32_t zrv_app_set_safe_area(
    ZrvApp* app, float top, float right, float bottom, float left);

/* Split view. */
ZRV_API void zrv_app_side_pixel_size(ZrvApp* app, int32_t* width, int32_t* height);
ZRV_API size_t zrv_app_side_pixels_into(
    ZrvApp* app, void* dst, size_t len, uint32_t stride, int32_t format);
ZRV_API void zrv_app_side_wheel(ZrvApp* app, float dy, int32_t precise);
ZRV_API int32_t zrv_app_frameset_focus(ZrvApp* app, int32_t side);

/* Backend. */
ZRV_API int32_t zrv_app_backend(ZrvApp* app);
ZRV_API const char* zrv_app_backend_reason(ZrvApp* app);
ZRV_API int32_t zrv_app_set_backend(ZrvApp* app, int32_t pref);
ZRV_API int32_t zrv_app_prewarm_gpu(ZrvApp* app);
ZRV_API int32_t zrv_app_attach_surface(ZrvApp* app, int32_t kind, void* native_surface);
ZRV_API void zrv_app_detach_surface(ZrvApp* app);
ZRV_API void zrv_app_set_device_info(
    ZrvApp* app, uint64_t mem_bytes, int32_t low_ram, uint32_t api_level);

/* Logic layer and host events. */
ZRV_API const char* zrv_app_eval(ZrvApp* app, const char* code);
ZRV_API const char* zrv_app_poll_event(ZrvApp* app);
ZRV_API int32_t zrv_app_dispatch_event(ZrvApp* app, const char* name, const char* payload_json);
ZRV_API int32_t zrv_app_native_view_event(
    ZrvApp* app, const char* key, const char* name, const char* detail_json);
ZRV_API int32_t zrv_app_host_reply(
    ZrvApp* app, uint32_t call_id, int32_t ok, const char* result_json);

/* The inner audio of the engine's thread as JSON: {"contexts":[...],"device":bool,"players":n},
 * each context with its id, src, loading, paused, position (seconds), the channels and rate of
 * its loaded audio, startSample (the first sample its latest start plays from, null before one;
 * kept without a device, when nothing sounds it) and player (a player sounds it). */
ZRV_API const char* zrv_app_audio_stats(ZrvApp* app);

/* Debugging. */
ZRV_API int32_t zrv_app_debug_enabled(ZrvApp* app);
ZRV_API void zrv_app_set_debug(ZrvApp* app, int32_t on);
ZRV_API void zrv_app_set_debug_allowed(ZrvApp* app, int32_t allowed);

/* Standalone canvas: straight-alpha RGBA. style: 0 fill, 1 stroke, other fill and stroke. */
ZRV_API ZrvCanvas* zrv_canvas_new(uint32_t width, uint32_t height);
ZRV_API void zrv_canvas_free(ZrvCanvas* canvas);
ZRV_API uint32_t zrv_canvas_width(ZrvCanvas* canvas);
ZRV_API uint32_t zrv_canvas_height(ZrvCanvas* canvas);
ZRV_API void zrv_canvas_clear(ZrvCanvas* canvas, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
ZRV_API void zrv_canvas_draw_rect(ZrvCanvas* canvas, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
    int32_t style, float x, float y, float width, float height, float stroke_width);
ZRV_API void zrv_canvas_draw_circle(ZrvCanvas* canvas, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
    int32_t style, float cx, float cy, float radius, float stroke_width);
ZRV_API void zrv_canvas_draw_line(ZrvCanvas* canvas, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
    float x0, float y0, float x1, float y1, float stroke_width);
ZRV_API void zrv_canvas_draw_path(ZrvCanvas* canvas, ZrvPath* path, uint8_t r, uint8_t g, uint8_t b,
    uint8_t a, int32_t style, float stroke_width);
ZRV_API size_t zrv_canvas_get_pixels(ZrvCanvas* canvas, uint8_t* dst, size_t len);
ZRV_API int32_t zrv_canvas_save_png(ZrvCanvas* canvas, const char* path);

/* Standalone path. */
ZRV_API ZrvPath* zrv_path_new(void);
ZRV_API void zrv_path_free(ZrvPath* path);
ZRV_API void zrv_path_move_to(ZrvPath* path, float x, float y);
ZRV_API void zrv_path_line_to(ZrvPath* path, float x, float y);
ZRV_API void zrv_path_quad_to(ZrvPath* path, float cx, float cy, float x, float y);
ZRV_API void zrv_path_cubic_to(
    ZrvPath* path, float c1x, float c1y, float c2x, float c2y, float x, float y);
ZRV_API void zrv_path_close(ZrvPath* path);
ZRV_API void zrv_path_add_oval(ZrvPath* path, float cx, float cy, float rx, float ry);
ZRV_API void zrv_path_add_round_rect(
    ZrvPath* path, float x, float y, float width, float height, float radius);

/* Capsule button row. zrv_capsule_pointer: bit 0 the event belongs to the capsule, bit 1 it
 * must be rendered again. The text of zrv_capsule_take_tap lives until the next take. */
ZRV_API ZrvCapsule* zrv_capsule_create(const char* description_json);
ZRV_API void zrv_capsule_destroy(ZrvCapsule* capsule);
ZRV_API uint32_t zrv_capsule_count(ZrvCapsule* capsule);
ZRV_API void zrv_capsule_set_dark(ZrvCapsule* capsule, int32_t dark);
ZRV_API uint32_t zrv_capsule_pointer(
    ZrvCapsule* capsule, int32_t phase, float x, float y, float width, float height);
ZRV_API int32_t zrv_capsule_render(
    ZrvCapsule* capsule, uint32_t width, uint32_t height, uint8_t* dst, size_t len, float scale);
ZRV_API const char* zrv_capsule_take_tap(ZrvCapsule* capsule);

/* Mini game. A game handle differs from the conventions above in one way: an internal fault
 * poisons it. The game is then lost; the handle answers defaults, zrv_game_pump_ex returns
 * ZRV_GAME_EVENTS until zrv_game_poll_event has handed out the {"kind":"panic",...} event, and
 * the host destroys the handle. Texts returned live in the handle until the next call of the
 * same function; the text of zrv_game_replay is the caller's, freed with zrv_wg_free_string.
 * Every call on a handle comes from the thread that created it.
 * A window layer (on Linux an X11 window id, on the display $DISPLAY names) lets the game show
 * its main canvas (WebGL, or 2D drawn on the GPU) by presenting into it: zrv_game_present_layer
 * answers 1 swapped, 0 nothing new, -1 the layer lacks the size wanted (read it with
 * zrv_game_layer_want, resize, tell zrv_game_layer_size, present again), -2 the swap failed,
 * 2 not presented (show zrv_game_pixels_into instead). zrv_game_detach_layer before the
 * window goes. */
#define ZRV_GAME_FRAME_READY 0x01
#define ZRV_GAME_WANTS_TICK 0x10
#define ZRV_GAME_EVENTS 0x20
#define ZRV_GAME_TIMER_PENDING 0x80

ZRV_API ZrvGame* zrv_game_create(const char* game_dir, const char* data_dir, uint32_t width,
    uint32_t height, const char* options_json, float pixel_ratio);
ZRV_API void zrv_game_destroy(ZrvGame* game);
ZRV_API int32_t zrv_game_is_poisoned(ZrvGame* game);
ZRV_API const char* zrv_game_last_error(ZrvGame* game);
ZRV_API uint32_t zrv_game_pump_ex(ZrvGame* game, uint64_t host_us);
ZRV_API int64_t zrv_game_next_wake_us(ZrvGame* game);
ZRV_API uint32_t zrv_game_preferred_fps(ZrvGame* game);
ZRV_API void zrv_game_frame_size(ZrvGame* game, uint32_t* width, uint32_t* height);
ZRV_API int32_t zrv_game_pixels_into(
    ZrvGame* game, uint8_t* dst, size_t len, size_t stride, uint32_t pixel_format);
ZRV_API void zrv_game_menu_button(ZrvGame* game, float* x, float* y, float* width, float* height);
ZRV_API void zrv_game_resize(
    ZrvGame* game, uint32_t width, uint32_t height, const char* orientation, float pixel_ratio);
ZRV_API void zrv_game_set_safe_area(
    ZrvGame* game, float top, float right, float bottom, float left);
ZRV_API void zrv_game_set_background(ZrvGame* game, int32_t hidden);
ZRV_API void zrv_game_touch(
    ZrvGame* game, int32_t phase, int32_t id, uint64_t time_us, float x, float y, float force);
ZRV_API void zrv_game_mouse(
    ZrvGame* game, int32_t kind, int32_t button, uint64_t time_us, float x, float y);
ZRV_API void zrv_game_wheel(
    ZrvGame* game, uint64_t time_us, float dx, float dy, float dz, float x, float y);
ZRV_API void zrv_game_key(
    ZrvGame* game, int32_t down, const char* key, const char* code, uint64_t time_us);
ZRV_API const char* zrv_game_eval(ZrvGame* game, const char* code);
ZRV_API int32_t zrv_game_dispatch_event(ZrvGame* game, const char* name, const char* payload_json);
ZRV_API int32_t zrv_game_host_reply(
    ZrvGame* game, uint32_t id, int32_t ok, const char* result_json);
ZRV_API const char* zrv_game_poll_event(ZrvGame* game);
ZRV_API void zrv_game_set_debug(ZrvGame* game, int32_t on);
ZRV_API void zrv_game_set_debug_allowed(ZrvGame* game, int32_t allowed);
ZRV_API int32_t zrv_game_debug_enabled(ZrvGame* game);
ZRV_API void zrv_game_memory_warning(ZrvGame* game, int32_t level);
ZRV_API void zrv_game_audio_interruption(ZrvGame* game, int32_t begin);
ZRV_API const char* zrv_game_audio_stats(ZrvGame* game);
ZRV_API int32_t zrv_game_attach_layer(ZrvGame* game, void* layer);
ZRV_API void zrv_game_detach_layer(ZrvGame* game);
ZRV_API void zrv_game_layer_size(ZrvGame* game, uint32_t width, uint32_t height);
ZRV_API void zrv_game_layer_want(ZrvGame* game, uint32_t* width, uint32_t* height);
ZRV_API int32_t zrv_game_present_layer(ZrvGame* game);
ZRV_API int32_t zrv_game_precompile(const char* package_dir, const char* cache_dir);
/* One step of a replay-only game: the flags get bit 0 when the step produced a new picture,
 * bit 1 when it held a frame end. */
ZRV_API char* zrv_game_replay(ZrvGame* game, const uint8_t* data, size_t len, uint32_t* flags);
ZRV_API void zrv_wg_free_string(char* text);

/* Web game: a mini game whose scripts run in the host's web view. The host loads "/" and
 * answers every request of the page with zrv_wg_resource, hands the page's synchronous
 * messages to zrv_wg_call and its asynchronous ones to zrv_wg_post, evaluates the text of
 * zrv_wg_take_js in the page after each message and while zrv_wg_pending is 1, and drains
 * zrv_wg_take_event. Any thread; calls on one handle are serialised. Returned texts are the
 * caller's (zrv_wg_free_string), bodies too (zrv_wg_free_bytes with their length); content
 * types live as long as the process. zrv_wg_support: 0 runs, 1 open-data context, 3 the tt
 * platform, -1 unreadable; zrv_wg_wanted: 2 "iOSHighPerformance+", 1 "iOSHighPerformance",
 * 0 neither, -1 unreadable. */
ZRV_API ZrvWebGame* zrv_wg_create(const char* game_dir, const char* data_dir, uint32_t width,
    uint32_t height, const char* options_json, float pixel_ratio);
ZRV_API void zrv_wg_destroy(ZrvWebGame* game);
ZRV_API char* zrv_wg_call(ZrvWebGame* game, const char* message);
ZRV_API void zrv_wg_post(ZrvWebGame* game, const char* message);
ZRV_API char* zrv_wg_take_js(ZrvWebGame* game);
ZRV_API char* zrv_wg_take_event(ZrvWebGame* game);
ZRV_API int32_t zrv_wg_pending(ZrvWebGame* game);
ZRV_API int32_t zrv_wg_debug_enabled(ZrvWebGame* game);
ZRV_API void zrv_wg_set_debug(ZrvWebGame* game, int32_t on);
ZRV_API void zrv_wg_set_debug_allowed(ZrvWebGame* game, int32_t allowed);
ZRV_API void zrv_wg_set_background(ZrvWebGame* game, int32_t hidden);
ZRV_API void zrv_wg_resize(
    ZrvWebGame* game, uint32_t width, uint32_t height, const char* orientation, float pixel_ratio);
ZRV_API void zrv_wg_set_safe_area(
    ZrvWebGame* game, float top, float right, float bottom, float left);
ZRV_API void zrv_wg_menu_button(
    ZrvWebGame* game, float* left, float* top, float* width, float* height);
ZRV_API void zrv_wg_dispatch_event(ZrvWebGame* game, const char* name, const char* payload_json);
ZRV_API void zrv_wg_host_reply(ZrvWebGame* game, uint32_t id, int32_t ok, const char* reply_json);
ZRV_API uint8_t* zrv_wg_resource(
    ZrvWebGame* game, const char* target, size_t* length, const char** content_type);
ZRV_API void zrv_wg_free_bytes(uint8_t* body, size_t length);
ZRV_API int32_t zrv_wg_support(const char* game_dir);
ZRV_API int32_t zrv_wg_wanted(const char* game_dir);

#ifdef __cplusplus
}
#endif

#endif /* ZORVANE_ZORVANE_H */
