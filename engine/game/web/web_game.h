#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/result.h"
#include "engine/game/chrome.h"
#include "engine/game/config.h"
#include "engine/game/engine/game_options.h"
#include "engine/game/plugin.h"
#include "engine/json/json.h"
#include "engine/wxfs/resolve.h"

namespace zrv::game::web {

// A resource answer: the body and its content type (one of mime_of's static texts).
struct Resource {
    std::vector<uint8_t> body;
    std::string_view type;
};

// The native side of one mini game whose scripts run in a web page: its configuration, window
// and system information, storage, the queue of snippets for the page and the queue of events
// for the host. It runs no script. Not synchronised: whoever owns it (the C handle or the local
// server) serialises every call with one lock; only the binary store has a lock of its own.
class WebGame {
public:
    static Result<std::unique_ptr<WebGame>> create(const std::filesystem::path& app_dir,
        const std::optional<std::string>& data_dir, uint32_t width, uint32_t height,
        const GameOptions& options, float ratio);
    ~WebGame();
    WebGame(const WebGame&) = delete;
    WebGame& operator=(const WebGame&) = delete;

    [[nodiscard]] JsonValue system_info(uint32_t width, uint32_t height, float ratio) const;
    [[nodiscard]] MenuButtonRect menu_button() const;
    void resize(
        uint32_t width, uint32_t height, std::optional<std::string_view> orientation, float ratio);
    void set_safe_area(float top, float right, float bottom, float left);
    void set_background(bool hidden);
    void dispatch_event(std::string_view name, std::string_view payload);
    void host_reply(uint32_t id, bool ok, std::string_view reply);
    void log(std::string_view text);
    void push_js(std::string text);
    [[nodiscard]] std::optional<std::string> take_js();
    [[nodiscard]] std::optional<std::string> take_event();
    [[nodiscard]] bool pending() const;
    void set_debug(bool on);
    void set_debug_allowed(bool allowed);
    void push_debug_state();

    [[nodiscard]] bool debug() const { return m_debug; }
    [[nodiscard]] bool debug_allowed() const { return m_debug_allowed; }
    [[nodiscard]] bool remote() const { return m_remote; }
    [[nodiscard]] const std::string& app_id() const { return m_app_id; }
    [[nodiscard]] const std::string& orientation() const { return m_orientation; }
    [[nodiscard]] const JsonValue& info() const { return m_info; }
    [[nodiscard]] const std::filesystem::path& app_dir() const { return m_app_dir; }
    [[nodiscard]] const std::map<std::string, std::string, std::less<>>& storage() const
    {
        return m_storage;
    }

    // The page's messages (natives.cpp).
    [[nodiscard]] std::string call_message(std::string_view message);
    void post_message(std::string_view message);
    [[nodiscard]] std::string call(std::string_view name, const std::vector<std::string>& args);
    void post(std::string_view name, const std::vector<std::string>& args);

    // The served scripts (boot.cpp).
    [[nodiscard]] std::string boot_js() const;
    [[nodiscard]] std::string entry_js() const;
    [[nodiscard]] std::optional<std::string> module_js(std::string_view key) const;
    [[nodiscard]] std::optional<std::string> plugin_js(std::string_view index_and_key) const;
    [[nodiscard]] std::optional<std::string> worker_js(std::string_view entry) const;
    [[nodiscard]] std::vector<std::string> module_keys() const;
    [[nodiscard]] JsonValue boot_config() const;

    // Every page resource but the proxy (resource.cpp).
    [[nodiscard]] std::optional<Resource> resource(std::string_view target);

    // The binary results kept for the page, taken once.
    [[nodiscard]] std::optional<std::vector<uint8_t>> take_bin(uint32_t id);

private:
    WebGame() = default;
    void refresh_info();
    void save_storage();
    std::string run_fs(std::string_view op, std::string_view args, bool raw,
        const std::optional<std::string>& bytes_b64);

    std::filesystem::path m_app_dir;
    GameConfig m_config;
    std::string m_app_id;
    std::vector<std::string> m_host_apis;
    std::deque<std::string> m_js_queue;
    std::deque<std::string> m_events;
    std::string m_orientation { "portrait" };
    plugin::Resolution m_plugins;
    std::optional<std::string> m_entry_sub;
    std::optional<uint32_t> m_msaa;
    JsonValue m_info = JsonValue::object();
    JsonValue m_launch;
    JsonValue m_info_overrides = JsonValue::object();
    std::map<std::string, std::string, std::less<>> m_storage;
    std::optional<std::filesystem::path> m_storage_path;
    std::optional<std::filesystem::path> m_scope_dir;
    wxfs::Roots m_roots;
    uint64_t m_net_owner { 0 };
    struct Bins {
        std::mutex lock;
        uint32_t next { 0 };
        std::map<uint32_t, std::vector<uint8_t>> items;
    };
    std::unique_ptr<Bins> m_bins = std::make_unique<Bins>();
    std::optional<SafeInsets> m_safe_area;
    float m_capsule_width { 87.0f };
    uint32_t m_width { 1 };
    uint32_t m_height { 1 };
    float m_ratio { 1.0f };
    bool m_storage_dirty { false };
    bool m_remote { false };
    bool m_debug { false };
    bool m_debug_allowed { true };
};

// Texts for scripts evaluated in the page: a JSON string literal that is also safe inside an
// HTML script element and in every JavaScript version ("</" and U+2028/U+2029 escaped).
[[nodiscard]] std::string js_string(std::string_view text);
// The compact JSON of a value with the same escapes.
[[nodiscard]] std::string js_json(const JsonValue& value);

// Standard base64 with padding, and its inverse (white space ignored; none for bad text).
[[nodiscard]] std::string base64_encode(const uint8_t* data, size_t size);
[[nodiscard]] std::optional<std::vector<uint8_t>> base64_decode(std::string_view text);

// The app id as one safe folder name: itself when it is one plain path component, else "x"
// followed by the hexadecimal bytes.
[[nodiscard]] std::string safe_app_id(std::string_view id);

} // namespace zrv::game::web
