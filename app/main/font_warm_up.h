#pragma once

namespace zrv::app {

// Reads the font configuration and its caches on a thread of its own while the application
// starts. fontconfig loads them once per process on first use, which is the largest single
// piece of a cold launch; started before the application object, the load runs beside the
// platform's set-up and the window's construction. UI thread only.
class FontWarmUp {
public:
    // Starts the load; a second call does nothing.
    static void start();
    // Waits for the load. Call before Qt's font database is first used: should Qt ask
    // fontconfig while the load runs, both would read the whole configuration.
    static void wait();
};

} // namespace zrv::app
