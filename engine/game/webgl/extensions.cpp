/*
 * Decides from one static table which WebGL extensions a context offers, and records the ones a
 * game turns on. A row is offered when the engine backs it, the WebGL version fits and the driver,
 * or ES 3 itself, provides it. enable_extension applies that test and adds the row's name to
 * ctx.enabled; the shader extension names and compressed formats are then worked out from what is
 * enabled, not from what is offered. Nothing here calls GL: the driver's side is read from
 * ctx.gl_extensions and ctx.gl_major.
 */
#include "engine/game/webgl/extensions.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "engine/game/webgl/ctx.h"

namespace zrv::game::webgl {

namespace {

enum class Versions { Both, One, Two };

// The rows fill these fields by position, and three bools stand side by side: "false, true, true"
// means not always, es3_core, backed. A new field in the middle would shift the meaning of the
// existing rows.
struct Ext {
    std::string_view name;
    // Driver extensions of which one is enough; empty for the rows marked always.
    std::initializer_list<std::string_view> gl;
    Versions versions;
    // Offered without a look at the driver, though backed and versions still have to hold.
    bool always;
    // ES 3 has the feature in its core, so a WebGL 1 context on such a driver can do without the
    // extension string.
    bool es3_core;
    // The engine backs what the extension adds (constants, ops, shader features); rows it
    // does not are never offered.
    bool backed;
    // The GLSL extension a game's shaders may then enable.
    std::string_view glsl;
};

const std::array<Ext, 36>& table()
{
    // An initializer_list does not own its elements. Written out in place, the lists live as long
    // as this static array, so the references and names taken from it stay valid until the program
    // ends.
    static const std::array<Ext, 36> rows { {
        { "ANGLE_instanced_arrays", { "GL_ANGLE_instanced_arrays", "GL_EXT_instanced_arrays" },
            Versions::One, false, true, true, {} },
        { "EXT_blend_minmax", { "GL_EXT_blend_minmax" }, Versions::One, false, true, true, {} },
        { "EXT_color_buffer_half_float", { "GL_EXT_color_buffer_half_float" }, Versions::Both,
            false, false, false, {} },
        { "EXT_color_buffer_float", { "GL_EXT_color_buffer_float" }, Versions::Two, false, false,
            true, {} },
        { "EXT_float_blend", { "GL_EXT_float_blend" }, Versions::Both, false, false, false, {} },
        { "EXT_frag_depth", { "GL_EXT_frag_depth" }, Versions::One, false, true, true,
            "GL_EXT_frag_depth" },
        { "EXT_shader_texture_lod", { "GL_EXT_shader_texture_lod" }, Versions::One, false, true,
            true, "GL_EXT_shader_texture_lod" },
        { "EXT_sRGB", { "GL_EXT_sRGB" }, Versions::One, false, true, false, {} },
        { "EXT_texture_compression_bptc", { "GL_EXT_texture_compression_bptc" }, Versions::Both,
            false, false, true, {} },
        { "EXT_texture_compression_rgtc", { "GL_EXT_texture_compression_rgtc" }, Versions::Both,
            false, false, true, {} },
        { "EXT_texture_filter_anisotropic", { "GL_EXT_texture_filter_anisotropic" }, Versions::Both,
            false, false, true, {} },
        { "EXT_disjoint_timer_query", { "GL_EXT_disjoint_timer_query" }, Versions::One, false,
            false, false, {} },
        { "EXT_disjoint_timer_query_webgl2", { "GL_EXT_disjoint_timer_query" }, Versions::Two,
            false, false, false, {} },
        { "KHR_parallel_shader_compile", { "GL_KHR_parallel_shader_compile" }, Versions::Both,
            false, false, true, {} },
        { "OES_element_index_uint", { "GL_OES_element_index_uint" }, Versions::One, false, true,
            true, {} },
        { "OES_fbo_render_mipmap", { "GL_OES_fbo_render_mipmap" }, Versions::One, false, false,
            false, {} },
        { "OES_standard_derivatives", { "GL_OES_standard_derivatives" }, Versions::One, false, true,
            true, "GL_OES_standard_derivatives" },
        { "OES_texture_float", { "GL_OES_texture_float" }, Versions::One, false, true, true, {} },
        { "OES_texture_float_linear", { "GL_OES_texture_float_linear" }, Versions::Both, false,
            false, true, {} },
        { "OES_texture_half_float", { "GL_OES_texture_half_float" }, Versions::One, false, true,
            true, {} },
        { "OES_texture_half_float_linear", { "GL_OES_texture_half_float_linear" }, Versions::One,
            false, true, true, {} },
        { "OES_vertex_array_object", { "GL_OES_vertex_array_object" }, Versions::One, false, true,
            true, {} },
        { "WEBGL_color_buffer_float",
            { "GL_CHROMIUM_color_buffer_float_rgba", "GL_EXT_color_buffer_float" }, Versions::One,
            false, false, false, {} },
        { "WEBGL_compressed_texture_astc", { "GL_KHR_texture_compression_astc_ldr" },
            Versions::Both, false, false, true, {} },
        { "WEBGL_compressed_texture_etc", { "GL_ANGLE_compressed_texture_etc" }, Versions::Both,
            false, false, true, {} },
        { "WEBGL_compressed_texture_etc1", { "GL_OES_compressed_ETC1_RGB8_texture" },
            Versions::Both, false, false, true, {} },
        { "WEBGL_compressed_texture_pvrtc", { "GL_IMG_texture_compression_pvrtc" }, Versions::Both,
            false, false, true, {} },
        { "WEBGL_compressed_texture_s3tc",
            { "GL_EXT_texture_compression_dxt1", "GL_ANGLE_texture_compression_dxt3",
                "GL_ANGLE_texture_compression_dxt5", "GL_EXT_texture_compression_s3tc" },
            Versions::Both, false, false, true, {} },
        { "WEBGL_compressed_texture_s3tc_srgb", { "GL_EXT_texture_compression_s3tc_srgb" },
            Versions::Both, false, false, true, {} },
        { "WEBGL_debug_renderer_info", {}, Versions::Both, true, false, true, {} },
        { "WEBGL_debug_shaders", {}, Versions::Both, true, false, true, {} },
        { "WEBGL_depth_texture", { "GL_ANGLE_depth_texture", "GL_OES_depth_texture" },
            Versions::One, false, true, false, {} },
        { "WEBGL_draw_buffers", { "GL_EXT_draw_buffers" }, Versions::One, false, true, false,
            "GL_EXT_draw_buffers" },
        { "WEBGL_lose_context", {}, Versions::Both, true, false, true, {} },
        { "WEBGL_multi_draw", { "GL_ANGLE_multi_draw" }, Versions::Both, false, false, false, {} },
        { "OES_draw_buffers_indexed",
            { "GL_OES_draw_buffers_indexed", "GL_EXT_draw_buffers_indexed" }, Versions::Two, false,
            false, false, {} },
    } };
    return rows;
}

// Anything but 1 counts as WebGL 2. For a row marked Two and version 2 both comparisons are false,
// so they are equal and the row fits.
bool for_version(const Ext& row, int version)
{
    return row.versions == Versions::Both || (row.versions == Versions::One) == (version == 1);
}

// OES_vertex_array_object on WebGL 1 over ES 3 is available even when the driver does not list it.
// OES_standard_derivatives in the same place is not, because its glsl field is set: there the
// driver has to name the extension.
bool available(const Ext& row, const GlCtx& ctx)
{
    if (!row.backed || !for_version(row, ctx.version)) return false;
    if (row.always) return true;
    for (std::string_view gl : row.gl)
        if (std::find(ctx.gl_extensions.begin(), ctx.gl_extensions.end(), gl)
            != ctx.gl_extensions.end())
            return true;
    // A WebGL 1 context running on OpenGL ES 3 has what ES 3 made core, except for shader
    // extensions, which GLSL ES 1.00 still names.
    return row.es3_core && row.glsl.empty() && ctx.version == 1 && ctx.gl_major >= 3;
}

// Folds just A to Z, independent of the locale; other bytes must match exactly. The size test
// comes first so that b[i] stays in range.
bool same_ascii_lower(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The formats each compressed-texture extension adds.
struct FormatRange {
    std::string_view extension;
    // Both ends of a range are included: 0x8C00 to 0x8C03 gives four formats, and the two ASTC
    // ranges give 14 each.
    std::initializer_list<std::pair<uint32_t, uint32_t>> ranges;
};
// The names must be spelled as in table(), since that is the spelling enable_extension stores and
// compressed_formats looks up. A compressed-texture row added there needs its formats here too, or
// enabling it would add none.
constexpr std::array<FormatRange, 8> kCompressedFormats { {
    { "WEBGL_compressed_texture_s3tc", { { 0x83F0, 0x83F3 } } },
    { "WEBGL_compressed_texture_s3tc_srgb", { { 0x8C4C, 0x8C4F } } },
    { "WEBGL_compressed_texture_etc1", { { 0x8D64, 0x8D64 } } },
    { "WEBGL_compressed_texture_etc", { { 0x9270, 0x9279 } } },
    { "WEBGL_compressed_texture_pvrtc", { { 0x8C00, 0x8C03 } } },
    { "WEBGL_compressed_texture_astc", { { 0x93B0, 0x93BD }, { 0x93D0, 0x93DD } } },
    { "EXT_texture_compression_bptc", { { 0x8E8C, 0x8E8F } } },
    { "EXT_texture_compression_rgtc", { { 0x8DBB, 0x8DBE } } },
} };

} // namespace

// The result follows the order of kCompressedFormats, not the order in which the game enabled
// things, and is empty until one of these extensions is on.
std::vector<uint32_t> compressed_formats(const GlCtx& ctx)
{
    std::vector<uint32_t> out;
    for (const FormatRange& row : kCompressedFormats) {
        if (!ctx.has_enabled(row.extension)) continue;
        for (const auto& [first, last] : row.ranges)
            for (uint32_t f = first; f <= last; ++f)
                out.push_back(f);
    }
    return out;
}

// The views point at the table's literals, so they outlive ctx. Extensions already enabled are
// listed as well.
std::vector<std::string_view> supported_extensions(const GlCtx& ctx)
{
    std::vector<std::string_view> out;
    for (const Ext& row : table())
        if (available(row, ctx)) out.push_back(row.name);
    return out;
}

bool enable_extension(GlCtx& ctx, std::string_view name)
{
    // Asking again succeeds without a second entry, so ctx.enabled gains no duplicates here.
    for (const std::string& on : ctx.enabled)
        if (same_ascii_lower(on, name)) return true;
    for (const Ext& row : table()) {
        if (!same_ascii_lower(row.name, name) || !for_version(row, ctx.version)) continue;
        if (!available(row, ctx)) return false;
        // Stores the table's spelling, not the caller's: "oes_texture_float" is kept as
        // "OES_texture_float", so later lookups by row name find it.
        ctx.enabled.emplace_back(row.name);
        return true;
    }
    return false;
}

// An extension that is offered but not enabled contributes nothing, so the answer can grow after
// each enable_extension and should not be kept from before one.
std::vector<std::string_view> glsl_extensions(const GlCtx& ctx)
{
    std::vector<std::string_view> out;
    for (const Ext& row : table())
        if (!row.glsl.empty() && ctx.has_enabled(row.name)) out.push_back(row.glsl);
    return out;
}

} // namespace zrv::game::webgl
