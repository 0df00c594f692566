#pragma once

#include <cstdint>
#include <span>

#include "engine/base/result.h"
#include "engine/compositor/gpu/device.h"

// The offscreen target frames are composed into for the self-test, the verification and
// read-back: an RGBA8 texture behind a framebuffer object, rows top-down (row 0 is the first
// output row, since the compose shader does not flip rows offscreen).
namespace zrv::compositor::gpu {

class Offscreen {
public:
    Offscreen() = default;
    ~Offscreen();
    Offscreen(const Offscreen&) = delete;
    Offscreen& operator=(const Offscreen&) = delete;

    // Makes the target current for drawing at width × height (each at least 1), recreating it
    // when the size changed.
    [[nodiscard]] Result<void> bind(const Gpu& gpu, uint32_t width, uint32_t height);
    // Reads the target into 0x00RRGGBB words, row 0 first; `out` must hold width × height.
    // Fails before anything was drawn, on a size mismatch, or when the device reports an error.
    [[nodiscard]] Result<void> read_back(const Gpu& gpu, std::span<uint32_t> out) const;

    [[nodiscard]] uint32_t width() const { return m_w; }
    [[nodiscard]] uint32_t height() const { return m_h; }

private:
    void release();

    const gl::Gles* m_gl { nullptr };
    EGLContext m_context { EGL_NO_CONTEXT };
    GLuint m_texture { 0 };
    GLuint m_fbo { 0 };
    uint32_t m_w { 0 };
    uint32_t m_h { 0 };
};

} // namespace zrv::compositor::gpu
