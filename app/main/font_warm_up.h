#pragma once

#include <functional>

namespace zrv::app {

// Reads the font configuration and its caches on a thread of its own while the application
// starts, then fills Qt's font database there. fontconfig loads its configuration once per
// process on first use and Qt then lists every installed font, together the largest piece of
// a cold launch: started before the application object, the load runs beside the platform's
// set-up and the window's construction, and the listing beside the start's other pieces.
// UI thread only.
class FontWarmUp {
public:
    // Starts the load; a second call does nothing. Once the load is over a thread of its own
    // runs `beside_listing`, when given, beside the listing (lookups that need fontconfig's
    // configuration but not Qt's font database), and another prepares the first screen's
    // font matches (StartFontMatches, learnt in the user's cache folder).
    static void start(std::function<void()> beside_listing = {});
    // Once the application object exists: after the load, fills Qt's font database on the
    // same thread (Qt's font database may be used from any thread). Started as soon as the
    // application object is made, so the listing runs beside the rest of the start; a call
    // while a listing runs does nothing. The font database should not be used before the
    // listing is over: should Qt ask fontconfig while the load runs, both would read the
    // whole configuration. `after_listing`, when given, runs on the same thread once the
    // listing is over and before it is reported (the UI's font lookups, so the first screen's
    // build on the UI thread finds them done).
    static void fill_database(std::function<void()> after_listing = {});
    // Runs `done` on the event loop once the listing is over, starting it if it has not
    // started yet.
    static void when_filled(std::function<void()> done);
    // Waits for the load and the listing and forgets their waiters. Call before the
    // application object goes.
    static void wait();
};

} // namespace zrv::app
