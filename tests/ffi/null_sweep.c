/* Calls every exported function of the C interface with what a careless host may pass: NULL
 * handles, NULL and non-UTF-8 texts, NULL outputs, enumerations out of range, short buffers,
 * and a handle whose launch failed. Nothing may crash, and each call must answer its default.
 * Usage: ffi_null_sweep <mini-program folder>. A test beside it checks that every exported
 * zrv_ symbol is called here. */

#include "zorvane/zorvane.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Counted rather than aborting on the first, so one run reports each expectation that failed; main
   turns a nonzero count into the exit status. */
static int failures = 0;

/* Evaluates the condition once and carries on after a failure, so it cannot guard the lines below
   it. The do/while makes it a single statement, and #cond prints the expression as written. */
#define EXPECT(cond)                                                                               \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "null_sweep.c:%d: expected %s\n", __LINE__, #cond);                    \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

/* 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte. The closing 0 keeps it a
   proper C string, so only the encoding is wrong. */
static const char kBadUtf8[] = { (char)0xC3, (char)0x28, 0 };

/* The handle stays NULL throughout, so calls that return a pointer are held to NULL and those that
   return a number to 0. Calls without a result only have to come back. */
static void sweep_null_app(void)
{
    ZrvApp* app = NULL;
    /* Nonzero starting values make a stray write visible, even a write of 0. */
    uint32_t w = 7, h = 9;
    int32_t sw = 7, sh = 9;
    unsigned char buffer[16];

    /* The second argument is NULL here too, yet sweep_failed_launch expects creation to succeed
       with it NULL, so it is the first argument that must be refused. */
    EXPECT(zrv_app_create(NULL, NULL, 10, 10, 1.0f) == NULL);
    EXPECT(zrv_app_create(kBadUtf8, NULL, 10, 10, 1.0f) == NULL);
    EXPECT(zrv_app_create_ex(NULL, NULL, 10, 10, NULL, 1.0f) == NULL);
    EXPECT(zrv_app_create_ex(kBadUtf8, kBadUtf8, 10, 10, kBadUtf8, 1.0f) == NULL);
    zrv_app_destroy(NULL);
    /* With no handle there is nowhere to read an error from, so a host cannot learn this way why
       creation failed. */
    EXPECT(zrv_app_last_error(app) == NULL);
    EXPECT(zrv_app_launch(app, NULL) == 0);
    EXPECT(zrv_app_navigate(app, "pages/a/a") == 0);
    EXPECT(zrv_app_back(app) == 0);
    EXPECT(zrv_app_page_depth(app) == 0);
    zrv_app_on_show(app);
    zrv_app_on_hide(app);
    EXPECT(zrv_app_suspend(app) == 0);
    EXPECT(zrv_app_resume(app, "{}") == 0);
    zrv_app_trim_memory(app);
    zrv_app_pointer_down(app, 1, 1);
    zrv_app_pointer_move(app, 1, 1);
    zrv_app_pointer_move_at(app, 1, 1, 16.0);
    zrv_app_pointer_up(app, 1, 1);
    zrv_app_pointer_cancel(app);
    zrv_app_pointer2(app, 0, 1, 1);
    zrv_app_touch(app, 0, 1, 1, 1, 0, 0.0);
    zrv_app_wheel(app, 10, 1);
    zrv_app_key(app, "Enter");
    zrv_app_text_input(app, "x");
    zrv_app_set_keyboard_shift(app, 100);
    zrv_app_set_animation_time(app, 0.5);
    zrv_app_set_device_orientation(app, 90);
    EXPECT(zrv_app_pump(app, 16) == 0);
    EXPECT(zrv_app_pump_ex(app, 16) == 0);
    EXPECT(zrv_app_wants_tick(app) == 0);
    zrv_app_pixel_size(app, &w, &h);
    EXPECT(w == 7 && h == 9); /* nothing written for a NULL handle */
    EXPECT(zrv_app_pixels(app, buffer, sizeof buffer) == 0);
    EXPECT(zrv_app_pixels_into(app, buffer, sizeof buffer, 4, ZRV_PIXEL_RGBA8) == 0);
    /* Two variables serve as all four outputs, so a changed value written through any of the
       pointers shows in the check that follows. */
    EXPECT(zrv_app_frame_damage(app, &w, &h, &w, &h) == 0);
    EXPECT(w == 7 && h == 9);
    EXPECT(
        zrv_app_pixels_rect_into(app, buffer, sizeof buffer, 4, ZRV_PIXEL_BGRA8, 0, 0, 1, 1) == 0);
    EXPECT(zrv_app_resize(app, 10, 10, 2.0f) == 0);
    EXPECT(zrv_app_set_safe_area(app, 1, 2, 3, 4) == 0);
    /* Differs from zrv_app_pixel_size: both outputs start at 7, so the zeros can only come from
       this call. */
    zrv_app_side_pixel_size(app, &sw, &sh);
    EXPECT(sw == 0 && sh == 0); /* written in every case */
    EXPECT(zrv_app_side_pixels_into(app, buffer, sizeof buffer, 4, ZRV_PIXEL_BGRA8) == 0);
    zrv_app_side_wheel(app, 5, 0);
    EXPECT(zrv_app_frameset_focus(app, 0) == 0);
    EXPECT(zrv_app_backend(app) == 0);
    EXPECT(zrv_app_backend_reason(app) == NULL);
    EXPECT(zrv_app_set_backend(app, ZRV_BACKEND_CPU) == 0);
    EXPECT(zrv_app_prewarm_gpu(app) == 0);
    /* The surface pointer is not NULL, so the refusal does not depend on a missing surface. */
    EXPECT(zrv_app_attach_surface(app, ZRV_SURFACE_METAL_LAYER, buffer) == 0);
    zrv_app_detach_surface(app);
    zrv_app_set_device_info(app, 1u << 30, 0, 30);
    EXPECT(zrv_app_eval(app, "1") == NULL);
    EXPECT(zrv_app_poll_event(app) == NULL);
    EXPECT(zrv_app_dispatch_event(app, "accelerometerChange", "{}") == 0);
    EXPECT(zrv_app_native_view_event(app, "k", "load", "{}") == 0);
    EXPECT(zrv_app_host_reply(app, 1, 1, "{}") == 0);
    EXPECT(zrv_app_audio_stats(app) == NULL);
    EXPECT(zrv_app_debug_enabled(app) == 0);
    zrv_app_set_debug(app, 1);
    zrv_app_set_debug_allowed(app, 0);
}

/* A live handle whose launch failed: every call must still hold, with absent texts, bad
 * enumerations, NULL outputs and short buffers. */
static void sweep_failed_launch(const char* app_dir)
{
    ZrvApp* app = zrv_app_create(app_dir, NULL, 375, 812, 2.0f);
    unsigned char small[8];
    const char* error;
    /* Going on with a NULL handle would hand strstr the NULL that zrv_app_last_error answers, and
       crash the sweep itself. */
    if (!app) {
        fprintf(stderr, "null_sweep.c: cannot create an engine for %s\n", app_dir);
        ++failures;
        return;
    }
    /* Must come before the failing launch: a fresh handle has no error to tell. */
    EXPECT(zrv_app_last_error(app) == NULL);
    /* The folder is real but the page is not, so the launch fails while the handle stays alive.
       Everything down to zrv_app_destroy runs on this handle. */
    EXPECT(zrv_app_launch(app, "pages/missing/missing") == 0);
    error = zrv_app_last_error(app);
    /* The order of the two tests matters, as strlen must not see NULL. */
    EXPECT(error != NULL && strlen(error) > 0);
    /* Compares pointers, not texts: reading the error neither clears it nor moves it, so a host
       may ask twice. */
    EXPECT(zrv_app_last_error(app) == error);

    EXPECT(zrv_app_navigate(app, NULL) == 0);
    EXPECT(zrv_app_navigate(app, kBadUtf8) == 0);
    /* From here on, a call without EXPECT has no pinned answer; it only has to return without
       harm. */
    zrv_app_back(app);
    zrv_app_page_depth(app);
    zrv_app_on_hide(app);
    zrv_app_on_show(app);
    zrv_app_suspend(app);
    zrv_app_resume(app, kBadUtf8);
    zrv_app_resume(app, NULL);
    zrv_app_trim_memory(app);
    /* NaN compares false with every number, so a range check built from comparisons can let it
       through to code that converts it to an integer, which C leaves undefined. */
    zrv_app_pointer_down(app, NAN, INFINITY);
    zrv_app_pointer_move(app, -INFINITY, NAN);
    zrv_app_pointer_move_at(app, NAN, 1, NAN);
    zrv_app_pointer_up(app, NAN, NAN);
    zrv_app_pointer_cancel(app);
    /* The second argument is out of range above and then below, as a check of the upper end alone
       would miss -1. */
    zrv_app_pointer2(app, 99, NAN, 1);
    zrv_app_pointer2(app, -1, 1, 1);
    zrv_app_touch(app, 7, 1, 1, 1, NAN, -1.0);
    zrv_app_touch(app, 0, 1, NAN, 1, 0, 0.0);
    zrv_app_wheel(app, NAN, 0);
    zrv_app_wheel(app, INFINITY, 1);
    zrv_app_key(app, NULL);
    zrv_app_key(app, kBadUtf8);
    zrv_app_text_input(app, NULL);
    zrv_app_text_input(app, kBadUtf8);
    zrv_app_set_keyboard_shift(app, NAN);
    zrv_app_set_keyboard_shift(app, -INFINITY);
    zrv_app_set_animation_time(app, NAN);
    zrv_app_set_device_orientation(app, 45);
    /* Frames are pumped although no page was launched. */
    zrv_app_pump(app, 0);
    zrv_app_pump_ex(app, 16);
    zrv_app_wants_tick(app);
    /* The handle is live here, so only the NULL outputs themselves can hold back the write. */
    zrv_app_pixel_size(app, NULL, NULL);
    /* A stated length of 1048576 bytes must not count for anything when the buffer is NULL. */
    EXPECT(zrv_app_pixels(app, NULL, 1u << 20) == 0);
    /* Eight bytes hold two four-byte pixels, far less than a frame of this window. The answer is
       0, not a partial copy. */
    EXPECT(zrv_app_pixels(app, small, sizeof small) == 0);
    EXPECT(zrv_app_pixels_into(app, small, sizeof small, 4, ZRV_PIXEL_RGBA8) == 0);
    EXPECT(zrv_app_pixels_into(app, small, sizeof small, 0, ZRV_PIXEL_BGRA8) == 0);
    /* Both the buffer and the format are bad, and the error has to name the format. The later call
       with a known format shows that the NULL buffer alone is refused as well. */
    EXPECT(zrv_app_pixels_into(app, NULL, 0, 0, 2) == 0);
    /* Read straight after the call it belongs to, since a later failure may replace the text. */
    EXPECT(strstr(zrv_app_last_error(app), "format=2") != NULL);
    EXPECT(zrv_app_pixels_into(app, NULL, 0, 0, ZRV_PIXEL_RGBA8) == 0);
    zrv_app_frame_damage(app, NULL, NULL, NULL, NULL);
    EXPECT(zrv_app_pixels_rect_into(app, small, sizeof small, 4, ZRV_PIXEL_RGBA8, 0, 0, 1, 1) == 0);
    /* Position plus size overflows: in 32 bits UINT32_MAX + UINT32_MAX wraps to 4294967294, and
       smaller sums can wrap to a value that looks in range. Bounds have to hold without relying on
       such a sum. */
    EXPECT(zrv_app_pixels_rect_into(app, small, sizeof small, 4, ZRV_PIXEL_BGRA8, UINT32_MAX,
               UINT32_MAX, UINT32_MAX, UINT32_MAX)
        == 0);
    EXPECT(zrv_app_pixels_rect_into(app, NULL, 0, 0, 7, 0, 0, 1, 1) == 0);
    EXPECT(strstr(zrv_app_last_error(app), "format=7") != NULL);
    /* Zero, huge and negative sizes or ratios follow one another with their results unchecked, and
       the calls below run on whatever state they leave. */
    zrv_app_resize(app, 0, 0, NAN);
    zrv_app_resize(app, UINT32_MAX, UINT32_MAX, INFINITY);
    zrv_app_resize(app, 375, 812, -2.0f);
    zrv_app_set_safe_area(app, NAN, -1, INFINITY, -INFINITY);
    zrv_app_side_pixel_size(app, NULL, NULL);
    EXPECT(zrv_app_side_pixels_into(app, small, sizeof small, 4, 9) == 0);
    EXPECT(zrv_app_side_pixels_into(app, NULL, 0, 0, ZRV_PIXEL_RGBA8) == 0);
    zrv_app_side_wheel(app, NAN, 1);
    EXPECT(zrv_app_frameset_focus(app, 1) == 0);
    EXPECT(zrv_app_backend(app) == ZRV_BACKEND_CPU);
    EXPECT(zrv_app_backend_reason(app) != NULL);
    /* An unknown preference must fail and be quoted in the error; the negative one below checks
       the other side of the range. */
    EXPECT(zrv_app_set_backend(app, 3) == 0);
    EXPECT(strstr(zrv_app_last_error(app), "pref=3") != NULL);
    EXPECT(zrv_app_set_backend(app, -1) == 0);
    zrv_app_prewarm_gpu(app);
    /* Three different misfits: a missing surface, a plain byte array offered as an Android window,
       and an unknown kind. The array is no window, so accepting it would mean using stray stack
       bytes as one. */
    EXPECT(zrv_app_attach_surface(app, ZRV_SURFACE_METAL_LAYER, NULL) == 0);
    EXPECT(zrv_app_attach_surface(app, ZRV_SURFACE_ANDROID_WINDOW, small) == 0);
    EXPECT(zrv_app_attach_surface(app, 7, small) == 0);
    zrv_app_detach_surface(app);
    zrv_app_set_device_info(app, UINT64_MAX, -5, UINT32_MAX);
    EXPECT(zrv_app_eval(app, NULL) == NULL);
    EXPECT(zrv_app_eval(app, kBadUtf8) == NULL);
    /* Empties the queue. The loop ends only because polling removes events, so an engine that
       queued a new one on each poll would hang the sweep here. */
    while (zrv_app_poll_event(app) != NULL) { }
    EXPECT(zrv_app_dispatch_event(app, NULL, "{}") == 0);
    EXPECT(zrv_app_dispatch_event(app, kBadUtf8, NULL) == 0);
    /* With a known event name, bad detail text has no pinned answer; the two calls above show that
       a bad name must give 0. */
    zrv_app_dispatch_event(app, "accelerometerChange", kBadUtf8);
    EXPECT(zrv_app_native_view_event(app, NULL, "load", NULL) == 0);
    EXPECT(zrv_app_native_view_event(app, "k", NULL, NULL) == 0);
    zrv_app_native_view_event(app, "k", "load", kBadUtf8);
    zrv_app_host_reply(app, UINT32_MAX, 0, NULL);
    zrv_app_host_reply(app, 0, 5, kBadUtf8);
    EXPECT(zrv_app_audio_stats(app) != NULL);
    zrv_app_debug_enabled(app);
    /* The order matters: debugging is asked for, then disallowed, then asked for again. The last
       request must not win, so the final answer is 0. */
    zrv_app_set_debug(app, 7);
    zrv_app_set_debug_allowed(app, 0);
    zrv_app_set_debug(app, 1);
    EXPECT(zrv_app_debug_enabled(app) == 0);
    zrv_app_destroy(app);

    /* Sizes and ratios no window has. */
    app = zrv_app_create_ex(app_dir, NULL, 0, 0, "null", NAN);
    /* The engine may refuse such a window or accept it, so NULL is no failure here, unlike for the
       first handle. If it accepts, launching, pumping and reading must all hold. */
    if (app) {
        unsigned char frame[16];
        zrv_app_launch(app, NULL);
        zrv_app_pump_ex(app, 16);
        zrv_app_pixels_into(app, frame, sizeof frame, 4, ZRV_PIXEL_BGRA8);
        zrv_app_frame_damage(app, NULL, NULL, NULL, NULL);
        /* Nine pixels need 36 bytes a row against a stride of 4, and 9 rows of them 324 bytes
           against 16. */
        zrv_app_pixels_rect_into(app, frame, sizeof frame, 4, ZRV_PIXEL_BGRA8, 0, 0, 9, 9);
        zrv_app_destroy(app);
    }
    app = zrv_app_create(app_dir, NULL, 100, 100, INFINITY);
    if (app) {
        zrv_app_launch(app, NULL);
        zrv_app_pump_ex(app, 16);
        zrv_app_destroy(app);
    }
}

/* Covers the calls that take no handle, so the defaults must come from the arguments alone. */
static void sweep_process(void)
{
    /* Exactly one four-byte pixel, enough for a 1 by 1 frame at stride 4. */
    unsigned char pixel[4] = { 0 };
    unsigned char plane[4] = { 0 };
    /* Pins the version text, so a new version has to be entered here too. */
    EXPECT(strcmp(zrv_version(), "0.1.0") == 0);
    /* Asks only that two calls agree, without fixing which capabilities a build has. */
    EXPECT(zrv_capabilities() == zrv_capabilities());
    EXPECT(zrv_set_default(NULL, "x") == 0);
    EXPECT(zrv_set_default("ZORV_SWEEP_DEFAULT", NULL) == 0);
    EXPECT(zrv_set_default(kBadUtf8, "x") == 0);
    EXPECT(zrv_set_default("HOME", "/elsewhere") == 0); /* only the engine's own settings */
    EXPECT(zrv_package_kind(NULL) == 0);
    EXPECT(zrv_package_kind(kBadUtf8) == 0);
    EXPECT(zrv_package_kind("/nonexistent/zorvane/sweep") == 0);
    zrv_warmup(0, 0, 99, 0, 0, 0, NAN);
    /* These calls spoil one argument at a time: the name, the buffer, the width, then the stride,
       where two pixels need 8 bytes and get 4. */
    EXPECT(zrv_video_frame_rgba(NULL, 1, 1, 4, pixel) == 0);
    EXPECT(zrv_video_frame_rgba(kBadUtf8, 1, 1, 4, pixel) == 0);
    EXPECT(zrv_video_frame_rgba("v", 1, 1, 4, NULL) == 0);
    EXPECT(zrv_video_frame_rgba("v", 0, 1, 4, pixel) == 0);
    EXPECT(zrv_video_frame_rgba("v", 2, 1, 4, pixel) == 0); /* stride short of a row */
    /* In 32 bits, UINT32_MAX * 4 wraps to 4294967292, which is below the stride, so the row would
       seem to fit; stride times height would wrap to 1. The sizes need wider arithmetic. */
    EXPECT(zrv_video_frame_rgba("v", UINT32_MAX, UINT32_MAX, UINT32_MAX, pixel) == 0);
    EXPECT(zrv_native_view_frame_rgba(NULL, 1, 1, 4, pixel) == 0);
    EXPECT(zrv_native_view_frame_rgba("n", 1, 0, 4, pixel) == 0);
    /* A 2 by 2 first plane at stride 2 takes 4 bytes, the size of plane, so the sizes agree and
       the NULL argument is what gets refused. One array can serve all three planes. */
    EXPECT(zrv_video_frame_yuv(NULL, 2, 2, plane, 2, plane, plane, 1, 1) == 0);
    EXPECT(zrv_video_frame_yuv("v", 2, 2, NULL, 2, plane, plane, 1, 1) == 0);
    EXPECT(zrv_video_frame_yuv("v", 2, 2, plane, 2, NULL, plane, 1, 1) == 0);
    EXPECT(zrv_video_frame_yuv("v", 2, 2, plane, 2, plane, NULL, 1, 1) == 0);
    EXPECT(zrv_video_frame_yuv("v", 0, 2, plane, 2, plane, plane, 1, 1) == 0);
    EXPECT(zrv_video_frame_yuv(
               "v", UINT32_MAX, UINT32_MAX, plane, UINT32_MAX, plane, plane, UINT32_MAX, 9)
        == 0);
}

static void sweep_canvas(void)
{
    /* Known contents, so a write past a stated length can be seen. */
    unsigned char small[3] = { 1, 2, 3 };
    ZrvCanvas* canvas;
    ZrvPath* path;
    ZrvCapsule* capsule;

    zrv_canvas_free(NULL);
    EXPECT(zrv_canvas_width(NULL) == 0);
    EXPECT(zrv_canvas_height(NULL) == 0);
    zrv_canvas_clear(NULL, 1, 2, 3, 4);
    zrv_canvas_draw_rect(NULL, 1, 2, 3, 4, 0, 0, 0, 1, 1, 1);
    zrv_canvas_draw_circle(NULL, 1, 2, 3, 4, 1, 0, 0, 1, 1);
    zrv_canvas_draw_line(NULL, 1, 2, 3, 4, 0, 0, 1, 1, 1);
    zrv_canvas_draw_path(NULL, NULL, 1, 2, 3, 4, 0, 1);
    EXPECT(zrv_canvas_get_pixels(NULL, small, sizeof small) == 0);
    EXPECT(zrv_canvas_save_png(NULL, "/tmp/x.png") == 0);

    zrv_path_free(NULL);
    zrv_path_move_to(NULL, 0, 0);
    zrv_path_line_to(NULL, 0, 0);
    zrv_path_quad_to(NULL, 0, 0, 1, 1);
    zrv_path_cubic_to(NULL, 0, 0, 1, 1, 2, 2);
    zrv_path_close(NULL);
    zrv_path_add_oval(NULL, 0, 0, 1, 1);
    zrv_path_add_round_rect(NULL, 0, 0, 1, 1, 1);

    canvas = zrv_canvas_new(4, 4);
    path = zrv_path_new();
    EXPECT(canvas != NULL && path != NULL);
    /* The path collects NaN and infinite points here and is drawn further down, so both building
       and drawing have to cope with them. */
    zrv_path_move_to(path, NAN, INFINITY);
    zrv_path_line_to(path, -INFINITY, NAN);
    zrv_path_quad_to(path, NAN, NAN, NAN, NAN);
    zrv_path_cubic_to(path, NAN, 1, 2, NAN, INFINITY, 0);
    zrv_path_add_oval(path, 1, 1, NAN, -1);
    zrv_path_add_round_rect(path, 0, 0, -5, NAN, INFINITY);
    zrv_path_close(path);
    zrv_canvas_draw_path(canvas, NULL, 1, 2, 3, 4, 0, 1);
    zrv_canvas_draw_path(canvas, path, 1, 2, 3, 4, 9, NAN);
    zrv_canvas_draw_rect(canvas, 1, 2, 3, 4, -3, NAN, NAN, INFINITY, -1, NAN);
    zrv_canvas_draw_circle(canvas, 1, 2, 3, 4, 2, NAN, 1, INFINITY, -1);
    zrv_canvas_draw_line(canvas, 1, 2, 3, 4, NAN, 0, INFINITY, 1, NAN);
    /* A NULL buffer asks for the size needed, whatever length is stated: 4 * 4 pixels * 4 bytes =
       64. */
    EXPECT(zrv_canvas_get_pixels(canvas, NULL, 1000000) == 64);
    /* A short buffer gets as many bytes as fit and the count is returned, where zrv_app_pixels
       answers 0. */
    EXPECT(zrv_canvas_get_pixels(canvas, small, 2) == 2);
    EXPECT(small[2] == 3); /* never written past the stated length */
    EXPECT(zrv_canvas_save_png(canvas, NULL) == 0);
    EXPECT(zrv_canvas_save_png(canvas, kBadUtf8) == 0);
    EXPECT(zrv_canvas_save_png(canvas, "/nonexistent/zorvane/sweep.png") == 0);
    zrv_path_free(path);
    zrv_canvas_free(canvas);

    zrv_capsule_destroy(NULL);
    /* The default for a missing capsule is 2 here, not 0. */
    EXPECT(zrv_capsule_count(NULL) == 2);
    zrv_capsule_set_dark(NULL, 1);
    EXPECT(zrv_capsule_pointer(NULL, 0, 1, 1, 10, 10) == 0);
    EXPECT(zrv_capsule_render(NULL, 10, 10, small, sizeof small, 1) == 0);
    EXPECT(zrv_capsule_take_tap(NULL) == NULL);
    /* Unreadable text does not stop creation, unlike with zrv_app_create, so this handle must be
       destroyed. */
    capsule = zrv_capsule_create(kBadUtf8);
    EXPECT(capsule != NULL);
    EXPECT(zrv_capsule_pointer(capsule, 0, NAN, NAN, NAN, -1) == 0);
    EXPECT(zrv_capsule_pointer(capsule, 42, 1, 1, 10, 10) == 0);
    /* zrv_canvas_get_pixels has overwritten the first bytes, so the marker is set again before the
       check that a refused render writes nothing. */
    small[0] = 1;
    EXPECT(zrv_capsule_render(capsule, 4, 4, small, sizeof small, NAN) == 0);
    EXPECT(small[0] == 1);
    EXPECT(zrv_capsule_render(capsule, 4097, 4, NULL, 0, 1) == 0);
    EXPECT(zrv_capsule_take_tap(capsule) == NULL);
    zrv_capsule_destroy(capsule);
    /* Correct whether creation gives a capsule or NULL, since destroying NULL is allowed. */
    zrv_capsule_destroy(zrv_capsule_create(NULL));
}

/* The web game family: NULL handles, NULL and non-UTF-8 texts, NULL outputs. */
static void sweep_web_game(void)
{
    ZrvWebGame* game = NULL;
    /* The four start nonzero so that zrv_wg_menu_button can be seen to clear them, while len and
       type below start with marks that must survive. */
    float l = 5, t = 5, w = 5, h = 5;
    size_t len = 99;
    const char* type = "untouched";
    char* text;

    EXPECT(zrv_wg_create(NULL, NULL, 10, 10, NULL, 1.0f) == NULL);
    EXPECT(zrv_wg_create(kBadUtf8, kBadUtf8, 10, 10, kBadUtf8, 1.0f) == NULL);
    EXPECT(zrv_wg_create("/nonexistent-wg", NULL, 10, 10, "{bad", 1.0f) == NULL);
    zrv_wg_destroy(NULL);
    /* The answer is an empty string, not NULL, even without a game. The caller owns it and must
       give it to zrv_wg_free_string before reusing the variable. */
    text = zrv_wg_call(game, "{\"n\":\"fs\"}");
    EXPECT(text != NULL && text[0] == 0);
    zrv_wg_free_string(text);
    text = zrv_wg_call(game, NULL);
    EXPECT(text != NULL && text[0] == 0);
    zrv_wg_free_string(text);
    zrv_wg_post(game, NULL);
    EXPECT(zrv_wg_take_js(game) == NULL);
    EXPECT(zrv_wg_take_event(game) == NULL);
    EXPECT(zrv_wg_pending(game) == 0);
    EXPECT(zrv_wg_debug_enabled(game) == 0);
    zrv_wg_set_debug(game, 1);
    zrv_wg_set_debug_allowed(game, 0);
    zrv_wg_set_background(game, 1);
    zrv_wg_resize(game, 0, 0, kBadUtf8, NAN);
    zrv_wg_set_safe_area(game, NAN, -1, INFINITY, 0);
    zrv_wg_menu_button(game, &l, &t, &w, &h);
    EXPECT(l == 0 && t == 0 && w == 0 && h == 0);
    zrv_wg_menu_button(game, NULL, NULL, NULL, NULL);
    zrv_wg_dispatch_event(game, NULL, NULL);
    zrv_wg_host_reply(game, 1, 1, NULL);
    EXPECT(zrv_wg_resource(game, NULL, &len, &type) == NULL);
    EXPECT(zrv_wg_resource(game, "/", &len, &type) == NULL);
    EXPECT(zrv_wg_resource(game, kBadUtf8, NULL, NULL) == NULL);
    EXPECT(zrv_wg_resource(game, "/__wg/proxy?u=ftp%3A%2F%2Fx", &len, &type) == NULL);
    /* A resource that is not found leaves both outputs alone, so a host must test the returned
       pointer before reading them. */
    EXPECT(len == 99 && strcmp(type, "untouched") == 0);
    zrv_wg_free_bytes(NULL, 0);
    /* A length without bytes must not be acted on. */
    zrv_wg_free_bytes(NULL, 5);
    zrv_wg_free_string(NULL);
    /* The failure answer is -1, which counts as true in C, so a caller has to compare the value
       rather than test it as yes or no. */
    EXPECT(zrv_wg_support(NULL) == -1);
    EXPECT(zrv_wg_support(kBadUtf8) == -1);
    EXPECT(zrv_wg_wanted(NULL) == -1);
    EXPECT(zrv_wg_wanted("/nonexistent-wg") == -1);
}

/* Exits with 2 for a missing argument, 1 for failed expectations and 0 when all held. */
int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s <mini-program folder>\n", argv[0]);
        return 2;
    }
    sweep_process();
    sweep_null_app();
    sweep_canvas();
    /* The one sweep that needs the folder: it must hold a mini-program an engine can be created
       for, without a page at pages/missing/missing. */
    sweep_failed_launch(argv[1]);
    sweep_web_game();
    if (failures) {
        fprintf(stderr, "%d expectation(s) failed\n", failures);
        /* A fixed 1 rather than the count: POSIX keeps only the low 8 bits of an exit status, so
           256 failures would read as success. */
        return 1;
    }
    printf("null sweep: every call held\n");
    return 0;
}
