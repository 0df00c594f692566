#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/result.h"
#include "engine/game/web/dev_server.h"
#include "engine/game/web/headless_browser.h"
#include "engine/json/json.h"

namespace zrv::test_support {

// A web game run as the desktop runs it: the game object behind the local server, opened in a
// headless browser. Collects the host events; evaluates, taps and screenshots the page. One
// thread drives it.
class WebGameDriver {
public:
    struct Options {
        std::filesystem::path package;
        std::filesystem::path data;
        std::string options_json;
        uint32_t width { 360 };
        uint32_t height { 640 };
        float scale { 1.0f };
    };
    static Result<std::unique_ptr<WebGameDriver>> start(const Options& options);

    [[nodiscard]] game::web::DevServer& server() { return *m_server; }
    [[nodiscard]] game::web::HeadlessBrowser& browser() { return *m_browser; }

    Result<JsonValue> eval(const std::string& expression) { return m_browser->eval(expression); }
    // Evaluates `expression` until it is true (at most `limit`); false when it never was.
    bool wait_for(
        const std::string& expression, std::chrono::milliseconds limit = std::chrono::seconds(20));
    Result<void> tap(float x, float y) { return m_browser->tap(x, y); }
    Result<std::vector<uint8_t>> screenshot() { return m_browser->screenshot(); }
    Result<void> reload() { return m_browser->navigate(m_server->url()); }

    // Every host event so far (JSON texts, oldest first).
    [[nodiscard]] std::vector<std::string> events();
    // Waits for an event whose "type" is `type`.
    bool wait_event(
        const std::string& type, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Waits for an event whose text holds `text` (a console line, say).
    bool wait_event_text(
        const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    WebGameDriver() = default;

    struct Events {
        std::mutex lock;
        std::condition_variable cv;
        std::vector<std::string> list;
    };
    std::shared_ptr<Events> m_events = std::make_shared<Events>();
    std::unique_ptr<game::web::DevServer> m_server;
    std::unique_ptr<game::web::HeadlessBrowser> m_browser;
};

} // namespace zrv::test_support
