/*
 * Draws 2D canvases with OpenGL ES, each canvas being a texture with premultiplied colour and a
 * framebuffer over it. Rectangles, tiles, images and partial clears become quads that wait in one
 * batch (m_batch and m_verts); quad() appends while the key matches, and flush() submits the batch
 * in a single indexed draw. There is one clip mask texture, one current gradient and one current
 * tile atlas, so a step that replaces one of them, or reads or overwrites pixels, flushes first to
 * keep the drawing order. GL work goes through make_current(), which skips the EGL call when the
 * context is already bound and marks the renderer lost when binding fails. Finished canvases leave
 * through read(), present_window() or copy_to(), the last two using a small blit program of their
 * own.
 */
#include "engine/game/canvas/gpu2d_gl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fmt/format.h>
#include <string>
#include <utility>

namespace zrv::game::canvas {

namespace {

// The owner cell holds this value while a 2D renderer's context is current. Code here writes 0
// after a failed switch or an unbind, so that the next make_current() calls EGL again.
constexpr uint8_t kOwnerGpu2d = 2;

// What a 2D renderer last made current on this thread; it holds while the owner cell names
// the 2D renderer (every GL user that makes another context current changes the cell). Asking
// EGL instead costs a system call a time through glvnd, on every drawing op.
struct Bound {
    // Starting from no context means that a thread's first make_current() can't match and has to
    // bind.
    EGLContext context { EGL_NO_CONTEXT };
    EGLSurface surface { EGL_NO_SURFACE };
};
// Per thread because EGL's current context is per thread too: what one thread bound says nothing
// about another.
thread_local Bound t_bound;

// A new texture, bound, sampled nearest and clamped at its edges; its storage is the caller's.
GLuint nearest_texture(const gl::Gles& gl)
{
    // The texture stays bound on return, and callers define its storage at once without binding it
    // again.
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter expects mipmaps. These textures have a single level and would
    // be incomplete without this, sampling as black.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // OpenGL ES 2 also requires clamping for textures whose sides are not powers of two, which
    // canvas sizes usually are not.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

// The full-target strip: the corner c gives the texture coordinate c / 2 + 0.5, or with flip
// the vertically mirrored one (texture row 0 at the top of the target).
constexpr const char* kBlitVertex = R"(attribute vec2 a_p;
uniform float u_flip;
varying vec2 v_uv;
void main() {
    v_uv = vec2(a_p.x * 0.5 + 0.5, mix(a_p.y * 0.5 + 0.5, 0.5 - a_p.y * 0.5, u_flip));
    gl_Position = vec4(a_p, 0.0, 1.0);
})";

// Canvas textures hold premultiplied colour: op 1 shows it opaque over black (as the CPU
// frame does), op 2 un-premultiplies it, op 0 passes the sample on.
constexpr const char* kBlitFragment = R"(precision highp float;
uniform sampler2D u_t;
uniform float u_op;
varying vec2 v_uv;
void main() {
    vec4 c = texture2D(u_t, v_uv);
    if (u_op > 1.5) gl_FragColor = c.a > 0.0 ? vec4(c.rgb / c.a, c.a) : vec4(0.0);
    else if (u_op > 0.5) gl_FragColor = vec4(c.rgb, 1.0);
    else gl_FragColor = c;
})";

// The quads: positions in canvas pixels (row 0 lands on framebuffer row 0), the rest passed on.
constexpr const char* kMainVertex = R"(attribute vec2 a_p;
attribute vec2 a_uv;
attribute vec4 a_c;
attribute vec4 a_r;
attribute vec4 a_e;
attribute float a_k;
uniform vec2 u_vp;
varying vec2 v_uv;
varying vec4 v_c;
varying vec4 v_r;
varying vec4 v_e;
varying float v_k;
void main() {
    v_uv = a_uv; v_c = a_c; v_r = a_r; v_e = a_e; v_k = a_k;
    gl_Position = vec4(a_p.x / u_vp.x * 2.0 - 1.0, a_p.y / u_vp.y * 2.0 - 1.0, 0.0, 1.0);
})";

// Kind 0: a solid rectangle (a_r its exact bounds: left, right, top, bottom) with exact
// horizontal coverage and four vertical samples a pixel; kind 2: a premultiplied texture
// sampled inside the coordinate bounds a_r; kind 3: a straight tile,
// transparent outside 0..a_r.y by 0..a_r.w; kinds 4 and 5: the gradient through the
// rectangle's coverage or through the tile's alpha. A software rasteriser runs every branch a
// fragment could take (texture samples and all), so the shader is built once for each kind of
// batch, with only what that kind needs: SOLID_ONLY (kind 0), IMAGE_ONLY (kind 2,
// with EDGES when rotated), TILE_ONLY (kind 3), SOLID_AND_TILE (rectangles and tiles drawn
// in turn, one draw for both), GRADIENT (every kind); each with and without
// CLIP. A batch holds one kind: its texture decides it (none, an image, the tile atlas) unless
// it has a gradient. The edge distances a_e give a one-pixel ramp centred on each edge (only
// rotated images have edges); a clip mask scales the result.
constexpr const char* kMainFragment = R"(precision highp float;
uniform sampler2D u_t;
uniform sampler2D u_clip;
uniform vec2 u_vp;
uniform float u_gk;
uniform vec4 u_g0;
uniform float u_g1;
uniform float u_gn;
uniform float u_gp[8];
uniform vec4 u_gc[8];
varying vec2 v_uv;
varying vec4 v_c;
varying vec4 v_r;
varying vec4 v_e;
varying float v_k;
#ifdef GRADIENT
vec4 gradient(vec2 p) {
    float t = 0.0;
    if (u_gk < 0.5) {
        if (u_g1 > 0.0) t = dot(p - u_g0.xy, u_g0.zw) / u_g1;
    } else if (u_gk < 1.5) {
        if (abs(u_g0.w - u_g0.z) > 0.0001) t = (length(p - u_g0.xy) - u_g0.z) / (u_g0.w - u_g0.z);
    } else {
        t = mod(atan(p.y - u_g0.y, p.x - u_g0.x) - u_g0.z, 6.28318531) / 6.28318531;
    }
    t = clamp(t, 0.0, 1.0);
    if (t <= u_gp[0]) return u_gc[0];
    vec4 last = u_gc[0];
    for (int i = 1; i < 8; ++i) {
        if (float(i) >= u_gn) break;
        if (u_gp[i] >= t) {
            float span = u_gp[i] - u_gp[i - 1];
            return span > 0.0 ? mix(u_gc[i - 1], u_gc[i], (t - u_gp[i - 1]) / span) : u_gc[i];
        }
        last = u_gc[i];
    }
    return last;
}
#endif
float coverage(vec2 f) {
    float ox = clamp(min(f.x + 1.0, v_r.y) - max(f.x, v_r.x), 0.0, 1.0);
    float k = 0.0;
    for (int s = 0; s < 4; ++s) {
        float y = f.y + (float(s) + 0.5) / 4.0;
        if (y >= v_r.z && y < v_r.w) k += 1.0;
    }
    return ox * k / 4.0;
}
vec4 image() {
    vec4 t = texture2D(u_t, clamp(v_uv, v_r.xz, v_r.yw));
    return t * v_c.a;
}
vec4 tile() {
    vec4 t = texture2D(u_t, v_uv);
    if (v_uv.x < 0.0 || v_uv.y < 0.0 || v_uv.x > v_r.y || v_uv.y > v_r.w) t = vec4(0.0);
    return vec4(t.rgb * t.a, t.a);
}
void main() {
    vec2 f = floor(gl_FragCoord.xy);
    vec4 o;
#if defined(SOLID_ONLY)
    float a = floor(v_c.a * 255.0 * coverage(f) + 0.5) / 255.0;
    o = vec4(v_c.rgb * a, a);
#elif defined(IMAGE_ONLY)
    o = image();
#ifdef EDGES
    vec4 e = clamp(v_e + 0.5, 0.0, 1.0);
    o *= e.x * e.y * e.z * e.w;
#endif
#elif defined(TILE_ONLY)
    o = tile();
#elif defined(SOLID_AND_TILE)
    if (v_k < 0.5) {
        float a = floor(v_c.a * 255.0 * coverage(f) + 0.5) / 255.0;
        o = vec4(v_c.rgb * a, a);
    } else {
        o = tile();
    }
#else
    if (v_k < 0.5) {
        float a = floor(v_c.a * 255.0 * coverage(f) + 0.5) / 255.0;
        o = vec4(v_c.rgb * a, a);
    } else if (v_k < 2.5) {
        o = image();
    } else if (v_k > 3.5 && v_k < 4.5) {
        vec4 g = gradient(gl_FragCoord.xy);
        float a = g.a * (floor(255.0 * coverage(f) + 0.5) / 255.0) * v_c.a;
        o = vec4(g.rgb * a, a);
    } else {
        o = tile();
        if (v_k > 4.5) {
            vec4 g = gradient(gl_FragCoord.xy);
            float a = g.a * o.a * v_c.a;
            o = vec4(g.rgb * a, a);
        }
    }
    vec4 e = clamp(v_e + 0.5, 0.0, 1.0);
    o *= e.x * e.y * e.z * e.w;
#endif
#ifdef CLIP
    o *= texture2D(u_clip, gl_FragCoord.xy / u_vp).a;
#endif
    gl_FragColor = o;
})";

// 2 position + 2 texture coordinate + 4 colour + 4 bounds + 4 edge distances + 1 kind. The order
// is fixed in three places that have to agree: vertex(), the sizes in flush() and the attribute
// names in build_main().
constexpr size_t kFloatsPerVertex = 17;
constexpr size_t kFloatsPerQuad = kFloatsPerVertex * 4;
// The limit of 16-bit indices: 16384 quads of 4 vertices are 65536 vertices, the last being number
// 65535. One quad more would wrap round to vertex 0.
constexpr size_t kMaxQuads = 16384;
// An edge distance so large that the shader's clamp(a_e + 0.5, 0, 1) is 1 all over the quad, so
// the ramp leaves it unchanged.
constexpr float kNoEdge = 100000.0f;

// Blend factors of the composite operations on premultiplied colour.
constexpr GLenum kBlend[11][2] = {
    { GL_ONE, GL_ONE_MINUS_SRC_ALPHA }, // source-over
    { GL_DST_ALPHA, GL_ZERO }, // source-in
    { GL_ONE_MINUS_DST_ALPHA, GL_ZERO }, // source-out
    { GL_DST_ALPHA, GL_ONE_MINUS_SRC_ALPHA }, // source-atop
    { GL_ONE_MINUS_DST_ALPHA, GL_ONE }, // destination-over
    { GL_ZERO, GL_SRC_ALPHA }, // destination-in
    { GL_ZERO, GL_ONE_MINUS_SRC_ALPHA }, // destination-out
    { GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA }, // destination-atop
    { GL_ONE, GL_ONE }, // lighter
    { GL_ONE, GL_ZERO }, // copy
    { GL_ONE_MINUS_DST_ALPHA, GL_ONE_MINUS_SRC_ALPHA }, // xor
};

// Composites that change pixels outside the drawn shape.
GLuint link(const gl::Gles& gl, const char* vertex, const char* fragment,
    std::initializer_list<const char*> attributes);

// Gives 0 when compiling fails, with the shader object already deleted, so link() only has to
// clean up the other one.
GLuint compile_shader(const gl::Gles& gl, GLenum kind, const char* source)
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

// Tries the backends in order and returns the first that gets through every step: display, config,
// context, pbuffer, GL functions, binding and shaders. A failed step notes its reason and moves on
// to the next backend; the joined reasons are returned only when none is left.
Result<std::unique_ptr<Gpu2dGl>> Gpu2dGl::make(std::string_view preference, bool prefer_software)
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
        // The renderer keeps a pointer to this display, which therefore has to outlive it. The
        // destructor destroys the context and surfaces but doesn't terminate the display.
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
        // One pixel is enough: canvases are drawn into framebuffer objects, and this surface only
        // gives the context something to be current on while there is no window.
        auto pbuffer = webgl::egl::create_pbuffer(d, *config, 1, 1);
        if (pbuffer.is_error()) {
            // No Gpu2dGl owns the context yet, so it is destroyed by hand here.
            d.egl->eglDestroyContext(d.display, context.value().context);
            fail(fmt::format("{}：{}", webgl::egl::name(backend), pbuffer.error().message));
            continue;
        }
        // From here on the object owns the context and the pbuffer, and each later failure
        // releases them through its destructor when the loop continues. The fields are filled
        // before make_current() because both it and the destructor read them.
        std::unique_ptr<Gpu2dGl> gpu(new Gpu2dGl());
        gpu->m_display = &d;
        gpu->m_context = context.value().context;
        gpu->m_share_group = context.value().joined;
        gpu->m_pbuffer = pbuffer.value();
        gpu->m_config = *config;
        gpu->m_backend = backend;
        auto table = gl::gles(*d.egl);
        if (table.is_error()) {
            fail(table.error().message);
            continue;
        }
        gpu->m_gl = table.value();
        if (!gpu->make_current()) {
            fail(fmt::format("{}：eglMakeCurrent 失败", webgl::egl::name(backend)));
            continue;
        }
        // Both builds issue GL calls, so they have to follow the successful make_current().
        if (!gpu->build_blit() || !gpu->build_main()) {
            fail(fmt::format("{}：着色器编不过", webgl::egl::name(backend)));
            continue;
        }
        return gpu;
    }
    return Error::make(ErrorKind::Unsupported, reasons);
}

// Releases in order of dependence: the window surface, the GL objects (which need the context
// current), then the binding, the pbuffer and the context. When the context is lost the GL deletes
// are skipped.
Gpu2dGl::~Gpu2dGl()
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
        for (auto& [key, image] : m_images)
            m_gl->glDeleteTextures(1, &image.texture);
        for (auto& [id, source] : m_canvas_sources)
            m_gl->glDeleteTextures(1, &source.first);
        for (const TileTex& t : m_tiles)
            m_gl->glDeleteTextures(1, &t.texture);
        if (m_atlas) m_gl->glDeleteTextures(1, &m_atlas);
        if (m_main.vertices) m_gl->glDeleteBuffers(1, &m_main.vertices);
        if (m_main.indices) m_gl->glDeleteBuffers(1, &m_main.indices);
        for (const auto& pair : m_main.variants)
            for (const Main::Variant& v : pair)
                if (v.program) m_gl->glDeleteProgram(v.program);
        if (m_clip_texture) m_gl->glDeleteTextures(1, &m_clip_texture);
        if (m_blit.corners) m_gl->glDeleteBuffers(1, &m_blit.corners);
        if (m_blit.program) m_gl->glDeleteProgram(m_blit.program);
    }
    // EGL puts off destroying a context or surface that is still current, so they are unbound
    // first. The owner check keeps this from unbinding the context of another kind of GL user.
    if (webgl::egl::OWNER() == kOwnerGpu2d) {
        egl.eglMakeCurrent(m_display->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        webgl::egl::OWNER() = 0;
    }
    if (m_pbuffer != EGL_NO_SURFACE) egl.eglDestroySurface(m_display->display, m_pbuffer);
    if (m_context != EGL_NO_CONTEXT) egl.eglDestroyContext(m_display->display, m_context);
}

// Binds the context to the window surface if there is one, else to the pbuffer. False means that
// the renderer is lost; loss is final, since later calls stop at the first test.
bool Gpu2dGl::make_current()
{
    if (m_lost) return false;
    const gl::EglLibrary& egl = *m_display->egl;
    if (m_fail_next) {
        m_fail_next = false;
        m_lost = true;
        return false;
    }
    // Either surface serves for drawing canvases, which goes to framebuffer objects. Only
    // present_window() draws to the surface itself, and staying on the window's spares a switch
    // for each frame.
    const EGLSurface surface = m_window ? m_window->surface : m_pbuffer;
    // All three have to match: the owner cell shows that nobody else has bound a context since,
    // and t_bound shows that it was this renderer with this surface, not another Gpu2dGl or an
    // earlier window.
    if (webgl::egl::OWNER() == kOwnerGpu2d && t_bound.context == m_context
        && t_bound.surface == surface)
        return true;
    if (!egl.eglMakeCurrent(m_display->display, surface, surface, m_context)) {
        m_lost = true;
        webgl::egl::OWNER() = 0;
        return false;
    }
    webgl::egl::OWNER() = kOwnerGpu2d;
    t_bound = Bound { m_context, surface };
    return true;
}

// Looks up the canvas and binds its framebuffer, or gives null when the canvas is unknown or the
// context can't be bound. The pointer leads into m_surfaces and holds until that entry is erased.
const Gpu2dGl::Surf* Gpu2dGl::bound(uint32_t id)
{
    auto it = m_surfaces.find(id);
    if (it == m_surfaces.end() || !make_current()) return nullptr;
    m_gl->glBindFramebuffer(GL_FRAMEBUFFER, it->second.framebuffer);
    return &it->second;
}

// Gives the canvas a blank texture and framebuffer of the size asked for. A canvas that already
// has that size keeps its pixels; a resize drops the old surface and with it the content.
bool Gpu2dGl::ensure(uint32_t id, uint32_t width, uint32_t height)
{
    width = std::max<uint32_t>(width, 1);
    height = std::max<uint32_t>(height, 1);
    if (auto it = m_surfaces.find(id);
        it != m_surfaces.end() && it->second.width == width && it->second.height == height)
        return !m_lost;
    flush();
    free(id);
    if (!make_current()) return false;
    const gl::Gles& gl = *m_gl;
    Surf s { 0, 0, width, height };
    s.texture = nearest_texture(gl);
    // Null data leaves the new storage undefined in OpenGL ES, hence the explicit clear once the
    // framebuffer is complete.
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
    // glClear obeys the scissor rectangle, which would otherwise leave part of the new texture
    // undefined.
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glClearColor(0, 0, 0, 0);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    m_surfaces[id] = s;
    return true;
}

// Drops the canvas's surface and also the texture that holds its pixels when it is used as a CPU
// source. The map entries go even if the context is lost, in which case the GL deletes are
// skipped.
void Gpu2dGl::free(uint32_t id)
{
    auto source = m_canvas_sources.find(id);
    auto it = m_surfaces.find(id);
    if ((it != m_surfaces.end() || source != m_canvas_sources.end()) && make_current()) {
        // The waiting quads may draw into this canvas or sample one of the two textures, so they
        // are drawn before anything is deleted.
        flush();
        if (it != m_surfaces.end()) {
            m_gl->glDeleteFramebuffers(1, &it->second.framebuffer);
            m_gl->glDeleteTextures(1, &it->second.texture);
        }
        if (source != m_canvas_sources.end()) m_gl->glDeleteTextures(1, &source->second.first);
    }
    if (source != m_canvas_sources.end()) m_canvas_sources.erase(source);
    if (it != m_surfaces.end()) m_surfaces.erase(it);
    // A batch drawing into a freed canvas has nothing left to draw into.
    if (m_batch && m_batch->canvas == id) m_batch.reset(), m_verts.clear(), m_batch_mixed = false;
}

// Replaces the whole canvas with straight RGBA rows, premultiplied on the way. False, with the
// pixels unchanged, when the canvas is unknown, the context is lost or the span is too short;
// extra bytes are ignored.
bool Gpu2dGl::write(uint32_t id, std::span<const uint8_t> rgba)
{
    // Quads waiting were asked for before this write. Drawn later, they would land on top of the
    // new pixels.
    flush();
    const Surf* s = bound(id);
    if (!s || rgba.size() < uint64_t(s->width) * s->height * 4) return false;
    const size_t n = size_t(s->width) * s->height * 4;
    m_scratch.resize(n);
    // Adding 127 before the division rounds to nearest: colour 200 at alpha 128 gives (25600 +
    // 127) / 255 = 100.
    for (size_t i = 0; i < n; i += 4) {
        const uint32_t a = rgba[i + 3];
        for (int c = 0; c < 3; ++c)
            m_scratch[i + c] = uint8_t((rgba[i + c] * a + 127) / 255);
        m_scratch[i + 3] = uint8_t(a);
    }
    m_gl->glBindTexture(GL_TEXTURE_2D, s->texture);
    m_gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    m_gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(s->width), GLsizei(s->height), GL_RGBA,
        GL_UNSIGNED_BYTE, m_scratch.data());
    return true;
}

// Reads the canvas back as straight RGBA. Canvas row 0 is framebuffer row 0, so the rows arrive
// top first and need no flipping.
bool Gpu2dGl::read(uint32_t id, std::span<uint8_t> rgba)
{
    flush();
    const Surf* s = bound(id);
    if (!s || rgba.size() < uint64_t(s->width) * s->height * 4) return false;
    const size_t n = size_t(s->width) * s->height * 4;
    m_scratch.resize(n);
    m_gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    m_gl->glReadPixels(
        0, 0, GLsizei(s->width), GLsizei(s->height), GL_RGBA, GL_UNSIGNED_BYTE, m_scratch.data());
    // Tested before the conversion, so that a failed read leaves the caller's buffer as it was.
    if (m_gl->glGetError() != GL_NO_ERROR) return false;
    ++stats.read_backs;
    // Un-premultiplies with rounding, which can't restore what 8 bits lost: colour 200 at alpha
    // 128 was stored as 100 and returns as (25500 + 64) / 128 = 199. Alpha 0 gives black and
    // avoids a division by zero. The cap covers a stored colour above its alpha: 101 at alpha 100
    // would give 258.
    for (size_t i = 0; i < n; i += 4) {
        const uint32_t a = m_scratch[i + 3];
        for (int c = 0; c < 3; ++c)
            rgba[i + c] = a == 0
                ? 0
                : uint8_t(std::min<uint32_t>(255, (m_scratch[i + c] * 255 + a / 2) / a));
        rgba[i + 3] = uint8_t(a);
    }
    return true;
}

// Adds one quad to the waiting batch, flushing first when the state it needs differs. Callers have
// to fetch the clip and gradient keys beforehand, because fetching them may itself flush.
void Gpu2dGl::quad(const Key& asked, const float* vertices)
{
    Key key = asked;
    bool mixed = false;
    // Rectangles and tiles drawn in turn (a label, a box, a label...) share one draw: solid
    // quads ignore the batch's texture.
    if (m_batch && !m_verts.empty() && m_batch->canvas == key.canvas
        && m_batch->composite == key.composite && m_batch->clip == key.clip && !m_batch->gradient
        && !key.gradient) {
        // A rectangle joining a tile batch takes over the batch's key, so the comparison below
        // finds them equal. Label, box, label thus stays one batch: the box adopts the first
        // label's key and the second label matches it.
        if (!key.texture && m_batch->tile) {
            key = *m_batch;
            mixed = true;
        } else if (key.tile && !m_batch->texture) {
            // The other way round, a batch of rectangles takes over the tile's key and texture.
            // The rectangles already waiting don't sample it, so they come out the same.
            m_batch = key;
            mixed = true;
        }
    }
    // A full batch is flushed too, since another quad would need indices beyond 16 bits.
    if (!m_batch || !(*m_batch == key) || m_verts.size() >= kMaxQuads * kFloatsPerQuad) {
        flush();
        m_batch = key;
        mixed = false;
    }
    if (mixed) m_batch_mixed = true;
    m_verts.insert(m_verts.end(), vertices, vertices + kFloatsPerQuad);
}

// Draws the waiting quads into their canvas with one call and empties m_verts. m_batch keeps its
// key, so that quads of the same state can go on collecting without setting it up again.
void Gpu2dGl::flush()
{
    if (!m_batch) return;
    auto it = m_surfaces.find(m_batch->canvas);
    // With no surface or no context the quads can't be drawn any more. They are dropped, so that
    // they don't turn up in a later draw.
    if (m_verts.empty() || m_lost || it == m_surfaces.end() || !make_current()) {
        m_verts.clear();
        m_batch_mixed = false;
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    const Surf& s = it->second;
    const gl::Gles& gl = *m_gl;
    // Tile pixels are still only in memory at this point and have to reach the atlas before the
    // draw samples it.
    if (m_batch->texture == m_atlas) upload_staged();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
    gl.glViewport(0, 0, GLsizei(s.width), GLsizei(s.height));
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glEnable(GL_BLEND);
    // The composite indexes an 11-row table: rect(), tile() and image() refuse values above 10,
    // and clear() uses 9.
    gl.glBlendFunc(kBlend[m_batch->composite][0], kBlend[m_batch->composite][1]);
    // Unit 1 holds the clip mask and unit 0 the batch's texture. Unit 0 is selected last and stays
    // selected, which the uploads elsewhere count on when they bind a texture without choosing a
    // unit.
    gl.glActiveTexture(GL_TEXTURE1);
    gl.glBindTexture(GL_TEXTURE_2D, m_batch->clip ? m_clip_texture : 0);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, m_batch->texture);
    // The filter belongs to the texture and not to the draw, and one image may be drawn smoothed
    // and then unsmoothed, so it is set for each batch.
    if (m_batch->texture) {
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, m_batch->filter);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, m_batch->filter);
    }
    // The order of the tests matters. The gradient variant handles every kind of quad and comes
    // first; a mixed batch carries a tile texture and has to be recognised before the plain tile
    // test would claim it.
    const int kind = m_batch->gradient ? Main::kGradient
        : m_batch_mixed                ? Main::kSolidAndTile
        : !m_batch->texture            ? Main::kSolid
        : m_batch->tile                ? Main::kTile
        : m_batch->edges               ? Main::kImageEdges
                                       : Main::kImage;
    Main::Variant& program = m_main.variants[kind][m_batch->clip ? 1 : 0];
    gl.glUseProgram(program.program);
    gl.glUniform2f(program.viewport, float(s.width), float(s.height));
    // Uniform values stay with their program, so each variant remembers the key of the gradient it
    // last loaded. Drawing the same gradient again through the same variant uploads nothing, while
    // its clipped twin still has to load it once.
    if (m_batch->gradient && program.gradient != m_batch->gradient && m_grad) {
        // The batch's gradient is the one last taken (a new one flushes the batch first).
        const Gradient& g = *m_grad;
        gl.glUniform1f(program.gk, float(g.kind));
        gl.glUniform4fv(program.g0, 1, g.g0);
        gl.glUniform1f(program.g1, g.g1);
        // The shader's arrays hold 8 stops, so a larger count must not reach its loop.
        gl.glUniform1f(program.gn, float(std::min<uint32_t>(g.count, 8)));
        gl.glUniform1fv(program.gp, 8, g.offsets);
        gl.glUniform4fv(program.gc, 8, &g.colours[0][0]);
        program.gradient = m_batch->gradient;
    }
    gl.glBindBuffer(GL_ARRAY_BUFFER, m_main.vertices);
    const size_t bytes = m_verts.size() * sizeof(float);
    // Fresh storage each time, then filled: redefining the buffer with its data in one call
    // keeps the storage when the size is unchanged and waits until the draws that read it
    // (the frame before) are rasterised; new storage waits for nothing.
    gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), nullptr, GL_STREAM_DRAW);
    gl.glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), m_verts.data());
    // Component counts in the order of vertex(), adding up to kFloatsPerVertex; offset advances
    // through the interleaved floats accordingly.
    const GLint sizes[6] = { 2, 2, 4, 4, 4, 1 };
    size_t offset = 0;
    for (GLuint a = 0; a < 6; ++a) {
        gl.glEnableVertexAttribArray(a);
        gl.glVertexAttribPointer(a, sizes[a], GL_FLOAT, GL_FALSE,
            GLsizei(kFloatsPerVertex * sizeof(float)),
            reinterpret_cast<const void*>(offset * sizeof(float)));
        offset += size_t(sizes[a]);
    }
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_main.indices);
    const size_t quads = m_verts.size() / kFloatsPerQuad;
    gl.glDrawElements(GL_TRIANGLES, GLsizei(quads * 6), GL_UNSIGNED_SHORT, nullptr);
    // From now on a submitted draw reads this atlas, so atlas_place() starts a new texture for the
    // next tile instead of changing one that is in use.
    if (m_batch->texture == m_atlas) m_atlas_spent = true;
    // blit() sets up attribute 0 alone. Any other array left enabled would stay active in its
    // draw.
    for (GLuint a = 0; a < 6; ++a)
        gl.glDisableVertexAttribArray(a);
    gl.glDisable(GL_BLEND);
    ++stats.draws;
    stats.vertex_bytes += bytes;
    stats.submit_ns += uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - started)
                                    .count());
    m_verts.clear();
    m_batch_mixed = false;
}

namespace {

// One vertex: position, texture coordinate, colour, bounds, edge distances, kind.
void vertex(float* out, float x, float y, float u, float v, const float colour[4],
    const float bounds[4], const float edges[4], float kind)
{
    // The one place that fixes the float layout of a vertex; flush() describes the same order to
    // GL.
    const float values[kFloatsPerVertex] = { x, y, u, v, colour[0], colour[1], colour[2], colour[3],
        bounds[0], bounds[1], bounds[2], bounds[3], edges[0], edges[1], edges[2], edges[3], kind };
    std::copy(values, values + kFloatsPerVertex, out);
}

// The quad of a CPU-drawn tile over (x0, y0)-(x1, y1): texture coordinates from `u` and `v`,
// sampled within `bounds`; a gradient tile carries the global alpha, a plain one none.
template <typename U, typename V>
void tile_quad(float* q, float x0, float y0, float x1, float y1, U u, V v, const float bounds[4],
    bool gradient, float global_alpha)
{
    // The shader multiplies a gradient by this alpha (kind 5) but ignores the colour of a plain
    // tile (kind 3), whose pixels are composited as they are.
    const float colour[4] = { 1, 1, 1, gradient ? std::clamp(global_alpha, 0.0f, 1.0f) : 1.0f };
    const float edges[4] = { kNoEdge, kNoEdge, kNoEdge, kNoEdge };
    const float kind = gradient ? 5 : 3;
    vertex(q, x0, y0, u(x0), v(y0), colour, bounds, edges, kind);
    vertex(q + kFloatsPerVertex, x1, y0, u(x1), v(y0), colour, bounds, edges, kind);
    vertex(q + 2 * kFloatsPerVertex, x1, y1, u(x1), v(y1), colour, bounds, edges, kind);
    vertex(q + 3 * kFloatsPerVertex, x0, y1, u(x0), v(y1), colour, bounds, edges, kind);
}

} // namespace

// Makes m_clip_texture hold the mask and returns the mask's address as its batch key. Null means
// unclipped: no mask, an unknown canvas, a mask with too few bytes, or a lost context.
const void* Gpu2dGl::use_clip(uint32_t id, const Clip& clip)
{
    auto it = m_surfaces.find(id);
    if (!clip || it == m_surfaces.end()) return nullptr;
    const Surf& s = it->second;
    if (clip->size() < uint64_t(s.width) * s.height) return nullptr;
    // Compared by pointer, so an unchanged mask passed again costs no upload. m_clip keeps the
    // mask alive, so a new mask can't appear at the same address and be taken for it.
    if (m_clip != clip) {
        // The waiting quads were clipped by the mask the texture holds now.
        flush();
        if (!make_current()) return nullptr;
        const gl::Gles& gl = *m_gl;
        if (!m_clip_texture) {
            gl.glGenTextures(1, &m_clip_texture);
            gl.glBindTexture(GL_TEXTURE_2D, m_clip_texture);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        gl.glBindTexture(GL_TEXTURE_2D, m_clip_texture);
        // Rows hold one byte per pixel and are packed. With the default alignment of 4, a mask 5
        // pixels wide would be read as if each row took 8 bytes.
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, GLsizei(s.width), GLsizei(s.height), 0,
            GL_ALPHA, GL_UNSIGNED_BYTE, clip->data());
        m_clip = clip;
        ++stats.clip_uploads;
        stats.clip_bytes += uint64_t(s.width) * s.height;
    }
    return clip.get();
}

// Queues one filled rectangle, leaving the antialiasing to the shader, which works out coverage
// from the exact bounds. False means no such canvas, a lost renderer or an unknown composite; a
// rectangle that misses the canvas still counts as success.
bool Gpu2dGl::rect(uint32_t id, float x0, float y0, float x1, float y1, uint32_t rgba,
    uint8_t composite, const Clip& clip, const Gradient* gradient, float global_alpha)
{
    auto it = m_surfaces.find(id);
    if (it == m_surfaces.end() || m_lost || composite > 10) return false;
    const Surf& s = it->second;
    // An opaque colour drawn source-over the whole surface replaces all of it: a clear does
    // that without shading a fragment (llvmpipe shades every one on the CPU).
    if (!gradient && !clip && composite == 0 && (rgba >> 24) == 0xFF && x0 <= 0 && y0 <= 0
        && x1 >= float(s.width) && y1 >= float(s.height))
        return clear_whole(id, rgba);
    // Unbounded composites cover the whole surface, because pixels outside the rectangle change as
    // well: under destination-in (5) coverage 0 gives source alpha 0, which erases the pixel.
    float qx0 = 0, qy0 = 0, qx1 = float(s.width), qy1 = float(s.height);
    // For x from 10.25 to 20.5 the quad runs from floor(9.25) = 9 to ceil(21.5) = 22, and the
    // shader gives pixel 10 a coverage of 0.75, pixel 20 one of 0.5 and the outer ones 0.
    if (!unbounded(composite)) {
        // The rectangle grown by a pixel, on whole pixels: the shader gives the coverage.
        qx0 = std::max(0.0f, std::floor(x0 - 1)), qy0 = std::max(0.0f, std::floor(y0 - 1));
        qx1 = std::min(float(s.width), std::ceil(x1 + 1));
        qy1 = std::min(float(s.height), std::ceil(y1 + 1));
        // Wholly outside the canvas, so there is nothing to queue.
        if (qx1 <= qx0 || qy1 <= qy0) return true;
    }
    // Red is in the lowest byte and alpha in the highest, so 0xFF0000FF is opaque red.
    float colour[4] = { float(rgba & 0xFF) / 255.0f, float((rgba >> 8) & 0xFF) / 255.0f,
        float((rgba >> 16) & 0xFF) / 255.0f, float(rgba >> 24) / 255.0f };
    // The shader takes the colour from the gradient and uses only the alpha given here, as a
    // factor.
    if (gradient)
        colour[0] = colour[1] = colour[2] = 1, colour[3] = std::clamp(global_alpha, 0.0f, 1.0f);
    const float kind = gradient ? 4 : 0;
    // Ordered left, right, top, bottom, as the shader's coverage() reads them, and kept fractional
    // even though the quad sits on whole pixels.
    const float bounds[4] = { x0, x1, y0, y1 };
    const float edges[4] = { kNoEdge, kNoEdge, kNoEdge, kNoEdge };
    float v[kFloatsPerQuad];
    vertex(v, qx0, qy0, 0, 0, colour, bounds, edges, kind);
    vertex(v + kFloatsPerVertex, qx1, qy0, 0, 0, colour, bounds, edges, kind);
    vertex(v + 2 * kFloatsPerVertex, qx1, qy1, 0, 0, colour, bounds, edges, kind);
    vertex(v + 3 * kFloatsPerVertex, qx0, qy1, 0, 0, colour, bounds, edges, kind);
    const uint32_t gradient_key = use_gradient(gradient);
    quad(Key { id, 0, GL_NEAREST, composite, use_clip(id, clip), gradient_key }, v);
    return true;
}

// Makes the gradient the current one and returns its key, or 0 for no gradient. Just one is held
// in m_grad, so a batch can't mix two.
uint32_t Gpu2dGl::use_gradient(const Gradient* gradient)
{
    if (!gradient) return 0;
    // Compared by value: a caller that builds an equal gradient anew for each call still gets the
    // same key and doesn't break the batch.
    if (m_grad && *m_grad == *gradient) return m_grad_key;
    // The waiting quads use the gradient taken before; the uniforms are loaded when a batch
    // of this one is drawn.
    flush();
    if (!make_current()) return 0;
    // Skips 0 when the counter wraps, since key 0 stands for no gradient.
    m_grad_counter = m_grad_counter == UINT32_MAX ? 1 : m_grad_counter + 1;
    m_grad = *gradient;
    m_grad_key = m_grad_counter;
    return m_grad_key;
}

// Draws a block of CPU-made pixels, normally through the shared atlas so that many tiles fit in
// one draw. A block too large for the atlas goes through a ring of separate textures, at one draw
// each.
bool Gpu2dGl::tile(uint32_t id, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
    std::span<const uint8_t> rgba, const Gradient* gradient, float global_alpha, const Clip& clip,
    uint8_t composite)
{
    auto it = m_surfaces.find(id);
    if (it == m_surfaces.end() || m_lost || composite > 10) return false;
    if (x1 <= x0 || y1 <= y0) return true;
    const uint32_t rw = uint32_t(x1 - x0), rh = uint32_t(y1 - y0);
    if (rgba.size() < uint64_t(rw) * rh * 4) return false;
    // atlas_place() and the ring create and delete textures, so the context has to be current
    // already here and not just at the flush.
    if (!make_current()) return false;
    const gl::Gles& gl = *m_gl;
    const Surf& surf = it->second;
    if (const auto at = atlas_place(rw, rh)) {
        // The tile's region of the atlas, in its copy in memory: the rows staged go up in one
        // upload before the quads that read them are drawn (an upload has a large fixed
        // cost). The quads waiting read other regions, so nothing is flushed for it.
        const auto [ax, ay] = *at;
        const size_t pitch = size_t(m_atlas_cols) * 4;
        // The copy in memory grows only as far as the rows in use, not to the full height of the
        // atlas. Its rows are as wide as the atlas, so a range of them can be uploaded in one
        // piece.
        if (m_stage.size() < (size_t(ay) + rh) * pitch) m_stage.resize((size_t(ay) + rh) * pitch);
        for (uint32_t y = 0; y < rh; ++y)
            std::memcpy(m_stage.data() + (size_t(ay) + y) * pitch + size_t(ax) * 4,
                rgba.data() + size_t(y) * rw * 4, size_t(rw) * 4);
        // Widens the range of rows waiting for upload_staged(). This comes before the gradient and
        // clip calls below, because either may flush: the rows then go up with that flush, and the
        // quad still finds its pixels in the same atlas.
        m_staged_y0 = std::min(m_staged_y0, ay);
        m_staged_y1 = std::max(m_staged_y1, ay + rh);
        stats.tile_bytes += uint64_t(rw) * rh * 4;
        const float side = float(m_atlas_cols), tall = float(m_atlas_rows);
        float qx0 = float(x0), qy0 = float(y0), qx1 = float(x1), qy1 = float(y1);
        if (unbounded(composite))
            qx0 = 0, qy0 = 0, qx1 = float(surf.width), qy1 = float(surf.height);
        // Maps canvas pixels one to one onto texels. A 20-pixel tile drawn at x 40 and placed at
        // column 101 of a 256-wide atlas maps 40 to 101/256 and 60 to 121/256.
        const auto u = [&, ax = ax](float x) { return (float(ax) + x - float(x0)) / side; };
        const auto v = [&, ay = ay](float y) { return (float(ay) + y - float(y0)) / tall; };
        const float bounds[4]
            = { float(ax) / side, float(ax + rw) / side, float(ay) / tall, float(ay + rh) / tall };
        float q[kFloatsPerQuad];
        tile_quad(q, qx0, qy0, qx1, qy1, u, v, bounds, gradient, global_alpha);
        const uint32_t gradient_key = use_gradient(gradient);
        quad(Key { id, m_atlas, GL_NEAREST, composite, use_clip(id, clip), gradient_key, true }, q);
        return true;
    }
    flush();
    // Eight textures take turns, so the next seven large tiles leave this one alone. The slots
    // come in order, and m_tiles grows by one entry at a time until the ring is full.
    const size_t slot = m_tile_next++ % 8;
    if (slot >= m_tiles.size()) {
        TileTex t;
        t.texture = nearest_texture(gl);
        m_tiles.resize(slot + 1);
        m_tiles[slot] = t;
    }
    TileTex& t = m_tiles[slot];
    gl.glBindTexture(GL_TEXTURE_2D, t.texture);
    // Either side being too small redefines the texture, and taking the maximum with the old size
    // keeps the other side from shrinking. A tile 2100 wide gives (2100 + 255) / 256 * 256 = 2304.
    if (t.width < rw || t.height < rh) {
        // Grown in steps of 256, so that a ring of tiles settles at the largest regions.
        const auto step = [](uint32_t v) { return (v + 255) / 256 * 256; };
        t.width = step(std::max(t.width, rw));
        t.height = step(std::max(t.height, rh));
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(t.width), GLsizei(t.height), 0, GL_RGBA,
            GL_UNSIGNED_BYTE, nullptr);
    }
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glTexSubImage2D(
        GL_TEXTURE_2D, 0, 0, 0, GLsizei(rw), GLsizei(rh), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    stats.tile_bytes += uint64_t(rw) * rh * 4;
    const Surf& s = it->second;
    // The share of the texture that this tile fills: 2100 of 2304 columns is about 0.911. Anything
    // beyond may be left over from an earlier, larger tile.
    const float k = float(rw) / float(t.width), l = float(rh) / float(t.height);
    float qx0 = float(x0), qy0 = float(y0), qx1 = float(x1), qy1 = float(y1);
    if (unbounded(composite)) qx0 = 0, qy0 = 0, qx1 = float(s.width), qy1 = float(s.height);
    // Texture coordinates run 0..k over the region, extrapolated beyond it.
    const auto u = [&](float x) { return (x - float(x0)) / float(rw) * k; };
    const auto v = [&](float y) { return (y - float(y0)) / float(rh) * l; };
    const float bounds[4] = { 0, k, 0, l };
    float q[kFloatsPerQuad];
    tile_quad(q, qx0, qy0, qx1, qy1, u, v, bounds, gradient, global_alpha);
    const uint32_t gradient_key = use_gradient(gradient);
    quad(Key { id, t.texture, GL_NEAREST, composite, use_clip(id, clip), gradient_key, true }, q);
    // The next tile may reuse this texture.
    flush();
    return true;
}

// Sends the rows changed since the last upload to the atlas in one call, at full atlas width. Does
// nothing when no rows wait or there is no atlas.
void Gpu2dGl::upload_staged()
{
    if (m_staged_y1 <= m_staged_y0 || !m_atlas) return;
    const gl::Gles& gl = *m_gl;
    gl.glBindTexture(GL_TEXTURE_2D, m_atlas);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, GLint(m_staged_y0), GLsizei(m_atlas_cols),
        GLsizei(m_staged_y1 - m_staged_y0), GL_RGBA, GL_UNSIGNED_BYTE,
        m_stage.data() + size_t(m_staged_y0) * m_atlas_cols * 4);
    // An inverted range stands for nothing staged, and lets the min and max in tile() start
    // afresh.
    m_staged_y0 = UINT32_MAX;
    m_staged_y1 = 0;
}

// Finds room for a w x h tile and returns its top left corner in the atlas. Tiles fill shelves
// from left to right, each shelf as high as its tallest tile; a full or already drawn atlas is
// replaced by a new one. None when the tile exceeds the largest atlas.
std::optional<std::pair<uint32_t, uint32_t>> Gpu2dGl::atlas_place(uint32_t w, uint32_t h)
{
    if (w > kAtlasSide || h > kAtlasSide) return std::nullopt;
    const gl::Gles& gl = *m_gl;
    // A pixel apart, so that no tile's edge samples its neighbour.
    if (m_atlas && !m_atlas_spent && m_shelf_x + w > m_atlas_cols) {
        m_shelf_y += m_shelf_h + 1;
        m_shelf_x = 0;
        m_shelf_h = 0;
    }
    // Worked out before the flush below, which may set m_atlas_spent: a full atlas has to be
    // followed by a larger one, while a spent one starts small again.
    const bool full
        = m_atlas && !m_atlas_spent && (w > m_atlas_cols || m_shelf_y + h > m_atlas_rows);
    if (m_atlas && (m_atlas_spent || full)) {
        // The waiting quads read the atlas as it is; then its name goes (the driver keeps the
        // storage for the draws that read it).
        if (m_batch && m_batch->texture == m_atlas) flush();
        gl.glDeleteTextures(1, &m_atlas);
        m_atlas = 0;
    }
    if (!m_atlas) {
        // New storage costs its size (the driver clears it), so an atlas is made as small as
        // the tile allows (256 x 32, else the powers of two the tile needs), and larger only
        // when tiles follow each other and fill it: then 2048 wide, then twice as tall. Powers
        // of two, a few sizes only: each is a shader variant of the driver's.
        const auto pow2 = [](uint32_t v, uint32_t least) {
            uint32_t p = least;
            while (p < v)
                p *= 2;
            return p;
        };
        // Three 100 x 20 tiles in a 256 x 32 atlas: two fit at x 0 and 101, the third would end at
        // 302 and moves to row 21, but 21 + 20 is more than 32. The next atlas is therefore
        // kAtlasSide wide with 32 rows, and the third tile starts it at (0, 0).
        if (full) {
            const uint32_t rows = m_atlas_cols == kAtlasSide ? m_atlas_rows * 2 : m_atlas_rows;
            m_atlas_cols = kAtlasSide;
            m_atlas_rows = std::min(kAtlasSide, pow2(h, rows));
        } else {
            m_atlas_cols = pow2(w, 256);
            m_atlas_rows = pow2(h, 32);
        }
        m_atlas = nearest_texture(gl);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(m_atlas_cols), GLsizei(m_atlas_rows), 0,
            GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        m_atlas_spent = false;
        m_shelf_x = m_shelf_y = m_shelf_h = 0;
        // A new atlas has nothing staged; rows recorded for the old one mean nothing in it.
        m_staged_y0 = UINT32_MAX;
        m_staged_y1 = 0;
    }
    const std::pair<uint32_t, uint32_t> at { m_shelf_x, m_shelf_y };
    m_shelf_x += w + 1;
    m_shelf_h = std::max(m_shelf_h, h);
    return at;
}

// Makes a rectangle transparent. Covering the whole canvas it becomes a real clear, otherwise a
// quad in the batch; an empty rectangle succeeds without drawing.
bool Gpu2dGl::clear(uint32_t id, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    auto it = m_surfaces.find(id);
    if (it == m_surfaces.end() || m_lost) return false;
    if (x1 <= x0 || y1 <= y0) return true;
    if (x0 <= 0 && y0 <= 0 && x1 >= int64_t(it->second.width) && y1 >= int64_t(it->second.height))
        return clear_whole(id, 0);
    const float transparent[4] = { 0, 0, 0, 0 };
    const float bounds[4] = { float(x0), float(x1), float(y0), float(y1) };
    const float edges[4] = { kNoEdge, kNoEdge, kNoEdge, kNoEdge };
    float v[kFloatsPerQuad];
    vertex(v, bounds[0], bounds[2], 0, 0, transparent, bounds, edges, 0);
    vertex(v + kFloatsPerVertex, bounds[1], bounds[2], 0, 0, transparent, bounds, edges, 0);
    vertex(v + 2 * kFloatsPerVertex, bounds[1], bounds[3], 0, 0, transparent, bounds, edges, 0);
    vertex(v + 3 * kFloatsPerVertex, bounds[0], bounds[3], 0, 0, transparent, bounds, edges, 0);
    // Composite 9 (copy) writes the transparent colour over what is there. The quad has exactly
    // the rectangle's size and goes straight to quad(), since rect() would stretch this composite
    // over the whole canvas.
    quad(Key { id, 0, GL_NEAREST, 9 }, v);
    return true;
}

bool Gpu2dGl::clear_whole(uint32_t id, uint32_t rgba)
{
    // What is waiting was drawn before: it goes first, then everything is replaced.
    flush();
    auto it = m_surfaces.find(id);
    if (it == m_surfaces.end() || m_lost || !make_current()) return false;
    const gl::Gles& gl = *m_gl;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, it->second.framebuffer);
    gl.glDisable(GL_SCISSOR_TEST);
    // No premultiplying is needed: the callers pass either an opaque colour or 0, and both read
    // the same either way.
    gl.glClearColor(float(rgba & 0xFF) / 255.0f, float((rgba >> 8) & 0xFF) / 255.0f,
        float((rgba >> 16) & 0xFF) / 255.0f, float(rgba >> 24) / 255.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    return true;
}

// Gives the texture to sample for a source, uploading its pixels only when no current copy exists.
// 0 means that there is nothing to draw: an unknown canvas or too few pixels.
GLuint Gpu2dGl::source_texture(const Source& source)
{
    const gl::Gles& gl = *m_gl;
    auto upload = [&](GLuint& texture, const uint8_t* pixels) {
        if (!texture) {
            // No filter is set here, because flush() sets it for each textured batch before
            // drawing.
            gl.glGenTextures(1, &texture);
            gl.glBindTexture(GL_TEXTURE_2D, texture);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        // Straight pixels go up premultiplied: a smoothed sample then mixes the colour of a
        // pixel by its alpha, and a transparent pixel lends its neighbours no colour.
        const size_t bytes = size_t(source.width) * source.height * 4;
        m_scratch.resize(bytes);
        for (size_t i = 0; i < bytes; i += 4) {
            const uint32_t a = pixels[i + 3];
            for (size_t k = 0; k < 3; ++k)
                m_scratch[i + k] = uint8_t((pixels[i + k] * a + 127) / 255);
            m_scratch[i + 3] = uint8_t(a);
        }
        gl.glBindTexture(GL_TEXTURE_2D, texture);
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(source.width), GLsizei(source.height), 0,
            GL_RGBA, GL_UNSIGNED_BYTE, m_scratch.data());
        return texture;
    };
    const uint64_t need = uint64_t(source.width) * source.height * 4;
    switch (source.kind) {
    case Source::GpuCanvas: {
        // No flush is needed to see the latest drawing on another canvas: quads waiting for that
        // canvas have a different key from the image about to be queued, so quad() draws them
        // first.
        auto it = m_surfaces.find(source.canvas);
        return it == m_surfaces.end() ? 0 : it->second.texture;
    }
    case Source::CpuCanvas: {
        // The pixels come along only when they changed since the texture took them.
        auto& [texture, writes] = m_canvas_sources[source.canvas];
        if (texture && writes == source.writes) return texture;
        if (source.canvas_pixels.size() < need) return 0;
        // The texture is about to be overwritten in place, and waiting quads may still sample its
        // old pixels.
        flush();
        writes = source.writes;
        return upload(texture, source.canvas_pixels.data());
    }
    case Source::Decoded: {
        if (!source.pixels || source.pixels->size() < need) return 0;
        auto it = m_images.find(source.pixels.get());
        // The cache is keyed by address, which can be reused once an image is gone. The stored
        // weak pointer proves that the entry belongs to this very image, without keeping the image
        // in memory.
        if (it != m_images.end() && it->second.pixels.lock() == source.pixels)
            return it->second.texture;
        flush();
        GLuint texture = 0;
        if (it != m_images.end()) {
            // A stale entry: its image went and another took its address.
            gl.glDeleteTextures(1, &it->second.texture);
            m_images.erase(it);
        }
        upload(texture, source.pixels->data());
        m_images[source.pixels.get()] = ImgTex { source.pixels, texture };
        return texture;
    }
    }
    return 0;
}

// Queues one textured quad, optionally with soft edges for rotated images. An image whose source
// has no texture is skipped and still counts as success.
bool Gpu2dGl::image(uint32_t id, const Source& source, const float corners[8], const float uv[8],
    const float bounds[4], bool smoothing, bool anti_alias, float global_alpha, uint8_t composite,
    const Clip& clip)
{
    if (m_surfaces.find(id) == m_surfaces.end() || m_lost || composite > 10 || !make_current())
        return false;
    // Called before the quad is built, since it may flush the batch to upload pixels.
    const GLuint texture = source_texture(source);
    if (!texture) return true;
    float p[8], t[8];
    std::copy(corners, corners + 8, p);
    std::copy(uv, uv + 8, t);
    float edges[4][4];
    for (auto& e : edges)
        std::fill(e, e + 4, kNoEdge);
    bool ramp = false;
    if (anti_alias) {
        // The side vectors of the quad: u runs from corner 0 to corner 1, v from corner 0 to
        // corner 3.
        const float ux = p[2] - p[0], uy = p[3] - p[1], vx = p[6] - p[0], vy = p[7] - p[1];
        const float uu = ux * ux + uy * uy, vv = vx * vx + vy * vy;
        const float area = std::fabs(ux * vy - uy * vx);
        // A quad collapsed to a line or a point has no usable distance between its sides and would
        // cause a division by zero, so it is drawn without a ramp.
        if (uu > 0 && vv > 0 && area > 0.000001f) {
            // Area divided by a side's length is the distance between that side and the opposite
            // one. For an image of 100 x 50 pixels hv is 5000 / 50 = 100 and hu is 5000 / 100 =
            // 50, so the factors below become -0.01 and 1.01 along u, -0.02 and 1.02 along v: one
            // pixel outwards each.
            const float hv = area / std::sqrt(vv), hu = area / std::sqrt(uu);
            // Grown by a pixel on every side; the edge distances make the ramp.
            const float a0 = -1 / hv, a1 = 1 + 1 / hv, b0 = -1 / hu, b1 = 1 + 1 / hu;
            const float coeff[4][2] = { { a0, b0 }, { a1, b0 }, { a1, b1 }, { a0, b1 } };
            // Texture coordinates are extended by the same factors as the corners, so the picture
            // isn't stretched by the extra pixel. The shader clamps the samples to the bounds.
            const float tu[2] = { uv[2] - uv[0], uv[3] - uv[1] };
            const float tv[2] = { uv[6] - uv[0], uv[7] - uv[1] };
            for (int i = 0; i < 4; ++i) {
                p[i * 2] = corners[0] + coeff[i][0] * ux + coeff[i][1] * vx;
                p[i * 2 + 1] = corners[1] + coeff[i][0] * uy + coeff[i][1] * vy;
                t[i * 2] = uv[0] + coeff[i][0] * tu[0] + coeff[i][1] * tv[0];
                t[i * 2 + 1] = uv[1] + coeff[i][0] * tu[1] + coeff[i][1] * tv[1];
            }
            // Signed pixel distances of each grown corner from the four original sides, positive
            // inside: corner 0 of the 100 x 50 image has -1, 101, -1, 51. Interpolated and passed
            // through the shader's clamp, they give 0 half a pixel outside a side, 0.5 on it and 1
            // half a pixel inside.
            const float e[4][4] = { { -1, hv + 1, -1, hu + 1 }, { hv + 1, -1, -1, hu + 1 },
                { hv + 1, -1, hu + 1, -1 }, { -1, hv + 1, hu + 1, -1 } };
            for (int i = 0; i < 4; ++i)
                std::copy(e[i], e[i] + 4, edges[i]);
            // Selects the shader variant with EDGES; the plain image variant ignores the
            // distances.
            ramp = true;
        }
    }
    const float colour[4] = { 1, 1, 1, std::clamp(global_alpha, 0.0f, 1.0f) };
    // Every source texture holds premultiplied colour (uploads are premultiplied on the way).
    const float kind = 2.0f;
    float v[kFloatsPerQuad];
    for (int i = 0; i < 4; ++i)
        vertex(v + i * kFloatsPerVertex, p[i * 2], p[i * 2 + 1], t[i * 2], t[i * 2 + 1], colour,
            bounds, edges[i], kind);
    const void* clip_key = use_clip(id, clip);
    quad(Key { id, texture, smoothing ? GL_LINEAR : GL_NEAREST, composite, clip_key, 0, false,
             ramp },
        v);
    return true;
}

// Submits the frame's last batch and prunes cached image textures. It does nothing when the
// renderer is lost or another GL user holds the context; quads still waiting then stay for a later
// flush.
void Gpu2dGl::end_frame()
{
    if (m_lost || webgl::egl::OWNER() != kOwnerGpu2d) return;
    flush();
    // Only textures whose image is gone are deleted, so the cache may stay above 64 while more
    // images than that are alive. The flush above has already drawn any quad that samples them.
    if (m_images.size() > 64) {
        for (auto it = m_images.begin(); it != m_images.end();) {
            if (it->second.pixels.expired()) {
                m_gl->glDeleteTextures(1, &it->second.texture);
                it = m_images.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Starts the driver on the queued commands without waiting for them to finish.
    m_gl->glFlush();
}

namespace {

// Builds a program and gives the attributes locations 0, 1, 2 and so on in list order, so callers
// can address them by number. Returns 0 on failure, with nothing left behind.
GLuint link(const gl::Gles& gl, const char* vertex, const char* fragment,
    std::initializer_list<const char*> attributes)
{
    const GLuint vs = compile_shader(gl, GL_VERTEX_SHADER, vertex);
    const GLuint fs = compile_shader(gl, GL_FRAGMENT_SHADER, fragment);
    if (!vs || !fs) {
        if (vs) gl.glDeleteShader(vs);
        if (fs) gl.glDeleteShader(fs);
        return 0;
    }
    const GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vs);
    gl.glAttachShader(program, fs);
    GLuint location = 0;
    // Has to come before glLinkProgram: bindings only take effect when the program is linked.
    for (const char* name : attributes)
        gl.glBindAttribLocation(program, location++, name);
    gl.glLinkProgram(program);
    // The program keeps the attached shaders for as long as it needs them; deleting here just
    // gives up our names.
    gl.glDeleteShader(vs);
    gl.glDeleteShader(fs);
    GLint linked = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        gl.glDeleteProgram(program);
        return 0;
    }
    return program;
}

} // namespace

// Compiles each kind of batch with and without a clip, then makes the shared index buffer and the
// vertex buffer. One failed variant fails the whole build, and make() goes on to the next backend.
bool Gpu2dGl::build_main()
{
    const gl::Gles& gl = *m_gl;
    // flush() picks a variant by its Main constant, so these defines have to stay in the order of
    // those constants.
    const char* kinds[Main::kKinds] = { "#define SOLID_ONLY 1\n", "#define IMAGE_ONLY 1\n",
        "#define IMAGE_ONLY 1\n#define EDGES 1\n", "#define TILE_ONLY 1\n",
        "#define SOLID_AND_TILE 1\n", "#define GRADIENT 1\n" };
    for (int k = 0; k < Main::kKinds; ++k) {
        for (int clip = 0; clip < 2; ++clip) {
            const std::string source
                = std::string(kinds[k]) + (clip ? "#define CLIP 1\n" : "") + kMainFragment;
            const GLuint made = link(
                gl, kMainVertex, source.c_str(), { "a_p", "a_uv", "a_c", "a_r", "a_e", "a_k" });
            if (!made) return false;
            Main::Variant& v = m_main.variants[k][clip];
            v.program = made;
            // A variant that doesn't use a uniform gets location -1, which GL ignores when setting
            // values, so no variant needs special treatment.
            v.viewport = gl.glGetUniformLocation(made, "u_vp");
            v.gk = gl.glGetUniformLocation(made, "u_gk");
            v.g0 = gl.glGetUniformLocation(made, "u_g0");
            v.g1 = gl.glGetUniformLocation(made, "u_g1");
            v.gn = gl.glGetUniformLocation(made, "u_gn");
            v.gp = gl.glGetUniformLocation(made, "u_gp");
            v.gc = gl.glGetUniformLocation(made, "u_gc");
            // Sampler uniforms are set on the program in use. Units 0 and 1 are the ones flush()
            // binds the batch's texture and the clip mask to, and they stay set for the life of
            // the program.
            gl.glUseProgram(made);
            gl.glUniform1i(gl.glGetUniformLocation(made, "u_t"), 0);
            gl.glUniform1i(gl.glGetUniformLocation(made, "u_clip"), 1);
        }
    }
    // Each quad is two triangles sharing a diagonal; quad 1 gets 4, 5, 6 and 4, 6, 7. That relies
    // on the corners being queued in order round the quad, as rect(), tile_quad(), clear() and
    // image() do. The pattern is the same for every batch, so it is uploaded once.
    std::vector<uint16_t> indices(kMaxQuads * 6);
    for (size_t q = 0; q < kMaxQuads; ++q) {
        const uint16_t v = uint16_t(q * 4);
        const uint16_t six[6]
            = { v, uint16_t(v + 1), uint16_t(v + 2), v, uint16_t(v + 2), uint16_t(v + 3) };
        std::copy(six, six + 6, indices.begin() + ptrdiff_t(q * 6));
    }
    gl.glGenBuffers(1, &m_main.indices);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_main.indices);
    gl.glBufferData(
        GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    gl.glGenBuffers(1, &m_main.vertices);
    return true;
}

// Builds the program and the four corners that blit() uses to fill a target with one texture.
bool Gpu2dGl::build_blit()
{
    const gl::Gles& gl = *m_gl;
    const GLuint program = link(gl, kBlitVertex, kBlitFragment, { "a_p" });
    if (!program) return false;
    m_blit.program = program;
    m_blit.flip = gl.glGetUniformLocation(program, "u_flip");
    m_blit.op = gl.glGetUniformLocation(program, "u_op");
    gl.glUseProgram(program);
    gl.glUniform1i(gl.glGetUniformLocation(program, "u_t"), 0);
    // In triangle strip order: bottom left, bottom right, top left, top right, which covers the
    // target with two triangles.
    const float corners[] = { -1, -1, 1, -1, -1, 1, 1, 1 };
    gl.glGenBuffers(1, &m_blit.corners);
    gl.glBindBuffer(GL_ARRAY_BUFFER, m_blit.corners);
    gl.glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
    return true;
}

// Draws the texture over the current viewport. The caller chooses the framebuffer, viewport,
// blending and texture filter beforehand, and disables attribute 0 afterwards.
void Gpu2dGl::blit(GLuint texture, bool flip, int op)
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

// Destroys the window surface and its overlay texture, after making sure that the context is no
// longer current on that surface.
void Gpu2dGl::release_window()
{
    if (!m_window) return;
    // m_window is emptied first, so that the next make_current() picks the pbuffer and not the
    // surface being destroyed.
    const Window w = *std::exchange(m_window, std::nullopt);
    const gl::EglLibrary& egl = *m_display->egl;
    // Deleting the overlay texture needs a current context, so this path moves to the pbuffer.
    // Without an overlay it is enough to unbind, and make_current() binds again when next needed.
    if (!m_lost && w.overlay) {
        // Back on the pbuffer before the window surface goes.
        if (egl.eglMakeCurrent(m_display->display, m_pbuffer, m_pbuffer, m_context)) {
            webgl::egl::OWNER() = kOwnerGpu2d;
            t_bound = Bound { m_context, m_pbuffer };
            m_gl->glDeleteTextures(1, &w.overlay);
        }
    } else if (egl.eglGetCurrentSurface(EGL_DRAW) == w.surface) {
        egl.eglMakeCurrent(m_display->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        webgl::egl::OWNER() = 0;
    }
    egl.eglDestroySurface(m_display->display, w.surface);
}

void Gpu2dGl::detach_window()
{
    release_window();
}

// Shows the canvas in the host's window, making the window surface when the layer is new. An empty
// result means that nothing could be presented; otherwise the value tells a swap from a refusal by
// the host or a failed swap.
Gpu2dGl::Presented Gpu2dGl::present_window(
    uint32_t id, void* layer, std::optional<Overlay> overlay, void* hook_context, HostHook hook)
{
    auto it = m_surfaces.find(id);
    if (it == m_surfaces.end() || m_lost || !layer || !make_current()) return {};
    // The canvas texture has to contain the drawing still waiting before it is copied to the
    // window.
    flush();
    const Surf s = it->second;
    const gl::EglLibrary& egl = *m_display->egl;
    if (m_window && m_window->layer == layer) {
        if (hook && !hook(hook_context, s.width, s.height)) return { true, -1 };
    } else {
        release_window();
        if (!make_current()) return {};
        // Asked before the surface is made, so a refusal leaves no window surface behind and the
        // next present tries again from the start.
        if (hook && !hook(hook_context, s.width, s.height)) return { true, -1 };
        // Only a display of a window system can make a surface for a host window.
        if (m_display->platform != gl::Platform::X11) return {};
        const EGLSurface surface = egl.eglCreateWindowSurface(m_display->display, m_config,
            static_cast<EGLNativeWindowType>(reinterpret_cast<uintptr_t>(layer)), nullptr);
        if (surface == EGL_NO_SURFACE) return {};
        if (!egl.eglMakeCurrent(m_display->display, surface, surface, m_context)) {
            // The context is still bound where it was, but the owner cell is cleared so that
            // make_current() binds the pbuffer explicitly instead of relying on its record.
            egl.eglDestroySurface(m_display->display, surface);
            // The context stays usable on its pbuffer.
            webgl::egl::OWNER() = 0;
            if (!make_current()) return {};
            return {};
        }
        webgl::egl::OWNER() = kOwnerGpu2d;
        t_bound = Bound { m_context, surface };
        m_window = Window { layer, surface, 0 };
    }
    const gl::Gles& gl = *m_gl;
    // Framebuffer 0 is the surface the context is current on, here the window's.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glViewport(0, 0, GLsizei(s.width), GLsizei(s.height));
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glDisable(GL_BLEND);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, s.texture);
    // The last draw that sampled this canvas may have left it on linear filtering, which would
    // blur the copy.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Flipped because canvas row 0 is the top row, while row 0 of a window's framebuffer is at the
    // bottom.
    blit(s.texture, true, 1);
    // An overlay that is empty or has too few bytes is left out, and the canvas is presented
    // without it.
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
        // Uploaded afresh at each present, so the overlay may change its size and content from
        // frame to frame.
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(overlay->width),
            GLsizei(overlay->height), 0, GL_RGBA, GL_UNSIGNED_BYTE, overlay->rgba.data());
        gl.glEnable(GL_BLEND);
        gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        blit(m_window->overlay, true, 0);
        gl.glDisable(GL_BLEND);
    }
    gl.glDisableVertexAttribArray(0);
    // A failed swap marks the renderer lost only if EGL reports a lost context; after other errors
    // later frames can still try.
    if (egl.eglSwapBuffers(m_display->display, m_window->surface)) return { true, 1 };
    if (egl.eglGetError() == EGL_CONTEXT_LOST) m_lost = true;
    return { true, -2 };
}

// Draws the canvas into a texture that belongs to another context of the share group and returns
// the size copied. Texture names are shared only within such a group, hence the m_share_group
// test.
std::optional<std::pair<uint32_t, uint32_t>> Gpu2dGl::copy_to(uint32_t id, GLuint destination,
    std::optional<std::pair<int32_t, int32_t>> placement, bool flip, bool premultiply)
{
    auto it = m_surfaces.find(id);
    if (it == m_surfaces.end() || !destination || !m_share_group || m_lost || !make_current())
        return std::nullopt;
    flush();
    const Surf s = it->second;
    const gl::Gles& gl = *m_gl;
    gl.glBindTexture(GL_TEXTURE_2D, destination);
    // With a placement the destination keeps its storage and the pixels around the copy, so it has
    // to have storage already.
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
        // The viewport both places the copy and confines it to the canvas's size, so the rest of
        // the destination isn't touched.
        gl.glViewport(x, y, GLsizei(s.width), GLsizei(s.height));
        gl.glDisable(GL_SCISSOR_TEST);
        gl.glDisable(GL_BLEND);
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glBindTexture(GL_TEXTURE_2D, s.texture);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // Canvases are stored premultiplied, so op 0 passes them on for a premultiplied copy and
        // op 2 divides the alpha out for a straight one.
        blit(s.texture, flip, premultiply ? 0 : 2);
        gl.glDisableVertexAttribArray(0);
    }
    // Detaches the destination even after a failure. Otherwise this framebuffer would keep the
    // other context's texture storage alive after its owner deletes it.
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    // The other context can't rely on seeing the copy until these commands have been submitted.
    gl.glFlush();
    if (!complete) return std::nullopt;
    ++stats.copies;
    return std::pair { s.width, s.height };
}

} // namespace zrv::game::canvas
