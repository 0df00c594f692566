/*
 * Puts a game behind a local server, opens it in a headless browser and lets a caller wait on the
 * page or on host events. Host events come in through callbacks that append to one shared list
 * under its lock and wake the waiters, while page state is polled by evaluating script. The server
 * must be up before the browser, which navigates to its URL.
 */
#include "tests/support/web_game/web_game_driver.h"

#include <thread>

#include "engine/game/engine/game_options.h"
#include "engine/game/web/web_game.h"

namespace zrv::test_support {

Result<std::unique_ptr<WebGameDriver>> WebGameDriver::start(const Options& o)
{
    std::unique_ptr<WebGameDriver> d(new WebGameDriver());
    const game::GameOptions options = ZRV_TRY(game::GameOptions::from_json(o.options_json));
    auto game = ZRV_TRY(game::web::WebGame::create(
        o.package, o.data.string(), o.width, o.height, options, o.scale));
    // The callbacks hold their own reference to the list, so an event delivered while the driver
    // is being torn down still has somewhere to go.
    std::shared_ptr<Events> events = d->m_events;
    d->m_server
        = ZRV_TRY(game::web::DevServer::start(std::move(game), [events](const std::string& e) {
              std::lock_guard lock(events->lock);
              events->list.push_back(e);
              events->cv.notify_all();
          }));
    if (d->m_server->with_remote()) {
        game::web::DevServer* server = d->m_server.get();
        auto sink = [events](std::string e) {
            std::lock_guard lock(events->lock);
            events->list.push_back(std::move(e));
            events->cv.notify_all();
        };
        std::string app_id;
        server->with_game([&app_id](game::web::WebGame& g) { app_id = g.app_id(); });
        d->m_server->attach_renderer(ZRV_TRY(game::web::Renderer::spawn(
            o.package, o.data.string(), o.width, o.height, o.scale, app_id,
            [server](std::string js) {
                server->with_game([&js](game::web::WebGame& g) { g.push_js(std::move(js)); });
            },
            sink)));
    }
    d->m_browser = ZRV_TRY(game::web::HeadlessBrowser::launch(o.width, o.height, o.scale));
    ZRV_TRY(d->m_browser->navigate(d->m_server->url()));
    return d;
}

bool WebGameDriver::wait_for(const std::string& expression, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        // The !!( ) turns a truthy result into a real boolean, so an expression yielding 3 passes
        // the comparison with true. A failed evaluation counts as not yet, and a zero limit
        // returns false without evaluating.
        auto v = m_browser->eval("!!(" + expression + ")");
        if (v.is_ok() && v.value() == true) return true;
        // The page answers on its own frame clock; ask again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::vector<std::string> WebGameDriver::events()
{
    std::lock_guard lock(m_events->lock);
    return m_events->list;
}

bool WebGameDriver::wait_event(const std::string& type, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_events->lock);
    // Each wake rescans the list from the start, so an event that came before the call satisfies
    // the wait at once.
    return m_events->cv.wait_for(lock, limit, [&] {
        for (const std::string& e : m_events->list) {
            auto parsed = json::parse(e);
            if (parsed.is_ok() && parsed.value().is_object()
                && parsed.value().value("type", "") == type)
                return true;
        }
        return false;
    });
}

bool WebGameDriver::wait_event_text(const std::string& text, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_events->lock);
    // This searches the raw JSON text, so a quote inside a message matches only in its escaped
    // form.
    return m_events->cv.wait_for(lock, limit, [&] {
        for (const std::string& e : m_events->list)
            if (e.find(text) != std::string::npos) return true;
        return false;
    });
}

} // namespace zrv::test_support
