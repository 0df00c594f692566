#pragma once

#include "plugin/engine_host.h"
#include "plugin/game_host.h"

#include "toolkit/method_channel.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zrv::toolkit {
class PluginRegistrar;
class TextureRegistry;
}

namespace zrv::plugin {

// The engine's plugin: serves the channel "dev.zorvane/engine" (one mini program at a time,
// run by an EngineHost) and the channel "dev.tobrin/game" (one mini game at a time, run by a
// GameHost). Owned by its registrar and ended with it; UI thread only.
class ZorvaneEnginePlugin : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kChannel = "dev.zorvane/engine";
    static constexpr const char* kGameChannel = "dev.tobrin/game";

    // The runner's registration, with the real engine and the screen's display link.
    static void register_plugin(toolkit::PluginRegistrar&);
    // Registration with other engine and tick parts (tests); the registrar owns the plugin.
    static ZorvaneEnginePlugin& register_with(toolkit::PluginRegistrar&, EngineHost::Parts);

    ~ZorvaneEnginePlugin() override;

    void handle(const toolkit::MethodCall&, toolkit::MethodResult);
    void handle_game(const toolkit::MethodCall&, toolkit::MethodResult);
    // Ends the running program and forgets the channels' handlers.
    void detach_from_engine();

    [[nodiscard]] EngineHost* host() const { return m_host.get(); }
    [[nodiscard]] GameHost* game() const { return m_game.get(); }

    // Fills "systemInfo" of the engine options with this machine's "system" and "model"
    // where the caller left them out; text that is not a JSON object comes back unchanged.
    [[nodiscard]] static std::string with_device_fields(std::string_view options);
    // "Linux <major>.<minor>" of the running kernel.
    [[nodiscard]] static QString system_name();
    // The user's application data folder (made when missing), where "zorvane" data lives.
    [[nodiscard]] static QString files_dir();

private:
    ZorvaneEnginePlugin(toolkit::PluginRegistrar&, EngineHost::Parts);

    void create(const toolkit::MethodCall&, toolkit::MethodResult);
    void dispose_host();
    void send_events(const QStringList& events);
    void create_game(const toolkit::MethodCall&, toolkit::MethodResult);
    void dispose_game();

    toolkit::MethodChannel m_channel;
    toolkit::MethodChannel m_game_channel;
    toolkit::TextureRegistry& m_textures;
    EngineHost::Parts m_parts;
    std::unique_ptr<EngineHost> m_host;
    // Counts creates, so a failure action finds out whether its host is still the current one.
    std::uint64_t m_generation = 0;
    std::unique_ptr<GameHost> m_game;
    std::uint64_t m_game_generation = 0;
    bool m_detached = false;
};

} // namespace zrv::plugin
