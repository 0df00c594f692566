#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/numeric.h"
#include "engine/base/result.h"
#include "engine/game/webgl/ctx.h"
#include "engine/js/binary.h"
#include "engine/js/js_runtime.h"
#include "engine/js/value_text.h"

// The argument readers and result helpers every WebGL op handler uses; internal to the
// WebGL natives (engine thread only).

namespace zrv::game::canvas {
class GameCanvases;
}
namespace zrv::game::image {
class ImageStore;
}

namespace zrv::game::webgl {

using Args = std::span<const JS::Value>;

inline constexpr uint32_t kInvalidEnum = 0x500;
inline constexpr uint32_t kInvalidValue = 0x501;
inline constexpr uint32_t kInvalidOperation = 0x502;
inline constexpr uint32_t kOutOfMemory = 0x505;
// llvmpipe allocates buffer storage in our own process.
inline constexpr int64_t kMaxObjectBytes = int64_t(256) << 20;

// Reads the op arguments the way every handler does: numbers converted once, up front.
class A {
public:
    // Every numeric reading is done here, once: script that a valueOf runs has finished
    // before the op touches GL or borrows bytes. Buffers and views are not converted.
    A(JSContext* cx, Args args)
        : m_cx(cx)
        , m_args(args)
    {
        // Every op's numbers fit the inline store; only a call with more arguments than any op
        // takes allocates (one per op would cost a malloc and a free on every GL call).
        if (args.size() > kInline) m_more.resize(args.size());
        double* numbers = args.size() > kInline ? m_more.data() : m_inline;
        for (size_t i = 0; i < args.size(); ++i)
            numbers[i] = convert(args[i]);
    }

    [[nodiscard]] size_t size() const { return m_args.size(); }
    [[nodiscard]] double n(size_t i) const
    {
        if (i >= m_args.size()) return 0;
        return m_args.size() > kInline ? m_more[i] : m_inline[i];
    }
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
    static constexpr size_t kInline = 16;
    // Written for the call's arguments only (n() reads no further): not cleared first.
    double m_inline[kInline];
    std::vector<double> m_more;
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

// Typed arrays and plain arrays handed back to script.
enum class Typed { F32, I32, U32, U8 };
inline Result<void> set_typed(
    JSContext* cx, JS::MutableHandleValue rval, Typed kind, const void* data, size_t count)
{
    JSObject* obj = nullptr;
    size_t element = 4;
    switch (kind) {
    case Typed::F32:
        obj = JS_NewFloat32Array(cx, count);
        break;
    case Typed::I32:
        obj = JS_NewInt32Array(cx, count);
        break;
    case Typed::U32:
        obj = JS_NewUint32Array(cx, count);
        break;
    case Typed::U8:
        obj = JS_NewUint8Array(cx, count);
        element = 1;
        break;
    }
    if (!obj) return js::pending_exception();
    if (count) {
        bool shared = false;
        JS::AutoCheckCannotGC nogc;
        void* out = JS_GetArrayBufferViewData(obj, &shared, nogc);
        std::memcpy(out, data, count * element);
    }
    rval.setObject(*obj);
    return {};
}

inline Result<void> set_array(
    JSContext* cx, JS::MutableHandleValue rval, std::span<const JS::Value> values)
{
    JS::RootedValueVector list(cx);
    for (const JS::Value& v : values)
        if (!list.append(v)) return js::pending_exception();
    JSObject* array = JS::NewArrayObject(cx, list);
    if (!array) return js::pending_exception();
    rval.setObject(*array);
    return {};
}

// An ArrayBuffer or a typed array: reading its range runs no script. Objects that only look
// like views (getters for buffer, byteOffset, byteLength) are not taken: their getters could
// free the context the op is working on.
inline bool plain_binary(const JS::Value& value)
{
    if (!value.isObject()) return false;
    JSObject* obj = &value.toObject();
    if (JS::UnwrapArrayBuffer(obj)) return true;
    JSObject* view = ::js::UnwrapArrayBufferView(obj);
    return view && JS_IsTypedArrayObject(view);
}

// The elements of a genuine Array that are own data properties, read without running
// script into `out`; false when the value is not such an Array (a proxy, an accessor element).
inline Result<bool> plain_array(JSContext* cx, JS::Value value, JS::RootedValueVector& out)
{
    const bool none = false;
    if (!value.isObject()) return none;
    JS::RootedObject array(cx, &value.toObject());
    if (std::string_view(JS::GetClass(array)->name) != "Array") return none;
    bool is_array = false;
    if (!JS::IsArrayObject(cx, array, &is_array) || !is_array) return none;
    uint32_t length = 0;
    if (!JS::GetArrayLength(cx, array, &length)) return js::pending_exception();
    if (length > 4096) return none;
    for (uint32_t i = 0; i < length; ++i) {
        JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
        JS::RootedId key(cx, JS::PropertyKey::Int(int32_t(i)));
        if (!JS_GetOwnPropertyDescriptorById(cx, array, key, &desc)) return js::pending_exception();
        if (desc.isNothing() || !desc->isDataDescriptor()) return none;
        if (!out.append(desc->value())) return js::pending_exception();
    }
    return true;
}

// Copies the bytes of an ArrayBuffer or typed array out while no script can run.
inline std::optional<std::vector<uint8_t>> bytes_of(JSContext* cx, JS::Value value)
{
    if (!plain_binary(value)) return std::nullopt;
    JS::RootedValue v(cx, value);
    return js::binary::with_bytes(
        cx, v, [](std::span<const uint8_t> b) { return std::vector<uint8_t>(b.begin(), b.end()); });
}

// A pixel buffer is bound for unpacking (or packing): uploads and reads from script memory
// are then refused, as GL would take the pointer for an offset into that buffer.
inline bool pixel_buffer_bound(GlCtx& ctx, bool pack)
{
    if (ctx.version != 2 && ctx.gl_major < 3) return false;
    GLint name = 0;
    ctx.f.glGetIntegerv(
        pack ? GL_PIXEL_PACK_BUFFER_BINDING : GL_PIXEL_UNPACK_BUFFER_BINDING, &name);
    return name != 0;
}

// The byte size of one component of a vertex attribute or index type.
inline int64_t type_size(uint32_t type)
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

// Ops whose index the handlers below switch on.
enum Op : uint32_t {
    kActiveTexture = 0,
    kClear = 31,
    kGetError = 34,
    kIsEnabled = 18,
    kGetParameter = 35,
    kGetSupportedExtensions = 36,
    kGetExtension = 37,
    kGetShaderPrecisionFormat = 38,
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
    kGetBufferParameter = 47,
    kVertexAttribPointer = 50,
    kVertexAttribIPointer = 51,
    kVertexAttrib1f = 52,
    kVertexAttribfv = 56,
    kVertexAttribI4i = 57,
    kVertexAttribI4ui = 58,
    kGetVertexAttrib = 59,
    kDrawArrays = 61,
    kDrawElements = 62,
    kDrawArraysInstanced = 63,
    kDrawElementsInstanced = 64,
    kVertexAttribDivisor = 66,
    kCreateVertexArray = 67,
    kDeleteVertexArray = 68,
    kBindVertexArray = 69,
    kCopyBufferSubData = 71,
    kGetBufferSubData = 72,
    kBindBufferBase = 73,
    kBindBufferRange = 74,
    kCreateShader = 75,
    kDeleteShader = 76,
    kShaderSource = 77,
    kCompileShader = 78,
    kGetShaderParameter = 79,
    kGetShaderInfoLog = 80,
    kAttachShader = 81,
    kDetachShader = 82,
    kValidateProgram = 87,
    kGetActiveAttrib = 90,
    kGetActiveUniform = 91,
    kBindAttribLocation = 93,
    kGetUniform = 95,
    kUniform1f = 96,
    kUniform1i = 100,
    kUniformfv = 108,
    kUniformiv = 109,
    kUniformMatrix = 111,
    kGetTranslatedShaderSource = 113,
    kGetUniformBlockIndex = 115,
    kGetActiveUniformBlockParameter = 116,
    kGetActiveUniformBlockName = 117,
    kGetUniformIndices = 119,
    kGetActiveUniforms = 120,
    kTransformFeedbackVaryings = 121,
    kGetTransformFeedbackVarying = 122,
    kUniformBlockBinding = 118,
    kCreateProgram = 83,
    kDeleteProgram = 84,
    kLinkProgram = 85,
    kUseProgram = 86,
    kGetProgramParameter = 88,
    kGetProgramInfoLog = 89,
    kGetAttribLocation = 92,
    kGetUniformLocation = 94,
    kUniform4f = 99,
    kCreateTexture = 123,
    kDeleteTexture = 124,
    kBindTexture = 125,
    kTexParameterf = 126,
    kTexParameteri = 127,
    kGetTexParameter = 128,
    kGenerateMipmap = 129,
    kTexImage2D = 130,
    kTexImage2DSource = 131,
    kTexSubImage2D = 132,
    kTexSubImage2DSource = 133,
    kCopyTexImage2D = 134,
    kCopyTexSubImage2D = 135,
    kCompressedTexImage2D = 136,
    kCompressedTexSubImage2D = 137,
    kCompressedTexImage3D = 143,
    kCompressedTexSubImage3D = 144,
    kTexImage3D = 138,
    kTexSubImage3D = 139,
    kTexImage3DSource = 145,
    kTexSubImage3DSource = 146,
    kTexStorage2D = 140,
    kTexStorage3D = 141,
    kCreateFramebuffer = 147,
    kDeleteFramebuffer = 148,
    kBindFramebuffer = 149,
    kFramebufferTexture2D = 150,
    kFramebufferRenderbuffer = 151,
    kCheckFramebufferStatus = 152,
    kGetFramebufferAttachmentParameter = 153,
    kCreateRenderbuffer = 154,
    kDeleteRenderbuffer = 155,
    kBindRenderbuffer = 156,
    kRenderbufferStorage = 157,
    kGetRenderbufferParameter = 158,
    kReadPixels = 159,
    kBlitFramebuffer = 160,
    kFramebufferTextureLayer = 161,
    kInvalidateFramebuffer = 162,
    kInvalidateSubFramebuffer = 163,
    kReadBuffer = 164,
    kRenderbufferStorageMultisample = 165,
    kGetInternalformatParameter = 166,
    kClearBufferfv = 167,
    kClearBufferiv = 168,
    kClearBufferuiv = 169,
    kClearBufferfi = 170,
    kCreateTransformFeedback = 187,
    kEndTransformFeedback = 191,
    kGetIndexedParameter = 194,
    kDrawBuffers = 70,
    kGetFragDataLocation = 114,
    kUniform1ui = 104,
    kUniformuiv = 110,
    kCreateSampler = 171,
    kCreateQuery = 177,
    kFenceSync = 182,
    kClientWaitSync = 184,
};

// An op needs an entry point the driver may lack: without it the op ends here, reported.
#define ZRV_GL_NEED(ctx, fn)                                                                       \
    if (!(ctx).f.fn) {                                                                             \
        (ctx).lacks(#fn);                                                                          \
        return true;                                                                               \
    }

#define ZRV_GL_NEED_VOID(ctx, fn)                                                                  \
    if (!(ctx).f.fn) {                                                                             \
        (ctx).lacks(#fn);                                                                          \
        return {};                                                                                 \
    }

// The op handlers, offered every call in turn; each answers false for an op not its own.
bool ops_state(GlCtx& ctx, uint32_t op, const A& a, JS::MutableHandleValue rval);
Result<bool> ops_buffer(GlCtx& ctx, JSContext* cx, uint32_t op, const A& a, Out out);
Result<bool> ops_shader(GlCtx& ctx, uint32_t op, const A& a, Out out);
Result<bool> ops_params(GlCtx& ctx, uint32_t op, const A& a, Out out);
// Where texture uploads find images and other canvases.
struct Sources {
    canvas::GameCanvases* canvases { nullptr };
    image::ImageStore* images { nullptr };
};
Result<bool> ops_texture(GlCtx& ctx, const Sources& src, uint32_t op, const A& a, Out out);
// The storage key of one level of a texture, shared by uploads and attachments.
uint64_t texture_level_key(uint32_t name, uint32_t target, int32_t level);
Result<bool> ops_fbo(GlCtx& ctx, uint32_t op, const A& a, Out out);
Result<bool> ops_inline(GlCtx& ctx, uint32_t op, const A& a, Out out);

} // namespace zrv::game::webgl
