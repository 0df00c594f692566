/* Drives a mini game through the C interface from a script, as a host would, and prints what
 * the game reports as JSON lines: each pump's bits and next wake, each polled event, each
 * evaluation.
 *
 *   zrv_game_run <script> [data folder]
 *
 * One command a line; blank lines and lines starting with "#" are skipped. A relative game
 * folder is taken from the script's folder, a relative dump file from the working folder.
 *   create <game folder> <width> <height> <ratio> [options JSON]
 *                              ("$FIXTURES" in the options stands for the script's folder)
 *   pump <host µs>             one tick, then every queued event
 *   ticks <hz> <count>         count ticks of a display at hz, from the last host time, printing
 *                              the events and one summary line {"ticks":n,"frames":k}
 *   touch <phase> <id> <x> <y> one host touch (0 start, 1 move, 2 end, 3 cancel)
 *   mouse <kind> <button> <x> <y>
 *   wheel <dx> <dy> <dz> <x> <y>
 *   key down|up <key> <code>
 *   eval <code>
 *   until <ms> <code>          pumps (a 60 Hz tick each, 1 ms of real time apart, printing the
 *                              events) until the code evaluates to "true": for what another
 *                              thread answers; fails after <ms> of real time
 *   steps <n>                  n such steps without a condition
 *   threads <name> <count> <ms>  pumps the same way until exactly <count> threads of the
 *                              process bear the name; fails after <ms> of real time
 *   dispatch <name> <JSON>
 *   reply <id> <ok> <JSON>
 *   background 0|1
 *   interruption 1|0           an audio interruption begins (1) or ends (0), then every
 *                              queued event
 *   audio_stats [<key> ...]    the audio statistics JSON, or only the keys named (a device's
 *                              figures follow the real clock; these keys do not)
 *   debug [0|1]                switch debug mode (without an argument only read it)
 *   resize <width> <height> <orientation or -> <ratio>
 *   safe_area <top> <right> <bottom> <left>
 *   dump <file.png>            the current frame as an RGBA PNG
 *   replay <hex bytes>         one replay step of a replay-only game: its answer and flags
 *   x_open                     connects to the X server on $DISPLAY, waiting (up to five
 *                              seconds) until it takes connections: a server just started may
 *                              still refuse the game's own connection
 *   window [<width> <height>]  an X11 window on $DISPLAY (the frame's size when not given),
 *                              attached as the game's layer with its size
 *   layer_size <width> <height>  resizes the window and tells the game
 *   present                    one present into the layer: the code and the size wanted
 *   window_check <tolerance> [<file.png>]  what the window shows (read from the X server)
 *                              against the current frame, or the PNG (a relative one from the
 *                              working folder, where dump writes): the largest channel
 *                              difference and the pixels off by more than the tolerance
 *                              (fails when any is); the window is kept as window_<n>.png
 *   unwindow                   detaches the layer and destroys the window
 *   same_png <a.png> <b.png> [<tolerance> [<pixels>]]  whether two PNGs (a relative one from
 *                              the working folder, one starting with "@" from the script's
 *                              folder) hold the same picture: every channel within the
 *                              tolerance (0 when not given) but for at most that many pixels
 *                              (0 when not given); the verdict and the count of pixels off
 * Exit status: 0 when every command held, 1 on the first failure, 2 on bad usage.
 * Only the JSON lines go to standard output; whatever the engine prints itself goes to
 * standard error. */

#define _POSIX_C_SOURCE 200809L

#include "x_display.h"
#include "zorvane/zorvane.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static ZrvGame* game = NULL;
static char base_dir[4096] = ".";
static const char* data_dir = NULL;
static FILE* out = NULL;
static unsigned long long host_us = 0;

static void print_json_string(const char* text)
{
    const unsigned char* p = (const unsigned char*)text;
    fputc('"', out);
    for (; *p; ++p) {
        if (*p == '"' || *p == '\\')
            fprintf(out, "\\%c", *p);
        else if (*p == '\n')
            fputs("\\n", out);
        else if (*p < 0x20)
            fprintf(out, "\\u%04x", *p);
        else
            fputc(*p, out);
    }
    fputc('"', out);
}

static void resolve(const char* path, char* dst, size_t size)
{
    if (path[0] == '/')
        snprintf(dst, size, "%s", path);
    else
        snprintf(dst, size, "%s/%s", base_dir, path);
}

/* The options with every "$FIXTURES" replaced by the script's folder, so a script can name
 * folders beside it (a plugin folder) wherever the tree is. */
static void expand_fixtures(const char* text, char* dst, size_t size)
{
    static const char marker[] = "$FIXTURES";
    size_t used = 0;
    while (*text && used + 1 < size) {
        if (strncmp(text, marker, sizeof marker - 1) == 0) {
            int n = snprintf(dst + used, size - used, "%s", base_dir);
            if (n < 0 || (size_t)n >= size - used) break;
            used += (size_t)n;
            text += sizeof marker - 1;
        } else {
            dst[used++] = *text++;
        }
    }
    dst[used] = '\0';
}

static int fail(const char* command, const char* why)
{
    fprintf(out, "{\"error\":");
    print_json_string(command);
    fprintf(out, ",\"reason\":");
    print_json_string(why);
    if (game) {
        fprintf(out, ",\"last_error\":");
        print_json_string(zrv_game_last_error(game));
    }
    fprintf(out, "}\n");
    return 1;
}

static void drain_events(void)
{
    const char* event;
    while ((event = zrv_game_poll_event(game)) != NULL)
        fprintf(out, "{\"event\":%s}\n", event);
}

static unsigned pump(void)
{
    return zrv_game_pump_ex(game, host_us);
}

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

/* Threads of this process named `name`, read from /proc. */
static int threads_named(const char* name)
{
    DIR* tasks = opendir("/proc/self/task");
    struct dirent* entry;
    int count = 0;
    if (!tasks) return -1;
    while ((entry = readdir(tasks)) != NULL) {
        char file[300], comm[64] = "";
        FILE* f;
        if (entry->d_name[0] == '.') continue;
        snprintf(file, sizeof file, "/proc/self/task/%s/comm", entry->d_name);
        f = fopen(file, "r");
        if (!f) continue;
        if (fgets(comm, sizeof comm, f)) {
            size_t n = strlen(comm);
            if (n > 0 && comm[n - 1] == '\n') comm[n - 1] = '\0';
            if (strcmp(comm, name) == 0) ++count;
        }
        fclose(f);
    }
    closedir(tasks);
    return count;
}

/* One step of a wait for another thread: a 60 Hz tick, its events, a millisecond's rest. */
static void wait_step(void)
{
    struct timespec pause = { 0, 1000 * 1000 };
    host_us += 16667;
    pump();
    drain_events();
    nanosleep(&pause, NULL);
}

/* The current frame as RGBA rows (the caller frees it), or NULL. */
static unsigned char* frame_pixels(uint32_t* width, uint32_t* height)
{
    size_t stride, len;
    unsigned char* pixels;
    *width = *height = 0;
    zrv_game_frame_size(game, width, height);
    if (*width == 0 || *height == 0) return NULL;
    stride = (size_t)*width * 4;
    len = stride * *height;
    pixels = malloc(len);
    if (!pixels) return NULL;
    if (zrv_game_pixels_into(game, pixels, len, stride, ZRV_PIXEL_RGBA8) != (int32_t)*height) {
        free(pixels);
        return NULL;
    }
    return pixels;
}

/* Writes RGBA rows as a PNG and frees them. */
static int write_png_pixels(
    const char* path, unsigned char* pixels, uint32_t width, uint32_t height)
{
    uint32_t y;
    size_t stride = (size_t)width * 4;
    png_structp png;
    png_infop info;
    FILE* file = fopen(path, "wb");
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
    unsigned char* pixels = frame_pixels(&width, &height);
    return pixels ? write_png_pixels(path, pixels, width, height) : 0;
}

/* The X11 window the game presents into (window, window_check, unwindow). */
static Display* x_display = NULL;
static Window x_window = 0;
static uint32_t x_width = 0, x_height = 0;
static int window_shots = 0;

/* Opens the window at the given size, or the frame's; the reason when it cannot, else NULL. */
static const char* open_window(uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0) zrv_game_frame_size(game, &width, &height);
    if (width == 0 || height == 0) return "no frame size";
    if (!x_display) x_display = connect_display();
    if (!x_display) return "no X display";
    x_width = width;
    x_height = height;
    x_window = XCreateSimpleWindow(
        x_display, DefaultRootWindow(x_display), 0, 0, x_width, x_height, 0, 0, 0);
    XMapWindow(x_display, x_window);
    XSync(x_display, False);
    return NULL;
}

/* The window's pixels as the X server holds them (the caller frees them), or NULL. */
static unsigned char* window_pixels(void)
{
    XImage* image;
    unsigned char* pixels;
    uint32_t x, y;
    XSync(x_display, False);
    image = XGetImage(x_display, x_window, 0, 0, x_width, x_height, AllPlanes, ZPixmap);
    if (!image) return NULL;
    pixels = malloc((size_t)x_width * x_height * 4);
    if (pixels)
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
    return pixels;
}

/* A PNG read as RGBA rows (the caller frees them), or NULL. */
static unsigned char* read_png(const char* path, uint32_t* width, uint32_t* height)
{
    png_image image;
    unsigned char* pixels;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return NULL;
    image.format = PNG_FORMAT_RGBA;
    pixels = malloc(PNG_IMAGE_SIZE(image));
    if (!pixels || !png_image_finish_read(&image, NULL, pixels, 0, NULL)) {
        png_image_free(&image);
        free(pixels);
        return NULL;
    }
    *width = image.width;
    *height = image.height;
    return pixels;
}

static int window_check(const char* args)
{
    int tolerance = -1, worst = 0;
    char golden[4096] = "", file[64];
    unsigned char *shown = NULL, *want;
    uint32_t width = 0, height = 0;
    size_t i, off = 0;
    int attempt;
    if (sscanf(args, "%d %4095s", &tolerance, golden) < 1 || tolerance < 0)
        return fail("window_check", "window_check <tolerance> [<file.png>]");
    if (!x_window) return fail("window_check", "no window attached");
    if (golden[0]) {
        want = read_png(golden, &width, &height);
    } else {
        want = frame_pixels(&width, &height);
    }
    if (!want) return fail("window_check", "no frame to compare with");
    if (width != x_width || height != x_height) {
        free(want);
        return fail("window_check", "the frame and the window differ in size");
    }
    /* The swap reaches the X server over the engine's own connection: its picture may land a
     * moment after ours asks, so a differing read is taken again (for up to two seconds). */
    for (attempt = 0; attempt < 100; ++attempt) {
        if (attempt > 0) {
            struct timespec pause = { 0, 20 * 1000 * 1000 };
            free(shown);
            nanosleep(&pause, NULL);
        }
        shown = window_pixels();
        if (!shown) {
            free(want);
            return fail("window_check", "the window could not be read");
        }
        worst = 0;
        off = 0;
        for (i = 0; i < (size_t)width * height * 4; ++i) {
            int d = abs((int)shown[i] - (int)want[i]);
            if (i % 4 == 3) continue;
            if (d > worst) worst = d;
            if (d > tolerance) ++off;
        }
        if (off == 0) break;
    }
    free(want);
    snprintf(file, sizeof file, "window_%d.png", window_shots++);
    write_png_pixels(file, shown, width, height);
    fprintf(out, "{\"window_check\":%s,\"off\":%zu}\n", off == 0 ? "true" : "false", off);
    if (off != 0) {
        fprintf(stderr, "window_check: %zu channels off by more than %d (worst %d), see %s\n", off,
            tolerance, worst, file);
        return 1;
    }
    return 0;
}

static int run_line(char* line)
{
    char* command = strtok(line, " \t");
    char* rest = strtok(NULL, "");
    char path[4096 + 1024 + 2];
    if (!command || command[0] == '#') return 0;
    if (rest)
        while (*rest == ' ' || *rest == '\t')
            ++rest;

    if (strcmp(command, "x_open") == 0) {
        int attempt;
        for (attempt = 0; attempt < 250 && !x_display; ++attempt) {
            struct timespec pause = { 0, 20 * 1000 * 1000 };
            x_display = XOpenDisplay(NULL);
            if (!x_display) nanosleep(&pause, NULL);
        }
        if (!x_display) return fail(command, "no X server on $DISPLAY");
        fprintf(out, "{\"x_open\":true}\n");
        return 0;
    }
    if (strcmp(command, "create") == 0) {
        char dir[1024] = "";
        char options[16384];
        unsigned width = 0, height = 0;
        float ratio = 0;
        int consumed = 0;
        if (!rest
            || sscanf(rest, "%1023s %u %u %f %n", dir, &width, &height, &ratio, &consumed) < 4)
            return fail(command, "create <game folder> <width> <height> <ratio> [options]");
        resolve(dir, path, sizeof path);
        if (game) zrv_game_destroy(game);
        expand_fixtures(rest + consumed, options, sizeof options);
        game = zrv_game_create(path, data_dir, width, height, options, ratio);
        if (!game) return fail(command, "the game was not created");
        fprintf(out, "{\"created\":true}\n");
        drain_events();
        return 0;
    }
    if (!game) return fail(command, "no game: create first");

    if (strcmp(command, "pump") == 0) {
        unsigned bits;
        if (!rest || sscanf(rest, "%llu", &host_us) != 1) return fail(command, "pump <host µs>");
        bits = pump();
        fprintf(out, "{\"pump\":%llu,\"bits\":%u,\"wake\":%lld}\n", host_us, bits,
            (long long)zrv_game_next_wake_us(game));
        drain_events();
        return 0;
    }
    if (strcmp(command, "ticks") == 0) {
        unsigned hz = 0, count = 0, i, frames = 0;
        if (!rest || sscanf(rest, "%u %u", &hz, &count) != 2 || hz == 0)
            return fail(command, "ticks <hz> <count>");
        for (i = 0; i < count; ++i) {
            /* Tick times as a display link gives them: whole microseconds of the nth period. */
            host_us += (unsigned long long)((i + 1) * 1000000ull / hz - i * 1000000ull / hz);
            if (pump() & ZRV_GAME_FRAME_READY) ++frames;
            drain_events();
        }
        fprintf(out, "{\"ticks\":%u,\"frames\":%u}\n", count, frames);
        return 0;
    }
    if (strcmp(command, "touch") == 0) {
        int phase, id;
        float x, y;
        if (!rest || sscanf(rest, "%d %d %f %f", &phase, &id, &x, &y) != 4)
            return fail(command, "touch <phase> <id> <x> <y>");
        zrv_game_touch(game, phase, id, 0, x, y, 0);
        return 0;
    }
    if (strcmp(command, "mouse") == 0) {
        int kind, button;
        float x, y;
        if (!rest || sscanf(rest, "%d %d %f %f", &kind, &button, &x, &y) != 4)
            return fail(command, "mouse <kind> <button> <x> <y>");
        zrv_game_mouse(game, kind, button, 0, x, y);
        return 0;
    }
    if (strcmp(command, "wheel") == 0) {
        float dx, dy, dz, x, y;
        if (!rest || sscanf(rest, "%f %f %f %f %f", &dx, &dy, &dz, &x, &y) != 5)
            return fail(command, "wheel <dx> <dy> <dz> <x> <y>");
        zrv_game_wheel(game, 0, dx, dy, dz, x, y);
        return 0;
    }
    if (strcmp(command, "key") == 0) {
        char dir[16] = "", key[256] = "", code[256] = "";
        if (!rest || sscanf(rest, "%15s %255s %255s", dir, key, code) != 3)
            return fail(command, "key down|up <key> <code>");
        zrv_game_key(game, strcmp(dir, "down") == 0, key, code, 0);
        return 0;
    }
    if (strcmp(command, "eval") == 0) {
        const char* result = zrv_game_eval(game, rest ? rest : "");
        fprintf(out, "{\"eval\":");
        if (result)
            print_json_string(result);
        else
            fputs("null", out);
        if (!result) {
            fprintf(out, ",\"error\":");
            print_json_string(zrv_game_last_error(game));
        }
        fprintf(out, "}\n");
        drain_events();
        return 0;
    }
    if (strcmp(command, "until") == 0) {
        unsigned limit = 0;
        int consumed = 0;
        double deadline;
        if (!rest || sscanf(rest, "%u %n", &limit, &consumed) < 1 || !rest[consumed])
            return fail(command, "until <ms> <code>");
        deadline = now_ms() + limit;
        for (;;) {
            const char* result = zrv_game_eval(game, rest + consumed);
            if (result && strcmp(result, "true") == 0) break;
            if (!result) return fail(command, "the code threw");
            if (now_ms() > deadline) return fail(command, "did not come true in time");
            wait_step();
        }
        fprintf(out, "{\"until\":");
        print_json_string(rest + consumed);
        fprintf(out, "}\n");
        drain_events();
        return 0;
    }
    if (strcmp(command, "steps") == 0) {
        unsigned count = 0, i;
        if (!rest || sscanf(rest, "%u", &count) != 1) return fail(command, "steps <n>");
        for (i = 0; i < count; ++i)
            wait_step();
        return 0;
    }
    if (strcmp(command, "threads") == 0) {
        char name[64] = "";
        int want = 0, got;
        unsigned limit = 0;
        double deadline;
        if (!rest || sscanf(rest, "%63s %d %u", name, &want, &limit) != 3)
            return fail(command, "threads <name> <count> <ms>");
        deadline = now_ms() + limit;
        while ((got = threads_named(name)) != want) {
            if (now_ms() > deadline) {
                fprintf(stderr, "threads: %d named %s, not %d\n", got, name, want);
                return fail(command, "the count did not come in time");
            }
            wait_step();
        }
        fprintf(out, "{\"threads\":");
        print_json_string(name);
        fprintf(out, ",\"count\":%d}\n", got);
        return 0;
    }
    if (strcmp(command, "dispatch") == 0) {
        char* name = rest ? strtok(rest, " \t") : NULL;
        char* payload = name ? strtok(NULL, "") : NULL;
        if (!name) return fail(command, "dispatch <name> <JSON>");
        fprintf(out, "{\"dispatch\":%d}\n", zrv_game_dispatch_event(game, name, payload));
        drain_events();
        return 0;
    }
    if (strcmp(command, "reply") == 0) {
        unsigned id;
        int ok, consumed = 0;
        if (!rest || sscanf(rest, "%u %d %n", &id, &ok, &consumed) < 2)
            return fail(command, "reply <id> <ok> <JSON>");
        fprintf(out, "{\"reply\":%d}\n", zrv_game_host_reply(game, id, ok, rest + consumed));
        drain_events();
        return 0;
    }
    if (strcmp(command, "replay") == 0) {
        /* The stream as hexadecimal byte pairs, blanks allowed between them. */
        unsigned char bytes[4096];
        size_t len = 0;
        for (const char* p = rest ? rest : ""; *p;) {
            unsigned value;
            if (*p == ' ') {
                ++p;
                continue;
            }
            if (len == sizeof bytes || sscanf(p, "%2x", &value) != 1)
                return fail(command, "replay <hex bytes>");
            bytes[len++] = (unsigned char)value;
            p += (p[1] && p[1] != ' ') ? 2 : 1;
        }
        uint32_t flags = 0;
        char* answer = zrv_game_replay(game, bytes, len, &flags);
        fprintf(out, "{\"replay\":");
        if (answer)
            print_json_string(answer);
        else
            fputs("null", out);
        fprintf(out, ",\"flags\":%u}\n", (unsigned)flags);
        zrv_wg_free_string(answer);
        drain_events();
        return 0;
    }
    if (strcmp(command, "debug") == 0) {
        if (rest && *rest) zrv_game_set_debug(game, atoi(rest) != 0);
        fprintf(out, "{\"debug\":%d}\n", zrv_game_debug_enabled(game));
        drain_events();
        return 0;
    }
    if (strcmp(command, "background") == 0) {
        zrv_game_set_background(game, rest && atoi(rest) != 0);
        return 0;
    }
    if (strcmp(command, "interruption") == 0) {
        if (!rest || (strcmp(rest, "0") != 0 && strcmp(rest, "1") != 0))
            return fail(command, "interruption 1|0");
        zrv_game_audio_interruption(game, atoi(rest));
        drain_events();
        return 0;
    }
    if (strcmp(command, "audio_stats") == 0) {
        const char* stats = zrv_game_audio_stats(game);
        const char* key;
        int first = 1;
        if (!stats) return fail(command, "no statistics");
        if (!rest || !*rest) {
            fprintf(out, "{\"audio_stats\":%s}\n", stats);
            return 0;
        }
        /* The statistics are one flat object of numbers and booleans. */
        fprintf(out, "{\"audio_stats\":{");
        for (key = strtok(rest, " \t"); key; key = strtok(NULL, " \t")) {
            char quoted[80];
            const char* at;
            size_t len;
            snprintf(quoted, sizeof quoted, "\"%s\":", key);
            at = strstr(stats, quoted);
            if (!at) return fail(command, "no such statistic");
            len = strcspn(at, ",}");
            fprintf(out, "%s%.*s", first ? "" : ",", (int)len, at);
            first = 0;
        }
        fprintf(out, "}}\n");
        return 0;
    }
    if (strcmp(command, "resize") == 0) {
        unsigned width, height;
        char orientation[64];
        float ratio;
        if (!rest || sscanf(rest, "%u %u %63s %f", &width, &height, orientation, &ratio) != 4)
            return fail(command, "resize <width> <height> <orientation|-> <ratio>");
        zrv_game_resize(
            game, width, height, strcmp(orientation, "-") == 0 ? NULL : orientation, ratio);
        drain_events();
        return 0;
    }
    if (strcmp(command, "safe_area") == 0) {
        float t, r, b, l;
        if (!rest || sscanf(rest, "%f %f %f %f", &t, &r, &b, &l) != 4)
            return fail(command, "safe_area <top> <right> <bottom> <left>");
        zrv_game_set_safe_area(game, t, r, b, l);
        drain_events();
        return 0;
    }
    if (strcmp(command, "window") == 0) {
        unsigned w = 0, h = 0;
        if (rest && *rest && sscanf(rest, "%u %u", &w, &h) != 2)
            return fail(command, "window [<width> <height>]");
        if (x_window) return fail(command, "a window is attached already");
        const char* why = open_window(w, h);
        if (why) return fail(command, why);
        fprintf(out, "{\"window\":%d}\n", zrv_game_attach_layer(game, (void*)(uintptr_t)x_window));
        zrv_game_layer_size(game, x_width, x_height);
        return 0;
    }
    if (strcmp(command, "layer_size") == 0) {
        unsigned w = 0, h = 0;
        if (!rest || sscanf(rest, "%u %u", &w, &h) != 2 || w == 0 || h == 0)
            return fail(command, "layer_size <width> <height>");
        if (!x_window) return fail(command, "no window attached");
        XResizeWindow(x_display, x_window, w, h);
        XSync(x_display, False);
        x_width = w;
        x_height = h;
        zrv_game_layer_size(game, w, h);
        fprintf(out, "{\"layer_size\":[%u,%u]}\n", w, h);
        return 0;
    }
    if (strcmp(command, "present") == 0) {
        uint32_t w = 0, h = 0;
        int32_t code = zrv_game_present_layer(game);
        zrv_game_layer_want(game, &w, &h);
        fprintf(out, "{\"present\":%d,\"want\":[%u,%u]}\n", code, w, h);
        drain_events();
        return 0;
    }
    if (strcmp(command, "window_check") == 0) return window_check(rest ? rest : "");
    if (strcmp(command, "unwindow") == 0) {
        if (!x_window) return fail(command, "no window attached");
        zrv_game_detach_layer(game);
        XDestroyWindow(x_display, x_window);
        XSync(x_display, False);
        x_window = 0;
        fprintf(out, "{\"unwindow\":true}\n");
        return 0;
    }
    if (strcmp(command, "same_png") == 0) {
        char a[2048] = "", b[2048] = "", pa_path[8200], pb_path[8200];
        uint32_t aw = 0, ah = 0, bw = 0, bh = 0;
        unsigned char *pa, *pb;
        int tolerance = 0, worst = 0, allowed = 0;
        size_t off = 0, i;
        if (!rest || sscanf(rest, "%2047s %2047s %d %d", a, b, &tolerance, &allowed) < 2
            || tolerance < 0 || allowed < 0)
            return fail(command, "same_png <a.png> <b.png> [<tolerance> [<pixels>]]");
        if (a[0] == '@')
            resolve(a + 1, pa_path, sizeof pa_path);
        else
            snprintf(pa_path, sizeof pa_path, "%s", a);
        if (b[0] == '@')
            resolve(b + 1, pb_path, sizeof pb_path);
        else
            snprintf(pb_path, sizeof pb_path, "%s", b);
        pa = read_png(pa_path, &aw, &ah);
        pb = read_png(pb_path, &bw, &bh);
        if (!pa || !pb || aw != bw || ah != bh) {
            free(pa);
            free(pb);
            return fail(command, "the two pictures are missing or differ in size");
        }
        for (i = 0; i < (size_t)aw * ah; ++i) {
            int c, far = 0;
            for (c = 0; c < 4; ++c) {
                int d = abs((int)pa[i * 4 + c] - (int)pb[i * 4 + c]);
                if (d > worst) worst = d;
                if (d > tolerance) far = 1;
            }
            off += (size_t)far;
        }
        free(pa);
        free(pb);
        fprintf(out, "{\"same_png\":%s}\n", off <= (size_t)allowed ? "true" : "false");
        if (off != 0)
            fprintf(stderr, "same_png: %zu pixels off by more than %d (worst %d)\n", off, tolerance,
                worst);
        return 0;
    }
    if (strcmp(command, "dump") == 0) {
        if (!rest || !*rest) return fail(command, "dump <file.png>");
        if (!write_png(rest)) return fail(command, "the frame could not be written");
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
        fprintf(stderr, "zrv_game_run: cannot open %s\n", argv[1]);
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
            fprintf(stderr, "zrv_game_run: cannot separate the output\n");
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
    if (game) zrv_game_destroy(game);
    if (x_window) XDestroyWindow(x_display, x_window);
    if (x_display) XCloseDisplay(x_display);
    fclose(out);
    return status;
}
