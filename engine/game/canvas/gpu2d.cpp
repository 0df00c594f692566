#include "engine/game/canvas/gpu2d.h"

#include <algorithm>
#include <fmt/format.h>

namespace zrv::game::canvas {

namespace {

constexpr uint8_t kOwnerGpu2d = 2;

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
        auto config = webgl::egl::choose_config(d, { true, false, false, 0 });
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
        return gpu;
    }
    return Error::make(ErrorKind::Unsupported, reasons);
}

Gpu2d::~Gpu2d()
{
    if (!m_display) return;
    const gl::EglLibrary& egl = *m_display->egl;
    if (!m_lost && make_current()) {
        for (auto& [id, s] : m_surfaces) {
            m_gl->glDeleteFramebuffers(1, &s.framebuffer);
            m_gl->glDeleteTextures(1, &s.texture);
        }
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
    if (webgl::egl::OWNER() == kOwnerGpu2d && egl.eglGetCurrentContext() == m_context) return true;
    if (!egl.eglMakeCurrent(m_display->display, m_pbuffer, m_pbuffer, m_context)) {
        m_lost = true;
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

} // namespace zrv::game::canvas
