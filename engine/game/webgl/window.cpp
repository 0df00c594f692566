/*
 * Shows one canvas's frames straight in a host window, using two GL contexts that take turns on
 * one EGL window surface. present_window decides per call whether to show a CPU frame, swap the
 * game's new frame, or redraw an older one with or without the overlay. The plain swap stays in
 * the game's context; the other paths go through blit, which borrows the surface for the helper
 * context and then makes the game's context current again. The state in WindowPresent carries over
 * from call to call and says what the helper's textures and the window hold. detach_window undoes
 * the attachment and has to run before the surface can go.
 */
#include <fmt/format.h>

#include "engine/game/webgl/egl.h"
#include "engine/game/webgl/webgl.h"
#include "engine/game/webgl/window.h"

namespace zrv::game::webgl {

namespace {

// The helper's full-window quad: flip 1 shows images whose first row is the top (CPU frames,
// overlays), flip 0 images in GL order (the snapshot of a WebGL frame).
constexpr const char* kVertex = R"(attribute vec2 p;
uniform float flip;
varying vec2 uv;
void main() {
    uv = vec2(p.x * 0.5 + 0.5, mix(p.y * 0.5 + 0.5, 0.5 - p.y * 0.5, flip));
    gl_Position = vec4(p, 0.0, 1.0);
})";

// Writes the texel with its alpha unchanged, so whether it covers or blends is decided by the
// blend state in blit.
constexpr const char* kFragment = R"(precision mediump float;
uniform sampler2D t;
varying vec2 uv;
void main() {
    gl_FragColor = texture2D(t, uv);
})";

} // namespace

// Builds the helper's program, textures and quad on a throwaway surface and leaves no context
// current, so the caller must make one current again, on failure too.
Result<std::unique_ptr<PresentHelper>> PresentHelper::make(const gl::Display& d, EGLConfig config)
{
    const gl::EglLibrary& egl = *d.egl;
    // Created without a share context, so the game's textures are out of its reach; a WebGL frame
    // gets to the helper only through the window's back buffer.
    auto made = ZRV_TRY(egl::create_context_ex(d, config, EGL_NO_CONTEXT, false, false));
    auto helper = std::make_unique<PresentHelper>();
    helper->display = &d;
    helper->context = made.context;
    // A 1×1 surface is enough, because nothing is drawn here; it only lets the context be current
    // while the objects are made.
    auto pbuffer = ZRV_TRY(egl::create_pbuffer(d, config, 1, 1));
    const auto fail = [&](std::string why) -> Result<std::unique_ptr<PresentHelper>> {
        egl.eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        egl::OWNER() = 0;
        egl.eglDestroySurface(d.display, pbuffer);
        return Error::make(ErrorKind::Unsupported, std::move(why));
    };
    if (!egl.eglMakeCurrent(d.display, pbuffer, pbuffer, helper->context))
        return fail(gl::egl_error_name(egl.eglGetError()));
    egl::OWNER() = 0;
    auto table = gl::gles(egl);
    if (table.is_error()) return fail(table.error().message);
    const gl::Gles& g = *table.value();
    helper->gl = &g;
    GLuint shaders[2] = { 0, 0 };
    const GLenum kinds[2] = { GL_VERTEX_SHADER, GL_FRAGMENT_SHADER };
    const char* sources[2] = { kVertex, kFragment };
    for (int i = 0; i < 2; ++i) {
        shaders[i] = g.glCreateShader(kinds[i]);
        g.glShaderSource(shaders[i], 1, &sources[i], nullptr);
        g.glCompileShader(shaders[i]);
        GLint ok = 0;
        g.glGetShaderiv(shaders[i], GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[512] = {};
            g.glGetShaderInfoLog(shaders[i], sizeof(log) - 1, nullptr, log);
            return fail(log);
        }
    }
    helper->program = g.glCreateProgram();
    g.glAttachShader(helper->program, shaders[0]);
    g.glAttachShader(helper->program, shaders[1]);
    // Must come before the link to take effect; blit feeds the corners through attribute 0 without
    // looking the location up.
    g.glBindAttribLocation(helper->program, 0, "p");
    g.glLinkProgram(helper->program);
    // Attached shaders are only marked for deletion and go with the program.
    g.glDeleteShader(shaders[0]);
    g.glDeleteShader(shaders[1]);
    GLint linked = 0;
    g.glGetProgramiv(helper->program, GL_LINK_STATUS, &linked);
    if (!linked) return fail("link");
    g.glUseProgram(helper->program);
    helper->flip = g.glGetUniformLocation(helper->program, "flip");
    if (helper->flip < 0) return fail("flip uniform");
    g.glUniform1i(g.glGetUniformLocation(helper->program, "t"), 0);
    for (GLuint* texture : { &helper->frame, &helper->snapshot }) {
        // The snapshot is redrawn at its own size, texel for pixel, so nearest keeps it exact. The
        // frame texture also holds overlays, whose size may differ from the canvas and which are
        // then stretched, hence linear.
        const GLint filter = texture == &helper->frame ? GL_LINEAR : GL_NEAREST;
        g.glGenTextures(1, texture);
        g.glBindTexture(GL_TEXTURE_2D, *texture);
        g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        // GLES 2 samples textures whose sides are no power of two only with clamped edges and no
        // mipmaps.
        g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // Strip order: bottom left, bottom right, top left, top right. At the top, p.y = 1, the shader
    // gives uv.y = 0.5 - 0.5 = 0 with flip 1 (the first uploaded row) and 1 with flip 0.
    const float corners[] = { -1, -1, 1, -1, -1, 1, 1, 1 };
    g.glGenBuffers(1, &helper->quad);
    g.glBindBuffer(GL_ARRAY_BUFFER, helper->quad);
    g.glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
    // Released first, since EGL puts off destroying a surface that is still current.
    egl.eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    egl.eglDestroySurface(d.display, pbuffer);
    return helper;
}

WebGl::~WebGl()
{
    // WindowPresent has no destructor that destroys its surface, and detaching walks m_contexts,
    // so this has to happen before the members go.
    detach_window();
}

bool WebGl::m_window_first_frame() const
{
    return m_window && m_window->first_frame;
}

namespace {

// Whether the config can keep a window surface's contents across a swap.
bool preserve_ok(const GlCtx& ctx)
{
    EGLint types = 0;
    if (!ctx.display.egl->eglGetConfigAttrib(
            ctx.display.display, ctx.config, EGL_SURFACE_TYPE, &types))
        return false;
    return (types & EGL_SWAP_BEHAVIOR_PRESERVED_BIT) != 0;
}

} // namespace

WebGl::Presented WebGl::present_window(uint32_t id, void* layer, bool refused, bool force_cpu,
    bool overlay_visible, const FrameFn& frame, const LayerSizeFn& layer_size)
{
    auto it = m_contexts.find(id);
    // The default result means not presented. A layer that failed once is remembered, so later
    // frames neither try it again nor repeat the message.
    if (it == m_contexts.end() || !layer || refused || it->second->lost || layer == m_failed_layer)
        return {};
    GlCtx& ctx = *it->second;
    if (!m_window || m_window->layer != layer) {
        detach_window();
        // After a swap the back buffer is undefined unless EGL preserves it, so a canvas that
        // asked to keep its drawing buffer can't use a config without that ability.
        if (ctx.attrs.preserve_drawing_buffer && !preserve_ok(ctx)) {
            m_failed_layer = layer;
            return {};
        }
        // Not recorded as a failure: the next call asks again, once the host may have resized the
        // layer.
        if (!layer_size(ctx.width, ctx.height)) return {};
        const gl::EglLibrary& egl = *ctx.display.egl;
        // Only a display of a window system can make a surface for a host window.
        const EGLSurface surface = ctx.display.platform == gl::Platform::X11
            ? egl.eglCreateWindowSurface(ctx.display.display, ctx.config,
                static_cast<EGLNativeWindowType>(reinterpret_cast<uintptr_t>(layer)), nullptr)
            : EGL_NO_SURFACE;
        if (surface == EGL_NO_SURFACE) {
            m_failed_layer = layer;
            const std::string why = ctx.display.platform == gl::Platform::X11
                ? gl::egl_error_name(egl.eglGetError())
                : std::string("没有窗口系统（surfaceless）");
            note(fmt::format(
                "⚠️ WebGL 建窗口 surface 失败（{}），这块 surface 走读回上屏",
                why));
            return {};
        }
        if (ctx.attrs.preserve_drawing_buffer)
            egl.eglSurfaceAttrib(
                ctx.display.display, surface, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED);
        note(fmt::format(
            "🧊 WebGL 直接上屏：EGL 窗口 surface {}×{}", ctx.width, ctx.height));
        m_window = std::make_unique<WindowPresent>();
        m_window->layer = layer;
        m_window->surface = surface;
        m_window->display = &ctx.display;
        m_current.reset();
        ctx.bind_window(true, surface);
        m_current = id;
    }
    WindowPresent& w = *m_window;
    // A newly attached window starts with a whole CPU frame. The flag is cleared only after blit,
    // so a missing frame or a wrong layer size leaves the next call on this path.
    if (force_cpu || m_cpu_present || w.first_frame) {
        const std::optional<WindowFrame> full = frame(0);
        if (!full) return {};
        if (!layer_size(full->width, full->height)) return { true, -1 };
        const int32_t code = blit(id, full->width, full->height, &full->rgba, 0, false);
        // CPU frames and overlays share one helper texture, so the overlay uploaded earlier is
        // gone; clearing overlay_uploaded makes the next overlay request kind 1, with full pixels.
        if (m_window) {
            m_window->first_frame = m_window->overlay_drawn = m_window->overlay_uploaded = false;
        }
        m_window_frame_pending = false;
        return { true, code };
    }
    // Returns before the pending flag is taken, so a frame drawn while the layer has another size
    // is still there for a later call.
    if (!layer_size(ctx.width, ctx.height)) return { true, -1 };
    // An antialiased frame drawn since goes into the window's back buffer first.
    if (m_window_frame_pending && ctx.make_current()) ctx.resolve();
    const bool fresh = std::exchange(m_window_frame_pending, false);
    int32_t code = 0;
    bool had_pixels = false;
    if (overlay_visible) {
        // Kind 2 may come back empty, which is fine only while the helper's texture still holds
        // the last overlay.
        const std::optional<WindowFrame> over = frame(w.overlay_uploaded ? 2 : 1);
        if (!over) return {};
        // Frames swapped without an overlay are never copied to the snapshot, so it may be older
        // than what the window shows; nothing is drawn until a new frame comes.
        if (!fresh && !w.overlay_drawn) return { true, 0 };
        had_pixels = !over->rgba.empty();
        code = blit(
            id, over->width, over->height, had_pixels ? &over->rgba : nullptr, fresh ? 1 : 2, true);
    } else if (fresh) {
        const gl::EglLibrary& egl = *ctx.display.egl;
        // The window now shows this frame without the overlay: a later present with nothing
        // new must not draw the snapshot of an older frame over it.
        w.overlay_drawn = false;
        // The game's context drew into this surface's back buffer itself, so a swap is all it
        // takes and the helper stays out.
        if (egl.eglSwapBuffers(ctx.display.display, w.surface)) return { true, 1 };
        const EGLint error = egl.eglGetError();
        note(fmt::format("⚠️ eglSwapBuffers：{}", gl::egl_error_name(error)));
        if (error == EGL_CONTEXT_LOST) lose(id);
        return { true, -2 };
    } else if (!w.overlay_drawn) {
        return { true, 0 };
    } else {
        // The overlay was just hidden and there is no new frame: the snapshot, taken before
        // blending, wipes it off.
        code = blit(id, ctx.width, ctx.height, nullptr, 2, false);
    }
    if (m_window) {
        m_window->overlay_drawn = overlay_visible;
        // Example: the first overlay brings pixels and sets this; the next is unchanged and empty,
        // and it stays set; a redraw without the overlay clears it, so the next showing asks for
        // kind 1.
        m_window->overlay_uploaded = overlay_visible && (m_window->overlay_uploaded || had_pixels);
    }
    return { true, code };
}

int32_t WebGl::blit(uint32_t id, uint32_t width, uint32_t height,
    const std::vector<uint8_t>* pixels, int mode, bool overlay)
{
    auto it = m_contexts.find(id);
    if (it == m_contexts.end() || !m_window) return 0;
    GlCtx& ctx = *it->second;
    WindowPresent& w = *m_window;
    const gl::EglLibrary& egl = *ctx.display.egl;
    // Made on first use. Building it leaves no context current, so the failure path also has to
    // bring the game's context back.
    if (!w.helper) {
        auto made = PresentHelper::make(ctx.display, ctx.config);
        if (made.is_error()) {
            note(fmt::format("⚠️ WebGL 上屏辅助上下文：{}", made.error().message));
            m_current.reset();
            (void)current(id);
            return -2;
        }
        w.helper = made.release_value();
    }
    const PresentHelper& h = *w.helper;
    if (!egl.eglMakeCurrent(ctx.display.display, w.surface, w.surface, h.context)) {
        m_current.reset();
        (void)current(id);
        return -2;
    }
    egl::OWNER() = 0;
    const gl::Gles& g = *h.gl;
    g.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g.glDisable(GL_BLEND);
    g.glDisable(GL_SCISSOR_TEST);
    g.glUseProgram(h.program);
    g.glBindBuffer(GL_ARRAY_BUFFER, h.quad);
    g.glEnableVertexAttribArray(0);
    g.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    g.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    g.glActiveTexture(GL_TEXTURE0);
    // Computed in 64 bits: 1280×720 needs 3,686,400 bytes, while 65536×65536×4 would wrap to 0 in
    // 32. With no or too few pixels the upload is skipped and the texture's last image is drawn.
    const bool sized = pixels && pixels->size() >= uint64_t(width) * height * 4;
    if (mode == 0) {
        g.glViewport(0, 0, GLsizei(width), GLsizei(height));
        g.glUniform1f(h.flip, 1);
        g.glBindTexture(GL_TEXTURE_2D, h.frame);
        if (sized)
            g.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(width), GLsizei(height), 0, GL_RGBA,
                GL_UNSIGNED_BYTE, pixels->data());
        g.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    } else {
        g.glViewport(0, 0, GLsizei(ctx.width), GLsizei(ctx.height));
        g.glBindTexture(GL_TEXTURE_2D, h.snapshot);
        // The copy reads the back buffer, so it must precede the overlay; otherwise later redraws
        // would show an old overlay baked in.
        if (mode == 1) {
            // The new frame stays in the back buffer; the snapshot keeps it for later redraws.
            g.glCopyTexImage2D(
                GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, GLsizei(ctx.width), GLsizei(ctx.height), 0);
        } else {
            g.glUniform1f(h.flip, 0);
            g.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        if (overlay) {
            g.glEnable(GL_BLEND);
            // Colours are already multiplied by alpha: half-transparent white (0.5 with alpha 0.5)
            // over 0.2 gives 0.5 + 0.2 × 0.5 = 0.6.
            g.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            g.glUniform1f(h.flip, 1);
            g.glBindTexture(GL_TEXTURE_2D, h.frame);
            if (sized)
                g.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(width), GLsizei(height), 0,
                    GL_RGBA, GL_UNSIGNED_BYTE, pixels->data());
            g.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            g.glDisable(GL_BLEND);
        }
    }
    g.glDisableVertexAttribArray(0);
    const bool swapped = egl.eglSwapBuffers(ctx.display.display, w.surface);
    // Read at once, because the next EGL call replaces the error.
    const EGLint error = swapped ? EGL_SUCCESS : egl.eglGetError();
    if (!swapped) note(fmt::format("⚠️ eglSwapBuffers：{}", gl::egl_error_name(error)));
    // The game's context draws on.
    m_current.reset();
    (void)current(id);
    return swapped ? 1 : -2;
}

void WebGl::detach_window()
{
    if (!m_window) return;
    // Taken out first, so window_attached() is already false while the contexts move off the
    // surface.
    std::unique_ptr<WindowPresent> w = std::move(m_window);
    for (auto& [id, ctx] : m_contexts) {
        if (!ctx->window_bound) continue;
        ctx->window_bound = false;
        ctx->window = EGL_NO_SURFACE;
        // A lost context only has its binding cleared; it isn't made current again.
        if (!ctx->lost) {
            egl::OWNER() = 0;
            (void)ctx->make_current();
        }
    }
    m_current.reset();
    const gl::EglLibrary& egl = *w->display->egl;
    // The surface can still be current here, for instance when its context was lost and skipped
    // above.
    if (egl.eglGetCurrentSurface(EGL_DRAW) == w->surface) {
        egl.eglMakeCurrent(w->display->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        egl::OWNER() = 0;
    }
    w->helper.reset();
    egl.eglDestroySurface(w->display->display, w->surface);
    // Detaching an attached window gives a layer that failed before another chance.
    m_failed_layer = nullptr;
}

} // namespace zrv::game::webgl
