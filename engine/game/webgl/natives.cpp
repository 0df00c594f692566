#include "engine/game/webgl/natives.h"

#include <cmath>
#include <cstdlib>
#include <fmt/format.h>
#include <limits>

#include "engine/base/numeric.h"
#include "engine/game/canvas/game_canvases.h"
#include "engine/game/webgl/webgl.h"
#include "engine/js/binary.h"
#include "engine/js/js_runtime.h"
#include "engine/js/value_text.h"

namespace zrv::game::webgl {

namespace {

using Args = std::span<const JS::Value>;

constexpr uint32_t kInvalidEnum = 0x500;
constexpr uint32_t kInvalidValue = 0x501;
constexpr uint32_t kInvalidOperation = 0x502;
constexpr uint32_t kOutOfMemory = 0x505;
// llvmpipe allocates buffer storage in our own process.
constexpr int64_t kMaxObjectBytes = int64_t(256) << 20;

// Reads the op arguments the way every handler does: numbers converted once, up front.
class A {
public:
    // Every numeric reading is done here, once: script that a valueOf runs has finished
    // before the op touches GL or borrows bytes. Buffers and views are not converted.
    A(JSContext* cx, Args args)
        : m_cx(cx)
        , m_args(args)
        , m_numbers(args.size(), 0.0)
    {
        for (size_t i = 0; i < args.size(); ++i)
            m_numbers[i] = convert(args[i]);
    }

    [[nodiscard]] size_t size() const { return m_args.size(); }
    [[nodiscard]] double n(size_t i) const { return i < m_numbers.size() ? m_numbers[i] : 0; }
    [[nodiscard]] float f(size_t i) const { return float(n(i)); }
    [[nodiscard]] int64_t l(size_t i) const
    {
        const double d = n(i);
        if (!std::isfinite(d)) return 0;
        return saturate_cast<int64_t>(std::trunc(d));
    }
    [[nodiscard]] uint32_t u(size_t i) const { return uint32_t(uint64_t(l(i))); }
    [[nodiscard]] int32_t i32(size_t i) const { return int32_t(u(i)); }
    [[nodiscard]] bool b(size_t i) const
    {
        if (i >= m_args.size()) return false;
        const JS::Value& v = m_args[i];
        if (v.isNullOrUndefined()) return false;
        if (v.isBoolean()) return v.toBoolean();
        if (v.isNumber()) return v.toNumber() != 0 && !std::isnan(v.toNumber());
        return true;
    }
    [[nodiscard]] std::string s(size_t i) const
    {
        if (i >= m_args.size() || !m_args[i].isString()) return {};
        return js::string_to_utf8(m_cx, m_args[i].toString()).value_or(std::string());
    }
    [[nodiscard]] JS::Value v(size_t i) const
    {
        return i < m_args.size() ? m_args[i] : JS::UndefinedValue();
    }

private:
    double convert(const JS::Value& v) const
    {
        if (v.isInt32()) return v.toInt32();
        if (v.isDouble()) return v.toDouble();
        if (v.isBoolean()) return v.toBoolean() ? 1 : 0;
        if (v.isNull()) return 0;
        if (v.isUndefined()) return NAN;
        if (v.isObject()
            && (JS_IsArrayBufferViewObject(&v.toObject())
                || JS::IsArrayBufferObject(&v.toObject())))
            return NAN;
        JS::RootedValue copy(m_cx, v);
        double out = NAN;
        if (!JS::ToNumber(m_cx, copy, &out)) {
            JS_ClearPendingException(m_cx);
            return NAN;
        }
        return out;
    }

    JSContext* m_cx;
    Args m_args;
    std::vector<double> m_numbers;
};

// Ops whose index the handlers below switch on.
enum Op : uint32_t {
    kActiveTexture = 0,
    kClear = 31,
    kGetError = 34,
    kIsEnabled = 18,
    kSynthError = 39,
    kInfo = 40,
    kCreateBuffer = 41,
    kDeleteBuffer = 42,
    kBindBuffer = 43,
    kBufferDataSize = 44,
    kBufferData = 45,
    kBufferSubData = 46,
    kEnableVertexAttribArray = 48,
    kDisableVertexAttribArray = 49,
    kVertexAttribPointer = 50,
    kDrawArrays = 61,
    kCreateShader = 75,
    kDeleteShader = 76,
    kShaderSource = 77,
    kCompileShader = 78,
    kGetShaderParameter = 79,
    kGetShaderInfoLog = 80,
    kAttachShader = 81,
    kCreateProgram = 83,
    kDeleteProgram = 84,
    kLinkProgram = 85,
    kUseProgram = 86,
    kGetProgramParameter = 88,
    kGetProgramInfoLog = 89,
    kGetAttribLocation = 92,
    kGetUniformLocation = 94,
    kUniform4f = 99,
    kCheckFramebufferStatus = 152,
    kGetFragDataLocation = 114,
    kClientWaitSync = 184,
};

struct Out {
    JSContext* cx;
    JS::MutableHandleValue rval;
    Result<void> str(std::string_view text)
    {
        JSString* s = JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(text.data(), text.size()));
        if (!s) return js::pending_exception();
        rval.setString(s);
        return {};
    }
};

// The answer for a context that is lost: nothing reaches GL.
void lost_answer(GlCtx& ctx, uint32_t op, JS::MutableHandleValue rval)
{
    switch (op) {
    case kIsEnabled:
        rval.setBoolean(false);
        return;
    case kGetError:
        rval.setInt32(ctx.lost_reported ? 0 : 0x9242);
        ctx.lost_reported = true;
        return;
    case kGetAttribLocation:
    case kGetFragDataLocation:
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

bool valid_alignment(int32_t v)
{
    return v == 1 || v == 2 || v == 4 || v == 8;
}

void pixel_store(GlCtx& ctx, uint32_t pname, int32_t param)
{
    const GlFns& f = ctx.f;
    PixelStore& st = ctx.store;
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
    case 0x9240:
        st.flip_y = param != 0;
        return;
    case 0x9241:
        st.premultiply = param != 0;
        return;
    case 0x9243:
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

// Fixed-function state, clears and the error queue. False when the op is not one of these.
bool ops_state(GlCtx& ctx, uint32_t op, const A& a, JS::MutableHandleValue rval)
{
    const GlFns& f = ctx.f;
    rval.setUndefined();
    switch (op) {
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
        if (mask & ~uint32_t(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)) {
            ctx.error(kInvalidValue);
            return true;
        }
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
    case kSynthError:
        ctx.error(a.u(0));
        return true;
    default:
        return false;
    }
}

// The bytes of an ArrayBuffer or view, copied out while no script can run.
std::optional<std::vector<uint8_t>> bytes_of(JSContext* cx, JS::Value value)
{
    JS::RootedValue v(cx, value);
    return js::binary::with_bytes(
        cx, v, [](std::span<const uint8_t> b) { return std::vector<uint8_t>(b.begin(), b.end()); });
}

int64_t type_size(uint32_t type)
{
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
        return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_HALF_FLOAT:
        return 2;
    default:
        return 4;
    }
}

// Every enabled attribute must read from a buffer that holds the vertices drawn.
bool draw_fits(GlCtx& ctx, int64_t first, int64_t count)
{
    if (count == 0) return true;
    for (const GlCtx::Attrib& at : ctx.attribs) {
        if (!at.enabled) continue;
        auto it = ctx.buffer_sizes.find(at.buffer);
        if (at.buffer == 0 || it == ctx.buffer_sizes.end()) return false;
        const int64_t element = int64_t(at.size) * type_size(at.type);
        const int64_t stride = at.stride ? at.stride : element;
        const int64_t needed = at.offset + (first + count - 1) * stride + element;
        if (needed > it->second) return false;
    }
    return true;
}

Result<bool> ops_buffer(GlCtx& ctx, JSContext* cx, uint32_t op, const A& a, Out out)
{
    const GlFns& f = ctx.f;
    out.rval.setUndefined();
    auto target_size = [&](uint32_t target) -> int64_t* {
        if (target != GL_ARRAY_BUFFER) return nullptr;
        auto it = ctx.buffer_sizes.find(ctx.array_buffer);
        return it == ctx.buffer_sizes.end() ? nullptr : &it->second;
    };
    switch (op) {
    case kCreateBuffer: {
        GLuint name = 0;
        f.glGenBuffers(1, &name);
        if (name == 0)
            out.rval.setNull();
        else
            out.rval.setNumber(double(name));
        return true;
    }
    case kDeleteBuffer: {
        const GLuint name = a.u(0);
        if (name == 0) return true;
        f.glDeleteBuffers(1, &name);
        ctx.buffer_sizes.erase(name);
        if (ctx.array_buffer == name) ctx.array_buffer = 0;
        return true;
    }
    case kBindBuffer: {
        const uint32_t target = a.u(0), name = a.u(1);
        f.glBindBuffer(target, name);
        if (target == GL_ARRAY_BUFFER && f.glGetError() == GL_NO_ERROR) {
            ctx.array_buffer = name;
            if (name) ctx.buffer_sizes.try_emplace(name, 0);
        }
        return true;
    }
    case kBufferDataSize:
    case kBufferData: {
        const uint32_t target = a.u(0), usage = a.u(2);
        std::vector<uint8_t> data;
        int64_t size = 0;
        if (op == kBufferDataSize) {
            size = a.l(1);
            if (size < 0) {
                ctx.error(kInvalidValue);
                return true;
            }
        } else {
            auto bytes = bytes_of(cx, a.v(1));
            if (!bytes) {
                ctx.error(kInvalidValue);
                return true;
            }
            data = std::move(*bytes);
            size = int64_t(data.size());
        }
        if (size > kMaxObjectBytes) {
            ctx.error(kOutOfMemory);
            return true;
        }
        if (op == kBufferDataSize) data.assign(size_t(size), 0); // never old memory
        f.glBufferData(target, GLsizeiptr(size), data.data(), usage);
        if (f.glGetError() == GL_NO_ERROR) {
            if (int64_t* known = target_size(target)) *known = size;
        } else {
            ctx.error(kInvalidEnum);
        }
        return true;
    }
    case kBufferSubData: {
        const int64_t offset = a.l(1);
        auto bytes = bytes_of(cx, a.v(2));
        if (!bytes || offset < 0) {
            ctx.error(kInvalidValue);
            return true;
        }
        f.glBufferSubData(a.u(0), GLintptr(offset), GLsizeiptr(bytes->size()), bytes->data());
        return true;
    }
    case kEnableVertexAttribArray:
    case kDisableVertexAttribArray: {
        const uint32_t index = a.u(0);
        if (index >= ctx.attribs.size()) {
            ctx.error(kInvalidValue);
            return true;
        }
        ctx.attribs[index].enabled = op == kEnableVertexAttribArray;
        if (op == kEnableVertexAttribArray)
            f.glEnableVertexAttribArray(index);
        else
            f.glDisableVertexAttribArray(index);
        return true;
    }
    case kVertexAttribPointer: {
        const uint32_t index = a.u(0), type = a.u(2);
        const int32_t size = a.i32(1), stride = a.i32(4);
        const int64_t offset = a.l(5);
        if (index >= ctx.attribs.size() || size < 1 || size > 4 || stride < 0 || stride > 255
            || offset < 0) {
            ctx.error(kInvalidValue);
            return true;
        }
        if (ctx.array_buffer == 0 || offset % type_size(type) || stride % type_size(type)) {
            ctx.error(kInvalidOperation);
            return true;
        }
        f.glVertexAttribPointer(index, size, type, a.b(3), stride,
            reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)));
        if (f.glGetError() == GL_NO_ERROR)
            ctx.attribs[index] = GlCtx::Attrib { ctx.attribs[index].enabled, ctx.array_buffer, size,
                type, stride, offset };
        else
            ctx.error(kInvalidEnum);
        return true;
    }
    case kDrawArrays: {
        const uint32_t mode = a.u(0);
        const int32_t first = a.i32(1), count = a.i32(2);
        if (first < 0 || count < 0) {
            ctx.error(kInvalidValue);
            return true;
        }
        if (!draw_fits(ctx, first, count)) {
            ctx.error(kInvalidOperation);
            return true;
        }
        ctx.touch_default();
        f.glDrawArrays(mode, first, count);
        return true;
    }
    default:
        return false;
    }
}

Result<bool> ops_shader(GlCtx& ctx, uint32_t op, const A& a, Out out)
{
    const GlFns& f = ctx.f;
    out.rval.setUndefined();
    auto name_or_null = [&](GLuint name) {
        if (name == 0)
            out.rval.setNull();
        else
            out.rval.setNumber(double(name));
    };
    auto info_log = [&](bool shader, GLuint name) -> Result<void> {
        GLint length = 0;
        if (shader)
            f.glGetShaderiv(name, GL_INFO_LOG_LENGTH, &length);
        else
            f.glGetProgramiv(name, GL_INFO_LOG_LENGTH, &length);
        std::string log(size_t(std::clamp(length, 0, 1 << 20)), '\0');
        GLsizei written = 0;
        if (!log.empty()) {
            if (shader)
                f.glGetShaderInfoLog(name, GLsizei(log.size()), &written, log.data());
            else
                f.glGetProgramInfoLog(name, GLsizei(log.size()), &written, log.data());
        }
        log.resize(size_t(std::clamp<GLsizei>(written, 0, GLsizei(log.size()))));
        return out.str(log);
    };
    auto parameter = [&](bool shader, GLuint name, uint32_t pname) {
        GLint value = 0;
        if (shader)
            f.glGetShaderiv(name, pname, &value);
        else
            f.glGetProgramiv(name, pname, &value);
        switch (pname) {
        case GL_COMPILE_STATUS:
        case GL_LINK_STATUS:
        case GL_DELETE_STATUS:
        case GL_VALIDATE_STATUS:
            out.rval.setBoolean(value != 0);
            break;
        default:
            out.rval.setInt32(value);
        }
    };
    switch (op) {
    case kCreateShader:
        name_or_null(f.glCreateShader(a.u(0)));
        return true;
    case kDeleteShader:
        f.glDeleteShader(a.u(0));
        return true;
    case kShaderSource: {
        const std::string text = a.s(1);
        const GLchar* source = text.c_str();
        const GLint length = clamp_int<GLint>(text.size());
        f.glShaderSource(a.u(0), 1, &source, &length);
        return true;
    }
    case kCompileShader:
        f.glCompileShader(a.u(0));
        return true;
    case kGetShaderParameter:
        parameter(true, a.u(0), a.u(1));
        return true;
    case kGetShaderInfoLog:
        ZRV_TRY(info_log(true, a.u(0)));
        return true;
    case kAttachShader:
        f.glAttachShader(a.u(0), a.u(1));
        return true;
    case kCreateProgram:
        name_or_null(f.glCreateProgram());
        return true;
    case kDeleteProgram:
        f.glDeleteProgram(a.u(0));
        return true;
    case kLinkProgram:
        f.glLinkProgram(a.u(0));
        return true;
    case kUseProgram:
        f.glUseProgram(a.u(0));
        return true;
    case kGetProgramParameter:
        parameter(false, a.u(0), a.u(1));
        return true;
    case kGetProgramInfoLog:
        ZRV_TRY(info_log(false, a.u(0)));
        return true;
    case kGetAttribLocation: {
        const std::string name = a.s(1);
        out.rval.setInt32(f.glGetAttribLocation(a.u(0), name.c_str()));
        return true;
    }
    case kGetUniformLocation: {
        const std::string name = a.s(1);
        const GLint location = f.glGetUniformLocation(a.u(0), name.c_str());
        if (location < 0)
            out.rval.setNull();
        else
            out.rval.setInt32(location);
        return true;
    }
    case kUniform4f:
        f.glUniform4f(a.i32(0), a.f(1), a.f(2), a.f(3), a.f(4));
        return true;
    default:
        return false;
    }
}

struct State {
    std::shared_ptr<WebGl> webgl;
    std::shared_ptr<canvas::GameCanvases> canvases;
    // Set while a call runs; a call that argument conversion makes from script is refused.
    bool busy { false };
};

Result<void> dispatch(State& st, JSContext* cx, Args args, JS::MutableHandleValue rval)
{
    rval.setNull();
    const A head(cx, args.first(std::min<size_t>(args.size(), 2)));
    const uint32_t id = head.u(0);
    const uint32_t op = head.u(1);
    if (op >= kOpCount) return {};
    GlCtx* ctx = st.webgl->current(id);
    if (!ctx) return {};
    if (st.busy) {
        ctx->error(kInvalidOperation);
        return {};
    }
    if (ctx->lost) {
        lost_answer(*ctx, op, rval);
        return {};
    }
    st.busy = true;
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release { st.busy };
    const A a(cx, args.size() > 2 ? args.subspan(2) : Args {});
    // Script may have run during conversion (valueOf): make the context current again.
    ctx = st.webgl->current(id);
    if (!ctx || ctx->lost) {
        if (ctx) lost_answer(*ctx, op, rval);
        return {};
    }
    if (ops_state(*ctx, op, a, rval)) return {};
    auto buffer = ZRV_TRY(ops_buffer(*ctx, cx, op, a, Out { cx, rval }));
    if (buffer) return {};
    auto shader = ZRV_TRY(ops_shader(*ctx, op, a, Out { cx, rval }));
    if (shader) return {};
    rval.setNull();
    return {};
}

uint32_t id_arg(const JS::CallArgs& args, unsigned i)
{
    if (i >= args.length() || !args[i].isNumber()) return 0;
    const double d = args[i].toNumber();
    return std::isfinite(d) ? uint32_t(uint64_t(saturate_cast<int64_t>(std::trunc(d)))) : 0;
}

} // namespace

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

Result<void> register_natives(
    js::JsRuntime& rt, std::shared_ptr<WebGl> webgl, std::shared_ptr<canvas::GameCanvases> canvases)
{
    ZRV_TRY(rt.register_raw("__game_gl_ops", [](JSContext* cx, JS::CallArgs& args) -> Result<void> {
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
            const int version = asked == 0 || asked == 1 ? 1 : 2;
            JsonValue attrs;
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
    auto state = std::make_shared<State>(State { std::move(webgl), std::move(canvases) });
    const char* slow = std::getenv("ZORV_GL_SLOW_CALL");
    if (slow && std::string_view(slow) == "1")
        return rt.register_raw("__game_gl", [state](JSContext* cx, JS::CallArgs& args) {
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
