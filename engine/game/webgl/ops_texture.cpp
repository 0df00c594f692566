#include "engine/game/webgl/args.h"

#include <algorithm>
#include <array>

#include "engine/game/canvas/game_canvases.h"
#include "engine/game/canvas/ops.h"
#include "engine/game/slow_frame.h"
#include "engine/game/webgl/extensions.h"
#include "engine/game/webgl/pixels.h"

namespace zrv::game::webgl {

namespace {

// The source kind of a texture upload from another game canvas (1 is a decoded image).
constexpr uint32_t kSourceCanvas = 2;

// Bytes of one pixel of an upload, or 0 for a format and type pair not taken.
int64_t pixel_bytes(uint32_t format, uint32_t type)
{
    return pixels::bytes_per_pixel(format, type).value_or(0);
}

// The unpack settings a client view is read with: WebGL 1 has only the alignment, and a 2D
// upload ignores the image height and skipped images, as GL does.
pixels::UnpackState unpack_state(const GlCtx& ctx, bool volume)
{
    pixels::UnpackState st;
    st.alignment = ctx.store.unpack_alignment;
    if (ctx.version != 2) return st;
    st.row_length = ctx.store.unpack_row_length;
    st.skip_pixels = ctx.store.unpack_skip_pixels;
    st.skip_rows = ctx.store.unpack_skip_rows;
    if (volume) {
        st.image_height = ctx.store.unpack_image_height;
        st.skip_images = ctx.store.unpack_skip_images;
    }
    return st;
}

bool texture_target(const GlCtx& ctx, uint32_t target)
{
    return target == GL_TEXTURE_2D || target == GL_TEXTURE_CUBE_MAP
        || (ctx.version == 2 && (target == GL_TEXTURE_3D || target == GL_TEXTURE_2D_ARRAY));
}

bool image_target(uint32_t target)
{
    return target == GL_TEXTURE_2D
        || (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z);
}

// The storage key of the level an image target writes now.
uint64_t level_key(GlCtx& ctx, uint32_t target, int32_t level)
{
    GLint name = 0;
    ctx.f.glGetIntegerv(
        target == GL_TEXTURE_2D ? GL_TEXTURE_BINDING_2D : GL_TEXTURE_BINDING_CUBE_MAP, &name);
    return texture_level_key(uint32_t(name), target, level);
}

// The texture bound to TEXTURE_2D on the active unit.
uint32_t bound_2d(const GlCtx& ctx)
{
    GLint name = 0;
    ctx.f.glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    return uint32_t(name);
}

// Whether the op writes the contents of the texture bound to its 2D target some other way
// than a canvas upload, which the upload cache then has to forget.
bool writes_2d_texture(uint32_t op, const A& a)
{
    switch (op) {
    case kGenerateMipmap:
    case kTexImage2D:
    case kTexSubImage2D:
    case kTexImage2DSource:
    case kCopyTexImage2D:
    case kCopyTexSubImage2D:
    case kCompressedTexImage2D:
    case kCompressedTexSubImage2D:
    case kTexStorage2D:
        return a.u(0) == GL_TEXTURE_2D;
    case kTexSubImage2DSource:
        return a.u(0) == GL_TEXTURE_2D && a.u(6) != kSourceCanvas;
    default:
        return false;
    }
}

// Records the error of a format and type pair the context does not take for an upload;
// answers whether the pair is fine. On WebGL 1 the internal format of a new image comes first:
// one WebGL 1 does not know is a bad value, one other than the format a bad operation after
// the pair's own checks.
bool upload_pair_ok(GlCtx& ctx, uint32_t format, uint32_t type, std::optional<uint32_t> internal)
{
    const pixels::PixelRules rules { ctx.version, pixels::PixelUse::Upload,
        ctx.has_enabled("OES_texture_float"), ctx.has_enabled("OES_texture_half_float") };
    if (ctx.version == 1 && internal
        && pixels::check_pair(*internal, GL_UNSIGNED_BYTE, rules) == pixels::PairCheck::BadEnum) {
        ctx.error(kInvalidValue);
        return false;
    }
    switch (pixels::check_pair(format, type, rules)) {
    case pixels::PairCheck::BadEnum:
        ctx.error(kInvalidEnum);
        return false;
    case pixels::PairCheck::BadOperation:
        ctx.error(kInvalidOperation);
        return false;
    case pixels::PairCheck::Fine:
        break;
    }
    if (ctx.version == 1 && internal && *internal != format) {
        ctx.error(kInvalidOperation);
        return false;
    }
    return true;
}

// Tightly packed rows of `bpp`-byte pixels, as GL reads them with alignment 1.
struct Pixels {
    std::vector<uint8_t> bytes;
    int64_t row { 0 };
};

// A decoded image's or a canvas's pixels as straight RGBA8, top row first.
std::optional<std::tuple<std::vector<uint8_t>, uint32_t, uint32_t>> source_pixels(
    const Sources& src, uint32_t kind, uint32_t id)
{
    if (!src.canvases) return std::nullopt;
    auto found = canvas::source(*src.canvases, src.images, kind, id, 0);
    if (!found) return std::nullopt;
    if (const auto* shared = std::get_if<canvas::SharedPixels>(&*found)) {
        if (!shared->rgba) return std::nullopt;
        return std::make_tuple(*shared->rgba, shared->width, shared->height);
    }
    const auto& c = std::get<canvas::CanvasSource>(*found);
    std::lock_guard lock(c.backing->mutex);
    const auto words = c.backing->pixels.pixels();
    std::vector<uint8_t> bytes(words.size_bytes());
    if (!words.empty()) std::memcpy(bytes.data(), words.data(), words.size_bytes());
    return std::make_tuple(std::move(bytes), c.backing->pixels.width(), c.backing->pixels.height());
}

// Sets unpack state to tight rows around an upload of repacked bytes, then restores it.
template <typename F> bool tight_upload(GlCtx& ctx, F&& upload)
{
    const GlFns& f = ctx.f;
    if (pixel_buffer_bound(ctx, false)) {
        ctx.error(kInvalidOperation);
        return false;
    }
    f.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (ctx.version == 2) {
        f.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        f.glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        f.glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        f.glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
        f.glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    }
    upload();
    f.glPixelStorei(GL_UNPACK_ALIGNMENT, ctx.store.unpack_alignment);
    if (ctx.version == 2) {
        f.glPixelStorei(GL_UNPACK_ROW_LENGTH, ctx.store.unpack_row_length);
        f.glPixelStorei(GL_UNPACK_SKIP_PIXELS, ctx.store.unpack_skip_pixels);
        f.glPixelStorei(GL_UNPACK_SKIP_ROWS, ctx.store.unpack_skip_rows);
        f.glPixelStorei(GL_UNPACK_SKIP_IMAGES, ctx.store.unpack_skip_images);
        f.glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, ctx.store.unpack_image_height);
    }
    return true;
}

// The pixels argument of an upload given as a number: an offset into the buffer bound to
// PIXEL_UNPACK_BUFFER, from which GL reads by the game's own unpack settings. The offset, or
// none after recording the error: a negative offset is a bad value; WebGL 1, no buffer bound,
// flip-Y or premultiply set (they apply to client data only) or a read past the buffer's end a
// bad operation.
std::optional<uintptr_t> unpack_offset(GlCtx& ctx, double given, int64_t width, int64_t height,
    int64_t depth, int64_t bpp, bool volume)
{
    if (given < 0) {
        ctx.error(kInvalidValue);
        return std::nullopt;
    }
    if (ctx.version != 2 || !pixel_buffer_bound(ctx, false) || ctx.store.flip_y
        || ctx.store.premultiply) {
        ctx.error(kInvalidOperation);
        return std::nullopt;
    }
    const uint64_t offset = saturate_cast<uint32_t>(std::trunc(given));
    GLint size = 0;
    ctx.f.glGetBufferParameteriv(GL_PIXEL_UNPACK_BUFFER, GL_BUFFER_SIZE, &size);
    const auto needed = pixels::image_bytes(uint32_t(width), uint32_t(height), uint32_t(depth),
        uint32_t(bpp), unpack_state(ctx, volume));
    const uint64_t room = uint64_t(std::max(size, 0));
    if (!needed || offset > room || *needed > room - offset) {
        ctx.error(kInvalidOperation);
        return std::nullopt;
    }
    return uintptr_t(offset);
}

bool tex_pname(const GlCtx& ctx, uint32_t pname, bool query)
{
    switch (pname) {
    case GL_TEXTURE_MAG_FILTER:
    case GL_TEXTURE_MIN_FILTER:
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T:
        return true;
    case 0x84FE: // TEXTURE_MAX_ANISOTROPY_EXT
        return ctx.has_enabled("EXT_texture_filter_anisotropic");
    case GL_TEXTURE_WRAP_R:
    case GL_TEXTURE_BASE_LEVEL:
    case GL_TEXTURE_MAX_LEVEL:
    case GL_TEXTURE_MIN_LOD:
    case GL_TEXTURE_MAX_LOD:
    case GL_TEXTURE_COMPARE_MODE:
    case GL_TEXTURE_COMPARE_FUNC:
        return ctx.version == 2;
    case GL_TEXTURE_IMMUTABLE_FORMAT:
    case GL_TEXTURE_IMMUTABLE_LEVELS:
        return ctx.version == 2 && query;
    default:
        return false;
    }
}

// A sized internal format's upload format, type and bytes per pixel: what texStorage2D uses to
// fill new levels with zeros.
struct Sized {
    uint32_t internal;
    uint32_t format;
    uint32_t type;
    int64_t bpp;
};
constexpr Sized kSized[] = { { GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1 },
    { GL_R8_SNORM, GL_RED, GL_BYTE, 1 }, { GL_R16F, GL_RED, GL_HALF_FLOAT, 2 },
    { GL_R32F, GL_RED, GL_FLOAT, 4 }, { GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, 1 },
    { GL_R8I, GL_RED_INTEGER, GL_BYTE, 1 }, { GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 2 },
    { GL_R16I, GL_RED_INTEGER, GL_SHORT, 2 }, { GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 4 },
    { GL_R32I, GL_RED_INTEGER, GL_INT, 4 }, { GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2 },
    { GL_RG8_SNORM, GL_RG, GL_BYTE, 2 }, { GL_RG16F, GL_RG, GL_HALF_FLOAT, 4 },
    { GL_RG32F, GL_RG, GL_FLOAT, 8 }, { GL_RG8UI, GL_RG_INTEGER, GL_UNSIGNED_BYTE, 2 },
    { GL_RG8I, GL_RG_INTEGER, GL_BYTE, 2 }, { GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT, 4 },
    { GL_RG16I, GL_RG_INTEGER, GL_SHORT, 4 }, { GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT, 8 },
    { GL_RG32I, GL_RG_INTEGER, GL_INT, 8 }, { GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3 },
    { GL_SRGB8, GL_RGB, GL_UNSIGNED_BYTE, 3 }, { GL_RGB565, GL_RGB, GL_UNSIGNED_BYTE, 3 },
    { GL_RGB8_SNORM, GL_RGB, GL_BYTE, 3 }, { GL_R11F_G11F_B10F, GL_RGB, GL_HALF_FLOAT, 6 },
    { GL_RGB9_E5, GL_RGB, GL_HALF_FLOAT, 6 }, { GL_RGB16F, GL_RGB, GL_HALF_FLOAT, 6 },
    { GL_RGB32F, GL_RGB, GL_FLOAT, 12 }, { GL_RGB8UI, GL_RGB_INTEGER, GL_UNSIGNED_BYTE, 3 },
    { GL_RGB8I, GL_RGB_INTEGER, GL_BYTE, 3 }, { GL_RGB16UI, GL_RGB_INTEGER, GL_UNSIGNED_SHORT, 6 },
    { GL_RGB16I, GL_RGB_INTEGER, GL_SHORT, 6 }, { GL_RGB32UI, GL_RGB_INTEGER, GL_UNSIGNED_INT, 12 },
    { GL_RGB32I, GL_RGB_INTEGER, GL_INT, 12 }, { GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4 },
    { GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4 }, { GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, 4 },
    { GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_BYTE, 4 }, { GL_RGBA4, GL_RGBA, GL_UNSIGNED_BYTE, 4 },
    { GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4 },
    { GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8 }, { GL_RGBA32F, GL_RGBA, GL_FLOAT, 16 },
    { GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 4 },
    { GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE, 4 },
    { GL_RGB10_A2UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV, 4 },
    { GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, 8 },
    { GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT, 8 }, { GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, 16 },
    { GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 16 },
    { GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2 },
    { GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4 },
    { GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4 },
    { GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4 },
    { GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8 } };

const Sized* sized(uint32_t internal)
{
    for (const Sized& s : kSized)
        if (s.internal == internal) return &s;
    return nullptr;
}

// The arguments both forms of a 3D upload share: (target, level, [xoffset, yoffset, zoffset,]
// [internalformat,] width, height, depth, [border,] format, type), then the data's own.
struct Volume {
    bool sub { false };
    uint32_t target { 0 };
    int32_t level { 0 }, xoff { 0 }, yoff { 0 }, zoff { 0 }, internal { 0 }, border { 0 };
    int64_t width { 0 }, height { 0 }, depth { 0 };
    uint32_t format { 0 }, type { 0 };
    size_t data_at { 0 }; // the first argument after them
};

Volume volume_args(const A& a, bool sub)
{
    Volume v;
    v.sub = sub;
    v.target = a.u(0);
    v.level = a.i32(1);
    if (sub) {
        v.xoff = a.i32(2);
        v.yoff = a.i32(3);
        v.zoff = a.i32(4);
    }
    const size_t at = sub ? 5 : 3;
    v.width = a.l(at);
    v.height = a.l(at + 1);
    v.depth = a.l(at + 2);
    if (!sub) {
        v.internal = a.i32(2);
        v.border = a.i32(6);
    }
    v.format = a.u(sub ? 8 : 7);
    v.type = a.u(sub ? 9 : 8);
    v.data_at = sub ? 10 : 9;
    return v;
}

// The target and the sizes; false after recording the error.
bool volume_ok(GlCtx& ctx, const Volume& v)
{
    if (v.target != GL_TEXTURE_3D && v.target != GL_TEXTURE_2D_ARRAY) {
        ctx.error(kInvalidEnum);
        return false;
    }
    if (v.level < 0 || v.width < 0 || v.height < 0 || v.depth < 0 || v.width > 2048
        || v.height > 2048 || v.depth > 2048 || v.border != 0 || v.xoff < 0 || v.yoff < 0
        || v.zoff < 0) {
        ctx.error(kInvalidValue);
        return false;
    }
    return true;
}

// The storage key of the level the upload writes, in the texture bound to its target.
uint64_t volume_key(const GlCtx& ctx, const Volume& v)
{
    GLint name = 0;
    ctx.f.glGetIntegerv(
        v.target == GL_TEXTURE_3D ? GL_TEXTURE_BINDING_3D : GL_TEXTURE_BINDING_2D_ARRAY, &name);
    return texture_level_key(uint32_t(name), v.target, v.level);
}

// Sends tightly packed pixels; a whole image counts against the context's storage.
void upload_volume(GlCtx& ctx, const Volume& v, uint64_t key, const uint8_t* pixels, int64_t bytes)
{
    const GlFns& f = ctx.f;
    const bool sent = tight_upload(ctx, [&] {
        if (v.sub)
            f.glTexSubImage3D(v.target, v.level, v.xoff, v.yoff, v.zoff, GLsizei(v.width),
                GLsizei(v.height), GLsizei(v.depth), v.format, v.type, pixels);
        else
            f.glTexImage3D(v.target, v.level, v.internal, GLsizei(v.width), GLsizei(v.height),
                GLsizei(v.depth), 0, v.format, v.type, pixels);
    });
    if (sent && ctx.gl_ok() && !v.sub) {
        ctx.account(key, bytes);
        ctx.image_sizes[key] = { int32_t(v.width), int32_t(v.height) };
    }
}

} // namespace

Result<bool> ops_texture(GlCtx& ctx, const Sources& src, uint32_t op, const A& a, Out out)
{
    const GlFns& f = ctx.f;
    out.rval.setUndefined();
    // Checks the level, size and border of a 2D image upload; false after recording an error.
    auto image_args = [&](uint32_t target, int32_t level, int64_t width, int64_t height) {
        if (!image_target(target)) {
            ctx.error(kInvalidEnum);
            return false;
        }
        if (level < 0 || width < 0 || height < 0 || width > 16384 || height > 16384) {
            ctx.error(kInvalidValue);
            return false;
        }
        return true;
    };
    // Checked before the op acts, so a failed upload forgets too.
    if (!ctx.uploads.empty() && writes_2d_texture(op, a)) ctx.uploads.forget(bound_2d(ctx));
    switch (op) {
    case kCreateTexture: {
        GLuint name = 0;
        f.glGenTextures(1, &name);
        if (name == 0)
            out.rval.setNull();
        else
            out.rval.setNumber(double(name));
        return true;
    }
    case kDeleteTexture: {
        const GLuint name = a.u(0);
        if (name == 0) return true;
        ctx.uploads.deleted(name);
        f.glDeleteTextures(1, &name);
        for (auto it = ctx.object_bytes.begin(); it != ctx.object_bytes.end();) {
            const uint64_t key = it->first;
            ++it;
            if ((key >> 62) == 1 && uint32_t(key >> 16) == name) {
                ctx.account(key, 0);
                ctx.image_sizes.erase(key);
            }
        }
        return true;
    }
    case kBindTexture:
        if (!texture_target(ctx, a.u(0))) {
            ctx.error(kInvalidEnum);
            return true;
        }
        f.glBindTexture(a.u(0), a.u(1));
        return true;
    case kTexParameterf:
    case kTexParameteri:
        if (!texture_target(ctx, a.u(0)) || !tex_pname(ctx, a.u(1), false)) {
            ctx.error(kInvalidEnum);
            return true;
        }
        if (op == kTexParameterf)
            f.glTexParameterf(a.u(0), a.u(1), a.f(2));
        else
            f.glTexParameteri(a.u(0), a.u(1), a.i32(2));
        return true;
    case kGetTexParameter: {
        const uint32_t target = a.u(0), pname = a.u(1);
        if (!texture_target(ctx, target) || !tex_pname(ctx, pname, true)) {
            ctx.error(kInvalidEnum);
            out.rval.setNull();
            return true;
        }
        // Room for the widest answer GL may write.
        if (pname == GL_TEXTURE_MIN_LOD || pname == GL_TEXTURE_MAX_LOD || pname == 0x84FE) {
            GLfloat v[4] = {};
            f.glGetTexParameterfv(target, pname, v);
            out.rval.setNumber(double(v[0]));
        } else {
            GLint v[4] = {};
            f.glGetTexParameteriv(target, pname, v);
            if (pname == GL_TEXTURE_IMMUTABLE_FORMAT)
                out.rval.setBoolean(v[0] != 0);
            else
                out.rval.setInt32(v[0]);
        }
        return true;
    }
    case kGenerateMipmap: {
        const uint32_t target = a.u(0);
        if (!texture_target(ctx, target)) {
            ctx.error(kInvalidEnum);
            return true;
        }
        // WebGL 1 makes mipmaps of power-of-two images only, even where the driver (ES 3)
        // would make them of any size.
        if (ctx.version == 1) {
            const uint32_t face = target == GL_TEXTURE_2D ? target : GL_TEXTURE_CUBE_MAP_POSITIVE_X;
            const auto size = ctx.image_sizes.find(level_key(ctx, face, 0));
            auto pot = [](int32_t n) { return n > 0 && (n & (n - 1)) == 0; };
            if (size != ctx.image_sizes.end()
                && (!pot(size->second.first) || !pot(size->second.second))) {
                ctx.error(kInvalidOperation);
                return true;
            }
        }
        f.glGenerateMipmap(target);
        return true;
    }
    case kTexImage2D:
    case kTexSubImage2D: {
        const bool sub = op == kTexSubImage2D;
        const uint32_t target = a.u(0);
        const int32_t level = a.i32(1);
        const int32_t xoff = sub ? a.i32(2) : 0, yoff = sub ? a.i32(3) : 0;
        const int64_t width = a.l(sub ? 4 : 3), height = a.l(sub ? 5 : 4);
        const int32_t internal = sub ? 0 : a.i32(2), border = sub ? 0 : a.i32(5);
        const uint32_t format = a.u(sub ? 6 : 6), type = a.u(sub ? 7 : 7);
        const JS::Value data = a.v(sub ? 8 : 8);
        if (!image_args(target, level, width, height)) return true;
        if (border != 0 || (sub && (xoff < 0 || yoff < 0))) {
            ctx.error(kInvalidValue);
            return true;
        }
        if (!upload_pair_ok(ctx, format, type,
                sub ? std::nullopt : std::optional<uint32_t>(uint32_t(internal))))
            return true;
        const int64_t bpp = pixel_bytes(format, type);
        const int64_t bytes = width * height * bpp;
        const uint64_t key = level_key(ctx, target, level);
        if (!sub && !ctx.fits(key, bytes)) {
            ctx.error(kOutOfMemory);
            return true;
        }
        if (data.isNumber()) {
            const auto offset = unpack_offset(ctx, data.toNumber(), width, height, 1, bpp, false);
            if (!offset) return true;
            const auto* from = reinterpret_cast<const void*>(*offset);
            if (sub)
                f.glTexSubImage2D(
                    target, level, xoff, yoff, GLsizei(width), GLsizei(height), format, type, from);
            else
                f.glTexImage2D(target, level, internal, GLsizei(width), GLsizei(height), 0, format,
                    type, from);
            if (ctx.gl_ok() && !sub) {
                ctx.account(key, bytes);
                ctx.image_sizes[key] = { int32_t(width), int32_t(height) };
            }
            return true;
        }
        Pixels pixels;
        if (data.isNullOrUndefined()) {
            if (sub) {
                ctx.error(kInvalidValue);
                return true;
            }
            // Never old memory: a texture without data starts as zeros.
            pixels.row = width * bpp;
            pixels.bytes.assign(size_t(bytes), 0);
        } else {
            auto given = bytes_of(out.cx, data);
            if (!given) {
                ctx.error(kInvalidValue);
                return true;
            }
            // A layout that leaves 64 bits (huge row lengths and skips) fits no view.
            const pixels::UnpackState st = unpack_state(ctx, false);
            const auto needed
                = pixels::image_bytes(uint32_t(width), uint32_t(height), 1, uint32_t(bpp), st);
            if (!needed || *needed > given->size()) {
                ctx.error(kInvalidOperation);
                return true;
            }
            // Alpha is multiplied in where the bytes carry it.
            const bool premultiply = ctx.store.premultiply && type == GL_UNSIGNED_BYTE
                && (format == GL_RGBA || format == GL_LUMINANCE_ALPHA);
            pixels.row = width * bpp;
            pixels.bytes = pixels::repack_view(*given, uint32_t(width), uint32_t(height),
                uint32_t(bpp), st, ctx.store.flip_y, premultiply, format == GL_RGBA ? 3 : 1);
        }
        const bool sent = tight_upload(ctx, [&] {
            if (sub)
                f.glTexSubImage2D(target, level, xoff, yoff, GLsizei(width), GLsizei(height),
                    format, type, pixels.bytes.data());
            else
                f.glTexImage2D(target, level, internal, GLsizei(width), GLsizei(height), 0, format,
                    type, pixels.bytes.data());
        });
        if (sent && ctx.gl_ok() && !sub) {
            ctx.account(key, bytes);
            ctx.image_sizes[key] = { int32_t(width), int32_t(height) };
        }
        return true;
    }
    case kTexImage2DSource:
    case kTexSubImage2DSource: {
        const bool sub = op == kTexSubImage2DSource;
        const uint32_t target = a.u(0);
        const int32_t level = a.i32(1);
        const int32_t xoff = sub ? a.i32(2) : 0, yoff = sub ? a.i32(3) : 0;
        const int32_t internal = sub ? 0 : a.i32(2);
        const uint32_t format = a.u(sub ? 4 : 3), type = a.u(sub ? 5 : 4);
        const uint32_t kind = a.u(sub ? 6 : 5), id = a.u(sub ? 7 : 6);
        if (!image_args(target, level, 0, 0)) return true;
        if (!upload_pair_ok(ctx, format, type,
                sub ? std::nullopt : std::optional<uint32_t>(uint32_t(internal))))
            return true;
        // A canvas going into a 2D texture is the upload the cache follows (not with a pixel
        // buffer bound, which makes the upload an error whatever the canvas holds).
        const uint32_t cached = sub && kind == kSourceCanvas && target == GL_TEXTURE_2D
                && !pixel_buffer_bound(ctx, false)
            ? bound_2d(ctx)
            : 0;
        auto pixels = source_pixels(src, kind, id);
        if (!pixels) {
            if (cached) ctx.uploads.forget(cached);
            ctx.error(kInvalidValue);
            return true;
        }
        // Named copies, not structured bindings: the upload lambda below captures the sizes,
        // which clang before 16 refuses for bindings.
        auto& rgba = std::get<0>(*pixels);
        const uint32_t width = std::get<1>(*pixels);
        uint32_t height = std::get<2>(*pixels);
        int32_t band_y = yoff;
        if (kind == kSourceCanvas) {
            UploadCache::Plan plan;
            if (cached)
                plan = ctx.uploads.plan(cached,
                    UploadCache::Key { id, level, xoff, yoff, width, height, format, type,
                        ctx.store.flip_y, ctx.store.premultiply },
                    rgba);
            if (slow_frame::threshold_ms()) {
                const auto kind_noted = plan.kind == UploadCache::Plan::Kind::Full
                    ? slow_frame::UploadKind::Whole
                    : plan.kind == UploadCache::Plan::Kind::Rows ? slow_frame::UploadKind::Partial
                                                                 : slow_frame::UploadKind::Skipped;
                const uint32_t rows
                    = plan.kind == UploadCache::Plan::Kind::Full ? height : plan.end - plan.first;
                slow_frame::note_upload(uint32_t(kind_noted), rows, height);
            }
            if (plan.kind == UploadCache::Plan::Kind::Unchanged) return true;
            if (plan.kind == UploadCache::Plan::Kind::Rows) {
                // Only the changed band goes up: its rows of the canvas, placed where they
                // land in the texture (counted from the bottom when flipped).
                const size_t row = size_t(width) * 4;
                rgba.erase(rgba.begin() + ptrdiff_t(plan.end * row), rgba.end());
                rgba.erase(rgba.begin(), rgba.begin() + ptrdiff_t(plan.first * row));
                band_y = ctx.store.flip_y ? yoff + int32_t(height - plan.end)
                                          : yoff + int32_t(plan.first);
                height = plan.end - plan.first;
            }
        }
        auto converted = pixels::convert_source(
            rgba, width, height, ctx.store.flip_y, ctx.store.premultiply, format, type);
        if (!converted) {
            if (cached) ctx.uploads.forget(cached);
            ctx.error(kInvalidOperation);
            return true;
        }
        Pixels p { std::move(*converted), int64_t(width) * pixel_bytes(format, type) };
        const uint64_t key = level_key(ctx, target, level);
        if (!sub && !ctx.fits(key, int64_t(p.bytes.size()))) {
            ctx.error(kOutOfMemory);
            return true;
        }
        // Copies of the bindings: clang before 16 cannot capture a structured binding.
        const bool sent = tight_upload(ctx, [&, gw = GLsizei(width), gh = GLsizei(height)] {
            if (sub)
                f.glTexSubImage2D(
                    target, level, xoff, band_y, gw, gh, format, type, p.bytes.data());
            else
                f.glTexImage2D(target, level, internal, gw, gh, 0, format, type, p.bytes.data());
        });
        // An upload GL refused left the texture as it was.
        if (cached && (!sent || !ctx.gl_ok())) ctx.uploads.forget(cached);
        if (sent && ctx.gl_ok() && !sub) {
            ctx.account(key, int64_t(p.bytes.size()));
            ctx.image_sizes[key] = { int32_t(width), int32_t(height) };
        }
        return true;
    }
    case kCopyTexImage2D: {
        // target, level, internalformat, x, y, width, height, border
        const uint32_t target = a.u(0), internal = a.u(2);
        const int32_t level = a.i32(1), x = a.i32(3), y = a.i32(4);
        const int64_t width = a.l(5), height = a.l(6);
        if (!image_args(target, level, width, height)) return true;
        if (a.i32(7) != 0) {
            ctx.error(kInvalidValue);
            return true;
        }
        if (ctx.reads_nothing()) {
            ctx.error(kInvalidOperation);
            return true;
        }
        // The level is made with an upload of zeros in a format and type the internal format
        // takes: an unsized one (the only kind WebGL 1 has) is its own format, with bytes; a
        // sized one of WebGL 2 takes those its storage is zero-filled with. Depth is never
        // copied.
        const pixels::PixelRules rules { ctx.version, pixels::PixelUse::Upload, false, false };
        const Sized* as_sized = ctx.version == 2 ? sized(internal) : nullptr;
        if (as_sized
            && (as_sized->format == GL_DEPTH_COMPONENT || as_sized->format == GL_DEPTH_STENCIL)) {
            ctx.error(kInvalidEnum);
            return true;
        }
        const uint32_t format = as_sized ? as_sized->format : internal;
        const uint32_t type = as_sized ? as_sized->type : GL_UNSIGNED_BYTE;
        const int64_t bpp
            = as_sized || pixels::check_pair(format, type, rules) == pixels::PairCheck::Fine
            ? pixel_bytes(format, type)
            : 0;
        if (bpp == 0) {
            ctx.error(kInvalidEnum);
            return true;
        }
        const uint64_t key = level_key(ctx, target, level);
        if (!ctx.fits(key, width * height * bpp)) {
            ctx.error(kOutOfMemory);
            return true;
        }
        // The part outside the framebuffer reads as zeros: the level is made zeroed first
        // and only the part inside is copied.
        std::vector<uint8_t> zeros(size_t(width * height * bpp), 0);
        const bool sent = tight_upload(ctx, [&] {
            f.glTexImage2D(target, level, GLint(internal), GLsizei(width), GLsizei(height), 0,
                format, type, zeros.data());
        });
        if (!sent || !ctx.gl_ok()) return true;
        ctx.account(key, width * height * bpp);
        ctx.image_sizes[key] = { int32_t(width), int32_t(height) };
        ctx.touch_read();
        const int64_t fw = ctx.read_width(), fh = ctx.read_height();
        const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
        const int64_t x1 = std::min<int64_t>(int64_t(x) + width, fw);
        const int64_t y1 = std::min<int64_t>(int64_t(y) + height, fh);
        if (x1 > x0 && y1 > y0)
            f.glCopyTexSubImage2D(target, level, GLint(x0 - x), GLint(y0 - y), GLint(x0), GLint(y0),
                GLsizei(x1 - x0), GLsizei(y1 - y0));
        return true;
    }
    case kTexStorage2D: {
        // target, levels, internalformat, width, height
        ZRV_GL_NEED(ctx, glTexStorage2D);
        const uint32_t target = a.u(0), internal = a.u(2);
        const int64_t levels = a.l(1), width = a.l(3), height = a.l(4);
        if (target != GL_TEXTURE_2D && target != GL_TEXTURE_CUBE_MAP) {
            ctx.error(kInvalidEnum);
            return true;
        }
        const Sized* format = sized(internal);
        if (!format) {
            ctx.error(kInvalidEnum);
            return true;
        }
        if (levels < 1 || width < 1 || height < 1 || width > 16384 || height > 16384
            || levels > 15) {
            ctx.error(kInvalidValue);
            return true;
        }
        const int faces = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
        GLint name = 0;
        f.glGetIntegerv(
            target == GL_TEXTURE_2D ? GL_TEXTURE_BINDING_2D : GL_TEXTURE_BINDING_CUBE_MAP, &name);
        int64_t total = 0;
        for (int64_t l = 0; l < levels; ++l)
            total += std::max<int64_t>(width >> l, 1) * std::max<int64_t>(height >> l, 1)
                * format->bpp * faces;
        const uint64_t key = texture_level_key(uint32_t(name), GL_TEXTURE_2D, 0);
        if (name == 0 || !ctx.fits(key, total)) {
            ctx.error(name == 0 ? kInvalidOperation : kOutOfMemory);
            return true;
        }
        f.glTexStorage2D(target, GLsizei(levels), internal, GLsizei(width), GLsizei(height));
        if (!ctx.gl_ok()) return true;
        ctx.account(key, total);
        // New storage holds whatever memory it got: every level of every face is zeroed.
        for (int64_t l = 0; l < levels; ++l) {
            const int64_t w = std::max<int64_t>(width >> l, 1),
                          h = std::max<int64_t>(height >> l, 1);
            std::vector<uint8_t> zeros(size_t(w * h * format->bpp), 0);
            for (int face = 0; face < faces; ++face) {
                const uint32_t image
                    = faces == 1 ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP_POSITIVE_X + uint32_t(face);
                ctx.image_sizes[texture_level_key(uint32_t(name), image, int32_t(l))]
                    = { int32_t(w), int32_t(h) };
                tight_upload(ctx, [&] {
                    f.glTexSubImage2D(image, GLint(l), 0, 0, GLsizei(w), GLsizei(h), format->format,
                        format->type, zeros.data());
                });
            }
        }
        // The fills are ours: what GL says about them is not the game's to see.
        while (f.glGetError() != GL_NO_ERROR) { }
        return true;
    }
    case kTexImage3D:
    case kTexSubImage3D: {
        ZRV_GL_NEED(ctx, glTexImage3D);
        const Volume v = volume_args(a, op == kTexSubImage3D);
        const JS::Value data = a.v(v.data_at);
        if (!volume_ok(ctx, v)) return true;
        const int64_t width = v.width, height = v.height, depth = v.depth;
        if (!upload_pair_ok(ctx, v.format, v.type, std::nullopt)) return true;
        const int64_t bpp = pixel_bytes(v.format, v.type);
        const int64_t bytes = width * height * depth * bpp;
        const uint64_t key = volume_key(ctx, v);
        if (!v.sub && !ctx.fits(key, bytes)) {
            ctx.error(kOutOfMemory);
            return true;
        }
        if (data.isNumber()) {
            const auto offset
                = unpack_offset(ctx, data.toNumber(), width, height, depth, bpp, true);
            if (!offset) return true;
            const auto* from = reinterpret_cast<const void*>(*offset);
            if (v.sub)
                f.glTexSubImage3D(v.target, v.level, v.xoff, v.yoff, v.zoff, GLsizei(width),
                    GLsizei(height), GLsizei(depth), v.format, v.type, from);
            else
                f.glTexImage3D(v.target, v.level, v.internal, GLsizei(width), GLsizei(height),
                    GLsizei(depth), 0, v.format, v.type, from);
            if (ctx.gl_ok() && !v.sub) {
                ctx.account(key, bytes);
                ctx.image_sizes[key] = { int32_t(width), int32_t(height) };
            }
            return true;
        }
        std::vector<uint8_t> pixels;
        if (data.isNullOrUndefined()) {
            if (v.sub) {
                ctx.error(kInvalidValue);
                return true;
            }
            pixels.assign(size_t(bytes), 0);
        } else {
            // Flipping and premultiplying apply to images and canvases only.
            if (ctx.store.flip_y || ctx.store.premultiply) {
                ctx.error(kInvalidOperation);
                return true;
            }
            auto given = bytes_of(out.cx, data);
            if (!given) {
                ctx.error(kInvalidValue);
                return true;
            }
            // Each image of the volume read with the unpack state, as 2D rows are; a layout
            // that leaves 64 bits fits no view.
            const PixelStore& st = ctx.store;
            const int64_t image_rows = st.unpack_image_height ? st.unpack_image_height : height;
            const int64_t row_pixels = st.unpack_row_length ? st.unpack_row_length : width;
            const int64_t stride = (row_pixels * bpp + st.unpack_alignment - 1)
                / st.unpack_alignment * st.unpack_alignment;
            // Unsigned: with no images skipped and one deep, an unused product may wrap.
            const uint64_t image_stride = uint64_t(stride) * uint64_t(image_rows);
            if (bytes > 0) {
                const auto needed = pixels::image_bytes(uint32_t(width), uint32_t(height),
                    uint32_t(depth), uint32_t(bpp), unpack_state(ctx, true));
                if (!needed || *needed > given->size()) {
                    ctx.error(kInvalidOperation);
                    return true;
                }
                pixels.resize(size_t(bytes));
                const int64_t row = width * bpp;
                for (int64_t z = 0; z < depth; ++z)
                    for (int64_t y = 0; y < height; ++y)
                        std::memcpy(pixels.data() + (z * height + y) * row,
                            given->data() + uint64_t(st.unpack_skip_images + z) * image_stride
                                + (st.unpack_skip_rows + y) * stride + st.unpack_skip_pixels * bpp,
                            size_t(row));
            }
        }
        upload_volume(ctx, v, key, pixels.data(), bytes);
        return true;
    }
    case kTexImage3DSource:
    case kTexSubImage3DSource: {
        // The source is read as depth slices of height rows each, stacked top to bottom.
        ZRV_GL_NEED(ctx, glTexImage3D);
        const Volume v = volume_args(a, op == kTexSubImage3DSource);
        const uint32_t kind = a.u(v.data_at), id = a.u(v.data_at + 1);
        if (!volume_ok(ctx, v)) return true;
        const int64_t width = v.width, height = v.height, depth = v.depth;
        const uint32_t format = v.format, type = v.type;
        if (!upload_pair_ok(ctx, format, type, std::nullopt)) return true;
        auto pixels = source_pixels(src, kind, id);
        if (!pixels) {
            ctx.error(kInvalidValue);
            return true;
        }
        auto& [rgba, source_width, source_height] = *pixels;
        if (width != int64_t(source_width) || height * depth > int64_t(source_height)) {
            ctx.error(kInvalidOperation);
            return true;
        }
        auto converted = pixels::convert_source(rgba, source_width, source_height, ctx.store.flip_y,
            ctx.store.premultiply, format, type);
        if (!converted) {
            ctx.error(kInvalidOperation);
            return true;
        }
        const int64_t bpp = pixel_bytes(format, type);
        Pixels p { std::move(*converted), width * bpp };
        // Rows past height x depth are not read.
        const int64_t bytes = width * height * depth * bpp;
        p.bytes.resize(size_t(bytes));
        const uint64_t key = volume_key(ctx, v);
        if (!v.sub && !ctx.fits(key, bytes)) {
            ctx.error(kOutOfMemory);
            return true;
        }
        upload_volume(ctx, v, key, p.bytes.data(), bytes);
        return true;
    }
    case kTexStorage3D: {
        // target, levels, internalformat, width, height, depth
        ZRV_GL_NEED(ctx, glTexStorage3D);
        const uint32_t target = a.u(0), internal = a.u(2);
        const int64_t levels = a.l(1), width = a.l(3), height = a.l(4), depth = a.l(5);
        if (target != GL_TEXTURE_3D && target != GL_TEXTURE_2D_ARRAY) {
            ctx.error(kInvalidEnum);
            return true;
        }
        const Sized* format = sized(internal);
        if (!format) {
            ctx.error(kInvalidEnum);
            return true;
        }
        if (levels < 1 || levels > 12 || width < 1 || height < 1 || depth < 1 || width > 2048
            || height > 2048 || depth > 2048) {
            ctx.error(kInvalidValue);
            return true;
        }
        const bool volume = target == GL_TEXTURE_3D;
        auto level_size = [&](int64_t l) {
            return std::array<int64_t, 3> { std::max<int64_t>(width >> l, 1),
                std::max<int64_t>(height >> l, 1),
                volume ? std::max<int64_t>(depth >> l, 1) : depth };
        };
        int64_t total = 0;
        for (int64_t l = 0; l < levels; ++l) {
            const auto d = level_size(l);
            total += d[0] * d[1] * d[2] * format->bpp;
        }
        GLint name = 0;
        f.glGetIntegerv(volume ? GL_TEXTURE_BINDING_3D : GL_TEXTURE_BINDING_2D_ARRAY, &name);
        const uint64_t key = texture_level_key(uint32_t(name), target, 0);
        if (name == 0 || !ctx.fits(key, total)) {
            ctx.error(name == 0 ? kInvalidOperation : kOutOfMemory);
            return true;
        }
        f.glTexStorage3D(
            target, GLsizei(levels), internal, GLsizei(width), GLsizei(height), GLsizei(depth));
        if (!ctx.gl_ok()) return true;
        ctx.account(key, total);
        // New storage holds whatever memory it got: every level is zeroed.
        for (int64_t l = 0; l < levels; ++l) {
            const auto d = level_size(l);
            ctx.image_sizes[texture_level_key(uint32_t(name), target, int32_t(l))]
                = { int32_t(d[0]), int32_t(d[1]) };
            std::vector<uint8_t> zeros(size_t(d[0] * d[1] * d[2] * format->bpp), 0);
            tight_upload(ctx, [&] {
                f.glTexSubImage3D(target, GLint(l), 0, 0, 0, GLsizei(d[0]), GLsizei(d[1]),
                    GLsizei(d[2]), format->format, format->type, zeros.data());
            });
        }
        while (f.glGetError() != GL_NO_ERROR) { }
        return true;
    }
    case kCompressedTexImage2D:
    case kCompressedTexSubImage2D:
    case kCompressedTexImage3D:
    case kCompressedTexSubImage3D: {
        // The 2D forms: target, level, internalformat, width, height, border, data, or target,
        // level, x, y, width, height, format, data; the 3D forms add z and depth.
        const bool three = op == kCompressedTexImage3D || op == kCompressedTexSubImage3D;
        const bool sub = op == kCompressedTexSubImage2D || op == kCompressedTexSubImage3D;
        const uint32_t target = a.u(0);
        const int32_t level = a.i32(1);
        const size_t at = sub ? (three ? 5 : 4) : 3;
        const int64_t width = a.l(at), height = a.l(at + 1), depth = three ? a.l(at + 2) : 1;
        const size_t after = at + (three ? 3 : 2);
        const uint32_t format = sub ? a.u(after) : a.u(2);
        const int32_t border = sub ? 0 : a.i32(after);
        const JS::Value data = a.v(after + 1);
        if (three) {
            if (ctx.version != 2) return false;
            if (target != GL_TEXTURE_2D_ARRAY && target != GL_TEXTURE_3D) {
                ctx.error(kInvalidEnum);
                return true;
            }
            if (level < 0 || width < 0 || height < 0 || depth < 0 || width > 16384 || height > 16384
                || depth > 2048) {
                ctx.error(kInvalidValue);
                return true;
            }
        } else if (!image_args(target, level, width, height)) {
            return true;
        }
        // Only the formats of enabled extensions, as a browser does; the driver may know more.
        const std::vector<uint32_t> formats = compressed_formats(ctx);
        if (std::find(formats.begin(), formats.end(), format) == formats.end()) {
            ctx.error(kInvalidEnum);
            return true;
        }
        int64_t offsets[3] = { 0, 0, 0 };
        if (sub)
            for (int i = 0; i < (three ? 3 : 2); ++i)
                offsets[i] = a.l(2 + size_t(i));
        if (border != 0 || offsets[0] < 0 || offsets[1] < 0 || offsets[2] < 0
            || data.isNullOrUndefined()) {
            ctx.error(kInvalidValue);
            return true;
        }
        auto bytes = bytes_of(out.cx, data);
        if (!bytes) {
            ctx.error(kInvalidValue);
            return true;
        }
        GLint bound = 0;
        f.glGetIntegerv(three
                ? (target == GL_TEXTURE_3D ? GL_TEXTURE_BINDING_3D : GL_TEXTURE_BINDING_2D_ARRAY)
                : target == GL_TEXTURE_2D ? GL_TEXTURE_BINDING_2D
                                          : GL_TEXTURE_BINDING_CUBE_MAP,
            &bound);
        // WebGL has no default texture.
        if (bound == 0 || pixel_buffer_bound(ctx, false)) {
            ctx.error(kInvalidOperation);
            return true;
        }
        const int64_t size = int64_t(bytes->size());
        const uint64_t key = three ? 0 : level_key(ctx, target, level);
        if (!sub && !three && !ctx.fits(key, size)) {
            ctx.error(kOutOfMemory);
            return true;
        }
        if (three) {
            ZRV_GL_NEED(ctx, glCompressedTexImage3D);
            ZRV_GL_NEED(ctx, glCompressedTexSubImage3D);
            if (sub)
                f.glCompressedTexSubImage3D(target, level, GLint(offsets[0]), GLint(offsets[1]),
                    GLint(offsets[2]), GLsizei(width), GLsizei(height), GLsizei(depth), format,
                    GLsizei(size), bytes->data());
            else
                f.glCompressedTexImage3D(target, level, format, GLsizei(width), GLsizei(height),
                    GLsizei(depth), 0, GLsizei(size), bytes->data());
        } else if (sub) {
            f.glCompressedTexSubImage2D(target, level, GLint(offsets[0]), GLint(offsets[1]),
                GLsizei(width), GLsizei(height), format, GLsizei(size), bytes->data());
        } else {
            f.glCompressedTexImage2D(target, level, format, GLsizei(width), GLsizei(height), 0,
                GLsizei(size), bytes->data());
            if (ctx.gl_ok()) {
                ctx.account(key, size);
                ctx.image_sizes[key] = { int32_t(width), int32_t(height) };
            }
        }
        return true;
    }
    case kCopyTexSubImage2D: {
        // target, level, xoffset, yoffset, x, y, width, height: only the part inside the
        // framebuffer is copied; the rest of the texture keeps what it had.
        const uint32_t target = a.u(0);
        const int32_t level = a.i32(1);
        const int64_t xoff = a.l(2), yoff = a.l(3), x = a.l(4), y = a.l(5);
        const int64_t width = a.l(6), height = a.l(7);
        if (!image_args(target, level, width, height)) return true;
        if (xoff < 0 || yoff < 0) {
            ctx.error(kInvalidValue);
            return true;
        }
        if (ctx.reads_nothing()) {
            ctx.error(kInvalidOperation);
            return true;
        }
        ctx.touch_read();
        const int64_t fw = ctx.read_width(), fh = ctx.read_height();
        const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
        const int64_t x1 = std::min<int64_t>(x + width, fw), y1 = std::min<int64_t>(y + height, fh);
        if (x1 > x0 && y1 > y0)
            f.glCopyTexSubImage2D(target, level, GLint(xoff + x0 - x), GLint(yoff + y0 - y),
                GLint(x0), GLint(y0), GLsizei(x1 - x0), GLsizei(y1 - y0));
        return true;
    }
    default:
        return false;
    }
}

} // namespace zrv::game::webgl
