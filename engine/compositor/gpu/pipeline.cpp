/*
 * Turns a frame's layer description into the uniform block of the compose shader and draws the
 * frame with one program. layer_uniforms is plain CPU arithmetic and touches no GL; its result
 * goes to the GPU through write_uniforms, which has to run before the draw that should see it.
 * Pipeline::make builds the GL objects once, and draw then rebinds the textures for each frame
 * while caching the viewport and row flip. The C++ struct, the shader block, the sampler names and
 * the Slot values must stay in step.
 */
#include "engine/compositor/gpu/pipeline.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engine/base/numeric.h"
#include "engine/compositor/frame/edge_back.h"
#include "engine/compositor/frame/page_canvas.h"
#include "engine/compositor/frame/transform_blit.h"

#include <string>

namespace zrv::compositor::gpu {

// The byte is mixed in before the multiplication, which wraps modulo 2^64. Empty text returns the
// starting constant.
uint64_t fnv1a64(std::string_view text)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : text) {
        // Without the cast a char of 0x80 or above would sign-extend where char is signed and flip
        // the upper 56 bits too, giving other hashes on other platforms.
        hash ^= static_cast<uint8_t>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The span points into this object and must not outlive it. Reading the struct as raw bytes works
// because its size and offsets are asserted in the header.
std::span<const std::byte> Uniforms::bytes() const
{
    return { reinterpret_cast<const std::byte*>(this), kUniformBytes };
}

Uniforms layer_uniforms(const FrameLayers& l, uint32_t ring_rows)
{
    Uniforms u;
    u.width = l.width;
    u.height = l.height;
    // A tab bar taller than the output reserves nothing: the whole output is content, as the
    // CPU compositor lays it out.
    u.content_h = l.has_tabbar && l.tabbar_px <= l.height ? l.height - l.tabbar_px : l.height;
    u.scroll_px = l.scroll_px;
    if (l.page) {
        u.canvas_w = l.page->read().width();
        u.canvas_h = l.page->read().height();
    }
    // Canvas rows are placed modulo this value, so zero is raised to 1.
    u.ring_rows = std::max<uint32_t>(ring_rows, 1);
    u.page_bg = l.page_bg & 0xFFFFFF;
    u.has_tabbar = l.has_tabbar ? 1 : 0;
    u.tabbar_on = l.tabbar ? 1 : 0;
    u.tabbar_px = l.tabbar_px;
    if (l.tabbar) {
        u.tabbar_w = l.tabbar->read().width();
        u.tabbar_h = l.tabbar->read().height();
    }
    if (l.fixed && l.fixed_rows) {
        const auto [a, b] = *l.fixed_rows;
        u.fixed_row0 = a;
        // The given rows are inclusive and the block wants an exclusive end: (10, 19) becomes [10,
        // 20). UINT32_MAX is kept as it is, since adding 1 would wrap to 0 and switch the layer
        // off.
        const uint32_t after = b == UINT32_MAX ? b : b + 1;
        u.fixed_row_end = std::min({ l.height, l.fixed->read().height(), after });
    }
    if (l.fixed) u.fixed_w = l.fixed->read().width();
    // Clamping can empty the range: rows (50, 60) of a canvas 40 high end at 40, so the layer is
    // off.
    u.fixed_on = u.fixed_row_end > u.fixed_row0 ? 1 : 0;
    // The pull indicator opens under the navigation bar, never over it.
    if (l.pull) {
        const uint32_t top = l.top ? l.top->rows : 0;
        const auto gap = saturate_round<int64_t>(l.pull->gap_logical * l.scale);
        // A gap below 8 output pixels shows nothing. Checking top against the height also keeps
        // the unsigned subtraction below from wrapping: height 800, top 760 and a gap of 60 give
        // 40 rows.
        if (gap >= 8 && l.width > 0 && top < l.height) {
            u.pull_top = top;
            u.pull_rows = uint32_t(std::min<int64_t>(gap, l.height - top));
        }
    }
    if (l.top) {
        const uint32_t band_h = l.top->canvas ? l.top->canvas->read().height() : 0;
        // The bar's height and its drawable rows are limited separately. Without a canvas top_rows
        // is 0 while top_px still carries the bar's height, limited to the content.
        u.top_px = std::min(l.top->rows, u.content_h);
        u.top_rows = std::min({ l.top->rows, l.height, band_h });
        u.top_w = l.top->canvas ? l.top->canvas->read().width() : 0;
    }
    u.content_shift = l.content_shift;
    if (l.edge_back) {
        const EdgeBackFrame& e = *l.edge_back;
        const auto p = edge_back::gpu_params(l.width, e.offset_px, e.progress);
        u.eb_mode = e.shot_on_top ? 2 : 1;
        u.eb_off = p.edge_x;
        u.eb_par = p.parallax;
        u.eb_shadow = p.shadow_width;
        u.eb_dim = p.dim;
        u.eb_shadow_f = p.shadow_factors;
        u.eb_has_shot = e.shot && e.shot->has_pixels() && e.shot->width == l.width
                && e.shot->height == l.height
            ? 1
            : 0;
    }
    // Transform layers: the first four, each with the paste the CPU would do; a layer that
    // cannot be placed keeps an all-zero record, whose empty box never matches a pixel.
    if (l.page && !l.xforms.empty()) {
        // Skipped layers still count in n, so record i stays paired with layer i; closing the gaps
        // would shift the later ones.
        const uint32_t n = uint32_t(std::min<size_t>(l.xforms.size(), u.xf.size()));
        for (uint32_t i = 0; i < n; ++i) {
            const XformLayer& x = l.xforms[i];
            if (!x.src) continue;
            const auto p = compose::blit_params(
                u.canvas_w, u.canvas_h, *x.src, x.src_pos, x.center, x.transform, x.content);
            if (!p) continue;
            XfUniform& r = u.xf[i];
            r.inv = { p->inv.a, p->inv.b, p->inv.c, p->inv.d };
            r.ct = { p->kx, p->ky, p->cx0, p->cy0 };
            r.sp = { p->src_pos.x, p->src_pos.y, float(p->src_w), float(p->src_h) };
            r.op = { x.opacity, p->content ? 1.0f : 0.0f, 0, 0 };
            r.bx = { p->cols.first, p->cols.second, p->rows.first, p->rows.second };
            // Negative bounds are raised to 0 before the cast, because -3 would otherwise become
            // 4294967293.
            if (p->content)
                r.cb = { uint32_t(std::max(p->content->l, 0)), uint32_t(std::max(p->content->r, 0)),
                    uint32_t(std::max(p->content->t, 0)), uint32_t(std::max(p->content->b, 0)) };
            r.sz = { p->src_w, p->src_h, uint32_t(p->ox), uint32_t(p->oy) };
        }
        u.xf_n = n;
    }
    return u;
}

namespace {

// The order must follow Slot: entry i is read from texture unit i + 1, so "page" is unit 1 and
// "sheet_band" unit 13.
constexpr const char* kSamplerNames[kSlotCount] = { "page", "tabbar", "fixed_layer", "pull_band",
    "pass_frame", "top_band", "eb_shot", "sheet_tex", "xf0", "xf1", "xf2", "xf3", "sheet_band" };

// The source goes in as two strings because the #version line has to come first and the define
// must precede the shared body. Explicit lengths are passed since a string_view need not end in
// NUL. On success the caller owns the shader; on failure it is already deleted.
Result<GLuint> compile(const gl::Gles& g, GLenum stage, std::string_view define)
{
    const std::string head = fmt::format("#version 300 es\n#define {}\n", define);
    const std::string_view body = compose_source();
    const GLchar* parts[] = { head.data(), body.data() };
    const GLint lengths[] = { static_cast<GLint>(head.size()), static_cast<GLint>(body.size()) };
    const GLuint shader = g.glCreateShader(stage);
    g.glShaderSource(shader, 2, parts, lengths);
    g.glCompileShader(shader);
    GLint ok = GL_FALSE;
    g.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    char log[2048] = {};
    g.glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
    g.glDeleteShader(shader);
    return Error::make(
        ErrorKind::Internal, fmt::format("合成着色器（{}）编译失败：{}", define, log));
}

} // namespace

Result<std::unique_ptr<Pipeline>> Pipeline::make(const Gpu& gpu)
{
    const gl::Gles& g = gpu.gl();
    const GpuGl& x = gpu.ext();
    auto vs = compile(g, GL_VERTEX_SHADER, "VERTEX");
    if (vs.is_error()) return vs.release_error();
    auto fs = compile(g, GL_FRAGMENT_SHADER, "FRAGMENT");
    if (fs.is_error()) {
        g.glDeleteShader(vs.value());
        return fs.release_error();
    }
    // From here on an early return destroys p, whose destructor deletes the program; m_gl and
    // m_context are therefore filled in first.
    std::unique_ptr<Pipeline> p(new Pipeline());
    p->m_gl = &g;
    p->m_ext = &x;
    p->m_context = gpu.context();
    p->m_program = g.glCreateProgram();
    g.glAttachShader(p->m_program, vs.value());
    g.glAttachShader(p->m_program, fs.value());
    g.glLinkProgram(p->m_program);
    // A shader flagged for deletion stays alive while attached, so both go away together with the
    // program.
    g.glDeleteShader(vs.value());
    g.glDeleteShader(fs.value());
    GLint linked = GL_FALSE;
    g.glGetProgramiv(p->m_program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        char log[2048] = {};
        g.glGetProgramInfoLog(p->m_program, sizeof(log), nullptr, log);
        return Error::make(ErrorKind::Internal, fmt::format("合成着色器链接失败：{}", log));
    }
    const GLuint block = x.glGetUniformBlockIndex(p->m_program, "U");
    GLint block_size = 0;
    if (block != GL_INVALID_INDEX)
        x.glGetActiveUniformBlockiv(p->m_program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &block_size);
    // Compares the driver's block size with the C++ struct, so a field added on one side only
    // fails here and not as shifted values in a frame. A missing block reports size 0.
    if (block == GL_INVALID_INDEX || block_size != static_cast<GLint>(kUniformBytes))
        return Error::make(ErrorKind::Internal,
            fmt::format("合成 uniform 块大小 {}，应为 {}", block_size, kUniformBytes));
    x.glUniformBlockBinding(p->m_program, block, 0);

    // glUniform1i writes to the program in use, so this has to precede the sampler loop.
    g.glUseProgram(p->m_program);
    for (uint32_t i = 0; i < kSlotCount; ++i) {
        const GLint at = g.glGetUniformLocation(p->m_program, kSamplerNames[i]);
        // The location is -1 for a sampler the linker dropped as unused, which is no error.
        if (at >= 0) g.glUniform1i(at, static_cast<GLint>(i + 1));
    }
    p->m_flip_location = g.glGetUniformLocation(p->m_program, "flip_rows");

    g.glGenBuffers(1, &p->m_uniforms);
    g.glBindBuffer(GL_UNIFORM_BUFFER, p->m_uniforms);
    // Only reserves the storage; write_uniforms fills it.
    g.glBufferData(GL_UNIFORM_BUFFER, kUniformBytes, nullptr, GL_DYNAMIC_DRAW);
    x.glGenVertexArrays(1, &p->m_vao);

    // Placeholders share the size class of real layers (see npot).
    p->m_ph2d = Tex::make(gpu, npot(1), npot(1));
    g.glGenTextures(1, &p->m_ph_array);
    g.glBindTexture(GL_TEXTURE_2D_ARRAY, p->m_ph_array);
    x.glTexStorage3D(
        GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8UI, GLsizei(npot(1)), GLsizei(npot(1)), GLsizei(npot(1)));
    // Integer textures cannot be filtered linearly; with the default filters this one would count
    // as incomplete.
    g.glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    g.glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return p;
}

Pipeline::~Pipeline()
{
    // Objects of a context that is not current here go with that context.
    auto egl = gl::egl_library();
    if (!m_gl || egl.is_error() || egl.value()->eglGetCurrentContext() != m_context) return;
    m_gl->glDeleteProgram(m_program);
    m_gl->glDeleteBuffers(1, &m_uniforms);
    m_gl->glDeleteTextures(1, &m_ph_array);
    m_ext->glDeleteVertexArrays(1, &m_vao);
}

void Pipeline::write_uniforms(const Gpu& gpu, const Uniforms& u) const
{
    const gl::Gles& g = gpu.gl();
    g.glBindBuffer(GL_UNIFORM_BUFFER, m_uniforms);
    g.glBufferSubData(GL_UNIFORM_BUFFER, 0, kUniformBytes, u.bytes().data());
}

void Pipeline::draw(const Gpu& gpu, std::span<const GLuint, kSlotCount> textures, uint32_t width,
    uint32_t height, bool flip_rows, bool clear)
{
    const gl::Gles& g = gpu.gl();
    const GpuGl& x = gpu.ext();
    g.glUseProgram(m_program);
    // An empty m_state means nothing is known about the context, as on the first draw or after
    // forget_state, so all of the state is set again.
    if (!m_state) {
        // Nothing else draws with this context: the fixed state is set once.
        g.glDisable(GL_BLEND);
        g.glDisable(GL_SCISSOR_TEST);
        g.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        g.glClearColor(0, 0, 0, 1);
        x.glBindBufferBase(GL_UNIFORM_BUFFER, 0, m_uniforms);
        x.glBindVertexArray(m_vao);
    }
    // The row flip is a uniform of the program bound above, so glUseProgram has to come first.
    if (!m_state || m_state->flip != flip_rows) g.glUniform1i(m_flip_location, flip_rows ? 1 : 0);
    if (!m_state || m_state->width != width || m_state->height != height)
        g.glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    m_state = State { width, height, flip_rows };
    for (uint32_t i = 0; i < kSlotCount; ++i) {
        // The page is an array texture and the other slots are plain 2D, so both the bind target
        // and the placeholder depend on the slot. An id of 0 marks an absent layer.
        const bool array = i + 1 == static_cast<uint32_t>(Slot::Page);
        g.glActiveTexture(GL_TEXTURE1 + i);
        const GLuint id = textures[i] ? textures[i] : (array ? m_ph_array : m_ph2d->id());
        g.glBindTexture(array ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D, id);
    }
    // Leaves unit 0 active, so a later glBindTexture for an upload does not replace a layer's
    // binding.
    g.glActiveTexture(GL_TEXTURE0);
    // glClear ignores the viewport, and with the scissor test off it covers the whole target.
    if (clear) g.glClear(GL_COLOR_BUFFER_BIT);
    g.glDrawArrays(GL_TRIANGLES, 0, 3);
}

} // namespace zrv::compositor::gpu
