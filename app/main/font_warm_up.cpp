#include "app/main/font_warm_up.h"

#include "engine/base/thread.h"

#include <fontconfig/fontconfig.h>

#include <thread>

namespace zrv::app {

namespace {

// Joined at the latest when the process's statics go, so an early exit never leaves the
// thread running (or a joinable std::thread behind, which would terminate the process).
struct Loader {
    std::thread thread;
    ~Loader()
    {
        if (thread.joinable()) thread.join();
    }
};

Loader& loader()
{
    static Loader s_loader;
    return s_loader;
}

} // namespace

void FontWarmUp::start()
{
    Loader& l = loader();
    if (l.thread.joinable()) return;
    l.thread = std::thread([] {
        set_current_thread_name("zorv-fontinit");
        (void)FcInit();
    });
}

void FontWarmUp::wait()
{
    Loader& l = loader();
    if (l.thread.joinable()) l.thread.join();
}

} // namespace zrv::app
