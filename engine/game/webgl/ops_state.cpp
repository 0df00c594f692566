/*
 * Turns numbered operations into GL state calls, with arguments read by position from `a` and any
 * answer left in rval. Many go straight to GL, which judges the values itself, while some are
 * checked first where WebGL is stricter or the context keeps its own copy. Pixel-store settings
 * are such a copy: pixel_store writes them to ctx.store, and some are never sent to GL. Errors
 * found here go into the context, and the getError operation takes them out again.
 */
#include "engine/game/webgl/args.h"

#include <algorithm>

namespace zrv::game::webgl {

namespace {

// GL accepts no other row alignments, so 0, 3 and 16 all fail.
bool valid_alignment(int32_t v)
{
    return v == 1 || v == 2 || v == 4 || v == 8;
}

// Each value is checked before it is stored or sent, so a refused one leaves both ctx.store and GL
// as they were.
void pixel_store(GlCtx& ctx, uint32_t pname, int32_t param)
{
    const GlFns& f = ctx.f;
    PixelStore& st = ctx.store;
    // Shared by the settings that only WebGL 2 has. The version is tested before the value, so in
    // WebGL 1 even a negative number gives an invalid enum and not an invalid value.
    auto gl2 = [&](int32_t& field) {
        if (ctx.version != 2) return ctx.error(kInvalidEnum);
        if (param < 0) return ctx.error(kInvalidValue);
        field = param;
        f.glPixelStorei(pname, param);
    };
    switch (pname) {
    case GL_UNPACK_ALIGNMENT:
    case GL_PACK_ALIGNMENT:
        if (!valid_alignment(param)) return ctx.error(kInvalidValue);
        (pname == GL_PACK_ALIGNMENT ? st.pack_alignment : st.unpack_alignment) = param;
        f.glPixelStorei(pname, param);
        return;
    // This setting and the next two are WebGL's own and unknown to GL. They are kept in ctx.store
    // and not passed on, as glPixelStorei would raise an error for them.
    case 0x9240:
        st.flip_y = param != 0;
        return;
    case 0x9241:
        st.premultiply = param != 0;
        return;
    case 0x9243:
        // Only two values are taken, and the test comes before the store, so no other value gets
        // into the field from here.
        if (param != 0 && param != 0x9244) return ctx.error(kInvalidEnum);
        st.colorspace = uint32_t(param);
        return;
    case GL_UNPACK_ROW_LENGTH:
        return gl2(st.unpack_row_length);
    case GL_UNPACK_IMAGE_HEIGHT:
        return gl2(st.unpack_image_height);
    case GL_UNPACK_SKIP_PIXELS:
        return gl2(st.unpack_skip_pixels);
    case GL_UNPACK_SKIP_ROWS:
        return gl2(st.unpack_skip_rows);
    case GL_UNPACK_SKIP_IMAGES:
        return gl2(st.unpack_skip_images);
    case GL_PACK_ROW_LENGTH:
        return gl2(st.pack_row_length);
    case GL_PACK_SKIP_PIXELS:
        return gl2(st.pack_skip_pixels);
    case GL_PACK_SKIP_ROWS:
        return gl2(st.pack_skip_rows);
    default:
        ctx.error(kInvalidEnum);
    }
}

} // namespace

// Fixed-function state, clears and the error queue. False when the op is not one of these.
bool ops_state(GlCtx& ctx, uint32_t op, const A& a, JS::MutableHandleValue rval)
{
    const GlFns& f = ctx.f;
    rval.setUndefined();
    switch (op) {
    // These numbers are the codes the caller sends, so they cannot be reordered or renumbered here
    // alone.
    case 0:
        f.glActiveTexture(a.u(0));
        return true;
    case 1:
        f.glBlendColor(a.f(0), a.f(1), a.f(2), a.f(3));
        return true;
    case 2:
        f.glBlendEquation(a.u(0));
        return true;
    case 3:
        f.glBlendEquationSeparate(a.u(0), a.u(1));
        return true;
    case 4:
        f.glBlendFunc(a.u(0), a.u(1));
        return true;
    case 5:
        f.glBlendFuncSeparate(a.u(0), a.u(1), a.u(2), a.u(3));
        return true;
    case 6:
        f.glClearColor(a.f(0), a.f(1), a.f(2), a.f(3));
        return true;
    case 7:
        f.glClearDepthf(a.f(0));
        return true;
    case 8:
        f.glClearStencil(a.i32(0));
        return true;
    case 9:
        f.glColorMask(a.b(0), a.b(1), a.b(2), a.b(3));
        return true;
    case 10:
        f.glCullFace(a.u(0));
        return true;
    case 11:
        f.glDepthFunc(a.u(0));
        return true;
    case 12:
        f.glDepthMask(a.b(0));
        return true;
    case 13: {
        const float near = a.f(0), far = a.f(1);
        // GL would accept a reversed range, but WebGL does not: near 0.8 with far 0.2 is an
        // invalid operation. Equal values pass.
        if (far < near)
            ctx.error(kInvalidOperation);
        else
            f.glDepthRangef(near, far);
        return true;
    }
    case 14:
        f.glDisable(a.u(0));
        return true;
    case 15:
        f.glEnable(a.u(0));
        return true;
    case 16:
        f.glFrontFace(a.u(0));
        return true;
    case 17:
        f.glHint(a.u(0), a.u(1));
        return true;
    case 18:
        rval.setBoolean(f.glIsEnabled(a.u(0)) != GL_FALSE);
        return true;
    case 19: {
        const float w = a.f(0);
        // The test is written as "not valid" so that NaN, which fails every comparison, is refused
        // along with infinity, zero and negative widths.
        if (!(std::isfinite(w) && w > 0))
            ctx.error(kInvalidValue);
        else
            f.glLineWidth(w);
        return true;
    }
    case 20:
        pixel_store(ctx, a.u(0), a.i32(1));
        return true;
    case 21:
        f.glPolygonOffset(a.f(0), a.f(1));
        return true;
    case 22:
        f.glSampleCoverage(a.f(0), a.b(1));
        return true;
    case 23:
    case 30: {
        const int32_t x = a.i32(0), y = a.i32(1), w = a.i32(2), h = a.i32(3);
        // Only the size is checked, for both the scissor box and the viewport. A negative x or y
        // is legal and places the corner outside the surface.
        if (w < 0 || h < 0)
            ctx.error(kInvalidValue);
        else if (op == 23)
            f.glScissor(x, y, w, h);
        else
            f.glViewport(x, y, w, h);
        return true;
    }
    case 24:
        f.glStencilFunc(a.u(0), a.i32(1), a.u(2));
        return true;
    case 25:
        f.glStencilFuncSeparate(a.u(0), a.u(1), a.i32(2), a.u(3));
        return true;
    case 26:
        f.glStencilMask(a.u(0));
        return true;
    case 27:
        f.glStencilMaskSeparate(a.u(0), a.u(1));
        return true;
    case 28:
        f.glStencilOp(a.u(0), a.u(1), a.u(2));
        return true;
    case 29:
        f.glStencilOpSeparate(a.u(0), a.u(1), a.u(2), a.u(3));
        return true;
    case kClear: {
        const uint32_t mask = a.u(0);
        // A single bit outside these three refuses the whole call, so nothing is cleared.
        if (mask & ~uint32_t(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)) {
            ctx.error(kInvalidValue);
            return true;
        }
        // This comes after the mask check, so a refused clear does not count as touching the
        // default framebuffer.
        ctx.touch_default();
        f.glClear(mask);
        return true;
    }
    case 32:
        f.glFinish();
        return true;
    case 33:
        f.glFlush();
        return true;
    case kGetError:
        rval.setNumber(double(ctx.take_error()));
        return true;
    case kSynthError: {
        // The wrapper's own errors; any other number a script passes is no WebGL error and
        // would come back from getError as one.
        const uint32_t code = a.u(0);
        // Any other code is dropped without an error, and the operation still counts as handled.
        if (code == kInvalidEnum || code == kInvalidValue || code == kInvalidOperation
            || code == kOutOfMemory || code == 0x506)
            ctx.error(code);
        return true;
    }
    default:
        return false;
    }
}

} // namespace zrv::game::webgl
