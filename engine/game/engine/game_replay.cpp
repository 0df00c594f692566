#include <cstring>
#include <fmt/format.h>

#include "engine/game/canvas/game_canvases.h"
#include "engine/game/engine/game_engine.h"
#include "engine/js/bridge.h"
#include "engine/js/js_runtime.h"
#include "engine/js/spidermonkey.h"
#include "engine/runtime/app.h"

#include <js/ArrayBuffer.h>

// The replay support script, compiled in beside the framework's modules.
extern "C" const char zrv_framework_js_game_replay[];

namespace zrv::game {

void GameEngine::remote_init()
{
    m_replay_pending = std::make_shared<std::vector<uint8_t>>();
    std::shared_ptr<std::vector<uint8_t>> pending = m_replay_pending;
    Result<void> installed;
    {
        js::RuntimeLock lock(*m_app->shared_runtime());
        // The stream of the step being replayed, handed over once as an ArrayBuffer.
        installed = lock.runtime().register_fast("__game_replay_take",
            [pending](JSContext* cx, std::span<const JS::Value>,
                JS::MutableHandleValue rval) -> Result<void> {
                JS::RootedObject buffer(cx, JS::NewArrayBuffer(cx, pending->size()));
                if (!buffer) return js::pending_exception();
                if (!pending->empty()) {
                    bool shared = false;
                    JS::AutoCheckCannotGC nogc;
                    uint8_t* data = JS::GetArrayBufferData(buffer, &shared, nogc);
                    std::memcpy(data, pending->data(), pending->size());
                }
                pending->clear();
                rval.setObject(*buffer);
                return {};
            });
        if (installed.is_ok()) {
            auto r = lock.runtime().eval_resident(zrv_framework_js_game_replay);
            if (r.is_error()) installed = r.release_error();
        }
    }
    if (installed.is_error())
        host_log(fmt::format("❌ 高性能+ 回放端初始化失败：{}", installed.error().message));
    after_js();
}

GameEngine::ReplayOut GameEngine::replay(std::span<const uint8_t> stream)
{
    ReplayOut out;
    if (!m_remote || !m_replay_pending) return out;
    m_replay_pending->assign(stream.begin(), stream.end());
    auto answer = m_app->eval("__wgrReplay()");
    m_replay_pending->clear();
    after_js();
    if (answer.is_error()) {
        host_log(fmt::format("❌ 回放失败：{}", answer.error().message));
        return out;
    }
    auto parsed = json::parse(answer.value());
    if (parsed.is_error() || !parsed.value().is_object()) return out;
    const JsonValue& v = parsed.value();
    if (auto it = v.find("result"); it != v.end() && it->is_string())
        out.result = it->get<std::string>();
    if (auto it = v.find("calls"); it != v.end() && it->is_number_unsigned())
        out.calls = it->get<uint32_t>();
    m_replay_calls += out.calls;
    if (v.value("frameEnd", false)) {
        out.frame_end = true;
        ++m_replay_frames;
        webgl_frame_end();
        if (m_canvases->take_main_dirty()) {
            m_needs_frame = true;
            ++m_frame_count;
            out.presented = true;
        }
    }
    return out;
}

} // namespace zrv::game
