#include "engine/game/webgl/args.h"

#include <algorithm>

#include "engine/game/webgl/extensions.h"

namespace zrv::game::webgl {

namespace {

enum class Kind { Int, Unsigned, Bool, Float, Int64, F32x2, F32x4, I32x2, I32x4, Mask, Text };

struct Param {
    uint32_t pname;
    Kind kind;
};

// Both versions.
constexpr Param kCommon[] = { { 0x0B21, Kind::Float }, { 0x0B73, Kind::Float },
    { 0x2A00, Kind::Float }, { 0x8038, Kind::Float }, { 0x80AA, Kind::Float },
    { 0x0B44, Kind::Bool }, { 0x0B71, Kind::Bool }, { 0x0B72, Kind::Bool }, { 0x0B90, Kind::Bool },
    { 0x0BD0, Kind::Bool }, { 0x0BE2, Kind::Bool }, { 0x0C11, Kind::Bool }, { 0x8037, Kind::Bool },
    { 0x809E, Kind::Bool }, { 0x80A0, Kind::Bool }, { 0x80AB, Kind::Bool },
    { 0x0B93, Kind::Unsigned }, { 0x0B98, Kind::Unsigned }, { 0x8CA4, Kind::Unsigned },
    { 0x8CA5, Kind::Unsigned }, { 0x0B45, Kind::Int }, { 0x0B46, Kind::Int }, { 0x0B74, Kind::Int },
    { 0x0B91, Kind::Int }, { 0x0B92, Kind::Int }, { 0x0B94, Kind::Int }, { 0x0B95, Kind::Int },
    { 0x0B96, Kind::Int }, { 0x0B97, Kind::Int }, { 0x0CF5, Kind::Int }, { 0x0D05, Kind::Int },
    { 0x0D33, Kind::Int }, { 0x0D50, Kind::Int }, { 0x0D52, Kind::Int }, { 0x0D53, Kind::Int },
    { 0x0D54, Kind::Int }, { 0x0D55, Kind::Int }, { 0x0D56, Kind::Int }, { 0x0D57, Kind::Int },
    { 0x8009, Kind::Int }, { 0x8069, Kind::Int }, { 0x80A8, Kind::Int }, { 0x80A9, Kind::Int },
    { 0x80C8, Kind::Int }, { 0x80C9, Kind::Int }, { 0x80CA, Kind::Int }, { 0x80CB, Kind::Int },
    { 0x8192, Kind::Int }, { 0x84E0, Kind::Int }, { 0x84E8, Kind::Int }, { 0x8514, Kind::Int },
    { 0x851C, Kind::Int }, { 0x8800, Kind::Int }, { 0x8801, Kind::Int }, { 0x8802, Kind::Int },
    { 0x8803, Kind::Int }, { 0x883D, Kind::Int }, { 0x8869, Kind::Int }, { 0x8872, Kind::Int },
    { 0x8894, Kind::Int }, { 0x8895, Kind::Int }, { 0x8B4C, Kind::Int }, { 0x8B4D, Kind::Int },
    { 0x8B8D, Kind::Int }, { 0x8B9A, Kind::Int }, { 0x8B9B, Kind::Int }, { 0x8CA3, Kind::Int },
    { 0x8CA6, Kind::Int }, { 0x8CA7, Kind::Int }, { 0x8DFB, Kind::Int }, { 0x8DFC, Kind::Int },
    { 0x8DFD, Kind::Int }, { 0x0B70, Kind::F32x2 }, { 0x846D, Kind::F32x2 },
    { 0x846E, Kind::F32x2 }, { 0x0C22, Kind::F32x4 }, { 0x8005, Kind::F32x4 },
    { 0x0D3A, Kind::I32x2 }, { 0x0BA2, Kind::I32x4 }, { 0x0C10, Kind::I32x4 },
    { 0x0C23, Kind::Mask } };

// WebGL 2 only.
constexpr Param kTwo[] = { { 0x0C02, Kind::Int }, { 0x0CF2, Kind::Int }, { 0x0CF3, Kind::Int },
    { 0x0CF4, Kind::Int }, { 0x0D02, Kind::Int }, { 0x0D03, Kind::Int }, { 0x0D04, Kind::Int },
    { 0x806A, Kind::Int }, { 0x806D, Kind::Int }, { 0x806E, Kind::Int }, { 0x8073, Kind::Int },
    { 0x80E8, Kind::Int }, { 0x80E9, Kind::Int }, { 0x88ED, Kind::Int }, { 0x88EF, Kind::Int },
    { 0x88FF, Kind::Int }, { 0x8904, Kind::Int }, { 0x8905, Kind::Int }, { 0x8919, Kind::Int },
    { 0x8A28, Kind::Int }, { 0x8A2B, Kind::Int }, { 0x8A2D, Kind::Int }, { 0x8A2E, Kind::Int },
    { 0x8A2F, Kind::Int }, { 0x8A34, Kind::Int }, { 0x8B49, Kind::Int }, { 0x8B4A, Kind::Int },
    { 0x8B4B, Kind::Int }, { 0x8C1D, Kind::Int }, { 0x8C80, Kind::Int }, { 0x8C8A, Kind::Int },
    { 0x8C8B, Kind::Int }, { 0x8C8F, Kind::Int }, { 0x8CAA, Kind::Int }, { 0x8D57, Kind::Int },
    { 0x8E25, Kind::Int }, { 0x8F36, Kind::Int }, { 0x8F37, Kind::Int }, { 0x9122, Kind::Int },
    { 0x9125, Kind::Int }, { 0x8C89, Kind::Bool }, { 0x8E23, Kind::Bool }, { 0x8E24, Kind::Bool },
    { 0x84FD, Kind::Float }, { 0x8A30, Kind::Int64 }, { 0x8A31, Kind::Int64 },
    { 0x8A33, Kind::Int64 }, { 0x8D6B, Kind::Int64 }, { 0x9111, Kind::Int64 } };

// Kind of a pname this context answers now, or none.
std::optional<Kind> kind_of(const GlCtx& ctx, uint32_t pname)
{
    for (const Param& p : kCommon)
        if (p.pname == pname) return p.kind;
    if (ctx.version == 2)
        for (const Param& p : kTwo)
            if (p.pname == pname) return p.kind;
    auto gated = [&](std::string_view ext) { return ctx.version == 2 || ctx.has_enabled(ext); };
    if (pname == 0x85B5 && gated("OES_vertex_array_object")) return Kind::Int;
    if (pname == 0x8B8B && gated("OES_standard_derivatives")) return Kind::Int;
    if ((pname == 0x8824 || pname == 0x8CDF || (pname >= 0x8825 && pname <= 0x8834))
        && gated("WEBGL_draw_buffers"))
        return Kind::Int;
    if (pname == 0x84FF && ctx.has_enabled("EXT_texture_filter_anisotropic")) return Kind::Float;
    if ((pname == 0x9245 || pname == 0x9246) && ctx.has_enabled("WEBGL_debug_renderer_info"))
        return Kind::Text;
    return std::nullopt;
}

Result<void> get_parameter(GlCtx& ctx, uint32_t pname, Out out)
{
    const GlFns& f = ctx.f;
    JS::MutableHandleValue rval = out.rval;
    switch (pname) {
    case 0x9240:
        rval.setBoolean(ctx.store.flip_y);
        return {};
    case 0x9241:
        rval.setBoolean(ctx.store.premultiply);
        return {};
    case 0x9243:
        rval.setNumber(double(ctx.store.colorspace));
        return {};
    case 0x9247:
        rval.setInt32(0);
        return {};
    case 0x86A3: {
        const std::vector<uint32_t> formats = compressed_formats(ctx);
        uint32_t none = 0;
        return set_typed(
            out.cx, rval, Typed::U32, formats.empty() ? &none : formats.data(), formats.size());
    }
    default:
        break;
    }
    const auto kind = kind_of(ctx, pname);
    if (!kind) {
        ctx.error(kInvalidEnum);
        rval.setNull();
        return {};
    }
    GLint ints[4] = {};
    GLfloat floats[4] = {};
    switch (*kind) {
    case Kind::Int:
        f.glGetIntegerv(pname, ints);
        // The default framebuffer drawn through our multisampled one answers BACK, not its
        // attachment.
        if (pname == 0x8825 && ctx.draw_fbo == 0 && ctx.msaa_fbo && ints[0] == GL_COLOR_ATTACHMENT0)
            ints[0] = GL_BACK;
        rval.setInt32(ints[0]);
        return {};
    case Kind::Unsigned: {
        // glGetIntegerv clamps a mask of all ones to INT_MAX; the 64-bit query does not.
        GLint64 wide = 0;
        if (f.glGetInteger64v) {
            f.glGetInteger64v(pname, &wide);
        } else {
            f.glGetIntegerv(pname, ints);
            wide = ints[0];
        }
        rval.setNumber(double(uint32_t(uint64_t(wide))));
        return {};
    }
    case Kind::Bool:
        f.glGetIntegerv(pname, ints);
        rval.setBoolean(ints[0] != 0);
        return {};
    case Kind::Float:
        f.glGetFloatv(pname, floats);
        rval.setNumber(double(floats[0]));
        return {};
    case Kind::Int64: {
        GLint64 value = 0;
        if (!f.glGetInteger64v) return ctx.lacks("glGetInteger64v"), Result<void> {};
        f.glGetInteger64v(pname, &value);
        rval.setNumber(double(value));
        return {};
    }
    case Kind::F32x2:
    case Kind::F32x4:
        f.glGetFloatv(pname, floats);
        return set_typed(out.cx, rval, Typed::F32, floats, *kind == Kind::F32x2 ? 2 : 4);
    case Kind::I32x2:
    case Kind::I32x4:
        f.glGetIntegerv(pname, ints);
        return set_typed(out.cx, rval, Typed::I32, ints, *kind == Kind::I32x2 ? 2 : 4);
    case Kind::Mask: {
        f.glGetIntegerv(pname, ints);
        JS::Value values[4];
        for (int i = 0; i < 4; ++i)
            values[i] = JS::BooleanValue(ints[i] != 0);
        return set_array(out.cx, rval, values);
    }
    case Kind::Text: {
        const auto* text = reinterpret_cast<const char*>(
            f.glGetString(pname == 0x9245 ? GL_VENDOR : GL_RENDERER));
        return out.str(text ? text : "");
    }
    }
    return {};
}

} // namespace

// getParameter, the extension list, getExtension's native half and shader precisions.
Result<bool> ops_params(GlCtx& ctx, uint32_t op, const A& a, Out out)
{
    switch (op) {
    case kGetParameter:
        ZRV_TRY(get_parameter(ctx, a.u(0), out));
        return true;
    case kGetSupportedExtensions: {
        std::vector<JS::Value> names;
        JS::RootedValueVector list(out.cx);
        for (std::string_view name : supported_extensions(ctx)) {
            JSString* s = JS_NewStringCopyN(out.cx, name.data(), name.size());
            if (!s || !list.append(JS::StringValue(s))) return js::pending_exception();
        }
        JSObject* array = JS::NewArrayObject(out.cx, list);
        if (!array) return js::pending_exception();
        out.rval.setObject(*array);
        return true;
    }
    case kGetExtension:
        out.rval.setBoolean(enable_extension(ctx, a.s(0)));
        return true;
    case kGetShaderPrecisionFormat: {
        const uint32_t shader = a.u(0), precision = a.u(1);
        if ((shader != GL_VERTEX_SHADER && shader != GL_FRAGMENT_SHADER) || precision < GL_LOW_FLOAT
            || precision > GL_HIGH_INT) {
            ctx.error(kInvalidEnum);
            out.rval.setNull();
            return true;
        }
        GLint range[2] = {}, digits = 0;
        ctx.f.glGetShaderPrecisionFormat(shader, precision, range, &digits);
        const GLint values[3] = { range[0], range[1], digits };
        ZRV_TRY(set_typed(out.cx, out.rval, Typed::I32, values, 3));
        return true;
    }
    default:
        return false;
    }
}

} // namespace zrv::game::webgl
