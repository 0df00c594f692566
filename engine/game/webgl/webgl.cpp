/*
 * Creates the WebGL contexts of canvases, keeps one per canvas id, and brings their drawn frames
 * to the window or back into the canvas. The frame and resize calls go through current(), which
 * makes the context current and queues a loss event for the script if the context turns out lost.
 * present either leaves the frame for the window or reads it back through copy_out, while sync
 * does only the latter. A lost context stays in m_contexts until restore or free removes it.
 */
#include "engine/game/webgl/webgl.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fmt/format.h>

#include "engine/game/canvas/game_canvases.h"
#include "engine/game/webgl/egl.h"
#include "engine/game/webgl/window.h"

namespace zrv::game::webgl {

namespace {

// A key counts only when it holds a JSON boolean.
bool flag(const JsonValue& attrs, const char* key, bool fallback)
{
    // Attributes that are not an object give the fallback, whatever the key.
    if (!attrs.is_object()) return fallback;
    auto it = attrs.find(key);
    return it != attrs.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

} // namespace

WebGl::WebGl(std::string preference, bool prefer_software, uint32_t samples,
    std::optional<std::string> fault)
    : m_preference(std::move(preference))
    , m_prefer_software(prefer_software)
    , m_samples(samples)
{
    // A set variable replaces the fault passed in, even when it is empty and so names no fault.
    if (const char* env = std::getenv("ZORV_GPU_FAULT")) fault = std::string(env);
    if (fault && fault->starts_with("lost@")) {
        std::string_view n = std::string_view(*fault).substr(5);
        if (!n.empty() && n.front() == '+') n.remove_prefix(1);
        uint64_t value = 0;
        auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), value);
        // The whole remainder has to be a number: lost@12 and lost@+12 both give 12, lost@12x is
        // ignored.
        if (!n.empty() && n.front() != '-' && ec == std::errc {} && end == n.data() + n.size())
            m_fault_at = value;
    }
    // The environment overrides the game's own choice.
    if (const char* env = std::getenv("ZORV_WEBGL"); env && *env) m_preference = env;
}

// Builds the attributes create returns to its caller. Alpha, depth, stencil and antialiasing come
// from what the context got, which can differ from the request.
std::string WebGl::attrs_json(const GlCtx& ctx)
{
    JsonValue out = JsonValue::object();
    out["__backend"] = std::string(ctx.backend);
    out["__validated"] = false;
    out["alpha"] = ctx.got.alpha;
    out["antialias"] = ctx.got.samples > 0;
    out["depth"] = ctx.got.depth;
    out["desynchronized"] = false;
    out["failIfMajorPerformanceCaveat"] = false;
    out["powerPreference"] = "default";
    out["premultipliedAlpha"] = ctx.attrs.premultiplied_alpha;
    out["preserveDrawingBuffer"] = ctx.attrs.preserve_drawing_buffer;
    out["stencil"] = ctx.got.stencil;
    out["xrCompatible"] = false;
    return json::write(out);
}

std::optional<std::string> WebGl::create(
    canvas::GameCanvases& canvases, uint32_t id, int version, const JsonValue& attrs)
{
    canvas::Slot* slot = canvases.slot(id);
    if (!slot) return std::nullopt;
    const uint8_t kind = version == 2 ? canvas::kKindWebGl2 : canvas::kKindWebGl1;
    // A canvas keeps the first kind it was given; asking for another one yields nothing.
    if (slot->kind != canvas::kKindNone && slot->kind != kind) return std::nullopt;
    // A repeated request returns the existing context's attributes and ignores the new ones.
    if (auto it = m_contexts.find(id); it != m_contexts.end()) return attrs_json(*it->second);
    ContextAttrs a;
    a.alpha = flag(attrs, "alpha", true);
    a.depth = flag(attrs, "depth", true);
    a.stencil = flag(attrs, "stencil", false);
    a.antialias = flag(attrs, "antialias", true);
    a.premultiplied_alpha = flag(attrs, "premultipliedAlpha", true);
    a.preserve_drawing_buffer = flag(attrs, "preserveDrawingBuffer", false);
    a.samples = int32_t(m_samples);
    const std::string_view v2 = version == 2 ? "2" : "";
    const std::vector<egl::Backend> backends = egl::order(m_preference, m_prefer_software);
    std::vector<std::string> failures;
    for (egl::Backend backend : backends) {
        auto display = egl::display(backend);
        if (display.is_error()) {
            failures.push_back(display.error().message);
            continue;
        }
        // Emptied before the attempt, so that a failed one does not leave m_current naming a
        // context that may no longer be current.
        m_current.reset();
        auto made = GlCtx::make(*display.value(), version, a, slot->width, slot->height);
        if (made.is_error()) {
            failures.push_back(fmt::format("{}: {}", egl::name(backend), made.error().message));
            continue;
        }
        std::unique_ptr<GlCtx> ctx = made.release_value();
        ctx->backend = egl::name(backend);
        const std::string name(ctx->backend);
        if (std::find(m_announced.begin(), m_announced.end(), name) == m_announced.end()) {
            m_announced.push_back(name);
            note(fmt::format("🎮 WebGL 后端 {}（{}）", name, display.value()->vendor));
        }
        // A fallback is told once per WebGl object, quoting only the first failure.
        if (!failures.empty() && !m_fallback_told) {
            m_fallback_told = true;
            note(fmt::format(
                "ℹ️ WebGL 用 {}（前面的后端不可用：{}）", name, failures.front()));
        }
        note(fmt::format(
            "🧊 WebGL{} 上下文 {}×{}：antialias 要 {} 得 {}×，depth {} stencil {}，"
            "alpha 要 {} 得 {}",
            v2, slot->width, slot->height, a.antialias, ctx->got.samples, ctx->got.depth,
            ctx->got.stencil, a.alpha, ctx->got.alpha));
        std::string text = attrs_json(*ctx);
        m_contexts[id] = std::move(ctx);
        m_current = id;
        // Set only on success, so a fresh canvas can still take another kind after a failed
        // attempt.
        slot->kind = kind;
        return text;
    }
    std::string why;
    for (const std::string& f : failures) {
        if (!why.empty()) why += "；";
        why += f;
    }
    if (backends.empty()) why = fmt::format("ZORV_WEBGL={}", m_preference);
    note(fmt::format("⚠️ getContext('webgl{}') 返回 null：{}", v2, why));
    return std::nullopt;
}

GlCtx* WebGl::current(uint32_t id)
{
    auto it = m_contexts.find(id);
    if (it == m_contexts.end()) return nullptr;
    GlCtx& ctx = *it->second;
    // The result can be dropped because ctx.lost is read again right after.
    if (!ctx.lost) (void)ctx.make_current();
    // Every loss reaches the script once, however it happened.
    if (ctx.lost && !ctx.loss_queued) {
        ctx.loss_queued = true;
        m_events.push_back(Event { id, "webglcontextlost" });
    }
    m_current = id;
    return &ctx;
}

void WebGl::lose(uint32_t id)
{
    auto it = m_contexts.find(id);
    if (it == m_contexts.end() || it->second->lost) return;
    it->second->mark_lost();
    // Set here so that current() does not queue the same loss a second time.
    it->second->loss_queued = true;
    m_events.push_back(Event { id, "webglcontextlost" });
}

bool WebGl::restore(canvas::GameCanvases& canvases, uint32_t id)
{
    auto it = m_contexts.find(id);
    if (it == m_contexts.end() || !it->second->lost) return false;
    // This reference dies with the erase below, so the version and attributes are copied out
    // first. They are mostly what the context got, so the new one is asked for what the script
    // already has.
    const GlCtx& old = *it->second;
    const int version = old.version;
    JsonValue attrs = JsonValue::object();
    attrs["alpha"] = old.got.alpha;
    attrs["depth"] = old.got.depth;
    attrs["stencil"] = old.got.stencil;
    attrs["antialias"] = old.got.samples > 0;
    attrs["premultipliedAlpha"] = old.attrs.premultiplied_alpha;
    attrs["preserveDrawingBuffer"] = old.attrs.preserve_drawing_buffer;
    // Has to go before create, which would otherwise find the lost context and return its
    // attributes instead of making a new one.
    m_contexts.erase(it);
    m_current.reset();
    if (!create(canvases, id, version, attrs)) return false;
    m_events.push_back(Event { id, "webglcontextrestored" });
    return true;
}

void WebGl::resize(uint32_t id, uint32_t width, uint32_t height)
{
    GlCtx* ctx = current(id);
    if (!ctx || ctx->lost) return;
    // loss_queued is still unset here, so the next current() call queues the event.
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
    // drawn stays set, so a following present still delivers this frame.
    copy_out(canvases, id, *ctx);
}

bool WebGl::present(canvas::GameCanvases& canvases, bool rotated)
{
    if (!canvases.main) return false;
    const uint32_t id = *canvases.main;
    GlCtx* ctx = current(id);
    if (!ctx || ctx->lost || !ctx->drawn) return false;
    // Frames are counted only while a fault is set. With m_fault_at at 3, the third drawn frame is
    // not presented and the context is lost.
    if (m_fault_at != 0 && ++m_drawn_frames == m_fault_at) {
        lose(id);
        return false;
    }
    // With no window, on a rotated frame or while m_window_first_frame() is true, the pixels go
    // through the canvas instead.
    if (m_window && !m_window_first_frame() && !rotated) {
        // The frame is in the window's back buffer; the window present swaps it.
        m_cpu_present = false;
        m_window_frame_pending = true;
        ctx->drawn = false;
        ctx->clear_pending = !ctx->attrs.preserve_drawing_buffer;
        return true;
    }
    m_cpu_present = true;
    m_window_frame_pending = false;
    if (!copy_out(canvases, id, *ctx)) return false;
    ctx->drawn = false;
    // Unless the script asked to preserve the drawing buffer, its contents do not carry over to
    // the next frame.
    ctx->clear_pending = !ctx->attrs.preserve_drawing_buffer;
    return true;
}

} // namespace zrv::game::webgl
