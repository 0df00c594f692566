/*
 * Keeps one RGBA8 texture behind a framebuffer and reuses it for as long as the size and the EGL
 * context stay the same. A successful bind has to come before read_back, which turns the stored
 * bytes into colour words. The remembered context decides whether the GL names may still be
 * deleted.
 */
#include "engine/compositor/gpu/offscreen.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace zrv::compositor::gpu {

Offscreen::~Offscreen()
{
    release();
}

void Offscreen::release()
{
    if (!m_gl) return;
    // Objects of a context that is not current here go with that context.
    auto egl = gl::egl_library();
    if (egl.is_ok() && egl.value()->eglGetCurrentContext() == m_context) {
        m_gl->glDeleteFramebuffers(1, &m_fbo);
        m_gl->glDeleteTextures(1, &m_texture);
    }
    // Zeroed names make the next bind rebuild and read_back refuse, even when the deletion above
    // was skipped.
    m_fbo = m_texture = 0;
    m_w = m_h = 0;
}

Result<void> Offscreen::bind(const Gpu& gpu, uint32_t width, uint32_t height)
{
    // Texture storage cannot have a zero side, so a 0×5 request makes a 1×5 target and read_back
    // then expects 5 words.
    const uint32_t w = std::max<uint32_t>(width, 1), h = std::max<uint32_t>(height, 1);
    const gl::Gles& g = gpu.gl();
    if (m_fbo == 0 || m_w != w || m_h != h || m_context != gpu.context()) {
        release();
        m_gl = &g;
        m_context = gpu.context();
        g.glGenTextures(1, &m_texture);
        g.glBindTexture(GL_TEXTURE_2D, m_texture);
        gpu.ext().glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, GLsizei(w), GLsizei(h));
        g.glGenFramebuffers(1, &m_fbo);
        g.glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        g.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
        const GLenum status = g.glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            release();
            return Error::make(
                ErrorKind::Unsupported, fmt::format("离屏目标不完整：{:#x}", status));
        }
        // Recorded only once the framebuffer is complete, so a failed attempt leaves 0×0.
        m_w = w;
        m_h = h;
    }
    g.glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    return {};
}

Result<void> Offscreen::read_back(const Gpu& gpu, std::span<uint32_t> out) const
{
    if (m_fbo == 0) return Error::make(ErrorKind::InvalidArgument, "读回失败：还没有离屏合成");
    if (out.size() != size_t { m_w } * m_h)
        return Error::make(ErrorKind::InvalidArgument,
            fmt::format("读回失败：缓冲 {} 个像素，目标 {}×{}", out.size(), m_w, m_h));
    const gl::Gles& g = gpu.gl();
    g.glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    // Rows are 4 * m_w bytes long, so this alignment adds no padding and the buffer size is exact.
    g.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    std::vector<uint8_t> rgba(out.size() * 4);
    g.glReadPixels(0, 0, GLsizei(m_w), GLsizei(m_h), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    if (auto fatal = gpu.health()->fatal())
        return Error::make(ErrorKind::Unsupported, fmt::format("读回失败：{}", fatal->display()));
    // Bytes 12 34 56 FF (hex) become 0x00123456; alpha is dropped.
    for (size_t i = 0; i < out.size(); ++i)
        out[i]
            = uint32_t { rgba[4 * i] } << 16 | uint32_t { rgba[4 * i + 1] } << 8 | rgba[4 * i + 2];
    return {};
}

} // namespace zrv::compositor::gpu
