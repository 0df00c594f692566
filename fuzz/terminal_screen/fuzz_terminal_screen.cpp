/*
 * Feeds each fuzz input to the screen model as output mixed with resizes.
 */
#include "fuzz/terminal_screen/screen_fuzz_entry.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zrv::terminal::fuzz::run_screen_input(data, size);
    return 0;
}
