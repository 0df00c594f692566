/*
 * Carries what the game's workers send to its main script, once per pump. Posted packets go
 * through an inbox and a direct call, script errors and exits become __gameWorkerEvent calls, and
 * log lines go to the host log.
 */
#include <fmt/format.h>

#include "engine/game/engine/game_engine.h"
#include "engine/game/worker/workers.h"
#include "engine/json/json.h"
#include "engine/runtime/app.h"

namespace zrv::game {

uint32_t GameEngine::live_worker_threads()
{
    return worker::live_threads();
}

void GameEngine::dispatch_workers()
{
    if (!m_workers) return;
    using Kind = worker::FromWorker::Kind;
    for (worker::FromWorker& message : m_workers->take()) {
        std::string script;
        // The inbox is filled right before each call, so every packet gets its own delivery and
        // keeps its place among the other messages.
        if (message.kind == Kind::Post) {
            // The common case calls the deliverer without compiling a script.
            m_workers->set_inbox(std::move(message.packet));
            (void)entered("worker", [&] { return m_app->call_num("__gameWorkerDeliver", {}); });
            continue;
        }
        switch (message.kind) {
        case Kind::Log: {
            const std::string_view prefix = message.first == "warn" ? "[worker][warn] "
                : message.first == "error"                          ? "[worker][error] "
                                                                    : "";
            host_log(fmt::format("{}{}", prefix, message.second));
            break;
        }
        case Kind::Post:
            break;
        case Kind::ScriptError:
            host_log(fmt::format("[worker][error] {}\n{}", message.first, message.second));
            // Message and stack go in as JSON, so quotes or line breaks in them cannot break the
            // script text.
            script = fmt::format("__gameWorkerEvent('error', {})",
                json::write(
                    JsonValue { { "message", message.first }, { "stack", message.second } }));
            break;
        case Kind::Exit:
            host_log(fmt::format("⚠ Worker 被结束：{}", message.first));
            // Ended before the script hears of it, so the handler for processKilled runs after the
            // termination call.
            m_workers->terminate();
            script = "__gameWorkerEvent('processKilled', {})";
            break;
        case Kind::Done:
            break;
        }
        // Log and Done leave the script empty, as there is nothing to tell the game.
        if (script.empty()) continue;
        (void)entered("worker",
            [&] { return m_app->eval("typeof __gameWorkerEvent === 'function' && " + script); });
    }
}

} // namespace zrv::game
