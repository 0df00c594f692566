/* The window scripts' X connection, shared by zrv_run and zrv_game_run. */
#ifndef ZRV_TESTS_FFI_X_DISPLAY_H
#define ZRV_TESTS_FFI_X_DISPLAY_H

#include <X11/Xlib.h>

#include <time.h>

/* The X server xvfb-run started. It may still be coming up when the script asks for its window
 * (seen on a loaded machine with many servers starting at once): asked again for up to 5 s. */
static Display* connect_display(void)
{
    const struct timespec pause = { 0, 50 * 1000 * 1000 };
    Display* display = NULL;
    int tries;
    for (tries = 0; tries < 100 && !display; ++tries) {
        display = XOpenDisplay(NULL);
        if (!display) nanosleep(&pause, NULL);
    }
    return display;
}

#endif
