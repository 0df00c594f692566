#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/base/result.h"
#include "engine/game/webgl/egl.h"
#include "engine/gfx/gl/gles.h"

namespace zrv::game::canvas {

// The GPU side of the 2D canvases: an OpenGL ES context of its own with one texture and
// framebuffer per GPU-backed canvas. It takes the operations it draws exactly (solid opaque
// rectangles on whole device pixels and clears); everything else runs on the CPU copy, which
// the route keeps in step. Textures hold straight RGBA, row 0 the canvas's top row. Engine
// thread only.
class Gpu2d {
public:
    // The first backend of the preference order that gives a context; the reason when none
    // does ("没有可用的 EGL 后端" when the order is empty).
    static Result<std::unique_ptr<Gpu2d>> make(std::string_view preference, bool prefer_software);
    ~Gpu2d();
    Gpu2d(const Gpu2d&) = delete;
    Gpu2d& operator=(const Gpu2d&) = delete;

    [[nodiscard]] std::string_view backend() const { return webgl::egl::name(m_backend); }
    [[nodiscard]] bool share_group() const { return m_share_group; }
    [[nodiscard]] bool lost() const { return m_lost; }
    // Makes the context current when another GL user's is; false (and lost) when it cannot.
    bool make_current();
    // Tests only: the next make_current fails as a lost context does.
    void fail_next_make_current() { m_fail_next = true; }

    // The canvas has a texture of that size (sides below 1 count as 1), made blank when new
    // or resized.
    bool ensure(uint32_t id, uint32_t width, uint32_t height);
    void free(uint32_t id);
    // Whole-canvas upload and read-back, straight RGBA rows of width x 4 bytes.
    bool write(uint32_t id, std::span<const uint8_t> rgba);
    bool read(uint32_t id, std::span<uint8_t> rgba);
    // Sets the device-pixel rectangle [x0, x1) x [y0, y1) to one straight RGBA colour.
    bool fill(uint32_t id, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t rgba);

private:
    Gpu2d() = default;
    struct Surf {
        GLuint framebuffer { 0 };
        GLuint texture { 0 };
        uint32_t width { 0 };
        uint32_t height { 0 };
    };
    const Surf* bound(uint32_t id);

    const gl::Display* m_display { nullptr };
    const gl::Gles* m_gl { nullptr };
    EGLContext m_context { EGL_NO_CONTEXT };
    EGLSurface m_pbuffer { EGL_NO_SURFACE };
    webgl::egl::Backend m_backend { webgl::egl::Backend::System };
    std::map<uint32_t, Surf> m_surfaces;
    bool m_share_group { false };
    bool m_lost { false };
    bool m_fail_next { false };
};

} // namespace zrv::game::canvas
