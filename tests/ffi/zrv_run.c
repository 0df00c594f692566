/* Drives a mini program through the C interface from a script, as any host would, and prints
 * what the engine reports as JSON lines: each pump's bits, each polled event, each evaluation.
 *
 *   zrv_run <script> [data folder]
 *
 * One command a line; blank lines and lines starting with "#" are skipped. A relative app
 * folder is taken from the script's folder, a relative dump file from the working folder.
 *   create <app folder> <width> <height> <ratio> [options JSON]
 *   launch [route]
 *   resize <width> <height> <ratio>
 *   safe_area <top> <right> <bottom> <left>
 *   pump <host ms>            one tick, then every queued event
 *   anim_time <seconds>|off  every page animation shown at that time since it started, or
 *                             following the clock again
 *   settle [max ms]           ticks 16 ms apart, as a display link would, until the engine
 *                             wants no further tick (at most max ms, 5000 by default), printing
 *                             the events but not each tick; for what moves by itself (a sliding
 *                             sheet), so the next command finds it at rest
 *   await <real ms> <code>    pumps 16 host ms apart until the code answers "true" (work
 *                             outside the engine, such as a network peer); fails after the
 *                             real-time limit
 *   pointer down|move|up <x> <y>
 *   pointer cancel
 *   pointer2 down|move|up|cancel <x> <y>   the second finger
 *   touch down|move|up|cancel <id> <x> <y> [t]   one raw multi-touch event
 *   wheel <dy> [precise]
 *   back                      the host's back button; prints what zrv_app_back answered
 *   native_event <key> <name> [payload json]   an event from inside a host-drawn view
 *   host_reply <id> <ok 0|1> [result json]   the host's answer to a "hostCall" event
 *   orientation <degrees>     the device turned (0, 90 or -90)
 *   view_frame <key> <width> <height> <rrggbbaa>   a frame of one colour for a same-layer view
 *   video_rgba <key> <width> <height> <rrggbbaa>   a frame of one colour for a host-played video
 *   video_yuv <key> <width> <height> <y> <u> <v>   the same as a flat 4:2:0 frame
 *   key <name>
 *   text <text>
 *   eval <code>
 *   audio_stats               the inner audio's players and contexts (zrv_app_audio_stats)
 *   dump <file.png>           the current frame as an RGBA PNG
 *   backend <0|1|2>           the host's backend preference (auto, cpu, gpu); prints the
 *                             backend in force and its reason
 *   prewarm                   opens the GPU compositor on a thread ahead of a window
 *   window                    an X11 window of the frame's size on $DISPLAY, attached as the
 *                             engine's surface; prints the backend in force and its reason
 *   window_dump <file.png>    what the window shows (read from the X server) as a PNG
 *   unwindow                  detaches the surface and destroys the window
 * Exit status: 0 when every command held, 1 on the first failure, 2 on bad usage.
 * Only the JSON lines go to standard output; whatever the engine prints there itself is moved
 * to standard error. */

#define _POSIX_C_SOURCE 200809L

#include "x_display.h"
#include "zorvane/zorvane.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static ZrvApp* app = NULL;
static char base_dir[4096] = ".";
static const char* data_dir = NULL;
static FILE* out = NULL;
static unsigned long long last_ms = 0;

static void print_json_string(const char* text)
{
    const unsigned char* p = (const unsigned char*)text;
    fputc('"', out);
    for (; *p; ++p) {
        switch (*p) {
        case '"':
            fputs("\\\"", out);
            break;
        case '\\':
            fputs("\\\\", out);
            break;
        case '\n':
            fputs("\\n", out);
            break;
        case '\r':
            fputs("\\r", out);
            break;
        case '\t':
            fputs("\\t", out);
            break;
        default:
            if (*p < 0x20)
                fprintf(out, "\\u%04x", *p);
            else
                fputc(*p, out);
        }
    }
    fputc('"', out);
}

/* The phase number of a pointer phase name; -1 for an unknown name. */
static int phase_of(const char* name)
{
    static const char* const names[] = { "down", "move", "up", "cancel" };
    int i;
    for (i = 0; i < 4; ++i)
        if (strcmp(name, names[i]) == 0) return i;
    return -1;
}

static void resolve(const char* path, char* out, size_t size)
{
    size_t used = 0;
    out[0] = '\0';
    if (path[0] != '/') {
        used = strlen(base_dir);
        if (used + 2 > size) return;
        memcpy(out, base_dir, used);
        out[used++] = '/';
        out[used] = '\0';
    }
    strncat(out, path, size - used - 1);
}

static int fail(const char* command, const char* why)
{
    fprintf(out, "{\"error\":");
    print_json_string(command);
    fprintf(out, ",\"reason\":");
    print_json_string(why ? why : "");
    fprintf(out, "}\n");
    return 1;
}

/* Writes width x height RGBA pixels as a PNG and frees them. */
static int write_png_pixels(
    const char* path, unsigned char* pixels, uint32_t width, uint32_t height)
{
    size_t stride = (size_t)width * 4;
    png_structp png;
    png_infop info;
    FILE* file;
    uint32_t y;

    file = fopen(path, "wb");
    if (!file) {
        free(pixels);
        return 0;
    }
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    info = png ? png_create_info_struct(png) : NULL;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        free(pixels);
        return 0;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (y = 0; y < height; ++y)
        png_write_row(png, pixels + (size_t)y * stride);
    png_write_end(png, NULL);
    png_destroy_write_struct(&png, &info);
    fclose(file);
    free(pixels);
    return 1;
}

static int write_png(const char* path)
{
    uint32_t width = 0, height = 0;
    size_t stride, len;
    unsigned char* pixels;

    zrv_app_pixel_size(app, &width, &height);
    if (width == 0 || height == 0) return 0;
    stride = (size_t)width * 4;
    len = stride * height;
    pixels = malloc(len);
    if (!pixels) return 0;
    if (zrv_app_pixels_into(app, pixels, len, (uint32_t)stride, ZRV_PIXEL_RGBA8) == 0) {
        free(pixels);
        return 0;
    }
    return write_png_pixels(path, pixels, width, height);
}

/* The X11 window the engine presents into (window, window_dump, unwindow). */
static Display* x_display = NULL;
static Window x_window = 0;
static uint32_t x_width = 0, x_height = 0;

/* Opens the window at the frame's size; the reason when it cannot, else NULL. */
static const char* open_window(void)
{
    zrv_app_pixel_size(app, &x_width, &x_height);
    if (x_width == 0 || x_height == 0) return "no frame size";
    if (!x_display) x_display = connect_display();
    if (!x_display) return "no X display";
    x_window = XCreateSimpleWindow(
        x_display, DefaultRootWindow(x_display), 0, 0, x_width, x_height, 0, 0, 0);
    XMapWindow(x_display, x_window);
    XSync(x_display, False);
    return NULL;
}

/* The window's pixels as the X server holds them, as a PNG. */
static int dump_window(const char* path)
{
    XImage* image;
    unsigned char* pixels;
    uint32_t x, y;
    if (!x_window) return 0;
    XSync(x_display, False);
    image = XGetImage(x_display, x_window, 0, 0, x_width, x_height, AllPlanes, ZPixmap);
    if (!image) return 0;
    pixels = malloc((size_t)x_width * x_height * 4);
    if (!pixels) {
        XDestroyImage(image);
        return 0;
    }
    for (y = 0; y < x_height; ++y)
        for (x = 0; x < x_width; ++x) {
            unsigned long p = XGetPixel(image, (int)x, (int)y);
            unsigned char* o = pixels + ((size_t)y * x_width + x) * 4;
            o[0] = (unsigned char)((p & image->red_mask) >> 16);
            o[1] = (unsigned char)((p & image->green_mask) >> 8);
            o[2] = (unsigned char)(p & image->blue_mask);
            o[3] = 255;
        }
    XDestroyImage(image);
    return write_png_pixels(path, pixels, x_width, x_height);
}

static void drain_events(void)
{
    const char* event;
    while ((event = zrv_app_poll_event(app)) != NULL)
        fprintf(out, "{\"event\":%s}\n", event);
}

static int run_line(char* line)
{
    char* command = strtok(line, " \t");
    char* rest = strtok(NULL, "");
    char path[4096];
    if (!command || command[0] == '#') return 0;
    if (rest)
        while (*rest == ' ' || *rest == '\t')
            ++rest;

    if (strcmp(command, "create") == 0) {
        char dir[1024] = "";
        char options[2048] = "";
        unsigned width = 0, height = 0;
        float ratio = 0;
        int consumed = 0;
        if (!rest
            || sscanf(rest, "%1023s %u %u %f %n", dir, &width, &height, &ratio, &consumed) < 4)
            return fail(command, "create <app folder> <width> <height> <ratio> [options]");
        snprintf(options, sizeof options, "%s", rest + consumed);
        resolve(dir, path, sizeof path);
        if (app) zrv_app_destroy(app);
        app = zrv_app_create_ex(path, data_dir, width, height, options, ratio);
        if (!app) return fail(command, "the engine was not created");
        fprintf(out, "{\"created\":true}\n");
        return 0;
    }
    if (!app) return fail(command, "no engine: create first");

    if (strcmp(command, "launch") == 0) {
        int ok = zrv_app_launch(app, rest && *rest ? rest : NULL);
        fprintf(out, "{\"launch\":%d}\n", ok);
        return ok ? 0 : fail(command, zrv_app_last_error(app));
    }
    if (strcmp(command, "resize") == 0) {
        unsigned width = 0, height = 0;
        float ratio = 0;
        if (!rest || sscanf(rest, "%u %u %f", &width, &height, &ratio) != 3)
            return fail(command, "resize <width> <height> <ratio>");
        fprintf(out, "{\"resize\":%d}\n", zrv_app_resize(app, width, height, ratio));
        return 0;
    }
    if (strcmp(command, "safe_area") == 0) {
        float top = 0, right = 0, bottom = 0, left = 0;
        if (!rest || sscanf(rest, "%f %f %f %f", &top, &right, &bottom, &left) != 4)
            return fail(command, "safe_area <top> <right> <bottom> <left>");
        fprintf(out, "{\"safe_area\":%d}\n", zrv_app_set_safe_area(app, top, right, bottom, left));
        return 0;
    }
    if (strcmp(command, "pump") == 0) {
        unsigned long long ms = 0;
        int bits;
        if (!rest || sscanf(rest, "%llu", &ms) != 1) return fail(command, "pump <host ms>");
        bits = zrv_app_pump_ex(app, (uint64_t)ms);
        last_ms = ms;
        fprintf(out, "{\"pump\":%llu,\"bits\":%d}\n", ms, bits);
        drain_events();
        return 0;
    }
    if (strcmp(command, "anim_time") == 0) {
        double seconds = -1;
        if (!rest || (strcmp(rest, "off") != 0 && sscanf(rest, "%lf", &seconds) != 1))
            return fail(command, "anim_time <seconds>|off");
        zrv_app_set_animation_time(app, seconds);
        fprintf(out, "{\"anim_time\":%g}\n", seconds);
        return 0;
    }
    if (strcmp(command, "settle") == 0) {
        unsigned long long limit = 5000, waited = 0;
        const struct timespec frame = { 0, 16 * 1000 * 1000 };
        if (rest && sscanf(rest, "%llu", &limit) != 1) return fail(command, "settle [max ms]");
        for (;;) {
            int bits;
            nanosleep(&frame, NULL);
            waited += 16;
            last_ms += 16;
            bits = zrv_app_pump_ex(app, (uint64_t)last_ms);
            drain_events();
            if (!(bits & 16)) return 0;
            if (waited >= limit) return fail(command, "the engine still wants ticks");
        }
    }
    if (strcmp(command, "await") == 0) {
        unsigned long long limit = 0;
        int consumed = 0;
        struct timespec start, now, nap = { 0, 2000000 };
        if (!rest || sscanf(rest, "%llu %n", &limit, &consumed) < 1 || !rest[consumed])
            return fail(command, "await <real ms> <code>");
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            const char* result;
            last_ms += 16;
            zrv_app_pump_ex(app, (uint64_t)last_ms);
            drain_events();
            result = zrv_app_eval(app, rest + consumed);
            if (result && strcmp(result, "true") == 0) break;
            clock_gettime(CLOCK_MONOTONIC, &now);
            if ((unsigned long long)((now.tv_sec - start.tv_sec) * 1000
                    + (now.tv_nsec - start.tv_nsec) / 1000000)
                > limit)
                return fail(command, "the condition did not hold in time");
            nanosleep(&nap, NULL);
        }
        fprintf(out, "{\"await\":true}\n");
        return 0;
    }
    if (strcmp(command, "pointer") == 0) {
        char phase[16] = "";
        float x = 0, y = 0;
        if (rest && strcmp(rest, "cancel") == 0) {
            zrv_app_pointer_cancel(app);
            return 0;
        }
        if (rest && strncmp(rest, "move_at", 7) == 0) {
            double t = 0;
            if (sscanf(rest + 7, "%f %f %lf", &x, &y, &t) != 3)
                return fail(command, "pointer move_at <x> <y> <event ms>");
            zrv_app_pointer_move_at(app, x, y, t);
            return 0;
        }
        if (!rest || sscanf(rest, "%15s %f %f", phase, &x, &y) != 3)
            return fail(command, "pointer down|move|move_at|up <x> <y> [event ms]");
        if (strcmp(phase, "down") == 0)
            zrv_app_pointer_down(app, x, y);
        else if (strcmp(phase, "move") == 0)
            zrv_app_pointer_move(app, x, y);
        else if (strcmp(phase, "up") == 0)
            zrv_app_pointer_up(app, x, y);
        else
            return fail(command, "pointer down|move|up <x> <y>");
        return 0;
    }
    if (strcmp(command, "pointer2") == 0 || strcmp(command, "touch") == 0) {
        const int raw = strcmp(command, "touch") == 0;
        const char* usage = raw ? "touch down|move|up|cancel <id> <x> <y> [t]"
                                : "pointer2 down|move|up|cancel <x> <y>";
        char phase[16] = "";
        int id = 0, phase_code;
        float x = 0, y = 0;
        double t = 0;
        int read = raw ? sscanf(rest ? rest : "", "%15s %d %f %f %lf", phase, &id, &x, &y, &t)
                       : sscanf(rest ? rest : "", "%15s %f %f", phase, &x, &y);
        if (read < (raw ? 4 : 3)) return fail(command, usage);
        phase_code = phase_of(phase);
        if (phase_code < 0) return fail(command, usage);
        if (raw)
            zrv_app_touch(app, phase_code, id, x, y, 0, t);
        else
            zrv_app_pointer2(app, phase_code, x, y);
        return 0;
    }
    if (strcmp(command, "wheel") == 0) {
        float dy = 0;
        int precise = 0;
        if (!rest || sscanf(rest, "%f %d", &dy, &precise) < 1) return fail(command, "wheel <dy>");
        zrv_app_wheel(app, dy, precise);
        return 0;
    }
    if (strcmp(command, "keyboard_shift") == 0) {
        float shift = 0;
        if (!rest || sscanf(rest, "%f", &shift) != 1) return fail(command, "keyboard_shift <px>");
        zrv_app_set_keyboard_shift(app, shift);
        return 0;
    }
    if (strcmp(command, "host_event") == 0) {
        char name[128] = "";
        int consumed = 0;
        if (!rest || sscanf(rest, "%127s %n", name, &consumed) < 1)
            return fail(command, "host_event <name> [payload json]");
        fprintf(out, "{\"host_event\":%d}\n",
            zrv_app_dispatch_event(app, name, rest[consumed] ? rest + consumed : "{}"));
        return 0;
    }
    if (strcmp(command, "host_reply") == 0) {
        unsigned id = 0;
        int ok = 0;
        int consumed = 0;
        if (!rest || sscanf(rest, "%u %d %n", &id, &ok, &consumed) < 2)
            return fail(command, "host_reply <call id> <ok 0|1> [result json]");
        fprintf(out, "{\"host_reply\":%d}\n",
            (int)zrv_app_host_reply(app, id, ok, rest[consumed] ? rest + consumed : "{}"));
        return 0;
    }
    if (strcmp(command, "orientation") == 0) {
        int degrees = 0;
        if (!rest || sscanf(rest, "%d", &degrees) != 1)
            return fail(command, "orientation <degrees>");
        zrv_app_set_device_orientation(app, degrees);
        return 0;
    }
    if (strcmp(command, "back") == 0) {
        fprintf(out, "{\"back\":%d}\n", (int)zrv_app_back(app));
        return 0;
    }
    if (strcmp(command, "native_event") == 0) {
        char key[256] = "", name[128] = "";
        int consumed = 0;
        if (!rest || sscanf(rest, "%255s %127s %n", key, name, &consumed) < 2)
            return fail(command, "native_event <key> <name> [payload json]");
        fprintf(out, "{\"native_event\":%d}\n",
            zrv_app_native_view_event(app, key, name, rest[consumed] ? rest + consumed : NULL));
        return 0;
    }
    if (strcmp(command, "view_frame") == 0 || strcmp(command, "video_rgba") == 0) {
        /* One frame of one colour, for a same-layer view or a host-played video. */
        const int video = strcmp(command, "video_rgba") == 0;
        char key[256] = "";
        unsigned width = 0, height = 0, color = 0;
        unsigned char* pixels;
        size_t i, count;
        int stored;
        if (!rest || sscanf(rest, "%255s %u %u %x", key, &width, &height, &color) != 4 || width == 0
            || height == 0 || width > 4096 || height > 4096)
            return fail(command,
                video ? "video_rgba <key> <width> <height> <rrggbbaa>"
                      : "view_frame <key> <width> <height> <rrggbbaa>");
        count = (size_t)width * height;
        pixels = malloc(count * 4);
        if (!pixels) return fail(command, "out of memory");
        for (i = 0; i < count; ++i) {
            pixels[i * 4] = (unsigned char)(color >> 24);
            pixels[i * 4 + 1] = (unsigned char)(color >> 16);
            pixels[i * 4 + 2] = (unsigned char)(color >> 8);
            pixels[i * 4 + 3] = (unsigned char)color;
        }
        stored = video ? zrv_video_frame_rgba(key, width, height, width * 4, pixels)
                       : zrv_native_view_frame_rgba(key, width, height, width * 4, pixels);
        free(pixels);
        fprintf(out, "{\"%s\":%d}\n", command, stored);
        return 0;
    }
    if (strcmp(command, "video_yuv") == 0) {
        /* A flat 4:2:0 frame in planar chroma: every luma sample y, every chroma sample u, v. */
        char key[256] = "";
        unsigned width = 0, height = 0, y = 0, u = 0, v = 0;
        unsigned char *luma, *cb, *cr;
        size_t cw, ch;
        int stored;
        if (!rest || sscanf(rest, "%255s %u %u %u %u %u", key, &width, &height, &y, &u, &v) != 6
            || width == 0 || height == 0 || width > 4096 || height > 4096 || y > 255 || u > 255
            || v > 255)
            return fail(command, "video_yuv <key> <width> <height> <y> <u> <v>");
        cw = (width + 1) / 2;
        ch = (height + 1) / 2;
        luma = malloc((size_t)width * height);
        cb = malloc(cw * ch);
        cr = malloc(cw * ch);
        if (!luma || !cb || !cr) {
            free(luma);
            free(cb);
            free(cr);
            return fail(command, "out of memory");
        }
        memset(luma, (int)y, (size_t)width * height);
        memset(cb, (int)u, cw * ch);
        memset(cr, (int)v, cw * ch);
        stored = zrv_video_frame_yuv(key, width, height, luma, width, cb, cr, (uint32_t)cw, 1);
        free(luma);
        free(cb);
        free(cr);
        fprintf(out, "{\"video_yuv\":%d}\n", stored);
        return 0;
    }
    if (strcmp(command, "key") == 0) {
        if (!rest || !*rest) return fail(command, "key <name>");
        zrv_app_key(app, rest);
        return 0;
    }
    if (strcmp(command, "text") == 0) {
        zrv_app_text_input(app, rest ? rest : "");
        return 0;
    }
    if (strcmp(command, "eval") == 0) {
        const char* result = zrv_app_eval(app, rest ? rest : "");
        if (!result) return fail(command, zrv_app_last_error(app));
        fprintf(out, "{\"eval\":");
        print_json_string(result);
        fprintf(out, "}\n");
        return 0;
    }
    if (strcmp(command, "audio_stats") == 0) {
        const char* stats = zrv_app_audio_stats(app);
        if (!stats) return fail(command, zrv_app_last_error(app));
        fprintf(out, "{\"audio_stats\":%s}\n", stats);
        return 0;
    }
    if (strcmp(command, "backend") == 0) {
        int pref = -1;
        if (!rest || sscanf(rest, "%d", &pref) != 1) return fail(command, "backend <0|1|2>");
        fprintf(out, "{\"backend\":%d,\"reason\":", zrv_app_set_backend(app, pref));
        print_json_string(zrv_app_backend_reason(app));
        fprintf(out, "}\n");
        return 0;
    }
    if (strcmp(command, "prewarm") == 0) {
        fprintf(out, "{\"prewarm\":%d}\n", zrv_app_prewarm_gpu(app));
        return 0;
    }
    if (strcmp(command, "window") == 0) {
        if (x_window) return fail(command, "a window is attached already");
        const char* why = open_window();
        if (why) return fail(command, why);
        fprintf(out, "{\"window\":%d,\"reason\":",
            zrv_app_attach_surface(app, ZRV_SURFACE_X11_WINDOW, (void*)(uintptr_t)x_window));
        print_json_string(zrv_app_backend_reason(app));
        fprintf(out, "}\n");
        return 0;
    }
    if (strcmp(command, "unwindow") == 0) {
        if (!x_window) return fail(command, "no window attached");
        zrv_app_detach_surface(app);
        XDestroyWindow(x_display, x_window);
        XSync(x_display, False);
        x_window = 0;
        fprintf(out, "{\"unwindow\":%d}\n", zrv_app_backend(app));
        return 0;
    }
    if (strcmp(command, "window_dump") == 0) {
        if (!rest || !*rest) return fail(command, "window_dump <file.png>");
        if (!dump_window(rest)) return fail(command, "no window to read");
        fprintf(out, "{\"window_dump\":");
        print_json_string(rest);
        fprintf(out, "}\n");
        return 0;
    }
    if (strcmp(command, "dump") == 0) {
        if (!rest || !*rest) return fail(command, "dump <file.png>");
        if (!write_png(rest)) return fail(command, "no frame to write");
        fprintf(out, "{\"dump\":");
        print_json_string(rest);
        fprintf(out, "}\n");
        return 0;
    }
    return fail(command, "unknown command");
}

int main(int argc, char** argv)
{
    FILE* script;
    char line[8192];
    char* slash;
    int status = 0;
    if (argc < 2) {
        fprintf(stderr, "usage: %s <script> [data folder]\n", argv[0]);
        return 2;
    }
    script = fopen(argv[1], "r");
    if (!script) {
        fprintf(stderr, "zrv_run: cannot open %s\n", argv[1]);
        return 2;
    }
    snprintf(base_dir, sizeof base_dir, "%s", argv[1]);
    slash = strrchr(base_dir, '/');
    if (slash)
        *slash = '\0';
    else
        snprintf(base_dir, sizeof base_dir, ".");
    if (argc > 2) data_dir = argv[2];

    /* Our lines keep the real standard output; the engine's own prints go to standard error. */
    {
        int json_fd = dup(1);
        FILE* json_out = json_fd >= 0 ? fdopen(json_fd, "w") : NULL;
        if (!json_out || dup2(2, 1) < 0) {
            fprintf(stderr, "zrv_run: cannot separate the output\n");
            return 2;
        }
        out = json_out;
    }

    while (fgets(line, sizeof line, script)) {
        size_t n = strlen(line);
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = '\0';
        if (run_line(line) != 0) {
            status = 1;
            break;
        }
        fflush(out);
    }
    fclose(script);
    if (app) zrv_app_destroy(app);
    if (x_window) XDestroyWindow(x_display, x_window);
    if (x_display) XCloseDisplay(x_display);
    fclose(out);
    return status;
}
