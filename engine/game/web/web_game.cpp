/*
 * Runs one web game from the host's side: create reads the package and options, sets the
 * process-wide data directory and app scope, and fills the members that later calls work from. Two
 * queues lead out of it. Calls such as resize, dispatch_event and host_reply put script text into
 * m_js_queue, which take_js joins with finished network work for the page, while log fills
 * m_events for take_event. Nothing is run here, so the host has to keep calling take_js, which
 * also writes changed storage to disk.
 */
#include "engine/game/web/web_game.h"

#include <cmath>
#include <fmt/format.h>

#include "engine/base/data_dir.h"
#include "engine/base/file.h"
#include "engine/base/utf8.h"
#include "engine/game/debug.h"
#include "engine/game/engine/platform_decision.h"
#include "engine/game/package.h"
#include "engine/game/platform/scan.h"
#include "engine/host/engine_options.h"
#include "engine/host/page_loader.h"
#include "engine/js/app_scope.h"
#include "engine/js/bridge_services.h"
#include "engine/js/storage_file.h"
#include "engine/net/http_service.h"
#include "engine/runtime/app_host.h"
#include "engine/wxfs/ops.h"

namespace fs = std::filesystem;

namespace zrv::game::web {

namespace {

// 16 MiB, the limit for reading game.json.
constexpr uint64_t kMaxConfigBytes = 16ull << 20;

bool is_orientation_word(std::string_view w)
{
    return w == "portrait" || w == "landscape" || w == "landscapeReverse";
}

// Sets error only when it fails; the bytes are copied as they are, with no check of the encoding.
std::optional<std::string> read_small_text(const fs::path& path, std::string& error)
{
    auto bytes = zrv::read_file_bytes(path, kMaxConfigBytes);
    if (bytes.is_error()) {
        error = bytes.error().message;
        return std::nullopt;
    }
    return std::string(bytes.value().begin(), bytes.value().end());
}

// Makes JSON text fit for use inside a page's script. "</" could close the script element, so it
// becomes "<\/", which reads back as the same string. U+2028 and U+2029, bytes E2 80 A8 and E2 80
// A9, are line ends in older JavaScript and would break a string literal. In JSON these sequences
// can occur only within strings, so the escapes are valid wherever they land.
void escape_for_page(std::string& out)
{
    std::string fixed;
    fixed.reserve(out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        if (c == '<' && i + 1 < out.size() && out[i + 1] == '/') {
            fixed += "<\\/";
            ++i;
        } else if (c == '\xE2' && i + 2 < out.size() && out[i + 1] == '\x80'
            && (out[i + 2] == '\xA8' || out[i + 2] == '\xA9')) {
            fixed += out[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            fixed += c;
        }
    }
    out = std::move(fixed);
}

} // namespace

std::string js_string(std::string_view text)
{
    std::string out;
    json::write_string(text, out);
    // Must follow write_string: the other way round, the added backslashes would themselves be
    // escaped and change the value.
    escape_for_page(out);
    return out;
}

std::string js_json(const JsonValue& value)
{
    std::string out = json::write(value);
    escape_for_page(out);
    return out;
}

// Three bytes become four characters of six bits each, and a rest of one or two bytes is filled
// with zero bits and padded with "=". "Ma" is 0x4D61, which gives the indexes 19, 22 and 4, so
// "TWE=".
std::string base64_encode(const uint8_t* data, size_t size)
{
    static constexpr char kAlphabet[]
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < size; i += 3) {
        const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i + 1 == size) {
        const uint32_t v = uint32_t(data[i]) << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == size) {
        const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Collects six bits per character and puts out a byte whenever eight are there; old bits shift out
// of the top of acc harmlessly. Whitespace is skipped, missing padding is accepted, and any other
// character refuses the whole text. Empty input gives an empty result, not none.
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text)
{
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    uint32_t acc = 0;
    int bits = 0;
    size_t pad = 0;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (c == '=') {
            ++pad;
            continue;
        }
        // Data after a "=" is refused.
        if (pad) return std::nullopt;
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else
            return std::nullopt;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    // "TQ==" is 12 bits: one byte and 4 filler bits, which is fine. Six bits left over mean a lone
    // last character, too little for a byte, so the text is refused.
    if (pad > 2 || bits >= 6) return std::nullopt;
    return out;
}

// Turns an id into a single directory name. A plain id is kept; one that is empty, is "." or "..",
// is invalid UTF-8 or holds a separator, colon or NUL is written as "x" and its bytes in hex, so
// "a/b" becomes "x612f62".
std::string safe_app_id(std::string_view id)
{
    const bool plain = !id.empty() && id != "." && id != ".." && utf8::is_valid(id)
        && id.find_first_of(std::string_view("/\\\0:", 4)) == std::string_view::npos;
    if (plain) return std::string(id);
    std::string out = "x";
    for (unsigned char c : id)
        out += fmt::format("{:02x}", c);
    return out;
}

Result<std::unique_ptr<WebGame>> WebGame::create(const fs::path& app_dir,
    const std::optional<std::string>& data_dir, uint32_t width, uint32_t height,
    const GameOptions& opt, float ratio)
{
    std::unique_ptr<WebGame> owned(new WebGame());
    WebGame& g = *owned;
    g.m_app_dir = app_dir;

    std::string error;
    auto game_json = read_small_text(app_dir / "game.json", error);
    if (!game_json) return Error::make(ErrorKind::Io, fmt::format("读不出 game.json：{}", error));
    g.m_config = ZRV_TRY(GameConfig::parse(*game_json));
    std::error_code ec;
    if (!fs::is_regular_file(app_dir / "game.js", ec))
        return Error::make(ErrorKind::InvalidArgument, "包里没有 game.js");
    // The package scan is passed as a callback, so it costs nothing unless decide calls it. The
    // pair's order is tt first, then wx.
    const platform::Decision decision
        = platform::decide(opt.platform, app_dir, opt.app_id, [&app_dir] {
              const platform::scan::Uses uses = platform::scan::scan_package(app_dir);
              return std::pair<uint64_t, uint64_t> { uses.tt, uses.wx };
          });
    if (decision.platform == Platform::Tt)
        return Error::make(ErrorKind::InvalidArgument,
            fmt::format("高性能模式还不支持 tt 口径（来源：{}），请用普通模式", decision.reason));

    if (data_dir) zrv::set_data_dir(*data_dir);
    if (opt.app_id) {
        g.m_app_id = *opt.app_id;
    } else {
        // A path ending in "/" has an empty filename, so the name comes from its parent:
        // "games/foo/" still gives "foo". An empty or non-UTF-8 name falls back to "game".
        const std::string last = app_dir.filename().empty()
            ? app_dir.parent_path().filename().string()
            : app_dir.filename().string();
        g.m_app_id = !last.empty() && utf8::is_valid(last) ? last : "game";
    }
    // The lookups that follow take no game as argument and depend on process-wide state, so data
    // directory and scope must be set before them. Their results are kept in members for later
    // use.
    js::set_app_scope(safe_app_id(g.m_app_id));
    g.m_scope_dir = js::app_scope();
    host::page_loader::set_app_path(app_dir);
    g.m_roots = wxfs::Roots::current();
    g.m_storage_path = js::storage_file::storage_path();
    // Filled directly, without marking the storage as changed, since this is what the file already
    // holds.
    for (auto& [k, v] : js::storage_file::load(g.m_storage_path))
        g.m_storage.emplace(k, v);

    g.m_plugins = plugin::resolve(app_dir,
        opt.plugin_dir ? std::optional<fs::path>(*opt.plugin_dir) : std::nullopt, g.m_config);

    g.m_launch = opt.launch_options ? *opt.launch_options : JsonValue(nullptr);
    g.m_host_apis = opt.host_apis;
    // Anything but an object is replaced by an empty one, so later code can treat the overrides as
    // an object.
    g.m_info_overrides = opt.system_info.is_object() ? opt.system_info : JsonValue::object();
    if (opt.safe_area) g.m_safe_area = chrome::parse_insets(*opt.safe_area);
    const float capsule
        = chrome::capsule_width(opt.capsule_buttons ? &*opt.capsule_buttons : nullptr);
    g.m_capsule_width = capsule > 0 ? capsule : chrome::kDefaultCapsuleWidth;
    g.m_entry_sub = opt.entry_subpackage;
    g.m_msaa = opt.webgl_msaa;
    g.m_remote = opt.remote;

    // Installed before js::network_service() is asked for an owner. The owner number ties
    // requests, stream events and open files to this game, and the destructor releases them by it.
    net::install_network_service();
    g.m_net_owner = js::network_service()->new_owner();
    net::fix_owner_roots(g.m_net_owner, g.m_roots);

    g.m_width = std::max<uint32_t>(width, 1);
    g.m_height = std::max<uint32_t>(height, 1);
    // A square window counts as portrait, the same rule as in system_info and resize.
    g.m_orientation = g.m_height < g.m_width ? "landscape" : "portrait";
    g.m_debug_allowed = opt.debug_allowed;
    g.m_debug = g.m_debug_allowed && debug::initial(opt.debug, g.m_scope_dir);
    // The comparison is also false for NaN, so an unusable ratio becomes 1.
    g.m_ratio = ratio > 0.1f ? ratio : 1.0f;
    // Comes after the overrides, safe area and capsule width are set, because system_info reads
    // those members.
    g.m_info = g.system_info(g.m_width, g.m_height, g.m_ratio);

    // Warnings wait in the event queue, so the host can read them with take_event once it has the
    // game.
    for (const std::string& w : g.m_plugins.warnings)
        g.log(w);
    for (const std::string& w : package::describe(app_dir, g.m_config).warnings)
        g.log(fmt::format("⚠ {}", w));
    for (const std::string& w : g.m_config.warnings)
        g.log(fmt::format("⚠ {}", w));
    for (const plugin::Resolved& p : g.m_plugins.found)
        g.log(fmt::format("🧩 插件 {} 来自{}（{}，{} 个文件）",
            config::debug_quoted(p.alias), p.source, p.folder.string(), p.scripts.size()));
    return owned;
}

// Changed storage is written first; after that the owner's network work and open files are let go.
WebGame::~WebGame()
{
    save_storage();
    js::network_service()->forget_owner(m_net_owner);
    wxfs::ops::close_owner_fds(m_net_owner);
}

// Builds a fresh object from the arguments and the stored overrides and leaves m_info alone;
// refresh_info is what stores the result.
JsonValue WebGame::system_info(uint32_t width, uint32_t height, float ratio) const
{
    width = std::max<uint32_t>(width, 1);
    height = std::max<uint32_t>(height, 1);
    host::EngineOptions options;
    if (m_info_overrides.is_object())
        for (auto it = m_info_overrides.begin(); it != m_info_overrides.end(); ++it)
            options.host_system_info[it.key()] = it.value();
    JsonValue info
        = host::engine_options::system_info(width, height, options, ratio > 0.1f ? ratio : 1.0f);
    const bool landscape = height < width;
    // Written after the engine's call, so these replace its values under the same keys, even ones
    // that came from an override. chrome::apply then receives the overrides once more, as the last
    // step.
    info["deviceOrientation"] = landscape ? "landscape" : "portrait";
    info["platform"] = "mac";
    info["SDKVersion"] = "3.0.0";
    info["version"] = "8.0.40";
    chrome::apply(info, m_info_overrides, m_safe_area,
        landscape ? WindowShape::Landscape : WindowShape::Portrait, m_capsule_width);
    return info;
}

// Uses the rectangle in m_info when there is one, with 0 for a number that is missing. Otherwise
// it places the capsule 7 from the right edge: a window 375 wide and a capsule 87 wide give a left
// of 281.
MenuButtonRect WebGame::menu_button() const
{
    auto number = [](const JsonValue& o, const char* key) -> float {
        auto it = o.find(key);
        return it != o.end() && it->is_number() ? it->get<float>() : 0.0f;
    };
    if (auto it = m_info.find("menuButton"); it != m_info.end() && it->is_object())
        return { number(*it, "left"), number(*it, "top"), number(*it, "width"),
            number(*it, "height") };
    const float w = number(m_info, "windowWidth");
    const float h = number(m_info, "windowHeight");
    std::string platform;
    if (auto it = m_info.find("platform"); it != m_info.end() && it->is_string())
        platform = it->get<std::string>();
    for (char& c : platform)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const float top = w > h || platform == "android" ? 28.0f : 24.0f;
    return { w - 7.0f - m_capsule_width, top, m_capsule_width, 32.0f };
}

// Rebuilds m_info from the members, so it must run after a change to size, ratio or safe area. It
// tells the page nothing; callers push the new object themselves.
void WebGame::refresh_info()
{
    m_info = system_info(m_width, m_height, m_ratio);
}

void WebGame::resize(
    uint32_t width, uint32_t height, std::optional<std::string_view> orientation, float ratio)
{
    // Sizes are raised to at least 1, an unknown orientation word is replaced by one derived from
    // the size, and a ratio of 0.1 or less keeps the current one.
    height = std::max<uint32_t>(height, 1);
    const std::string word = orientation && is_orientation_word(*orientation)
        ? std::string(*orientation)
        : (height < width ? "landscape" : "portrait");
    width = std::max<uint32_t>(width, 1);
    ratio = ratio > 0.1f ? ratio : m_ratio;
    const bool size_changed
        = width != m_width || height != m_height || std::fabs(ratio - m_ratio) > 0.000001f;
    const bool turned = word != m_orientation;
    // Repeated calls with the same values queue nothing. A turn from "landscape" to
    // "landscapeReverse" at the same size still counts, and then only the orientation call is
    // sent.
    if (!size_changed && !turned) return;
    m_width = width;
    m_height = height;
    m_ratio = ratio;
    m_orientation = word;
    refresh_info();
    // The new info comes first so that the handlers called after it already see it. All parts form
    // one queue entry, so they reach the page together.
    std::string snippet = "globalThis.__hostSystemInfo = " + js_json(m_info) + ";";
    if (size_changed)
        snippet += "__gameWindowResize("
            + json::write(JsonValue { { "windowWidth", width }, { "windowHeight", height } })
            + ");";
    if (turned)
        snippet += "__gameOrientationChange(" + js_json(JsonValue { { "value", word } }) + ");";
    push_js(std::move(snippet));
}

void WebGame::set_safe_area(float top, float right, float bottom, float left)
{
    m_safe_area = SafeInsets { top, right, bottom, left };
    refresh_info();
    push_js("globalThis.__hostSystemInfo = " + js_json(m_info) + ";");
}

void WebGame::set_background(bool hidden)
{
    // The typeof test turns the call into nothing while the page has not defined the function.
    // Without it the error would also stop the statements that take_js joined after it.
    push_js(fmt::format(
        "typeof __wgLifecycle === 'function' && __wgLifecycle('{}');", hidden ? "hide" : "show"));
}

void WebGame::dispatch_event(std::string_view name, std::string_view payload)
{
    // The payload arrives in the page as a string, not as a parsed object; js_string quotes both
    // values so their text cannot end the literal.
    push_js(fmt::format("typeof __gameHostEvent === 'function' && __gameHostEvent({}, {});",
        js_string(name), js_string(payload)));
}

void WebGame::host_reply(uint32_t id, bool ok, std::string_view reply)
{
    // The host hands no files over through this call, so no file named in the reply is
    // copied in: a reply's text cannot reach a file outside the game's space.
    const std::string text = runtime::app_host::import_reply_files(
        reply, runtime::app_host::HandedFiles({}), m_roots.files);
    push_js(
        fmt::format("__resolveHostCall({}, {}, {});", id, ok ? "true" : "false", js_string(text)));
}

void WebGame::log(std::string_view text)
{
    m_events.push_back(json::write(JsonValue { { "type", "log" }, { "text", std::string(text) } }));
}

void WebGame::push_js(std::string text)
{
    m_js_queue.push_back(std::move(text));
}

std::optional<std::string> WebGame::take_js()
{
    auto service = js::network_service();
    // Stream events are queued before completions, so headers and progress taken in this call
    // reach the page ahead of the end of the request.
    for (const js::StreamEvent& ev : service->take_stream_events(m_net_owner)) {
        std::string kind;
        std::string data = "null";
        switch (ev.kind) {
        case js::StreamEvent::Kind::Headers: {
            kind = "headers";
            JsonValue header = JsonValue::object();
            for (const auto& [k, v] : ev.headers)
                header[k] = v;
            data = js_json(JsonValue { { "statusCode", ev.status }, { "header", header } });
            break;
        }
        // Carries no bytes: data stays "null", and the page learns only that a chunk is there.
        case js::StreamEvent::Kind::Chunk:
            kind = "chunk";
            break;
        case js::StreamEvent::Kind::Progress:
            kind = "progress";
            data = js_json(JsonValue { { "written", ev.written }, { "expected", ev.expected } });
            break;
        }
        push_js(fmt::format("__netEvent({}, {}, {});", ev.id, js_string(kind), data));
    }
    for (const js::HttpCompletion& done : service->take_completed(m_net_owner)) {
        JsonValue header = JsonValue::object();
        for (const auto& [k, v] : done.headers)
            header[k] = v;
        // The headers go as JSON text inside a string here, unlike the "headers" event above,
        // which passes an object.
        push_js(fmt::format("__wgCall(__resolveRequest, [{}, {}, {}, {}, {}]);", done.id,
            done.status, js_string(json::write(header)), js_string(done.body),
            done.error ? js_string(*done.error) : std::string("null")));
    }
    // Runs even when there is no script to return, so regular calls of take_js are what bring
    // changed storage to disk.
    save_storage();
    if (m_js_queue.empty()) return std::nullopt;
    std::string out;
    for (std::string& s : m_js_queue) {
        if (!out.empty()) out += '\n';
        out += s;
    }
    m_js_queue.clear();
    return out;
}

std::optional<std::string> WebGame::take_event()
{
    if (m_events.empty()) return std::nullopt;
    std::string out = std::move(m_events.front());
    m_events.pop_front();
    return out;
}

// True while script is queued or the network service still has work for this owner. Waiting events
// and unsaved storage don't count.
bool WebGame::pending() const
{
    return !m_js_queue.empty() || js::network_service()->has_pending(m_net_owner);
}

void WebGame::set_debug(bool on)
{
    if (on) {
        if (!m_debug_allowed) {
            log("⚠ 宿主关掉了调试模式（debugAllowed: false）");
            return;
        }
        // Setting the state it already has does nothing, so neither the stored choice nor the log
        // is touched again.
        if (m_debug) return;
        m_debug = true;
        debug::persist(true, m_scope_dir);
        log("🐞 调试模式已打开：右下角「调试」查看日志");
        push_debug_state();
        return;
    }
    if (!m_debug) return;
    m_debug = false;
    debug::persist(false, m_scope_dir);
    log("🐞 调试模式已关闭");
    push_debug_state();
}

void WebGame::set_debug_allowed(bool allowed)
{
    m_debug_allowed = allowed;
    // Dropped without debug::persist, so the stored choice stays as it was. Allowing debug mode
    // again does not turn it back on; that takes a call of set_debug.
    if (!allowed) m_debug = false;
    push_debug_state();
}

void WebGame::push_debug_state()
{
    push_js(fmt::format("typeof __wgDebug === 'function' && __wgDebug({}, {});",
        m_debug ? "true" : "false", m_debug_allowed ? "true" : "false"));
}

void WebGame::save_storage()
{
    // Writes the whole table, but only after a change, which makes it cheap enough for each
    // take_js.
    if (!m_storage_dirty) return;
    m_storage_dirty = false;
    js::storage_file::Table table(m_storage.begin(), m_storage.end());
    (void)js::storage_file::save(m_storage_path, table);
}

// Moves the bytes out and erases the entry, so an id yields its bytes once and none after that.
// The lock covers both lookup and removal, so two requests for one id cannot both get them.
std::optional<std::vector<uint8_t>> WebGame::take_bin(uint32_t id)
{
    std::lock_guard lock(m_bins->lock);
    auto it = m_bins->items.find(id);
    if (it == m_bins->items.end()) return std::nullopt;
    std::vector<uint8_t> out = std::move(it->second);
    m_bins->items.erase(it);
    return out;
}

} // namespace zrv::game::web
