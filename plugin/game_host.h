#pragma once

#include "plugin/display_link.h"
#include "plugin/game_app.h"

#include "toolkit/method_channel.h"
#include "toolkit/texture_registry.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zrv::plugin {

class EngineThread;
struct GameCore;

// Runs one mini game for the channel "dev.tobrin/game": an engine thread "zorv-game" on which
// every call into the game is made, a display link that ticks the game while it asks for
// frames, a one-shot wake for its timers while it sleeps, and a texture fed from a pool of
// BGRA pixel buffers. Owned by the plugin; its methods are called on the UI thread, which
// waits for the engine thread only in dispose() (at most a second).
class GameHost {
public:
    using EventsHandler = std::function<void(const QStringList&)>;

    // `on_events` gets the game's events, in queue order, on the UI thread.
    GameHost(toolkit::TextureRegistry&, EventsHandler on_events, GameFactory, TickSourceFactory);
    ~GameHost();

    GameHost(const GameHost&) = delete;
    GameHost& operator=(const GameHost&) = delete;

    // Registers the texture and starts the game. Replies {textureId, menu}, or the error
    // "CREATE_FAILED" after unregistering the texture and running `on_failed`.
    void create(GameStart, toolkit::MethodResult reply, std::function<void()> on_failed);
    // Every method of the channel but "create" and "dispose".
    void handle(const toolkit::MethodCall&, toolkit::MethodResult);
    // Ends the game: the engine thread cancels the wake, stops the link and destroys the game
    // after the work queued before. Waits for that at most `limit`.
    bool dispose(std::chrono::milliseconds limit = std::chrono::milliseconds(1000));

    [[nodiscard]] toolkit::TextureId texture_id() const { return m_texture_id; }

private:
    std::shared_ptr<GameCore> m_core;
    std::unique_ptr<EngineThread> m_thread;
    toolkit::TextureId m_texture_id = 0;
    bool m_disposed = false;
};

// Writes a BGRA frame to `path`: scaled smoothly to 800 pixels wide when wider, JPEG at
// quality 85 for a "jpg" or "jpeg" extension in any case, PNG otherwise. The error text for
// the developer, or none. Any thread.
[[nodiscard]] std::optional<QString> write_game_frame(
    const toolkit::PixelBuffer* frame, const QString& path);

} // namespace zrv::plugin
