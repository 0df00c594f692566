/*
 * Answers the calls of two method channels on the UI thread, one for a mini program and one for a
 * mini game, and keeps at most one host for each. A create call checks its arguments, builds a
 * start record and hands it with the reply to a new host; later calls that the plugin does not
 * answer itself go on to that host. Events travel back through the channel the program or game was
 * created on. Callbacks hold a guarded pointer to the plugin, and failure actions also hold a
 * generation number, so late ones cannot touch a newer host.
 */
#include "plugin/zorvane_engine_plugin.h"

#include "plugin/channel_args.h"

#include "toolkit/plugin_registry.h"
#include "toolkit/texture_registry.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QPointer>
#include <QStandardPaths>

#include <sys/utsname.h>

#include <algorithm>
#include <array>

namespace zrv::plugin {

namespace {

// Methods of the mobile hosts that open the system's pickers and documents. The desktop
// preview has none of them; the IDE's client answers them itself.
constexpr std::array kUnsupported
    = { "pickMedia", "pickFiles", "saveToAlbum", "openDocument", "precompileGame" };

} // namespace

void ZorvaneEnginePlugin::register_plugin(toolkit::PluginRegistrar& registrar)
{
    // One set of parts serves both channels: an EngineHost gets the whole set, a GameHost only
    // `game` and `ticks`.
    register_with(registrar, HostParts { c_api_engine(), DisplayLink::for_screen(), c_api_game() });
}

ZorvaneEnginePlugin& ZorvaneEnginePlugin::register_with(
    toolkit::PluginRegistrar& registrar, EngineHost::Parts parts)
{
    // The constructor is private, so std::make_unique could not call it.
    auto plugin = std::unique_ptr<ZorvaneEnginePlugin>(
        new ZorvaneEnginePlugin(registrar, std::move(parts)));
    // Taken before the move, which leaves `plugin` null; the object itself stays where it is when
    // ownership passes to the registrar.
    ZorvaneEnginePlugin& out = *plugin;
    registrar.adopt(std::move(plugin));
    return out;
}

ZorvaneEnginePlugin::ZorvaneEnginePlugin(
    toolkit::PluginRegistrar& registrar, EngineHost::Parts parts)
    : m_channel(registrar.messenger(), QString::fromLatin1(kChannel))
    , m_game_channel(registrar.messenger(), QString::fromLatin1(kGameChannel))
    , m_textures(registrar.textures())
    , m_parts(std::move(parts))
{
    // The QPointer turns null once the plugin is destroyed. A call arriving after that still gets
    // an empty success, so its caller is not left without a reply.
    m_channel.set_method_call_handler(
        [self = QPointer(this)](const toolkit::MethodCall& call, toolkit::MethodResult reply) {
            if (self)
                self->handle(call, std::move(reply));
            else
                reply.success();
        });
    m_game_channel.set_method_call_handler(
        [self = QPointer(this)](const toolkit::MethodCall& call, toolkit::MethodResult reply) {
            if (self)
                self->handle_game(call, std::move(reply));
            else
                reply.success();
        });
}

ZorvaneEnginePlugin::~ZorvaneEnginePlugin()
{
    detach_from_engine();
}

void ZorvaneEnginePlugin::detach_from_engine()
{
    // Runs at most once: the destructor calls this again after an explicit detach, and that second
    // call must do nothing.
    if (m_detached) return;
    m_detached = true;
    dispose_host();
    dispose_game();
    m_channel.set_method_call_handler({});
    m_game_channel.set_method_call_handler({});
}

void ZorvaneEnginePlugin::dispose_host()
{
    // Out of the field first: a failure action of this host arriving later finds no host.
    if (auto host = std::move(m_host)) host->dispose();
}

void ZorvaneEnginePlugin::handle(const toolkit::MethodCall& call, toolkit::MethodResult reply)
{
    const QString& method = call.method;
    // "init" does the same as "dispose", so a client that starts over finds no program left from
    // before. Both succeed without a host too, and neither touches a running game.
    if (method == QLatin1String("init") || method == QLatin1String("dispose")) {
        dispose_host();
        reply.success();
        return;
    }
    if (method == QLatin1String("viewRect")) {
        reply.success();
        return;
    }
    if (method == QLatin1String("paths")) {
        reply.success(QVariantMap {
            { QStringLiteral("files"), files_dir() },
            { QStringLiteral("cache"),
                QStandardPaths::writableLocation(QStandardPaths::CacheLocation) },
            { QStringLiteral("external"), QString() },
        });
        return;
    }
    if (method == QLatin1String("create")) {
        create(call, std::move(reply));
        return;
    }
    // Tested before the host is looked at, so the answer is the same whether or not a program
    // runs.
    if (std::any_of(kUnsupported.begin(), kUnsupported.end(),
            [&](const char* name) { return method == QLatin1String(name); })) {
        reply.error(
            QStringLiteral("UNSUPPORTED"), QStringLiteral("Linux 上的预览暂不支持 ") + method);
        return;
    }
    // Only methods not answered above reach the host.
    if (m_host) {
        m_host->handle(call, std::move(reply));
        return;
    }
    // With no program running, "back" gets an explicit false, while the methods that fall through
    // to the end get an empty success.
    if (method == QLatin1String("back")) {
        reply.success(false);
        return;
    }
    reply.success();
}

void ZorvaneEnginePlugin::dispose_game()
{
    // Out of the field first: a failure action of this host arriving later finds no host.
    if (auto game = std::move(m_game)) game->dispose();
}

void ZorvaneEnginePlugin::handle_game(const toolkit::MethodCall& call, toolkit::MethodResult reply)
{
    if (call.method == QLatin1String("create")) {
        create_game(call, std::move(reply));
        return;
    }
    // Like "create", handled before the null check below; disposing with no game running is a
    // success.
    if (call.method == QLatin1String("dispose")) {
        dispose_game();
        reply.success();
        return;
    }
    if (!m_game) {
        reply.success();
        return;
    }
    m_game->handle(call, std::move(reply));
}

// Unlike create(), which refuses while a program runs, this replaces the running game.
void ZorvaneEnginePlugin::create_game(const toolkit::MethodCall& call, toolkit::MethodResult reply)
{
    // One game at a time: the running one ends first, whatever this create turns out to be.
    dispose_game();
    const QVariantMap a = call.argument_map();
    const QString dir = args::string(a, QStringLiteral("dir"));
    const QString data_dir = args::string(a, QStringLiteral("dataDir"));
    if (dir.isEmpty() || data_dir.isEmpty()) {
        reply.error(QStringLiteral("BAD_ARGS"), QStringLiteral("dir / dataDir 不能为空"));
        return;
    }
    GameStart start;
    start.dir = dir.toStdString();
    start.data_dir = data_dir.toStdString();
    // Clamped as a 64-bit value before the cast, which would otherwise wrap: -1 becomes 1 here,
    // not 4294967295, and 5000000000 becomes 4294967295. A missing key gives 1.
    const auto dimension = [&](const QString& key) -> std::uint32_t {
        if (!a.contains(key)) return 1;
        return static_cast<std::uint32_t>(
            std::clamp<std::int64_t>(args::integer(a, key), 1, UINT32_MAX));
    };
    start.width = dimension(QStringLiteral("width"));
    start.height = dimension(QStringLiteral("height"));
    start.dpr
        = args::number(a, QStringLiteral("dpr")) ? args::real(a, QStringLiteral("dpr")) : 2.0f;
    // Game options are passed on as given; only the engine's create() adds the device fields.
    start.options = args::optional_string(a, QStringLiteral("options"))
                        .value_or(QStringLiteral("{}"))
                        .toStdString();

    // Each game's failure action keeps its own number. If game 1 fails after a second create has
    // raised the counter to 2, the action compares 2 with 1 and leaves the new game running.
    const auto generation = ++m_game_generation;
    // The parts are passed without std::move, because the next create needs them again.
    m_game = std::make_unique<GameHost>(
        m_textures,
        [self = QPointer(this)](const QStringList& events) {
            if (!self) return;
            QVariantList list;
            list.reserve(events.size());
            for (const QString& e : events)
                list.append(e);
            self->m_game_channel.invoke_method(QStringLiteral("events"), list);
        },
        m_parts.game, m_parts.ticks);
    // The host is already in m_game when it starts, so a failure action can find it there and
    // dispose of it.
    m_game->create(std::move(start), std::move(reply), [self = QPointer(this), generation] {
        if (self && self->m_game_generation == generation) self->dispose_game();
    });
}

void ZorvaneEnginePlugin::create(const toolkit::MethodCall& call, toolkit::MethodResult reply)
{
    // Before anything else, so a second create is refused while the first still starts.
    if (m_host) {
        reply.error(QStringLiteral("ALREADY_RUNNING"),
            QStringLiteral("同一进程同时只能有一个小程序（先 dispose 上一个）"));
        return;
    }
    const QVariantMap a = call.argument_map();
    const QString app_dir = args::string(a, QStringLiteral("appDir"));
    if (app_dir.isEmpty()) {
        reply.error(QStringLiteral("BAD_ARGS"), QStringLiteral("appDir 不能为空"));
        return;
    }

    EngineStart start;
    start.app_dir = app_dir.toStdString();
    // A folder given by the caller is passed on without being made here; only the default one is
    // created.
    if (const auto data_dir = args::optional_string(a, QStringLiteral("dataDir"))) {
        start.data_dir = data_dir->toStdString();
    } else {
        const QString dir = files_dir() + QStringLiteral("/zorvane");
        QDir().mkpath(dir); // a folder that cannot be made shows up as the engine's error
        start.data_dir = dir.toStdString();
    }
    // An empty route counts as none and leaves the default of EngineStart in place.
    if (const auto route = args::optional_string(a, QStringLiteral("route"));
        route && !route->isEmpty())
        start.route = route->toStdString();
    const auto dimension = [&](const QString& key) -> std::uint32_t {
        if (!a.contains(key)) return 1;
        return static_cast<std::uint32_t>(
            std::clamp<std::int64_t>(args::integer(a, key), 1, UINT32_MAX));
    };
    start.width = dimension(QStringLiteral("width"));
    start.height = dimension(QStringLiteral("height"));
    start.dpr
        = args::number(a, QStringLiteral("dpr")) ? args::real(a, QStringLiteral("dpr")) : 1.0f;
    start.options = with_device_fields(args::optional_string(a, QStringLiteral("options"))
                                           .value_or(QStringLiteral("{}"))
                                           .toStdString());

    // Same guard as for games: a failure action carrying an older number than m_generation does
    // nothing.
    const auto generation = ++m_generation;
    m_host = std::make_unique<EngineHost>(
        m_textures,
        [self = QPointer(this)](const QStringList& events) {
            if (self) self->send_events(events);
        },
        m_parts);
    // A separate step before create(); a GameHost registers its texture inside its own create().
    m_host->register_texture();
    m_host->create(std::move(start), std::move(reply), [self = QPointer(this), generation] {
        if (self && self->m_generation == generation) self->dispose_host();
    });
}

// The whole batch goes out as one "events" call, with the order of the list kept.
void ZorvaneEnginePlugin::send_events(const QStringList& events)
{
    QVariantList list;
    list.reserve(events.size());
    for (const QString& e : events)
        list.append(e);
    m_channel.invoke_method(QStringLiteral("events"), list);
}

std::string ZorvaneEnginePlugin::with_device_fields(std::string_view options)
{
    using Json = nlohmann::ordered_json;
    // With exceptions turned off, bad text yields a discarded value, which the next line tests.
    Json root = Json::parse(options, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::string(options);
    Json info = Json::object();
    // A "systemInfo" that is not an object is replaced: {"systemInfo":5} ends up with an object
    // holding just "system" and "model". The test below is for the key alone, so a caller's null
    // value is kept.
    if (const auto it = root.find("systemInfo"); it != root.end() && it->is_object()) info = *it;
    if (!info.contains("system")) info["system"] = system_name().toStdString();
    if (!info.contains("model")) info["model"] = "PC";
    root["systemInfo"] = std::move(info);
    // The parser only accepts valid UTF-8, so writing it back cannot fail.
    return root.dump(-1, ' ', false, Json::error_handler_t::replace);
}

QString ZorvaneEnginePlugin::system_name()
{
    utsname name {};
    int major = 0;
    int minor = 0;
    // Reads just the two leading numbers: "6.8.0-45-generic" gives 6 and 8, hence "Linux 6.8". If
    // uname fails, both stay 0 and the result is "Linux 0.0".
    if (::uname(&name) == 0) std::sscanf(name.release, "%d.%d", &major, &minor);
    return QStringLiteral("Linux %1.%2").arg(major).arg(minor);
}

QString ZorvaneEnginePlugin::files_dir()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Run on every call; mkpath also succeeds when the folder already exists.
    QDir().mkpath(dir); // a failure shows up where the folder is used
    return dir;
}

} // namespace zrv::plugin
