#pragma once

#include "plugin/display_link.h"
#include "plugin/engine_app.h"
#include "plugin/game_app.h"

#include "toolkit/method_channel.h"
#include "toolkit/texture_registry.h"

#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace zrv::plugin {

class EngineThread;
struct HostCore;

// The texture information "create" and "resize" reply with.
[[nodiscard]] QVariantMap texture_info(toolkit::TextureId, int pixel_width, int pixel_height);

// What a host is built from: the engine and the source of its ticks (and, for the game host,
// the game). The plugin gives the real engine and the screen's display link; tests give fakes.
struct HostParts {
    EngineFactory engine;
    TickSourceFactory ticks;
    GameFactory game;
};

// Runs one mini program for the engine plugin: an engine thread "zorvane" on which every
// engine call is made, a display link that ticks the engine while it has work, and a
// texture fed with the engine's frames from a pool of pixel buffers. Owned by the plugin;
// its methods are called on the UI thread, which never waits for the engine except in
// dispose() (at most a second).
class EngineHost {
public:
    using EventsHandler = std::function<void(const QStringList&)>;

    using Parts = HostParts;

    // `on_events` gets each tick's host events, in queue order, on the UI thread.
    EngineHost(toolkit::TextureRegistry&, EventsHandler on_events, Parts parts);
    ~EngineHost();

    EngineHost(const EngineHost&) = delete;
    EngineHost& operator=(const EngineHost&) = delete;

    // Registers the host's texture; done once, before create().
    void register_texture();
    [[nodiscard]] toolkit::TextureId texture_id() const { return m_texture_id; }

    // Queues the start of the mini program. Replies the texture information, or the error
    // "CREATE_FAILED" after unregistering the texture and running `on_failure`.
    void create(EngineStart, toolkit::MethodResult reply, std::function<void()> on_failure);

    // The host's methods of the engine channel.
    void handle(const toolkit::MethodCall&, toolkit::MethodResult);

    // Ends the program: the engine thread stops the link and destroys the engine after the
    // work queued before, then ends. Waits for that at most `limit`; true when it finished
    // in time. The destroy runs in any case. The texture is unregistered before returning.
    bool dispose(std::chrono::milliseconds limit = std::chrono::milliseconds(1000));

    // Ticks that reached a running engine, over every host of the process: read-only, for
    // checking from outside that an idle page stops the display link.
    [[nodiscard]] static std::uint64_t ticks_total();

private:
    std::shared_ptr<HostCore> m_core;
    std::unique_ptr<EngineThread> m_thread;
    toolkit::TextureId m_texture_id = 0;
    bool m_disposed = false;
};

} // namespace zrv::plugin
