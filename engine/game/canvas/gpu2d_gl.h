#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/result.h"
#include "engine/game/canvas/gpu2d.h"
#include "engine/game/webgl/egl.h"
#include "engine/gfx/gl/gles.h"

namespace zrv::game::canvas {

// The GPU side of the 2D canvases: an OpenGL ES context of its own with one texture and
// framebuffer per GPU-backed canvas, caches of image textures, and one batch of quads drawn
// with a single indexed draw whenever the drawing state changes. Rectangles get analytic
// coverage (exact horizontally, four samples a pixel vertically, alpha in 1/255 steps), images
// are textured quads with a one-pixel edge ramp when rotated. What it does not draw runs on the
// CPU copy, which the route keeps in step. Textures hold premultiplied RGBA, row 0 the canvas's
// top row. Gpu2d drives it from one thread (its GL thread, or the engine thread when it has
// none); only lost() may be asked from another.
class Gpu2dGl : public Gpu2dTypes {
public:
    Stats stats;
    // The first backend of the preference order that gives a context; the reason when none
    // does ("没有可用的 EGL 后端" when the order is empty).
    static Result<std::unique_ptr<Gpu2dGl>> make(std::string_view preference, bool prefer_software);
    ~Gpu2dGl();
    Gpu2dGl(const Gpu2dGl&) = delete;
    Gpu2dGl& operator=(const Gpu2dGl&) = delete;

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
    // One filled rectangle in device pixels, packed straight RGBA8 colour (or a gradient
    // under the global alpha), composite 0..10 (source-over ... xor); false when the canvas
    // has no surface or the renderer is lost.
    bool rect(uint32_t id, float x0, float y0, float x1, float y1, uint32_t rgba, uint8_t composite,
        const Clip& clip = nullptr, const Gradient* gradient = nullptr, float global_alpha = 1);
    // Makes the integer rectangle transparent.
    bool clear(uint32_t id, int64_t x0, int64_t y0, int64_t x1, int64_t y1);
    // A region drawn on the CPU: straight RGBA rows of the integer rectangle, composited as
    // they are, or as coverage of the gradient under the global alpha.
    bool tile(uint32_t id, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
        std::span<const uint8_t> rgba, const Gradient* gradient, float global_alpha,
        const Clip& clip, uint8_t composite);
    // One image quad: corners p0..p3 in device pixels (x, y pairs), their texture
    // coordinates, the coordinate bounds (umin, umax, vmin, vmax), LINEAR sampling when
    // smoothing, the edge ramp when anti-aliased.
    bool image(uint32_t id, const Source& source, const float corners[8], const float uv[8],
        const float bounds[4], bool smoothing, bool anti_alias, float global_alpha,
        uint8_t composite, const Clip& clip = nullptr);
    // Draws the waiting batch; once a frame, the batch and GL's queue.
    void flush();
    void end_frame();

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

private:
    Gpu2dGl() = default;
    struct Surf {
        GLuint framebuffer { 0 };
        GLuint texture { 0 };
        uint32_t width { 0 };
        uint32_t height { 0 };
    };
    const Surf* bound(uint32_t id);
    // The textured full-target strip: ops 0 as stored, 1 opaque over black, 2 premultiplied.
    void blit(GLuint texture, bool flip, int op);
    // Sets every pixel of the surface to the straight RGBA8 colour (opaque or transparent, so
    // straight and premultiplied agree), after the quads waiting.
    bool clear_whole(uint32_t id, uint32_t rgba);
    bool build_blit();
    bool build_main();
    void release_window();
    struct Key {
        uint32_t canvas { 0 };
        GLuint texture { 0 };
        GLint filter { GL_NEAREST };
        uint8_t composite { 0 };
        // The clip mask by identity (null: unclipped).
        const void* clip { nullptr };
        // The gradient of the quads (0: none).
        uint32_t gradient { 0 };
        // The texture is the tile atlas or a tile texture.
        bool tile { false };
        // Image quads with an edge ramp.
        bool edges { false };
        bool operator==(const Key&) const = default;
    };
    // The key of the gradient, its uniforms loaded when it is not the one loaded now.
    uint32_t use_gradient(const Gradient* gradient);
    // The mask the quads of an operation are clipped by: null when unclipped or when the
    // mask does not cover the canvas; uploaded when it is not the one the texture holds.
    const void* use_clip(uint32_t id, const Clip& clip);
    // Appends one quad of four vertices (17 floats each) under the key.
    void quad(const Key& key, const float* vertices);
    GLuint source_texture(const Source& source);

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
    struct Main {
        // Solid rectangles; images; rotated images (with their edge ramp); tiles; rectangles
        // and tiles together; every kind (batches with a gradient).
        enum : uint8_t { kSolid, kImage, kImageEdges, kTile, kSolidAndTile, kGradient, kKinds };
        // Each kind unclipped and clipped.
        struct Variant {
            GLuint program { 0 };
            GLint viewport { -1 };
            GLint gk { -1 }, g0 { -1 }, g1 { -1 }, gn { -1 }, gp { -1 }, gc { -1 };
            // The gradient whose uniforms the program holds (0: none).
            uint32_t gradient { 0 };
        } variants[kKinds][2];
        GLuint vertices { 0 };
        GLuint indices { 0 };
    } m_main;
    struct TileTex {
        GLuint texture { 0 };
        uint32_t width { 0 };
        uint32_t height { 0 };
    };
    std::vector<TileTex> m_tiles;
    uint32_t m_tile_next { 0 };
    // Tiles packed side by side in shelves of an atlas texture, so none waits for the draws of
    // the one before. An atlas is written only until a draw reading it is issued: a write to a
    // texture earlier draws read makes llvmpipe rasterise everything drawn so far and wait for
    // it (even when those draws finished long ago: about 2 ms of a sprite frame, whether the
    // rows come from memory or from a pixel buffer). The next tile then takes a new atlas (new
    // storage, which nothing waits for), packing from the start.
    static constexpr uint32_t kAtlasSide = 2048;
    GLuint m_atlas { 0 };
    uint32_t m_atlas_cols { 0 };
    uint32_t m_atlas_rows { 0 };
    // A draw reading the atlas was issued: no more writes.
    bool m_atlas_spent { false };
    // The atlas's rows in memory (as many as the shelves reached) and the rows staged there
    // since the last upload.
    std::vector<uint8_t> m_stage;
    uint32_t m_staged_y0 { UINT32_MAX };
    uint32_t m_staged_y1 { 0 };
    // Uploads the staged rows into the atlas.
    void upload_staged();
    uint32_t m_shelf_x { 0 };
    uint32_t m_shelf_y { 0 };
    uint32_t m_shelf_h { 0 };
    // Where a tile of w x h goes in the atlas, taking a new atlas when this one is spent or
    // full; none when it cannot be made or the tile is larger than the atlas.
    std::optional<std::pair<uint32_t, uint32_t>> atlas_place(uint32_t w, uint32_t h);
    std::optional<Gradient> m_grad;
    uint32_t m_grad_key { 0 };
    uint32_t m_grad_counter { 0 };
    GLuint m_clip_texture { 0 };
    Clip m_clip;
    std::optional<Key> m_batch;
    // The batch holds rectangles and tiles.
    bool m_batch_mixed { false };
    std::vector<float> m_verts;
    std::vector<uint8_t> m_scratch;
    struct ImgTex {
        std::weak_ptr<const std::vector<uint8_t>> pixels;
        GLuint texture { 0 };
    };
    std::map<const void*, ImgTex> m_images;
    std::map<uint32_t, std::pair<GLuint, uint64_t>> m_canvas_sources;
    EGLConfig m_config { nullptr };

    const gl::Display* m_display { nullptr };
    const gl::Gles* m_gl { nullptr };
    EGLContext m_context { EGL_NO_CONTEXT };
    EGLSurface m_pbuffer { EGL_NO_SURFACE };
    webgl::egl::Backend m_backend { webgl::egl::Backend::System };
    std::map<uint32_t, Surf> m_surfaces;
    bool m_share_group { false };
    // Set on the thread that makes the calls, read by the recording thread too.
    std::atomic<bool> m_lost { false };
    bool m_fail_next { false };
};

} // namespace zrv::game::canvas
