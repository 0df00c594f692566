/*
 * Registers the native functions through which script drives WebGL contexts and routes each GL
 * call to the code that carries it out. Script reads the op names from __game_gl_ops, makes a
 * context with __game_gl_create, then sends a context id, an op number and the arguments through
 * __game_gl. That call goes through dispatch, which finds the context, converts the arguments and
 * offers the op to the ops_ functions in turn until one takes it. The registered closures share
 * ownership of the WebGl object, and one State with its busy flag serves the calls of every
 * context.
 */
#include "engine/game/webgl/natives.h"

#include "engine/game/webgl/args.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>
#include <limits>

#include "engine/base/numeric.h"
#include "engine/game/canvas/game_canvases.h"
#include "engine/game/slow_frame.h"
#include "engine/game/webgl/webgl.h"
#include "engine/js/binary.h"
#include "engine/js/js_runtime.h"
#include "engine/js/value_text.h"

namespace zrv::game::webgl {

namespace {

// The answer for a context that is lost: nothing reaches GL.
void lost_answer(GlCtx& ctx, uint32_t op, JS::MutableHandleValue rval)
{
    switch (op) {
    case kIsEnabled:
        rval.setBoolean(false);
        return;
    case kGetError:
        // The first getError after the loss answers 0x9242 and later ones 0, until lost_reported
        // is reset elsewhere.
        rval.setInt32(ctx.lost_reported ? 0 : 0x9242);
        ctx.lost_reported = true;
        return;
    case kGetAttribLocation:
    case kGetFragDataLocation:
        // A location query has to answer a number, and -1 is what GL gives for a name that is not
        // found.
        rval.setInt32(-1);
        return;
    case kCheckFramebufferStatus:
        rval.setInt32(0x8CDD);
        return;
    case kClientWaitSync:
        rval.setInt32(0x911D);
        return;
    default:
        rval.setNull();
    }
}

// Held by the __game_gl closure through a shared_ptr, so these objects live at least as long as
// that function stays registered.
struct State {
    std::shared_ptr<WebGl> webgl;
    std::shared_ptr<canvas::GameCanvases> canvases;
    std::shared_ptr<image::ImageStore> images;
    // Set while a call runs; a call that argument conversion makes from script is refused.
    bool busy { false };
};

Result<void> dispatch(State& st, JSContext* cx, Args args, JS::MutableHandleValue rval)
{
    // Set first, so the early returns below answer null unless they write something else.
    rval.setNull();
    // Converts just the id and the op. The remaining arguments wait until the context is found and
    // busy is set, because converting them can run script.
    const A head(cx, args.first(std::min<size_t>(args.size(), 2)));
    const uint32_t id = head.u(0);
    const uint32_t op = head.u(1);
    // Also keeps op_names()[op] further down within bounds.
    if (op >= kOpCount) return {};
    // Timed for the slow-frame report only while the profiler is on.
    struct Timed {
        uint32_t op;
        std::optional<std::chrono::steady_clock::time_point> start;
        // Runs on each return after this point, early ones and those of ZRV_TRY included, so
        // refused and lost calls are timed too. Converting the remaining arguments is part of the
        // time; converting id and op is not. An empty start records nothing.
        ~Timed()
        {
            if (!start) return;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::steady_clock::now() - *start)
                                .count();
            slow_frame::note_gl(op, uint64_t(std::max<int64_t>(ns, 0)));
        }
    } timed { op,
        slow_frame::threshold_ms() ? std::optional(std::chrono::steady_clock::now())
                                   : std::nullopt };
    GlCtx* ctx = st.webgl->current(id);
    // There is no context to hold an error, so an unknown id just answers null.
    if (!ctx) return {};
    // The flag is shared by the contexts, so a nested call on a different context is refused as
    // well.
    if (st.busy) {
        ctx->error(kInvalidOperation);
        return {};
    }
    if (ctx->lost) {
        lost_answer(*ctx, op, rval);
        return {};
    }
    st.busy = true;
    // Clears busy on every way out, including an error passed up by ZRV_TRY. Were it left set,
    // later calls would all be refused with kInvalidOperation.
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release { st.busy };
    const A a(cx, args.size() > 2 ? args.subspan(2) : Args {});
    // Script may have run during conversion (valueOf): make the context current again.
    ctx = st.webgl->current(id);
    // busy stops a nested __game_gl, but not __game_gl_free or __game_gl_lose, which do not look
    // at it. Script run by the conversion can therefore have freed or lost this context, and the
    // pointer from before must not be used again.
    if (!ctx || ctx->lost) {
        if (ctx) lost_answer(*ctx, op, rval);
        return {};
    }
    // An op that ops_state takes ends here, before drain_gl_errors and the check of ctx->missing.
    if (ops_state(*ctx, op, a, rval)) return {};
    ctx->drain_gl_errors();
    // Each ops_ function answers whether the op was its own, and the first true ends the search.
    // An error from one of them leaves dispatch at once.
    bool handled = ZRV_TRY(ops_buffer(*ctx, cx, op, a, Out { cx, rval }));
    if (!handled) handled = ZRV_TRY(ops_shader(*ctx, op, a, Out { cx, rval }));
    if (!handled) handled = ZRV_TRY(ops_params(*ctx, op, a, Out { cx, rval }));
    if (!handled)
        handled = ZRV_TRY(ops_texture(
            *ctx, Sources { st.canvases.get(), st.images.get() }, op, a, Out { cx, rval }));
    if (!handled) handled = ZRV_TRY(ops_fbo(*ctx, op, a, Out { cx, rval }));
    if (!handled) handled = ZRV_TRY(ops_inline(*ctx, op, a, Out { cx, rval }));
    if (!handled) rval.setNull();
    // Reads and clears in one step; a name left behind would make the next call fail too. The null
    // replaces whatever answer the op wrote, since it was made without the driver function it
    // needed.
    if (const char* missing = std::exchange(ctx->missing, nullptr)) {
        ctx->error(kInvalidOperation);
        st.webgl->note(fmt::format(
            "⚠️ WebGL {}：驱动缺这个函数（{}），按 INVALID_OPERATION 处理",
            op_names()[op], missing));
        rval.setNull();
    }
    return {};
}

// Takes numbers only, so it runs no script; a missing argument, another type, NaN or infinity
// gives 0. The fraction is cut off and the rest wraps to 32 bits: 3.9 gives 3, -1 gives 4294967295
// and 4294967301 gives 5.
uint32_t id_arg(const JS::CallArgs& args, unsigned i)
{
    if (i >= args.length() || !args[i].isNumber()) return 0;
    const double d = args[i].toNumber();
    return std::isfinite(d) ? uint32_t(uint64_t(saturate_cast<int64_t>(std::trunc(d)))) : 0;
}

} // namespace

// A name's place is its op number: script receives the list in this order and dispatch looks names
// up by op. A new op must take the same place here as among the op constants. Too many names do
// not compile, but too few do, leaving empty names at the end.
const std::array<std::string_view, kOpCount>& op_names()
{
    static const std::array<std::string_view, kOpCount> names { "activeTexture", "blendColor",
        "blendEquation", "blendEquationSeparate", "blendFunc", "blendFuncSeparate", "clearColor",
        "clearDepth", "clearStencil", "colorMask", "cullFace", "depthFunc", "depthMask",
        "depthRange", "disable", "enable", "frontFace", "hint", "isEnabled", "lineWidth",
        "pixelStorei", "polygonOffset", "sampleCoverage", "scissor", "stencilFunc",
        "stencilFuncSeparate", "stencilMask", "stencilMaskSeparate", "stencilOp",
        "stencilOpSeparate", "viewport", "clear", "finish", "flush", "getError", "getParameter",
        "getSupportedExtensions", "_getExtension", "getShaderPrecisionFormat", "_synthError",
        "_info", "createBuffer", "deleteBuffer", "bindBuffer", "_bufferDataSize", "bufferData",
        "bufferSubData", "getBufferParameter", "enableVertexAttribArray",
        "disableVertexAttribArray", "vertexAttribPointer", "vertexAttribIPointer", "vertexAttrib1f",
        "vertexAttrib2f", "vertexAttrib3f", "vertexAttrib4f", "_vertexAttribfv", "vertexAttribI4i",
        "vertexAttribI4ui", "getVertexAttrib", "getVertexAttribOffset", "drawArrays",
        "drawElements", "drawArraysInstanced", "drawElementsInstanced", "drawRangeElements",
        "vertexAttribDivisor", "createVertexArray", "deleteVertexArray", "bindVertexArray",
        "drawBuffers", "copyBufferSubData", "getBufferSubData", "bindBufferBase", "bindBufferRange",
        "createShader", "deleteShader", "shaderSource", "compileShader", "getShaderParameter",
        "getShaderInfoLog", "attachShader", "detachShader", "createProgram", "deleteProgram",
        "linkProgram", "useProgram", "validateProgram", "getProgramParameter", "getProgramInfoLog",
        "getActiveAttrib", "getActiveUniform", "getAttribLocation", "bindAttribLocation",
        "getUniformLocation", "getUniform", "uniform1f", "uniform2f", "uniform3f", "uniform4f",
        "uniform1i", "uniform2i", "uniform3i", "uniform4i", "uniform1ui", "uniform2ui",
        "uniform3ui", "uniform4ui", "_uniformfv", "_uniformiv", "_uniformuiv", "_uniformMatrix",
        "getAttachedShaders", "getTranslatedShaderSource", "getFragDataLocation",
        "getUniformBlockIndex", "getActiveUniformBlockParameter", "getActiveUniformBlockName",
        "uniformBlockBinding", "getUniformIndices", "getActiveUniforms",
        "transformFeedbackVaryings", "getTransformFeedbackVarying", "createTexture",
        "deleteTexture", "bindTexture", "texParameterf", "texParameteri", "getTexParameter",
        "generateMipmap", "_texImage2D", "_texImage2DSource", "_texSubImage2D",
        "_texSubImage2DSource", "copyTexImage2D", "copyTexSubImage2D", "_compressedTexImage2D",
        "_compressedTexSubImage2D", "_texImage3D", "_texSubImage3D", "texStorage2D", "texStorage3D",
        "copyTexSubImage3D", "_compressedTexImage3D", "_compressedTexSubImage3D",
        "_texImage3DSource", "_texSubImage3DSource", "createFramebuffer", "deleteFramebuffer",
        "bindFramebuffer", "framebufferTexture2D", "framebufferRenderbuffer",
        "checkFramebufferStatus", "getFramebufferAttachmentParameter", "createRenderbuffer",
        "deleteRenderbuffer", "bindRenderbuffer", "renderbufferStorage", "getRenderbufferParameter",
        "_readPixels", "blitFramebuffer", "framebufferTextureLayer", "invalidateFramebuffer",
        "invalidateSubFramebuffer", "readBuffer", "renderbufferStorageMultisample",
        "getInternalformatParameter", "_clearBufferfv", "_clearBufferiv", "_clearBufferuiv",
        "clearBufferfi", "createSampler", "deleteSampler", "bindSampler", "samplerParameteri",
        "samplerParameterf", "getSamplerParameter", "createQuery", "deleteQuery", "beginQuery",
        "endQuery", "getQueryParameter", "fenceSync", "deleteSync", "clientWaitSync", "waitSync",
        "getSyncParameter", "createTransformFeedback", "deleteTransformFeedback",
        "bindTransformFeedback", "beginTransformFeedback", "endTransformFeedback",
        "pauseTransformFeedback", "resumeTransformFeedback", "getIndexedParameter" };
    return names;
}

Result<void> register_natives(js::JsRuntime& rt, std::shared_ptr<WebGl> webgl,
    std::shared_ptr<canvas::GameCanvases> canvases, std::shared_ptr<image::ImageStore> images)
{
    ZRV_TRY(rt.register_raw("__game_gl_ops", [](JSContext* cx, JS::CallArgs& args) -> Result<void> {
        // Rooted, because making the next string can trigger a collection that would otherwise
        // free the earlier ones.
        JS::RootedValueVector values(cx);
        for (std::string_view name : op_names()) {
            JSString* s = JS_NewStringCopyN(cx, name.data(), name.size());
            if (!s || !values.append(JS::StringValue(s))) return js::pending_exception();
        }
        JSObject* array = JS::NewArrayObject(cx, values);
        if (!array) return js::pending_exception();
        args.rval().setObject(*array);
        return {};
    }));
    ZRV_TRY(rt.register_raw(
        "__game_gl_create", [webgl, canvases](JSContext* cx, JS::CallArgs& args) -> Result<void> {
            args.rval().setNull();
            const uint32_t id = id_arg(args, 0);
            const int32_t asked = args.length() > 1 ? int32_t(id_arg(args, 1)) : 1;
            // A missing version means 1, and 0 or a value that is not a number also gives 1.
            // Anything else gives 2, so 3 and -1 do as well.
            const int version = asked == 0 || asked == 1 ? 1 : 2;
            JsonValue attrs;
            // Text that does not parse is not an error: attrs keeps its default value and creation
            // goes on.
            if (args.length() > 2 && args[2].isString())
                if (auto parsed = json::parse(
                        js::string_to_utf8(cx, args[2].toString()).value_or(std::string()));
                    parsed.is_ok())
                    attrs = parsed.release_value();
            auto made = webgl->create(*canvases, id, version, attrs);
            if (!made) return {};
            JSString* s = JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(made->data(), made->size()));
            if (!s) return js::pending_exception();
            args.rval().setString(s);
            return {};
        }));
    ZRV_TRY(rt.register_raw(
        "__game_gl_resize", [webgl](JSContext*, JS::CallArgs& args) -> Result<void> {
            args.rval().setUndefined();
            webgl->resize(id_arg(args, 0), id_arg(args, 1), id_arg(args, 2));
            return {};
        }));
    ZRV_TRY(rt.register_raw(
        "__game_gl_sync", [webgl, canvases](JSContext*, JS::CallArgs& args) -> Result<void> {
            args.rval().setUndefined();
            webgl->sync(*canvases, id_arg(args, 0));
            return {};
        }));
    ZRV_TRY(
        rt.register_raw("__game_gl_free", [webgl](JSContext*, JS::CallArgs& args) -> Result<void> {
            args.rval().setUndefined();
            webgl->free(id_arg(args, 0));
            return {};
        }));
    ZRV_TRY(
        rt.register_raw("__game_gl_lose", [webgl](JSContext*, JS::CallArgs& args) -> Result<void> {
            args.rval().setUndefined();
            webgl->lose(id_arg(args, 0));
            return {};
        }));
    ZRV_TRY(rt.register_raw(
        "__game_gl_restore", [webgl, canvases](JSContext*, JS::CallArgs& args) -> Result<void> {
            args.rval().setBoolean(webgl->restore(*canvases, id_arg(args, 0)));
            return {};
        }));
    // The pointers are moved here, after the closures above have copied theirs; moving them
    // earlier would leave those closures with null.
    auto state = std::make_shared<State>(
        State { std::move(webgl), std::move(canvases), std::move(images) });
    // Read once, at registration, so a later change of the variable has no effect. Both forms of
    // __game_gl end in the same dispatch with the same State.
    const char* slow = std::getenv("ZORV_GL_SLOW_CALL");
    if (slow && std::string_view(slow) == "1")
        return rt.register_raw("__game_gl", [state](JSContext* cx, JS::CallArgs& args) {
            // Args views memory it does not own, so the values are copied into a rooted vector
            // that lasts for the whole call. The error is spelled Result<void> because the
            // lambda's return type is deduced and both returns must agree.
            JS::RootedValueVector copy(cx);
            for (unsigned i = 0; i < args.length(); ++i)
                if (!copy.append(args[i])) return Result<void>(js::pending_exception());
            return dispatch(*state, cx, Args(copy.begin(), copy.length()), args.rval());
        });
    return rt.register_fast(
        "__game_gl", [state](JSContext* cx, Args args, JS::MutableHandleValue rval) {
            return dispatch(*state, cx, args, rval);
        });
}

} // namespace zrv::game::webgl
