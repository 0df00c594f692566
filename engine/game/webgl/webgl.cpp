#include "engine/game/webgl/webgl.h"

#include <cstdlib>
#include <fmt/format.h>

#include "engine/game/canvas/game_canvases.h"
#include "engine/game/webgl/egl.h"

namespace zrv::game::webgl {

namespace {

bool flag(const JsonValue& attrs, const char* key, bool fallback)
{
    if (!attrs.is_object()) return fallback;
    auto it = attrs.find(key);
    if (it == attrs.end() || it->is_null()) return fallback;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    if (it->is_string()) return !it->get<std::string>().empty();
    return true;
}

} // namespace

WebGl::WebGl(std::string preference, bool prefer_software)
    : m_preference(std::move(preference))
    , m_prefer_software(prefer_software)
{
    // The environment overrides the game's own choice.
    if (const char* env = std::getenv("ZORV_WEBGL"); env && *env) m_preference = env;
}

WebGl::~WebGl() = default;

std::optional<std::string> WebGl::create(
    canvas::GameCanvases& canvases, uint32_t id, int version, const JsonValue& attrs)
{
    canvas::Slot* slot = canvases.slot(id);
    if (!slot) return std::nullopt;
    const uint8_t kind = version == 2 ? canvas::kKindWebGl2 : canvas::kKindWebGl1;
    if (slot->kind != canvas::kKindNone && slot->kind != kind) return std::nullopt;
    ContextAttrs a;
    a.alpha = flag(attrs, "alpha", true);
    a.depth = flag(attrs, "depth", true);
    a.stencil = flag(attrs, "stencil", false);
    a.antialias = flag(attrs, "antialias", true);
    a.premultiplied_alpha = flag(attrs, "premultipliedAlpha", true);
    a.preserve_drawing_buffer = flag(attrs, "preserveDrawingBuffer", false);
    std::vector<std::string> failures;
    for (egl::Backend backend : egl::order(m_preference, m_prefer_software)) {
        auto display = egl::display(backend);
        if (display.is_error()) {
            failures.push_back(fmt::format("{}：{}", egl::name(backend), display.error().message));
            continue;
        }
        auto made = GlCtx::make(*display.value(), version, a, slot->width, slot->height);
        if (made.is_error()) {
            failures.push_back(fmt::format("{}：{}", egl::name(backend), made.error().message));
            continue;
        }
        m_contexts[id] = made.release_value();
        m_current = id;
        slot->kind = kind;
        if (!m_backend_told) {
            m_backend_told = true;
            note(fmt::format("🎮 WebGL 后端 {}", egl::name(backend)));
        }
        JsonValue out = JsonValue::object();
        out["alpha"] = a.alpha;
        out["antialias"] = a.antialias;
        out["backend"] = std::string(egl::name(backend));
        out["depth"] = a.depth;
        out["premultipliedAlpha"] = a.premultiplied_alpha;
        out["preserveDrawingBuffer"] = a.preserve_drawing_buffer;
        out["stencil"] = a.stencil;
        return json::write(out);
    }
    std::string joined;
    for (const std::string& f : failures) {
        if (!joined.empty()) joined += "；";
        joined += f;
    }
    note(fmt::format(
        "⚠️ WebGL 上下文建不成：{}", failures.empty() ? "WebGL 已关闭" : joined));
    return std::nullopt;
}

GlCtx* WebGl::current(uint32_t id)
{
    auto it = m_contexts.find(id);
    if (it == m_contexts.end()) return nullptr;
    GlCtx& ctx = *it->second;
    if (ctx.lost) return &ctx;
    if (ctx.make_current()) m_current = id;
    return &ctx;
}

void WebGl::resize(uint32_t id, uint32_t width, uint32_t height)
{
    GlCtx* ctx = current(id);
    if (!ctx || ctx->lost) return;
    if (!ctx->resize(width, height)) ctx->mark_lost();
}

void WebGl::free(uint32_t id)
{
    m_contexts.erase(id);
    if (m_current == id) m_current.reset();
}

bool WebGl::copy_out(canvas::GameCanvases& canvases, uint32_t id, GlCtx& ctx)
{
    canvas::Slot* slot = canvases.slot(id);
    if (!slot) return false;
    ctx.read_back(m_scratch);
    slot->ctx.put_image_data(m_scratch, ctx.width, ctx.height, 0, 0, 1, 1);
    canvases.cpu_wrote(id);
    return true;
}

void WebGl::sync(canvas::GameCanvases& canvases, uint32_t id)
{
    GlCtx* ctx = current(id);
    if (!ctx || ctx->lost || !ctx->drawn) return;
    copy_out(canvases, id, *ctx);
}

bool WebGl::present(canvas::GameCanvases& canvases)
{
    if (!canvases.main) return false;
    const uint32_t id = *canvases.main;
    GlCtx* ctx = current(id);
    if (!ctx || ctx->lost || !ctx->drawn) return false;
    if (!copy_out(canvases, id, *ctx)) return false;
    ctx->drawn = false;
    ctx->clear_pending = !ctx->attrs.preserve_drawing_buffer;
    return true;
}

} // namespace zrv::game::webgl
