#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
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

    // Presenting into a host window (an X11 window id as the layer handle).
    struct Overlay {
        uint32_t width { 0 };
        uint32_t height { 0 };
        // Premultiplied RGBA, top row first; stretched over the whole canvas.
        std::span<const uint8_t> rgba;
    };
    // Asked with the canvas's pixel size before each present: whether the host can take a
    // frame of that size now.
    using HostHook = bool (*)(void* context, uint32_t width, uint32_t height);
    struct Presented {
        bool presented { false };
        // 1 drawn and swapped; -1 the host declined (nothing drawn) or not presented; -2 drawn
        // but the swap failed.
        int32_t value { -1 };
    };
    // The canvas, opaque over black, then the overlay blended over it, into a window surface
    // made for the layer on first use (one surface per layer; a new layer replaces it).
    Presented present_window(uint32_t id, void* layer, std::optional<Overlay> overlay,
        void* hook_context, HostHook hook);
    // Forgets the window surface (the host took the layer away).
    void detach_window();
    // The layer the window surface belongs to, or null.
    [[nodiscard]] void* window_layer() const { return m_window ? m_window->layer : nullptr; }
    // Copies the canvas into a texture of another context of the display's share group:
    // the whole texture (re)defined at the canvas size without a placement, else at (x, y) of
    // its storage. None when it cannot (not in a share group, no surface, lost).
    std::optional<std::pair<uint32_t, uint32_t>> copy_to(uint32_t id, GLuint destination,
        std::optional<std::pair<int32_t, int32_t>> placement, bool flip, bool premultiply);
    [[nodiscard]] uint64_t direct_copies() const { return m_direct_copies; }

private:
    Gpu2d() = default;
    struct Surf {
        GLuint framebuffer { 0 };
        GLuint texture { 0 };
        uint32_t width { 0 };
        uint32_t height { 0 };
    };
    const Surf* bound(uint32_t id);
    // The textured full-target strip: ops 0 as stored, 1 opaque over black, 2 premultiplied.
    void blit(GLuint texture, bool flip, int op);
    bool build_blit();
    void release_window();

    struct Window {
        void* layer { nullptr };
        EGLSurface surface { EGL_NO_SURFACE };
        GLuint overlay { 0 };
    };
    std::optional<Window> m_window;
    struct Blit {
        GLuint program { 0 };
        GLuint corners { 0 };
        GLint flip { -1 };
        GLint op { -1 };
    } m_blit;
    GLuint m_copy_fbo { 0 };
    uint64_t m_direct_copies { 0 };
    EGLConfig m_config { nullptr };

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
