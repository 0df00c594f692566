/*
 * Carries out the framebuffer and renderbuffer operations of a WebGL context, along with blits,
 * buffer clears and pixel reads. The game's default framebuffer may really be a multisampled one
 * of ours, ctx.msaa_fbo, that resolves into the pbuffer, so draw_fbo and read_fbo hold the names
 * the game sees and several operations translate between the two. Bookkeeping in ctx follows a
 * successful GL call: sizes and byte charges of images go under keys made here, and fbo_color ties
 * a framebuffer to the key of its first colour attachment. The script's arrays are read without
 * running script.
 */
#include "engine/game/webgl/args.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/game/webgl/pixels.h"

namespace zrv::game::webgl {

namespace {

// GL_FRAMEBUFFER stands for both bindings at once; the separate read and draw targets exist from
// WebGL 2 on.
bool fb_target(const GlCtx& ctx, uint32_t target)
{
    return target == GL_FRAMEBUFFER
        || (ctx.version == 2 && (target == GL_READ_FRAMEBUFFER || target == GL_DRAW_FRAMEBUFFER));
}

// Clears a renderbuffer just given storage, so no earlier memory can be read from it.
void clear_renderbuffer(GlCtx& ctx, GLuint rb, uint32_t format)
{
    const GlFns& f = ctx.f;
    // Asked of GL and not taken from ctx.draw_fbo: when the game has its default framebuffer
    // bound, the real binding may be ctx.msaa_fbo, and that is what has to come back at the end.
    GLint draw = 0;
    f.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    GLuint scratch = 0;
    f.glGenFramebuffers(1, &scratch);
    f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, scratch);
    // The format decides where the renderbuffer can be attached: GL_DEPTH24_STENCIL8 goes to the
    // combined point, GL_DEPTH_COMPONENT16 to depth, and a format in none of the three groups,
    // such as GL_RGBA4, is taken as colour. A wrong attachment point would leave the framebuffer
    // incomplete and the clear undone.
    const bool depth = format == GL_DEPTH_COMPONENT16 || format == GL_DEPTH_COMPONENT24
        || format == GL_DEPTH_COMPONENT32F;
    const bool stencil = format == GL_STENCIL_INDEX8;
    const bool both = format == GL_DEPTH_STENCIL || format == GL_DEPTH24_STENCIL8
        || format == GL_DEPTH32F_STENCIL8;
    const GLenum attachment = both ? GL_DEPTH_STENCIL_ATTACHMENT
        : depth                    ? GL_DEPTH_ATTACHMENT
        : stencil                  ? GL_STENCIL_ATTACHMENT
                                   : GL_COLOR_ATTACHMENT0;
    f.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, attachment, GL_RENDERBUFFER, rb);
    // A renderbuffer of zero width or height does not make a complete framebuffer, and it has no
    // pixels to clear.
    if (f.glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        GLfloat color[4];
        GLfloat depth_value = 1;
        GLint stencil_value = 0;
        GLboolean mask[4], depth_mask = GL_TRUE;
        GLint stencil_mask = -1;
        // The scissor test, the write masks and the clear values are the game's state and all of
        // them affect glClear. They are saved, opened up for this clear and put back, since the
        // game could otherwise see its next clear change colour or lose its scissor.
        const GLboolean scissor = f.glIsEnabled(GL_SCISSOR_TEST);
        f.glGetFloatv(GL_COLOR_CLEAR_VALUE, color);
        f.glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth_value);
        f.glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &stencil_value);
        f.glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        f.glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
        f.glGetIntegerv(GL_STENCIL_WRITEMASK, &stencil_mask);
        f.glDisable(GL_SCISSOR_TEST);
        f.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        f.glDepthMask(GL_TRUE);
        f.glStencilMask(0xFFFFFFFFu);
        f.glClearColor(0, 0, 0, 0);
        f.glClearDepthf(1);
        f.glClearStencil(0);
        // The mask names all three kinds of buffer; GL ignores those that the scratch framebuffer
        // lacks, so no case per format is needed. A new framebuffer draws to colour attachment 0
        // by default.
        f.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        f.glClearColor(color[0], color[1], color[2], color[3]);
        f.glClearDepthf(depth_value);
        f.glClearStencil(stencil_value);
        f.glColorMask(mask[0], mask[1], mask[2], mask[3]);
        f.glDepthMask(depth_mask);
        f.glStencilMask(GLuint(stencil_mask));
        if (scissor) f.glEnable(GL_SCISSOR_TEST);
    }
    // The old binding is put back before the scratch framebuffer is deleted, because deleting a
    // bound framebuffer makes GL fall back to 0.
    f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
    f.glDeleteFramebuffers(1, &scratch);
}

// The top two bits separate the kinds that share the account: 10 here, 01 for texture levels, and
// 00 for buffers, which are charged under their bare names. Renderbuffer 5 becomes
// 0x8000000000000005 and cannot collide with buffer 5.
uint64_t renderbuffer_key(uint32_t name)
{
    return (uint64_t(2) << 62) | name;
}

} // namespace

// Packs one image of a texture into a key: name from bit 16, face from bit 8, level in the low 8
// bits. Texture 5, face GL_TEXTURE_CUBE_MAP_POSITIVE_Y (2), level 3 gives 0x4000000000050203.
uint64_t texture_level_key(uint32_t name, uint32_t target, int32_t level)
{
    // A plain 2D texture and the first cube face both use 0, which cannot clash because a texture
    // name keeps the kind it was first bound as. Other targets, such as 3D and array textures,
    // share 7.
    const uint64_t face = target == GL_TEXTURE_2D ? 0
        : target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z
        ? target - GL_TEXTURE_CUBE_MAP_POSITIVE_X
        : 7;
    return (uint64_t(1) << 62) | (uint64_t(name) << 16) | (face << 8)
        | uint64_t(uint32_t(level) & 0xFF);
}

// Follows the same contract as ops_buffer: true when the operation is handled here, even with a GL
// error, false when it is not one of these, and a failed Result for an engine exception.
Result<bool> ops_fbo(GlCtx& ctx, uint32_t op, const A& a, Out out)
{
    const GlFns& f = ctx.f;
    out.rval.setUndefined();
    switch (op) {
    case kCreateFramebuffer:
    case kCreateRenderbuffer: {
        GLuint name = 0;
        if (op == kCreateFramebuffer)
            f.glGenFramebuffers(1, &name);
        else
            f.glGenRenderbuffers(1, &name);
        // Null tells the script that GL made no object; 0 itself would mean the default
        // framebuffer or no renderbuffer.
        if (name == 0)
            out.rval.setNull();
        else
            out.rval.setNumber(double(name));
        return true;
    }
    case kDeleteFramebuffer: {
        const GLuint name = a.u(0);
        if (name == 0) return true;
        f.glDeleteFramebuffers(1, &name);
        // GL may reuse the name for a new framebuffer, so the attachment key here and the read
        // buffer below are dropped with it; otherwise the new one would inherit them.
        ctx.fbo_color.erase(name);
        if (ctx.draw_fbo == name) {
            ctx.draw_fbo = 0, ctx.default_draw = true;
            // GL fell back to its own default; the game's is ours when antialiased.
            if (ctx.msaa_fbo) f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, ctx.msaa_fbo);
        }
        // No GL call is needed on the read side: GL falls back to framebuffer 0, which is where
        // the game's default framebuffer is read from with or without antialiasing.
        if (ctx.read_fbo == name) ctx.read_fbo = 0, ctx.default_read = true;
        ctx.read_buffers.erase(name);
        return true;
    }
    case kDeleteRenderbuffer: {
        const GLuint name = a.u(0);
        if (name == 0) return true;
        f.glDeleteRenderbuffers(1, &name);
        // A charge of 0 gives the bytes back to the account.
        ctx.account(renderbuffer_key(name), 0);
        ctx.image_sizes.erase(renderbuffer_key(name));
        return true;
    }
    case kBindFramebuffer: {
        const uint32_t target = a.u(0), name = a.u(1);
        if (!fb_target(ctx, target)) {
            ctx.error(kInvalidEnum);
            return true;
        }
        if (name == 0 && ctx.msaa_fbo) {
            // The default framebuffer is drawn through our multisampled one and read from the
            // pbuffer it resolves into.
            if (target != GL_READ_FRAMEBUFFER)
                f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, ctx.msaa_fbo);
            if (target != GL_DRAW_FRAMEBUFFER) f.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        } else {
            f.glBindFramebuffer(target, name);
        }
        // The recorded names change after GL has accepted the binding, so they do not drift from
        // it. What is stored is the game's name, 0, even when ctx.msaa_fbo is what GL has bound.
        if (!ctx.gl_ok()) return true;
        if (target != GL_READ_FRAMEBUFFER) ctx.draw_fbo = name, ctx.default_draw = name == 0;
        if (target != GL_DRAW_FRAMEBUFFER) ctx.read_fbo = name, ctx.default_read = name == 0;
        return true;
    }
    case kBindRenderbuffer:
        if (a.u(0) != GL_RENDERBUFFER) {
            ctx.error(kInvalidEnum);
            return true;
        }
        f.glBindRenderbuffer(GL_RENDERBUFFER, a.u(1));
        return true;
    case kFramebufferTexture2D:
    case kFramebufferRenderbuffer: {
        // Both operations start with the same four arguments. The third is the texture target,
        // possibly a cube face, for one and GL_RENDERBUFFER for the other; the texture form adds a
        // level as a fifth.
        const uint32_t target = a.u(0), attachment = a.u(1), kind = a.u(2), name = a.u(3);
        if (!fb_target(ctx, target)) {
            ctx.error(kInvalidEnum);
            return true;
        }
        // GL_FRAMEBUFFER attaches to the draw binding, so just the explicit read target looks at
        // read_fbo.
        const uint32_t bound = target == GL_READ_FRAMEBUFFER ? ctx.read_fbo : ctx.draw_fbo;
        // The default framebuffer's attachments cannot be changed. This must be tested here
        // because GL may have ctx.msaa_fbo bound in its place, and would then replace our own
        // attachment without complaint.
        if (bound == 0) {
            ctx.error(kInvalidOperation);
            return true;
        }
        // A texture drawn into no longer holds what a canvas upload left in it.
        if (op == kFramebufferTexture2D && name != 0) ctx.uploads.attach(name);
        if (op == kFramebufferTexture2D)
            f.glFramebufferTexture2D(target, attachment, kind, name, a.i32(4));
        else
            f.glFramebufferRenderbuffer(target, attachment, kind, name);
        // Just colour attachment 0 is followed. A name of 0 detaches, so the entry goes; otherwise
        // the key leads to the size kept for that renderbuffer or texture level.
        if (ctx.gl_ok() && attachment == GL_COLOR_ATTACHMENT0) {
            if (name == 0)
                ctx.fbo_color.erase(bound);
            else
                ctx.fbo_color[bound] = op == kFramebufferTexture2D
                    ? texture_level_key(name, kind, a.i32(4))
                    : renderbuffer_key(name);
        }
        return true;
    }
    case kFramebufferTextureLayer: {
        // target, attachment, texture, level, layer
        ZRV_GL_NEED(ctx, glFramebufferTextureLayer);
        const uint32_t target = a.u(0), attachment = a.u(1), name = a.u(2);
        if (!fb_target(ctx, target)) {
            ctx.error(kInvalidEnum);
            return true;
        }
        const uint32_t bound = target == GL_READ_FRAMEBUFFER ? ctx.read_fbo : ctx.draw_fbo;
        if (bound == 0) {
            ctx.error(kInvalidOperation);
            return true;
        }
        if (name != 0) ctx.uploads.attach(name);
        // The layer is passed to GL but left out of the recorded key, since the layers of one
        // level have the same width and height.
        f.glFramebufferTextureLayer(target, attachment, name, a.i32(3), a.i32(4));
        if (ctx.gl_ok() && attachment == GL_COLOR_ATTACHMENT0) {
            if (name == 0) {
                ctx.fbo_color.erase(bound);
            } else {
                // Array and 3D levels share one key, so either target finds the size.
                ctx.fbo_color[bound] = texture_level_key(name, GL_TEXTURE_2D_ARRAY, a.i32(3));
            }
        }
        return true;
    }
    case kCheckFramebufferStatus:
        if (!fb_target(ctx, a.u(0))) {
            ctx.error(kInvalidEnum);
            // 0 is the answer for a bad target; it is not one of the status values, so the script
            // cannot mistake it for a complete framebuffer.
            out.rval.setInt32(0);
            return true;
        }
        out.rval.setNumber(double(f.glCheckFramebufferStatus(a.u(0))));
        return true;
    case kRenderbufferStorage:
    case kRenderbufferStorageMultisample: {
        const bool multi = op == kRenderbufferStorageMultisample;
        if (multi) ZRV_GL_NEED(ctx, glRenderbufferStorageMultisample);
        // The multisampled form puts its sample count at position 1, which moves format, width and
        // height one place along.
        const uint32_t target = a.u(0), format = a.u(multi ? 2 : 1);
        const int64_t samples = multi ? a.l(1) : 0;
        const int64_t width = a.l(multi ? 3 : 2), height = a.l(multi ? 4 : 3);
        if (target != GL_RENDERBUFFER) {
            ctx.error(kInvalidEnum);
            return true;
        }
        // These limits also keep the byte count below from overflowing: the largest case, 16384 *
        // 16384 * 8 * 64, is 2^37.
        if (width < 0 || height < 0 || width > 16384 || height > 16384 || samples < 0
            || samples > 64) {
            ctx.error(kInvalidValue);
            return true;
        }
        // Storage goes to whichever renderbuffer is bound, so its name is fetched from GL to build
        // the key for the account.
        GLint rb = 0;
        f.glGetIntegerv(GL_RENDERBUFFER_BINDING, &rb);
        if (rb == 0) {
            ctx.error(kInvalidOperation);
            return true;
        }
        const uint64_t key = renderbuffer_key(uint32_t(rb));
        // Charged at 8 bytes per pixel and sample whatever the format is, and a sample count of 0
        // counts as 1. A 256 by 256 renderbuffer costs 524288 bytes, or 2097152 with 4 samples.
        const int64_t bytes = width * height * 8 * std::max<int64_t>(samples, 1);
        if (!ctx.fits(key, bytes)) {
            ctx.error(kOutOfMemory);
            return true;
        }
        // WebGL 1's combined depth and stencil format is ES's packed one.
        const uint32_t gl_format = format == GL_DEPTH_STENCIL ? GL_DEPTH24_STENCIL8 : format;
        if (multi)
            f.glRenderbufferStorageMultisample(
                target, GLsizei(samples), gl_format, GLsizei(width), GLsizei(height));
        else
            f.glRenderbufferStorage(target, gl_format, GLsizei(width), GLsizei(height));
        // On failure the function leaves before the charge and the size are touched, so those
        // still describe the former storage.
        if (!ctx.gl_ok()) return true;
        ctx.account(key, bytes);
        ctx.image_sizes[key] = { int32_t(width), int32_t(height) };
        // Comes last because it needs the storage in place, and takes the translated format so
        // that the attachment point matches what GL was given.
        clear_renderbuffer(ctx, GLuint(rb), gl_format);
        return true;
    }
    case kGetRenderbufferParameter: {
        const uint32_t pname = a.u(1);
        // The size queries from red to stencil have consecutive numbers, so a range covers the six
        // of them. The sample count is a WebGL 2 query and is hidden from version 1.
        const bool known = pname == GL_RENDERBUFFER_WIDTH || pname == GL_RENDERBUFFER_HEIGHT
            || pname == GL_RENDERBUFFER_INTERNAL_FORMAT
            || (pname >= GL_RENDERBUFFER_RED_SIZE && pname <= GL_RENDERBUFFER_STENCIL_SIZE)
            || (pname == GL_RENDERBUFFER_SAMPLES && ctx.version == 2);
        if (a.u(0) != GL_RENDERBUFFER || !known) {
            ctx.error(kInvalidEnum);
            out.rval.setNull();
            return true;
        }
        GLint v[4] = {};
        f.glGetRenderbufferParameteriv(GL_RENDERBUFFER, pname, v);
        if (ctx.gl_ok())
            out.rval.setInt32(v[0]);
        else
            out.rval.setNull();
        return true;
    }
    case kGetFramebufferAttachmentParameter: {
        const uint32_t target = a.u(0), attachment = a.u(1), pname = a.u(2);
        // A fixed list of queries, with the component sizes, the encoding and the layer open to
        // WebGL 2, so that anything else ends as an invalid enum whatever the driver would say.
        const bool known = pname == GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE
            || pname == GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME
            || pname == GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL
            || pname == GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE
            || (ctx.version == 2
                && ((pname >= GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING
                        && pname <= GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE)
                    || pname == GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER));
        if (!fb_target(ctx, target) || !known) {
            ctx.error(kInvalidEnum);
            out.rval.setNull();
            return true;
        }
        GLint v[4] = {};
        if (target != GL_READ_FRAMEBUFFER && ctx.draw_fbo == 0 && ctx.msaa_fbo) {
            // The default framebuffer drawn through our multisampled one: the pbuffer it
            // resolves into has the same formats and answers as a default framebuffer does.
            GLint read = 0;
            // The read binding is borrowed for the query and then returned. ctx.read_fbo is not
            // changed meanwhile, so leaving framebuffer 0 bound would make later reads come from a
            // framebuffer other than the recorded one.
            f.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
            f.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            f.glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, attachment, pname, v);
            // Taken before the old binding is put back, so the result speaks for the query alone.
            const bool ok = ctx.gl_ok();
            f.glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
            if (ok)
                out.rval.setInt32(v[0]);
            else
                out.rval.setNull();
            return true;
        }
        f.glGetFramebufferAttachmentParameteriv(target, attachment, pname, v);
        if (ctx.gl_ok())
            out.rval.setInt32(v[0]);
        else
            out.rval.setNull();
        return true;
    }
    case kDrawBuffers: {
        ZRV_GL_NEED(ctx, glDrawBuffers);
        GLint most = 1;
        f.glGetIntegerv(GL_MAX_DRAW_BUFFERS, &most);
        std::vector<GLenum> list;
        // A genuine Array whose elements are plain numbers: reading it runs no script.
        const JS::Value v = a.v(0);
        bool is_array = false;
        // The class name is compared before the engine is asked about the object: a proxy around
        // an array has another class and so counts as no array, because reading it could run
        // script.
        JS::RootedObject array(out.cx, v.isObject() ? &v.toObject() : nullptr);
        if (array && std::string_view(JS::GetClass(array)->name) == "Array")
            JS::IsArrayObject(out.cx, array, &is_array);
        uint32_t length = 0;
        // An engine failure leaves an exception pending and is passed up as a failed Result,
        // unlike bad arguments, which become GL errors.
        if (is_array && !JS::GetArrayLength(out.cx, array, &length)) return js::pending_exception();
        if (!is_array || length > uint32_t(std::max(most, 1))) {
            ctx.error(kInvalidValue);
            return true;
        }
        for (uint32_t i = 0; i < length; ++i) {
            JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(out.cx);
            JS::RootedId key(out.cx, JS::PropertyKey::Int(int32_t(i)));
            // The property's descriptor is fetched instead of its value, as a normal read could
            // call a getter. A hole has no descriptor and a getter is not a data property, so both
            // are refused below.
            if (!JS_GetOwnPropertyDescriptorById(out.cx, array, key, &desc))
                return js::pending_exception();
            if (desc.isNothing() || !desc->isDataDescriptor() || !desc->value().isNumber()) {
                ctx.error(kInvalidValue);
                return true;
            }
            const double d = desc->value().toNumber();
            // Infinities and NaN become 0, which is GL_NONE. A finite number is cut to a 64-bit
            // integer and then to its low 32 bits, so 1029 gives GL_BACK unchanged.
            list.push_back(std::isfinite(d) ? GLenum(uint32_t(saturate_cast<int64_t>(d))) : 0);
        }
        // The default framebuffer takes BACK or NONE; a framebuffer object COLOR_ATTACHMENTi
        // or NONE at position i.
        for (size_t i = 0; i < list.size(); ++i) {
            const GLenum b = list[i];
            // Position matters for a framebuffer object: [GL_NONE, GL_COLOR_ATTACHMENT1] is
            // accepted, while [GL_COLOR_ATTACHMENT1] alone is refused because position 0 may hold
            // just attachment 0 or GL_NONE.
            const bool fine = ctx.draw_fbo == 0 ? list.size() == 1 && (b == GL_BACK || b == GL_NONE)
                                                : b == GL_NONE || b == GL_COLOR_ATTACHMENT0 + i;
            if (!fine) {
                ctx.error(b == 0xFFFFFFFFu ? kInvalidEnum : kInvalidOperation);
                return true;
            }
        }
        // Our multisampled framebuffer stands for the default one: its BACK is attachment 0.
        if (ctx.draw_fbo == 0 && ctx.msaa_fbo && list[0] == GL_BACK) list[0] = GL_COLOR_ATTACHMENT0;
        f.glDrawBuffers(GLsizei(list.size()), list.data());
        return true;
    }
    case kBlitFramebuffer: {
        ZRV_GL_NEED(ctx, glBlitFramebuffer);
        const uint32_t mask = a.u(8), filter = a.u(9);
        const uint32_t all = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
        // Any bit outside the three buffer kinds is an error, even when valid ones are set beside
        // it.
        if (mask & ~all) {
            ctx.error(kInvalidValue);
            return true;
        }
        if (filter != GL_NEAREST && filter != GL_LINEAR) {
            ctx.error(kInvalidEnum);
            return true;
        }
        // A colour blit reads the read buffer, which NONE leaves without one.
        if ((filter == GL_LINEAR && (mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)))
            || ctx.read_fbo == ctx.draw_fbo
            || ((mask & GL_COLOR_BUFFER_BIT) && ctx.reads_nothing())) {
            // Source and destination are compared by the game's names. With antialiasing, a blit
            // from the default framebuffer to itself would look to GL like one between framebuffer
            // 0 and ctx.msaa_fbo, and GL would not refuse it as the same framebuffer.
            ctx.error(kInvalidOperation);
            return true;
        }
        // Both notices come before the GL call, so the read side is ready when the blit samples
        // it.
        ctx.touch_read();
        ctx.touch_default();
        f.glBlitFramebuffer(a.i32(0), a.i32(1), a.i32(2), a.i32(3), a.i32(4), a.i32(5), a.i32(6),
            a.i32(7), mask, filter);
        return true;
    }
    case kClearBufferfv:
    case kClearBufferiv:
    case kClearBufferuiv: {
        // buffer, drawbuffer, values (a typed array of the op's element type)
        ZRV_GL_NEED(ctx, glClearBufferfv);
        const uint32_t buffer = a.u(0);
        const int32_t draw = a.i32(1);
        const bool color = buffer == GL_COLOR;
        // Colour goes with all three operations, depth with the float one and stencil with the
        // signed one, so the unsigned one is left with colour alone.
        const bool fits_op = color || (op == kClearBufferfv && buffer == GL_DEPTH)
            || (op == kClearBufferiv && buffer == GL_STENCIL);
        if (!fits_op) {
            ctx.error(kInvalidEnum);
            return true;
        }
        auto bytes = bytes_of(out.cx, a.v(2));
        // Colour needs four values of 4 bytes, depth and stencil one. Longer arrays are accepted
        // and the rest is ignored.
        if (!bytes || bytes->size() < (color ? 16u : 4u) || draw < 0) {
            ctx.error(kInvalidValue);
            return true;
        }
        // Holds the raw bits whatever the element type is, and is read as float, signed or
        // unsigned to match the operation; a float 1 travels as 0x3F800000. Depth and stencil fill
        // just the first word.
        uint32_t words[4] = {};
        std::memcpy(words, bytes->data(), color ? 16 : 4);
        ctx.touch_default();
        if (op == kClearBufferfv)
            f.glClearBufferfv(buffer, draw, reinterpret_cast<const GLfloat*>(words));
        else if (op == kClearBufferiv)
            f.glClearBufferiv(buffer, draw, reinterpret_cast<const GLint*>(words));
        else
            f.glClearBufferuiv(buffer, draw, words);
        return true;
    }
    case kClearBufferfi:
        ZRV_GL_NEED(ctx, glClearBufferfi);
        if (a.u(0) != GL_DEPTH_STENCIL) {
            ctx.error(kInvalidEnum);
            return true;
        }
        ctx.touch_default();
        f.glClearBufferfi(GL_DEPTH_STENCIL, a.i32(1), a.f(2), a.i32(3));
        return true;
    case kInvalidateFramebuffer:
    case kInvalidateSubFramebuffer: {
        // The two forms are separate GL entry points, so the one about to be called is the one
        // asked for.
        if (op == kInvalidateFramebuffer) {
            ZRV_GL_NEED(ctx, glInvalidateFramebuffer);
        } else {
            ZRV_GL_NEED(ctx, glInvalidateSubFramebuffer);
        }
        // The numbers of a genuine Array (reading it runs no script); anything else in it is
        // skipped, and anything but an Array is an empty list.
        std::vector<GLenum> list;
        const JS::Value v = a.v(1);
        bool is_array = false;
        JS::RootedObject array(out.cx, v.isObject() ? &v.toObject() : nullptr);
        if (array && std::string_view(JS::GetClass(array)->name) == "Array")
            JS::IsArrayObject(out.cx, array, &is_array);
        uint32_t length = 0;
        if (is_array && !JS::GetArrayLength(out.cx, array, &length)) return js::pending_exception();
        // At most 64 entries are looked at, so an array with a huge length cannot keep this loop
        // busy.
        for (uint32_t i = 0; is_array && i < length && i < 64; ++i) {
            JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(out.cx);
            JS::RootedId key(out.cx, JS::PropertyKey::Int(int32_t(i)));
            if (!JS_GetOwnPropertyDescriptorById(out.cx, array, key, &desc))
                return js::pending_exception();
            if (desc.isNothing() || !desc->isDataDescriptor() || !desc->value().isNumber())
                continue;
            const double d = desc->value().toNumber();
            list.push_back(std::isfinite(d) ? GLenum(uint32_t(saturate_cast<int64_t>(d))) : 0);
        }
        // Invalidating the default framebuffer drawn through ours names its attachments.
        if (a.u(0) != GL_READ_FRAMEBUFFER && ctx.draw_fbo == 0 && ctx.msaa_fbo)
            for (GLenum& e : list)
                e = e == GL_COLOR     ? GL_COLOR_ATTACHMENT0
                    : e == GL_DEPTH   ? GL_DEPTH_ATTACHMENT
                    : e == GL_STENCIL ? GL_STENCIL_ATTACHMENT
                                      : e;
        // The list has been translated by now, and the partial form adds its x, y, width and
        // height from positions 2 to 5, which are left for GL to judge.
        if (op == kInvalidateFramebuffer)
            f.glInvalidateFramebuffer(a.u(0), GLsizei(list.size()), list.data());
        else
            f.glInvalidateSubFramebuffer(
                a.u(0), GLsizei(list.size()), list.data(), a.i32(2), a.i32(3), a.i32(4), a.i32(5));
        return true;
    }
    case kGetInternalformatParameter: {
        ZRV_GL_NEED(ctx, glGetInternalformativ);
        const uint32_t target = a.u(0), format = a.u(1), pname = a.u(2);
        // GL is first asked how many sample counts there are, and that number, held between 0 and
        // 64, sizes the array for the second call. A format without multisampling gives 0, and the
        // script gets an empty Int32Array.
        GLint count = 0;
        f.glGetInternalformativ(target, format, GL_NUM_SAMPLE_COUNTS, 1, &count);
        std::vector<int32_t> values(size_t(std::clamp<GLint>(count, 0, 64)));
        if (!values.empty())
            f.glGetInternalformativ(target, format, pname, GLsizei(values.size()), values.data());
        if (!ctx.gl_ok()) {
            out.rval.setNull();
            return true;
        }
        ZRV_TRY(set_typed(out.cx, out.rval, Typed::I32, values.data(), values.size()));
        return true;
    }
    case kReadBuffer: {
        ZRV_GL_NEED(ctx, glReadBuffer);
        const uint32_t mode = a.u(0);
        // The default framebuffer reads from GL_BACK or nothing. No translation is needed as in
        // kDrawBuffers, since its reads come from framebuffer 0 even when antialiased.
        const bool fine = ctx.read_fbo == 0 ? mode == GL_BACK || mode == GL_NONE
                                            : mode == GL_NONE
                || (mode >= GL_COLOR_ATTACHMENT0 && mode <= GL_COLOR_ATTACHMENT0 + 15);
        if (!fine) {
            ctx.error(kInvalidOperation);
            return true;
        }
        f.glReadBuffer(mode);
        // Remembered per framebuffer, with the default one under 0, because GL keeps the read
        // buffer as part of each framebuffer's state.
        if (ctx.gl_ok()) ctx.read_buffers[ctx.read_fbo] = mode;
        return true;
    }
    case kReadPixels: {
        // x, y, width, height, format, type, view
        const int64_t x = a.l(0), y = a.l(1), width = a.l(2), height = a.l(3);
        const uint32_t format = a.u(4), type = a.u(5);
        if (width < 0 || height < 0) {
            ctx.error(kInvalidValue);
            return true;
        }
        // A read buffer of GL_NONE leaves no pixels to read, so this is settled before any format
        // is considered.
        if (ctx.reads_nothing()) {
            ctx.error(kInvalidOperation);
            return true;
        }
        // The same pair rules as uploads, with the formats and types reads know. Which pair a
        // framebuffer can be read with is then GL's to say on WebGL 2; WebGL 1 takes RGBA bytes
        // and the one other pair the implementation names.
        const pixels::PixelRules rules { ctx.version, pixels::PixelUse::Read,
            ctx.has_enabled("OES_texture_float"), false };
        const pixels::PairCheck pair = pixels::check_pair(format, type, rules);
        if (pair != pixels::PairCheck::Fine) {
            ctx.error(pair == pixels::PairCheck::BadEnum ? kInvalidEnum : kInvalidOperation);
            return true;
        }
        // GL names its second accepted pair for the framebuffer being read, so it is asked at each
        // such read and not kept.
        if (ctx.version == 1 && !(format == GL_RGBA && type == GL_UNSIGNED_BYTE)) {
            GLint impl_format = 0, impl_type = 0;
            f.glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &impl_format);
            f.glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &impl_type);
            if (format != uint32_t(impl_format) || type != uint32_t(impl_type)) {
                ctx.error(kInvalidOperation);
                return true;
            }
        }
        const int64_t bpp = pixels::bytes_per_pixel(format, type).value_or(0);
        const PixelStore& st = ctx.store;
        // A row length of 0 means the rows are as long as the rectangle is wide. Rows are then
        // rounded up to the alignment: 5 pixels of 3 bytes make 15, and with alignment 4 that is
        // (15 + 3) / 4 * 4 = 16.
        const int64_t row_pixels = st.pack_row_length ? st.pack_row_length : width;
        const int64_t stride
            = (row_pixels * bpp + st.pack_alignment - 1) / st.pack_alignment * st.pack_alignment;
        // The end of what GL writes, with the pack state's skips; a layout past 64 bits (huge
        // row lengths and skips) fits no view.
        pixels::UnpackState layout;
        layout.alignment = st.pack_alignment;
        layout.row_length = st.pack_row_length;
        layout.skip_pixels = st.pack_skip_pixels;
        layout.skip_rows = st.pack_skip_rows;
        // Width and height are held to INT32_MAX before the cast, because a plain cast of
        // 4294967297 to 32 bits would give 1 and a far too small size.
        const auto end = pixels::image_bytes(uint32_t(std::min<int64_t>(width, INT32_MAX)),
            uint32_t(std::min<int64_t>(height, INT32_MAX)), 1, uint32_t(bpp), layout);
        // When the layout has no usable end, needed becomes the largest 64-bit number, so the
        // later comparisons with a view or buffer size fail without a case of their own.
        const int64_t needed = end && *end <= uint64_t(INT64_MAX)
            ? int64_t(*end)
            : std::numeric_limits<int64_t>::max();
        // Each side first, so the product cannot leave 64 bits.
        if (width > kMaxObjectBytes || height > kMaxObjectBytes
            || width * height * bpp > kMaxObjectBytes) {
            ctx.error(kOutOfMemory);
            return true;
        }
        // A number is an offset into the buffer bound to PIXEL_PACK_BUFFER; GL writes there by
        // the pack state, which must fit inside that buffer.
        if (a.v(6).isNumber()) {
            // A negative offset is taken as offset 0.
            const double given = std::max(0.0, a.v(6).toNumber());
            // An offset has meaning just when a pack buffer is bound, which takes WebGL 2; without
            // one GL would treat the number as a memory address.
            if (ctx.version != 2 || !pixel_buffer_bound(ctx, true)) {
                ctx.error(kInvalidOperation);
                return true;
            }
            // The fraction is dropped, so 16.9 becomes 16, and NaN has already become 0. A number
            // past 32 bits stops at 4294967295, which is larger than any size a GLint can report
            // and is refused below.
            const uint64_t offset = saturate_cast<uint32_t>(std::trunc(given));
            GLint size = 0;
            f.glGetBufferParameteriv(GL_PIXEL_PACK_BUFFER, GL_BUFFER_SIZE, &size);
            const uint64_t room = uint64_t(std::max(size, 0));
            // Compared by subtraction, after offset is known not to exceed room, so neither side
            // can wrap. With 1000 bytes and offset 900, 100 bytes fit and 101 do not.
            if (offset > room || uint64_t(needed) > room - offset) {
                ctx.error(kInvalidOperation);
                return true;
            }
            ctx.touch_read();
            f.glReadPixels(GLint(x), GLint(y), GLsizei(width), GLsizei(height), format, type,
                reinterpret_cast<void*>(uintptr_t(offset)));
            (void)ctx.gl_ok();
            return true;
        }
        // The reverse of the case above: while a pack buffer is bound GL would take the view's
        // address as an offset into that buffer, so a view is refused.
        if (pixel_buffer_bound(ctx, true)) {
            ctx.error(kInvalidOperation);
            return true;
        }
        ctx.touch_read();
        // The part inside the framebuffer, read tight; the rest of the rectangle reads 0.
        const int64_t fw = ctx.read_width(), fh = ctx.read_height();
        // Clips the rectangle to the framebuffer. With a width of 100, x of -10 and a read width
        // of 30, x0 is 0 and x1 is 20; a rectangle wholly outside ends with x0 equal to x1 or y0
        // equal to y1.
        const int64_t x0 = std::clamp<int64_t>(x, 0, fw), y0 = std::clamp<int64_t>(y, 0, fh);
        const int64_t x1 = std::clamp<int64_t>(x + width, 0, fw);
        const int64_t y1 = std::clamp<int64_t>(y + height, 0, fh);
        JS::RootedValue view(out.cx, a.v(6));
        if (!plain_binary(view)) {
            ctx.error(kInvalidValue);
            return true;
        }
        // A rectangle wholly inside the framebuffer goes straight into the view: GL lays the
        // rows out by the same pack state (set to ours) as the copy below would.
        if (x0 == x && y0 == y && x1 == x + width && y1 == y + height && width > 0 && height > 0) {
            f.glPixelStorei(GL_PACK_ALIGNMENT, st.pack_alignment);
            // Row length and skips are pack settings of ES 3, so a WebGL 1 context leaves them
            // alone here and below.
            if (ctx.version == 2) {
                f.glPixelStorei(GL_PACK_ROW_LENGTH, st.pack_row_length);
                f.glPixelStorei(GL_PACK_SKIP_PIXELS, st.pack_skip_pixels);
                f.glPixelStorei(GL_PACK_SKIP_ROWS, st.pack_skip_rows);
            }
            // The size is tested inside the callback, on the very bytes GL is about to write,
            // since GL itself knows nothing of the view's length.
            const auto read = js::binary::with_bytes_mut(out.cx, view, [&](std::span<uint8_t> dst) {
                if (int64_t(dst.size()) < needed) return false;
                f.glReadPixels(
                    GLint(x), GLint(y), GLsizei(width), GLsizei(height), format, type, dst.data());
                return true;
            });
            // Two levels of failure: no result means the view's bytes could not be reached, and a
            // false result means they were reached but are too few.
            if (!read)
                ctx.error(kInvalidValue);
            else if (!*read)
                ctx.error(kInvalidOperation);
            else
                (void)ctx.gl_ok();
            return true;
        }
        std::vector<uint8_t> inside;
        // Without overlap GL is not called and inside stays empty; the copy below then just writes
        // zeros.
        if (x1 > x0 && y1 > y0) {
            inside.resize(size_t((x1 - x0) * (y1 - y0) * bpp));
            // With alignment 1 and no row length or skips, the rows lie directly after one
            // another, (x1 - x0) * bpp bytes apart. The copy below counts on that spacing.
            f.glPixelStorei(GL_PACK_ALIGNMENT, 1);
            if (ctx.version == 2) {
                f.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
                f.glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
                f.glPixelStorei(GL_PACK_SKIP_ROWS, 0);
            }
            f.glReadPixels(GLint(x0), GLint(y0), GLsizei(x1 - x0), GLsizei(y1 - y0), format, type,
                inside.data());
            // The game's pack state goes back before the error check, so the early return cannot
            // leave the tight layout set for a later read.
            f.glPixelStorei(GL_PACK_ALIGNMENT, st.pack_alignment);
            if (ctx.version == 2) {
                f.glPixelStorei(GL_PACK_ROW_LENGTH, st.pack_row_length);
                f.glPixelStorei(GL_PACK_SKIP_PIXELS, st.pack_skip_pixels);
                f.glPixelStorei(GL_PACK_SKIP_ROWS, st.pack_skip_rows);
            }
            if (!ctx.gl_ok()) return true;
        }
        const auto wrote = js::binary::with_bytes_mut(out.cx, view, [&](std::span<uint8_t> dst) {
            // Tested before the first row is written, so a view that is too small is left
            // unchanged.
            if (int64_t(dst.size()) < needed) return false;
            for (int64_t row = 0; row < height; ++row) {
                uint8_t* line
                    = dst.data() + (st.pack_skip_rows + row) * stride + st.pack_skip_pixels * bpp;
                // Zeroes the row's pixels and nothing else: padding between rows and the skipped
                // space keep the bytes the script had there.
                std::memset(line, 0, size_t(width * bpp));
                const int64_t gy = y + row;
                // Rows above or below the framebuffer stay zero. With y of -5, rows 0 to 4 are
                // skipped and row 5 takes the first row that was read.
                if (gy < y0 || gy >= y1) continue;
                // The row read is shifted by the part cut off on the left: with x of -10 and 4
                // bytes per pixel it lands 40 bytes into the line, after ten zero pixels.
                std::memcpy(line + (x0 - x) * bpp, inside.data() + (gy - y0) * (x1 - x0) * bpp,
                    size_t((x1 - x0) * bpp));
            }
            return true;
        });
        if (!wrote)
            ctx.error(kInvalidValue);
        else if (!*wrote)
            ctx.error(kInvalidOperation);
        return true;
    }
    default:
        // Tells the caller that the operation number is not one of this group.
        return false;
    }
}

} // namespace zrv::game::webgl
