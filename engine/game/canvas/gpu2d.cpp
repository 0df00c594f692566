#include "engine/game/canvas/gpu2d.h"

#include <algorithm>
#include <cstdint>
#include <fmt/format.h>
#include <utility>

namespace zrv::game::canvas {

namespace {

constexpr uint8_t kOwnerGpu2d = 2;

// The full-target strip: the corner c gives the texture coordinate c / 2 + 0.5, or with flip
// the vertically mirrored one (texture row 0 at the top of the target).
constexpr const char* kBlitVertex = R"(attribute vec2 a_p;
uniform float u_flip;
varying vec2 v_uv;
void main() {
    v_uv = vec2(a_p.x * 0.5 + 0.5, mix(a_p.y * 0.5 + 0.5, 0.5 - a_p.y * 0.5, u_flip));
    gl_Position = vec4(a_p, 0.0, 1.0);
})";

// Canvas textures hold straight colour: op 1 shows it opaque over black (as the CPU frame
// does), op 2 premultiplies it, op 0 passes the sample on (overlays come premultiplied).
constexpr const char* kBlitFragment = R"(precision highp float;
uniform sampler2D u_t;
uniform float u_op;
varying vec2 v_uv;
void main() {
    vec4 c = texture2D(u_t, v_uv);
    if (u_op > 1.5) gl_FragColor = vec4(c.rgb * c.a, c.a);
    else if (u_op > 0.5) gl_FragColor = vec4(c.rgb * c.a, 1.0);
    else gl_FragColor = c;
})";

GLuint compile(const gl::Gles& gl, GLenum kind, const char* source)
{
    const GLuint shader = gl.glCreateShader(kind);
    gl.glShaderSource(shader, 1, &source, nullptr);
    gl.glCompileShader(shader);
    GLint ok = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        gl.glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

Result<std::unique_ptr<Gpu2d>> Gpu2d::make(std::string_view preference, bool prefer_software)
{
    const std::vector<webgl::egl::Backend> backends
        = webgl::egl::order(preference, prefer_software);
    if (backends.empty()) return Error::make(ErrorKind::Unsupported, "没有可用的 EGL 后端");
    std::string reasons;
    for (webgl::egl::Backend backend : backends) {
        auto fail = [&](std::string_view why) {
            reasons += (reasons.empty() ? "" : "；") + std::string(why);
        };
        auto display = webgl::egl::display(backend);
        if (display.is_error()) {
            fail(display.error().message);
            continue;
        }
        const gl::Display& d = *display.value();
        // The canvases live in textures: the config only has to make the context, and one
        // without alpha matches the default visual of a host window.
        auto config = webgl::egl::choose_config(d, { false, false, false, 0 });
        if (!config) {
            fail(fmt::format("{}：没有合适的 EGL 配置", webgl::egl::name(backend)));
            continue;
        }
        auto context = webgl::egl::create_context_ex(d, *config, EGL_NO_CONTEXT, false, true);
        if (context.is_error()) {
            fail(fmt::format("{}：{}", webgl::egl::name(backend), context.error().message));
            continue;
        }
        auto pbuffer = webgl::egl::create_pbuffer(d, *config, 1, 1);
        if (pbuffer.is_error()) {
            d.egl->eglDestroyContext(d.display, context.value().context);
            fail(fmt::format("{}：{}", webgl::egl::name(backend), pbuffer.error().message));
            continue;
        }
        std::unique_ptr<Gpu2d> gpu(new Gpu2d());
        gpu->m_display = &d;
        gpu->m_context = context.value().context;
        gpu->m_share_group = context.value().joined;
        gpu->m_pbuffer = pbuffer.value();
        gpu->m_config = *config;
        gpu->m_backend = backend;
        auto table = gl::gles();
        if (table.is_error()) {
            fail(table.error().message);
            continue;
        }
        gpu->m_gl = table.value();
        if (!gpu->make_current()) {
            fail(fmt::format("{}：eglMakeCurrent 失败", webgl::egl::name(backend)));
            continue;
        }
        if (!gpu->build_blit()) {
            fail(fmt::format("{}：着色器编不过", webgl::egl::name(backend)));
            continue;
        }
        return gpu;
    }
    return Error::make(ErrorKind::Unsupported, reasons);
}

Gpu2d::~Gpu2d()
{
    if (!m_display) return;
    const gl::EglLibrary& egl = *m_display->egl;
    release_window();
    if (!m_lost && make_current()) {
        for (auto& [id, s] : m_surfaces) {
            m_gl->glDeleteFramebuffers(1, &s.framebuffer);
            m_gl->glDeleteTextures(1, &s.texture);
        }
        if (m_copy_fbo) m_gl->glDeleteFramebuffers(1, &m_copy_fbo);
        if (m_blit.corners) m_gl->glDeleteBuffers(1, &m_blit.corners);
        if (m_blit.program) m_gl->glDeleteProgram(m_blit.program);
    }
    if (webgl::egl::OWNER() == kOwnerGpu2d) {
        egl.eglMakeCurrent(m_display->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        webgl::egl::OWNER() = 0;
    }
    if (m_pbuffer != EGL_NO_SURFACE) egl.eglDestroySurface(m_display->display, m_pbuffer);
    if (m_context != EGL_NO_CONTEXT) egl.eglDestroyContext(m_display->display, m_context);
}

bool Gpu2d::make_current()
{
    if (m_lost) return false;
    const gl::EglLibrary& egl = *m_display->egl;
    if (m_fail_next) {
        m_fail_next = false;
        m_lost = true;
        return false;
    }
    const EGLSurface surface = m_window ? m_window->surface : m_pbuffer;
    if (webgl::egl::OWNER() == kOwnerGpu2d && egl.eglGetCurrentContext() == m_context
        && egl.eglGetCurrentSurface(EGL_DRAW) == surface)
        return true;
    if (!egl.eglMakeCurrent(m_display->display, surface, surface, m_context)) {
        m_lost = true;
        webgl::egl::OWNER() = 0;
        return false;
    }
    webgl::egl::OWNER() = kOwnerGpu2d;
    return true;
}

const Gpu2d::Surf* Gpu2d::bound(uint32_t id)
{
    auto it = m_surfaces.find(id);
    if (it == m_surfaces.end() || !make_current()) return nullptr;
    m_gl->glBindFramebuffer(GL_FRAMEBUFFER, it->second.framebuffer);
    return &it->second;
}

bool Gpu2d::ensure(uint32_t id, uint32_t width, uint32_t height)
{
    width = std::max<uint32_t>(width, 1);
    height = std::max<uint32_t>(height, 1);
    if (auto it = m_surfaces.find(id);
        it != m_surfaces.end() && it->second.width == width && it->second.height == height)
        return !m_lost;
    free(id);
    if (!make_current()) return false;
    const gl::Gles& gl = *m_gl;
    Surf s { 0, 0, width, height };
    gl.glGenTextures(1, &s.texture);
    gl.glBindTexture(GL_TEXTURE_2D, s.texture);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(width), GLsizei(height), 0, GL_RGBA,
        GL_UNSIGNED_BYTE, nullptr);
    gl.glGenFramebuffers(1, &s.framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.texture, 0);
    const bool complete = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!complete) {
        gl.glDeleteFramebuffers(1, &s.framebuffer);
        gl.glDeleteTextures(1, &s.texture);
        return false;
    }
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glClearColor(0, 0, 0, 0);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    m_surfaces[id] = s;
    return true;
}

void Gpu2d::free(uint32_t id)
{
    auto it = m_surfaces.find(id);
    if (it == m_surfaces.end()) return;
    if (make_current()) {
        m_gl->glDeleteFramebuffers(1, &it->second.framebuffer);
        m_gl->glDeleteTextures(1, &it->second.texture);
    }
    m_surfaces.erase(it);
}

bool Gpu2d::write(uint32_t id, std::span<const uint8_t> rgba)
{
    const Surf* s = bound(id);
    if (!s || rgba.size() < uint64_t(s->width) * s->height * 4) return false;
    m_gl->glBindTexture(GL_TEXTURE_2D, s->texture);
    m_gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    m_gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(s->width), GLsizei(s->height), GL_RGBA,
        GL_UNSIGNED_BYTE, rgba.data());
    return true;
}

bool Gpu2d::read(uint32_t id, std::span<uint8_t> rgba)
{
    const Surf* s = bound(id);
    if (!s || rgba.size() < uint64_t(s->width) * s->height * 4) return false;
    m_gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    m_gl->glReadPixels(
        0, 0, GLsizei(s->width), GLsizei(s->height), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return m_gl->glGetError() == GL_NO_ERROR;
}

bool Gpu2d::fill(uint32_t id, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t rgba)
{
    const Surf* s = bound(id);
    if (!s) return false;
    x0 = std::clamp<int64_t>(x0, 0, s->width), x1 = std::clamp<int64_t>(x1, 0, s->width);
    y0 = std::clamp<int64_t>(y0, 0, s->height), y1 = std::clamp<int64_t>(y1, 0, s->height);
    if (x1 <= x0 || y1 <= y0) return true;
    const gl::Gles& gl = *m_gl;
    gl.glEnable(GL_SCISSOR_TEST);
    gl.glScissor(GLint(x0), GLint(y0), GLsizei(x1 - x0), GLsizei(y1 - y0));
    gl.glClearColor(float(rgba & 0xFF) / 255.0f, float((rgba >> 8) & 0xFF) / 255.0f,
        float((rgba >> 16) & 0xFF) / 255.0f, float(rgba >> 24) / 255.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glDisable(GL_SCISSOR_TEST);
    return true;
}

bool Gpu2d::build_blit()
{
    const gl::Gles& gl = *m_gl;
    const GLuint vs = compile(gl, GL_VERTEX_SHADER, kBlitVertex);
    const GLuint fs = compile(gl, GL_FRAGMENT_SHADER, kBlitFragment);
    if (!vs || !fs) {
        if (vs) gl.glDeleteShader(vs);
        if (fs) gl.glDeleteShader(fs);
        return false;
    }
    const GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vs);
    gl.glAttachShader(program, fs);
    gl.glBindAttribLocation(program, 0, "a_p");
    gl.glLinkProgram(program);
    gl.glDeleteShader(vs);
    gl.glDeleteShader(fs);
    GLint linked = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        gl.glDeleteProgram(program);
        return false;
    }
    m_blit.program = program;
    m_blit.flip = gl.glGetUniformLocation(program, "u_flip");
    m_blit.op = gl.glGetUniformLocation(program, "u_op");
    gl.glUseProgram(program);
    gl.glUniform1i(gl.glGetUniformLocation(program, "u_t"), 0);
    const float corners[] = { -1, -1, 1, -1, -1, 1, 1, 1 };
    gl.glGenBuffers(1, &m_blit.corners);
    gl.glBindBuffer(GL_ARRAY_BUFFER, m_blit.corners);
    gl.glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
    return true;
}

void Gpu2d::blit(GLuint texture, bool flip, int op)
{
    const gl::Gles& gl = *m_gl;
    gl.glUseProgram(m_blit.program);
    gl.glUniform1f(m_blit.flip, flip ? 1.0f : 0.0f);
    gl.glUniform1f(m_blit.op, float(op));
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glBindBuffer(GL_ARRAY_BUFFER, m_blit.corners);
    gl.glEnableVertexAttribArray(0);
    gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void Gpu2d::release_window()
{
    if (!m_window) return;
    const Window w = *std::exchange(m_window, std::nullopt);
    const gl::EglLibrary& egl = *m_display->egl;
    if (!m_lost && w.overlay) {
        // Back on the pbuffer before the window surface goes.
        if (egl.eglMakeCurrent(m_display->display, m_pbuffer, m_pbuffer, m_context)) {
            webgl::egl::OWNER() = kOwnerGpu2d;
            m_gl->glDeleteTextures(1, &w.overlay);
        }
    } else if (egl.eglGetCurrentSurface(EGL_DRAW) == w.surface) {
        egl.eglMakeCurrent(m_display->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        webgl::egl::OWNER() = 0;
    }
    egl.eglDestroySurface(m_display->display, w.surface);
}

void Gpu2d::detach_window()
{
    release_window();
}

Gpu2d::Presented Gpu2d::present_window(
    uint32_t id, void* layer, std::optional<Overlay> overlay, void* hook_context, HostHook hook)
{
    auto it = m_surfaces.find(id);
    if (it == m_surfaces.end() || m_lost || !layer || !make_current()) return {};
    const Surf s = it->second;
    const gl::EglLibrary& egl = *m_display->egl;
    if (m_window && m_window->layer == layer) {
        if (hook && !hook(hook_context, s.width, s.height)) return { true, -1 };
    } else {
        release_window();
        if (!make_current()) return {};
        if (hook && !hook(hook_context, s.width, s.height)) return { true, -1 };
        // Only a display of a window system can make a surface for a host window.
        if (m_display->platform != gl::Platform::X11) return {};
        const EGLSurface surface = egl.eglCreateWindowSurface(m_display->display, m_config,
            static_cast<EGLNativeWindowType>(reinterpret_cast<uintptr_t>(layer)), nullptr);
        if (surface == EGL_NO_SURFACE) return {};
        if (!egl.eglMakeCurrent(m_display->display, surface, surface, m_context)) {
            egl.eglDestroySurface(m_display->display, surface);
            // The context stays usable on its pbuffer.
            webgl::egl::OWNER() = 0;
            if (!make_current()) return {};
            return {};
        }
        webgl::egl::OWNER() = kOwnerGpu2d;
        m_window = Window { layer, surface, 0 };
    }
    const gl::Gles& gl = *m_gl;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glViewport(0, 0, GLsizei(s.width), GLsizei(s.height));
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glDisable(GL_BLEND);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, s.texture);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    blit(s.texture, true, 1);
    if (overlay && overlay->width > 0 && overlay->height > 0
        && overlay->rgba.size() >= uint64_t(overlay->width) * overlay->height * 4) {
        if (!m_window->overlay) {
            gl.glGenTextures(1, &m_window->overlay);
            gl.glBindTexture(GL_TEXTURE_2D, m_window->overlay);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        gl.glBindTexture(GL_TEXTURE_2D, m_window->overlay);
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(overlay->width),
            GLsizei(overlay->height), 0, GL_RGBA, GL_UNSIGNED_BYTE, overlay->rgba.data());
        gl.glEnable(GL_BLEND);
        gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        blit(m_window->overlay, true, 0);
        gl.glDisable(GL_BLEND);
    }
    gl.glDisableVertexAttribArray(0);
    if (egl.eglSwapBuffers(m_display->display, m_window->surface)) return { true, 1 };
    if (egl.eglGetError() == EGL_CONTEXT_LOST) m_lost = true;
    return { true, -2 };
}

std::optional<std::pair<uint32_t, uint32_t>> Gpu2d::copy_to(uint32_t id, GLuint destination,
    std::optional<std::pair<int32_t, int32_t>> placement, bool flip, bool premultiply)
{
    auto it = m_surfaces.find(id);
    if (it == m_surfaces.end() || !destination || !m_share_group || m_lost || !make_current())
        return std::nullopt;
    const Surf s = it->second;
    const gl::Gles& gl = *m_gl;
    gl.glBindTexture(GL_TEXTURE_2D, destination);
    if (!placement)
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(s.width), GLsizei(s.height), 0, GL_RGBA,
            GL_UNSIGNED_BYTE, nullptr);
    if (!m_copy_fbo) gl.glGenFramebuffers(1, &m_copy_fbo);
    if (!m_copy_fbo) return std::nullopt;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, m_copy_fbo);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, destination, 0);
    const bool complete = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        const auto [x, y] = placement.value_or(std::pair<int32_t, int32_t> { 0, 0 });
        gl.glViewport(x, y, GLsizei(s.width), GLsizei(s.height));
        gl.glDisable(GL_SCISSOR_TEST);
        gl.glDisable(GL_BLEND);
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glBindTexture(GL_TEXTURE_2D, s.texture);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        blit(s.texture, flip, premultiply ? 2 : 0);
        gl.glDisableVertexAttribArray(0);
    }
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    gl.glFlush();
    if (!complete) return std::nullopt;
    ++m_direct_copies;
    return std::pair { s.width, s.height };
}

} // namespace zrv::game::canvas
