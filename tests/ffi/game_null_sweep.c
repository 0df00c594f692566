/* Calls every function of the mini-game family with what a careless host may pass: NULL
 * handles, NULL and non-UTF-8 texts, NULL outputs, short buffers; then drives a handle into
 * a fault inside pump and checks that it is poisoned and answers as a lost game must.
 * Usage: game_null_sweep <game folder>. A test beside it checks that every exported zrv_
 * symbol is called by one of the sweeps. */

#include "zorvane/zorvane.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* EXPECT adds to this count and carries on, so one run reports every failed check it reaches; main
   turns the count into the exit status. */
static int failures = 0;

/* The condition is evaluated exactly once, which matters because many of them are calls that
   change the game or take an event off its queue. The do/while wrapper makes the macro a single
   statement, usable under an unbraced if. */
#define EXPECT(cond)                                                                               \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "game_null_sweep.c:%d: expected %s\n", __LINE__, #cond);               \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

/* 0xC3 promises a continuation byte and 0x28 is not one, so this is a terminated C string but not
   valid UTF-8. */
static const char kBadUtf8[] = { (char)0xC3, (char)0x28, 0 };

/* Every function on a NULL handle answers its default. */
static void sweep_null_game(void)
{
    ZrvGame* game = NULL;
    /* The outputs start at nonzero values, so the checks for 0 below prove that the calls wrote
       them. */
    uint32_t w = 7, h = 9, flags = 5;
    float x = 1, y = 2, mw = 3, mh = 4;
    unsigned char buffer[16];

    EXPECT(zrv_game_create(NULL, NULL, 10, 10, NULL, 1.0f) == NULL);
    EXPECT(zrv_game_create(kBadUtf8, kBadUtf8, 10, 10, kBadUtf8, 1.0f) == NULL);
    EXPECT(zrv_game_create("/nonexistent/zrv-game", NULL, 10, 10, "{", 1.0f) == NULL);
    zrv_game_destroy(game);
    /* A missing handle counts as poisoned, so a host that tests for poison before using a game
       treats both alike. */
    EXPECT(zrv_game_is_poisoned(game) == 1);
    EXPECT(zrv_game_last_error(game) == NULL);
    EXPECT(zrv_game_pump_ex(game, 16000) == 0);
    EXPECT(zrv_game_next_wake_us(game) == -1);
    /* 60 here and -1 for the next wake are the same answers a poisoned game gives. */
    EXPECT(zrv_game_preferred_fps(game) == 60);
    zrv_game_frame_size(game, &w, &h);
    EXPECT(w == 0 && h == 0);
    /* Outputs may be left out, so a NULL pointer must be skipped and not written through. */
    zrv_game_frame_size(game, NULL, NULL);
    EXPECT(zrv_game_pixels_into(game, buffer, sizeof buffer, 8, 0) == 0);
    zrv_game_menu_button(game, &x, &y, &mw, &mh);
    EXPECT(x == 0 && y == 0 && mw == 0 && mh == 0);
    zrv_game_menu_button(game, NULL, NULL, NULL, NULL);
    /* Calls that return nothing can only be checked by coming back from them; a crash would end
       the program before main returns its status. */
    zrv_game_resize(game, 10, 10, kBadUtf8, NAN);
    zrv_game_set_safe_area(game, NAN, -1, INFINITY, 0);
    zrv_game_set_background(game, 1);
    zrv_game_touch(game, 0, 1, 0, 1, 1, 0);
    zrv_game_mouse(game, 0, 0, 0, 1, 1);
    zrv_game_wheel(game, 0, 1, 1, 1, 1, 1);
    zrv_game_key(game, 1, NULL, kBadUtf8, 0);
    EXPECT(zrv_game_eval(game, "1") == NULL);
    EXPECT(zrv_game_dispatch_event(game, "x", NULL) == 0);
    EXPECT(zrv_game_host_reply(game, 1, 1, NULL) == 0);
    EXPECT(zrv_game_poll_event(game) == NULL);
    zrv_game_set_debug(game, 1);
    zrv_game_set_debug_allowed(game, 0);
    EXPECT(zrv_game_debug_enabled(game) == 0);
    zrv_game_memory_warning(game, 2);
    zrv_game_audio_interruption(game, 1);
    EXPECT(zrv_game_audio_stats(game) == NULL);
    EXPECT(zrv_game_attach_layer(game, buffer) == 0);
    zrv_game_detach_layer(game);
    zrv_game_layer_size(game, 5, 5);
    zrv_game_layer_want(game, &w, &h);
    EXPECT(w == 0 && h == 0);
    zrv_game_layer_want(game, NULL, NULL);
    EXPECT(zrv_game_present_layer(game) == 0);
    /* This function takes two paths and no game; leaving out either one gives -1. */
    EXPECT(zrv_game_precompile(NULL, "/tmp") == -1);
    EXPECT(zrv_game_precompile("/tmp", NULL) == -1);
    EXPECT(zrv_game_replay(game, NULL, 3, &flags) == NULL);
    EXPECT(zrv_game_replay(game, buffer, 0, NULL) == NULL);
    zrv_wg_free_string(NULL);
}

/* A live game with bad texts and short buffers. */
static void sweep_live_game(const char* dir)
{
    ZrvGame* game = zrv_game_create(dir, NULL, 40, 30, NULL, 1.0f);
    EXPECT(game != NULL);
    if (!game) return;
    EXPECT(zrv_game_is_poisoned(game) == 0);
    /* A live game answers with a text even before anything has failed, unlike the NULL handle. */
    EXPECT(zrv_game_last_error(game) != NULL);
    (void)zrv_game_pump_ex(game, 16000);
    uint32_t w = 0, h = 0;
    zrv_game_frame_size(game, &w, &h);
    EXPECT(w == 40 && h == 30);
    static unsigned char pixels[40 * 30 * 4];
    /* A stride one byte short, or a buffer one byte short, writes nothing. */
    memset(pixels, 0xAB, sizeof pixels);
    /* A row needs 40 * 4 = 160 bytes and the whole frame 4800. The two calls offer a stride of 159
       and then a buffer of 4799. */
    EXPECT(zrv_game_pixels_into(game, pixels, sizeof pixels, 40 * 4 - 1, 0) == 0);
    EXPECT(zrv_game_pixels_into(game, pixels, sizeof pixels - 1, 40 * 4, 0) == 0);
    EXPECT(pixels[0] == 0xAB && pixels[sizeof pixels - 1] == 0xAB);
    EXPECT(zrv_game_pixels_into(game, NULL, sizeof pixels, 40 * 4, 0) == 0);
    /* The largest size_t as stride makes careless arithmetic wrap: 29 strides plus a last row of
       160 bytes come to 131, which would seem to fit in 4800. */
    EXPECT(zrv_game_pixels_into(game, pixels, sizeof pixels, (size_t)-1, 0) == 0);
    /* Success is answered with the number of rows copied, here the frame height. */
    EXPECT(zrv_game_pixels_into(game, pixels, sizeof pixels, 40 * 4, 1) == 30);
    EXPECT(zrv_game_eval(game, NULL) == NULL);
    EXPECT(zrv_game_eval(game, kBadUtf8) == NULL);
    /* An event needs a readable name. For a bad payload under a good name, the result is left open
       below and only survival counts. */
    EXPECT(zrv_game_dispatch_event(game, NULL, "{}") == 0);
    EXPECT(zrv_game_dispatch_event(game, kBadUtf8, "{}") == 0);
    (void)zrv_game_dispatch_event(game, "x", kBadUtf8);
    (void)zrv_game_host_reply(game, 99, 1, kBadUtf8);
    /* NaN, infinite and negative arguments go in from here; these calls report nothing, so the
       check is that the game goes on working afterwards. */
    zrv_game_touch(game, 7, 1, 0, NAN, 1, NAN);
    zrv_game_touch(game, -1, 1, 0, 1, 1, 0);
    zrv_game_mouse(game, 9, -1, 0, INFINITY, 1);
    zrv_game_wheel(game, 0, NAN, 1, 1, 1, 1);
    zrv_game_key(game, 0, kBadUtf8, NULL, 0);
    zrv_game_resize(game, 0, 0, "sideways", 0.0f);
    zrv_game_set_safe_area(game, NAN, -5, 0, 0);
    /* Debugging refused while disallowed, as the game host sets it. */
    zrv_game_set_debug_allowed(game, 0);
    zrv_game_set_debug(game, 1);
    EXPECT(zrv_game_debug_enabled(game) == 0);
    /* The permission has to come before the request, so debugging is asked for again once it is
       allowed. */
    zrv_game_set_debug_allowed(game, 1);
    zrv_game_set_debug(game, 1);
    EXPECT(zrv_game_debug_enabled(game) == 1);
    zrv_game_set_debug(game, 0);
    zrv_game_memory_warning(game, 15);
    zrv_game_audio_interruption(game, 1);
    zrv_game_audio_interruption(game, 0);
    EXPECT(zrv_game_audio_stats(game) != NULL);
    /* A live game without a layer answers 2, which a host can tell from the 0 of a NULL or
       poisoned handle. */
    EXPECT(zrv_game_present_layer(game) == 2); /* no layer */
    EXPECT(zrv_game_attach_layer(game, NULL) == 0);
    /* The array stands in for a layer. It is static, so the address stays valid for as long as the
       game holds it. */
    EXPECT(zrv_game_attach_layer(game, pixels) == 1);
    zrv_game_layer_size(game, 4, 4);
    (void)zrv_game_present_layer(game);
    (void)zrv_game_pump_ex(game, 32000);
    /* Each poll removes one event, and NULL means the queue is empty. */
    while (zrv_game_poll_event(game) != NULL) { }
    zrv_game_destroy(game); /* with the layer still attached */
}

/* A fault inside pump poisons the handle. */
static void sweep_poisoned_game(const char* dir)
{
    /* The fault option takes effect at the first pump, so creation itself must still succeed. */
    ZrvGame* game = zrv_game_create(dir, NULL, 40, 30, "{\"fault\":\"panic@pump\"}", 1.0f);
    EXPECT(game != NULL);
    if (!game) return;
    /* Events left over from creation are cleared first, so that the next one polled is the panic
       report. */
    while (zrv_game_poll_event(game) != NULL) { }
    EXPECT(zrv_game_pump_ex(game, 16000) == ZRV_GAME_EVENTS);
    EXPECT(zrv_game_is_poisoned(game) == 1);
    /* Pumping a lost game keeps announcing events while the panic report waits to be polled; once
       it has been taken, the pump at 48000 answers 0. */
    EXPECT(zrv_game_pump_ex(game, 32000) == ZRV_GAME_EVENTS);
    const char* event = zrv_game_poll_event(game);
    /* 26 is the length of the compared prefix; the message after it is left open. The NULL test is
       repeated in the next check because a failed EXPECT does not stop the function. */
    EXPECT(event != NULL && strncmp(event, "{\"kind\":\"panic\",\"message\":", 26) == 0);
    EXPECT(event != NULL && strstr(event, "\"type\":\"error\"}") != NULL);
    EXPECT(zrv_game_poll_event(game) == NULL);
    EXPECT(zrv_game_pump_ex(game, 48000) == 0);
    const char* error = zrv_game_last_error(game);
    /* strstr returning the start of the string means the text begins with this sentence, whatever
       detail follows. */
    EXPECT(
        error != NULL && strstr(error, "引擎内部错误（panic），实例已失效，请销毁重建：") == error);
    EXPECT(zrv_game_eval(game, "1") == NULL);
    EXPECT(zrv_game_preferred_fps(game) == 60);
    EXPECT(zrv_game_next_wake_us(game) == -1);
    /* A live game accepted an arbitrary non-NULL pointer as its layer, so the 0 here comes from
       the poisoning. */
    EXPECT(zrv_game_attach_layer(game, (void*)game) == 0);
    EXPECT(zrv_game_present_layer(game) == 0);
    /* A poisoned game still belongs to the host and has to be destroyed like any other. */
    zrv_game_destroy(game);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: game_null_sweep <game folder>\n");
        return 2;
    }
    /* The first sweep needs no game folder, and the other two each create and destroy their own
       game, so no state passes between them. */
    sweep_null_game();
    sweep_live_game(argv[1]);
    sweep_poisoned_game(argv[1]);
    if (failures) fprintf(stderr, "%d failure(s)\n", failures);
    /* The count is reduced to 0 or 1 because an exit status usually keeps only its low 8 bits: 256
       failures would otherwise look like success. */
    return failures ? 1 : 0;
}
