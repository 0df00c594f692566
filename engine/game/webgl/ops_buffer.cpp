/*
 * Carries out the buffer, vertex attribute, vertex array and draw operations of a WebGL context.
 * An operation checks its arguments, records a bad one through ctx.error, calls GL, and then tells
 * the tracker in ctx what changed. The draws depend on that tracker: they ask it whether the
 * vertices and indices they would read lie inside their buffers, so a change that GL took and the
 * tracker missed would have later draws judged by old sizes or contents. Buffer sizes are also
 * charged to ctx.account under the buffer's name, once ctx.fits has agreed to them.
 */
#include "engine/game/webgl/args.h"

#include <algorithm>
#include <cstring>

namespace zrv::game::webgl {

namespace {

// The most vertices (times instances) one draw may run.
constexpr int64_t kMaxDrawVertices = int64_t(1) << 26;

// The binding query of a buffer target GL knows, or 0.
uint32_t binding_of(uint32_t target)
{
    // The two copy targets return themselves because GL gives their binding queries the same
    // numbers as the targets. The 0 for an unknown target doubles as the "not a target" answer
    // that valid_target tests for on WebGL 2.
    switch (target) {
    case GL_ARRAY_BUFFER:
        return GL_ARRAY_BUFFER_BINDING;
    case GL_ELEMENT_ARRAY_BUFFER:
        return GL_ELEMENT_ARRAY_BUFFER_BINDING;
    case GL_COPY_READ_BUFFER:
    case GL_COPY_WRITE_BUFFER:
        return target;
    case GL_PIXEL_PACK_BUFFER:
        return GL_PIXEL_PACK_BUFFER_BINDING;
    case GL_PIXEL_UNPACK_BUFFER:
        return GL_PIXEL_UNPACK_BUFFER_BINDING;
    case GL_TRANSFORM_FEEDBACK_BUFFER:
        return GL_TRANSFORM_FEEDBACK_BUFFER_BINDING;
    case GL_UNIFORM_BUFFER:
        return GL_UNIFORM_BUFFER_BINDING;
    default:
        return 0;
    }
}

bool valid_target(const GlCtx& ctx, uint32_t target)
{
    // WebGL 1 has just the vertex and index targets; the others arrive with version 2, where
    // binding_of decides. A uniform buffer target is thus refused in a version 1 context even if
    // the driver underneath knows it.
    if (target == GL_ARRAY_BUFFER || target == GL_ELEMENT_ARRAY_BUFFER) return true;
    return ctx.version == 2 && binding_of(target) != 0;
}

// The buffer bound to a target now, 0 for none.
uint32_t bound_buffer(GlCtx& ctx, uint32_t target)
{
    // Asked of GL rather than of the tracker, because kBindBufferBase and kBindBufferRange also
    // change the general binding of their target and do not report it to the tracker. Callers
    // check the target with valid_target first, since binding_of gives 0 for an unknown one.
    GLint name = 0;
    ctx.f.glGetIntegerv(binding_of(target), &name);
    return uint32_t(name);
}

bool valid_index_type(const GlCtx& ctx, uint32_t type)
{
    // 32-bit indices are core in WebGL 2 but need the extension enabled by the game in WebGL 1, so
    // driver support alone is not enough.
    if (type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_SHORT) return true;
    return type == GL_UNSIGNED_INT
        && (ctx.version == 2 || ctx.has_enabled("OES_element_index_uint"));
}

bool valid_mode(uint32_t mode)
{
    // The modes from GL_POINTS to GL_TRIANGLE_FAN are numbered 0 to 6 without a gap, so one
    // comparison covers them.
    return mode <= GL_TRIANGLE_FAN;
}

} // namespace

// Returns true when the operation belongs to this function, even if it ended in a GL error, and
// false when the number is not one it knows. GL errors go to ctx.error and are not failures of the
// Result; that is left for trouble in the engine's own calls, such as making a typed array.
Result<bool> ops_buffer(GlCtx& ctx, JSContext* cx, uint32_t op, const A& a, Out out)
{
    const GlFns& f = ctx.f;
    Tracker& tracker = ctx.tracker;
    out.rval.setUndefined();
    // A draw: every vertex and index it reads must lie inside its buffers.
    auto draw = [&](bool elements, int64_t instances) -> bool {
        // The mode and the vertex cap are checked here for both kinds of draw, before the tracker
        // is asked to do any work on the ranges.
        const uint32_t mode = a.u(0);
        if (!valid_mode(mode)) {
            ctx.error(kInvalidEnum);
            return false;
        }
        // A software driver runs every vertex on this thread, out of the watchdog's reach: a
        // draw of billions of vertices (one needs no buffer when no attribute reads an array)
        // would hang the game for minutes. No game draws anywhere near this many at once.
        // Divided rather than multiplied: a count read from a huge number is INT64_MAX.
        const int64_t vertices = std::max<int64_t>(elements ? a.l(1) : a.l(2), 0);
        // Kept at 1 or more so the division below is defined; a negative instance count passes as
        // one copy here and is refused further down. With 1000 instances the limit is 67108864 /
        // 1000 = 67108 vertices, so 67108 pass and 67109 do not.
        const int64_t copies = std::max<int64_t>(std::min<int64_t>(instances, INT32_MAX), 1);
        if (vertices > kMaxDrawVertices / copies) {
            ctx.error(kInvalidOperation);
            return false;
        }
        if (elements) {
            // A positive count that gets here fits 32 bits, because the cap above has already
            // refused anything over 2^26.
            const int32_t count = a.i32(1);
            const uint32_t type = a.u(2);
            const int64_t offset = a.l(3);
            if (!valid_index_type(ctx, type)) {
                ctx.error(kInvalidEnum);
                return false;
            }
            if (count < 0 || offset < 0 || instances < 0) {
                ctx.error(kInvalidValue);
                return false;
            }
            // An index must start on a multiple of its own size: for GL_UNSIGNED_SHORT an offset
            // of 3 leaves 1 and is refused, while 4 passes.
            if (offset % type_size(type)) {
                ctx.error(kInvalidOperation);
                return false;
            }
            // The tracker is asked last, when type, sign and alignment are known to be good. A
            // refusal here means that the draw never reaches GL.
            if (!tracker.draw_elements(count, type, offset, int32_t(instances))) {
                ctx.error(kInvalidOperation);
                return false;
            }
        } else {
            const int64_t first = a.l(1), count = a.l(2);
            if (first < 0 || count < 0 || instances < 0 || first > INT32_MAX || count > INT32_MAX) {
                ctx.error(kInvalidValue);
                return false;
            }
            // The sum is taken in 64 bits, so it cannot wrap. A first of 2147483600 with a count
            // of 100 gives 2147483700, past INT32_MAX, and is refused before the narrowing casts
            // to int32_t.
            if (first + count > INT32_MAX
                || !tracker.draw_arrays(int32_t(first), int32_t(count), int32_t(instances))) {
                ctx.error(kInvalidOperation);
                return false;
            }
        }
        // Reached just when the checks have passed, so a refused draw does not mark the default
        // framebuffer as touched. The caller issues the GL draw right after this returns true.
        ctx.touch_default();
        return true;
    };
    switch (op) {
    case kCreateBuffer: {
        GLuint name = 0;
        f.glGenBuffers(1, &name);
        // A name of 0 means GL made no buffer, and the script gets null instead of a number that
        // would read as "no buffer".
        if (name == 0)
            out.rval.setNull();
        else
            out.rval.setNumber(double(name));
        return true;
    }
    case kDeleteBuffer: {
        const GLuint name = a.u(0);
        // Deleting 0 is silently ignored, as in GL. For a real name the tracker and the account
        // are cleared along with GL, because GL may hand the same name out again for a new buffer.
        if (name == 0) return true;
        f.glDeleteBuffers(1, &name);
        tracker.delete_buffer(name);
        ctx.account(name, 0);
        return true;
    }
    case kBindBuffer: {
        const uint32_t target = a.u(0), name = a.u(1);
        if (!valid_target(ctx, target)) {
            ctx.error(kInvalidEnum);
            return true;
        }
        f.glBindBuffer(target, name);
        // Recorded after GL agreed: if it refused the name, its old binding still stands and the
        // tracker must go on matching it.
        if (ctx.gl_ok()) tracker.bind_buffer(target, name);
        return true;
    }
    case kBufferDataSize:
    case kBufferData: {
        const uint32_t target = a.u(0), usage = a.u(2);
        if (!valid_target(ctx, target)) {
            ctx.error(kInvalidEnum);
            return true;
        }
        const uint32_t name = bound_buffer(ctx, target);
        if (name == 0) {
            ctx.error(kInvalidOperation);
            return true;
        }
        std::vector<uint8_t> data;
        int64_t size = 0;
        // The two operations differ in where the bytes come from: a plain size, or a binary value
        // copied out by bytes_of. Both end with size and data agreeing, which the shared upload
        // below relies on.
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
        // Asked before the zero-filled block is allocated, so a huge size from the script ends as
        // an out-of-memory GL error and not as a huge allocation here.
        if (!ctx.fits(name, size)) {
            ctx.error(kOutOfMemory);
            return true;
        }
        // Passing null to glBufferData would leave the new storage undefined, so a size-only call
        // uploads zeros; the tracker receives the same zeros as the buffer's contents.
        if (op == kBufferDataSize) data.assign(size_t(size), 0); // never old memory
        f.glBufferData(target, GLsizeiptr(size), data.data(), usage);
        // If GL refused the upload, the buffer keeps its former storage, so the charge and the
        // tracked contents must stay as they were. The flag tells the tracker whether this upload
        // went through the index target.
        if (ctx.gl_ok()) {
            ctx.account(name, size);
            tracker.buffer_data(name, target == GL_ELEMENT_ARRAY_BUFFER, size, data);
        }
        return true;
    }
    case kBufferSubData: {
        const uint32_t target = a.u(0);
        const int64_t offset = a.l(1);
        auto bytes = bytes_of(cx, a.v(2));
        if (!valid_target(ctx, target)) {
            ctx.error(kInvalidEnum);
            return true;
        }
        if (!bytes || offset < 0) {
            ctx.error(kInvalidValue);
            return true;
        }
        // There is no check for 0 here: with nothing bound GL raises the error itself, ctx.gl_ok()
        // turns false and the tracker is left alone. The same holds for a write that runs past the
        // end of the buffer.
        const uint32_t name = bound_buffer(ctx, target);
        f.glBufferSubData(target, GLintptr(offset), GLsizeiptr(bytes->size()), bytes->data());
        if (ctx.gl_ok()) tracker.buffer_sub_data(name, offset, *bytes);
        return true;
    }
    case kGetBufferParameter: {
        const uint32_t target = a.u(0), pname = a.u(1);
        // Just these two queries are let through, so other parameters the driver may know stay
        // hidden from the script.
        if (!valid_target(ctx, target) || (pname != GL_BUFFER_SIZE && pname != GL_BUFFER_USAGE)) {
            ctx.error(kInvalidEnum);
            out.rval.setNull();
            return true;
        }
        GLint value = 0;
        f.glGetBufferParameteriv(target, pname, &value);
        if (ctx.gl_ok())
            out.rval.setInt32(value);
        else
            out.rval.setNull();
        return true;
    }
    case kEnableVertexAttribArray:
    case kDisableVertexAttribArray: {
        const uint32_t index = a.u(0);
        if (index >= ctx.max_attribs) {
            ctx.error(kInvalidValue);
            return true;
        }
        // The index has been checked against max_attribs, so the tracker can be told without
        // asking GL for an error afterwards.
        tracker.enable_attrib(index, op == kEnableVertexAttribArray);
        if (op == kEnableVertexAttribArray)
            f.glEnableVertexAttribArray(index);
        else
            f.glDisableVertexAttribArray(index);
        return true;
    }
    case kVertexAttribPointer:
    case kVertexAttribIPointer: {
        // The integer form has no "normalized" argument, so its stride and offset sit one place
        // earlier, at 3 and 4 instead of 4 and 5.
        const bool integer = op == kVertexAttribIPointer;
        const uint32_t index = a.u(0), type = a.u(2);
        const int32_t size = a.i32(1);
        const int32_t stride = integer ? a.i32(3) : a.i32(4);
        const int64_t offset = integer ? a.l(4) : a.l(5);
        if (index >= ctx.max_attribs || size < 1 || size > 4 || stride < 0 || stride > 255
            || offset < 0) {
            ctx.error(kInvalidValue);
            return true;
        }
        // With no array buffer bound GL would take the pointer as an address in this process, so a
        // bound buffer is required. Offset and stride must also be multiples of the component
        // size: for GL_FLOAT a stride of 12 passes, while an offset of 6 leaves 2 and is refused.
        if (tracker.bound(GL_ARRAY_BUFFER) == 0 || offset % type_size(type)
            || stride % type_size(type)) {
            ctx.error(kInvalidOperation);
            return true;
        }
        const void* pointer = reinterpret_cast<const void*>(static_cast<uintptr_t>(offset));
        if (integer) {
            ZRV_GL_NEED(ctx, glVertexAttribIPointer);
            f.glVertexAttribIPointer(index, size, type, stride, pointer);
        } else {
            f.glVertexAttribPointer(index, size, type, a.b(3), stride, pointer);
        }
        // The tracker gets the offset as a number, the same value that went to GL dressed as a
        // pointer, and uses it when later draws are checked.
        if (ctx.gl_ok()) tracker.attrib_pointer(index, size, type, stride, offset);
        return true;
    }
    case kVertexAttrib1f:
    case kVertexAttrib1f + 1:
    case kVertexAttrib1f + 2:
    case kVertexAttrib1f + 3: {
        const uint32_t index = a.u(0);
        if (index >= ctx.max_attribs) {
            ctx.error(kInvalidValue);
            return true;
        }
        // The four operations are numbered in a row, so the distance from the first gives the
        // component count. Components not given take GL's defaults of 0, 0 and 1: the
        // two-component form with 0.5 and 0.25 sets (0.5, 0.25, 0, 1).
        const int n = int(op - kVertexAttrib1f) + 1;
        f.glVertexAttrib4f(
            index, a.f(1), n > 1 ? a.f(2) : 0.f, n > 2 ? a.f(3) : 0.f, n > 3 ? a.f(4) : 1.f);
        ctx.set_attrib_kind(index, GlCtx::AttribKind::Float);
        return true;
    }
    case kVertexAttribfv: {
        // index, n (1 to 4), Float32Array
        const uint32_t index = a.u(0), n = a.u(1);
        auto bytes = bytes_of(cx, a.v(2));
        // The order of the tests matters: n is held to 4 before n * 4 is computed, since a huge n
        // would wrap the 32-bit product to a small number and pass the length test.
        if (index >= ctx.max_attribs || n < 1 || n > 4 || !bytes || bytes->size() < n * 4) {
            ctx.error(kInvalidValue);
            return true;
        }
        // Starts as GL's default value, so a short array leaves the last components at 0 and 1.
        GLfloat v[4] = { 0, 0, 0, 1 };
        std::memcpy(v, bytes->data(), n * 4);
        f.glVertexAttrib4fv(index, v);
        ctx.set_attrib_kind(index, GlCtx::AttribKind::Float);
        return true;
    }
    case kVertexAttribI4i:
    case kVertexAttribI4ui: {
        const uint32_t index = a.u(0);
        if (index >= ctx.max_attribs) {
            ctx.error(kInvalidValue);
            return true;
        }
        if (op == kVertexAttribI4i) {
            ZRV_GL_NEED(ctx, glVertexAttribI4i);
            f.glVertexAttribI4i(index, a.i32(1), a.i32(2), a.i32(3), a.i32(4));
            // The kind is remembered because GL keeps one set of bits per attribute and does not
            // say how it was written; kGetVertexAttrib needs it to pick the matching query.
            ctx.set_attrib_kind(index, GlCtx::AttribKind::Int);
        } else {
            ZRV_GL_NEED(ctx, glVertexAttribI4ui);
            f.glVertexAttribI4ui(index, a.u(1), a.u(2), a.u(3), a.u(4));
            ctx.set_attrib_kind(index, GlCtx::AttribKind::Uint);
        }
        return true;
    }
    case kGetVertexAttrib: {
        const uint32_t index = a.u(0), pname = a.u(1);
        if (index >= ctx.max_attribs) {
            ctx.error(kInvalidValue);
            out.rval.setNull();
            return true;
        }
        GLint v[4] = {};
        switch (pname) {
        case GL_CURRENT_VERTEX_ATTRIB: {
            // Always a Float32Array of the four values; an integer attribute's values are read
            // as integers and converted (read as floats, their bits would be taken for floats:
            // 1 would read as 1.4e-45).
            const GlCtx::AttribKind kind = ctx.attrib_kind(index);
            // The pointer is tested because the entry point may be absent, in which case the float
            // query below answers. Conversion to float rounds large integers: 16777217 comes back
            // as 16777216.
            if (kind == GlCtx::AttribKind::Int && f.glGetVertexAttribIiv) {
                f.glGetVertexAttribIiv(index, pname, v);
                const GLfloat fv[4]
                    = { GLfloat(v[0]), GLfloat(v[1]), GLfloat(v[2]), GLfloat(v[3]) };
                ZRV_TRY(set_typed(cx, out.rval, Typed::F32, fv, 4));
                return true;
            }
            if (kind == GlCtx::AttribKind::Uint && f.glGetVertexAttribIuiv) {
                GLuint uv[4] = {};
                f.glGetVertexAttribIuiv(index, pname, uv);
                const GLfloat fv[4]
                    = { GLfloat(uv[0]), GLfloat(uv[1]), GLfloat(uv[2]), GLfloat(uv[3]) };
                ZRV_TRY(set_typed(cx, out.rval, Typed::F32, fv, 4));
                return true;
            }
            GLfloat fv[4] = {};
            f.glGetVertexAttribfv(index, pname, fv);
            ZRV_TRY(set_typed(cx, out.rval, Typed::F32, fv, 4));
            return true;
        }
        case GL_VERTEX_ATTRIB_ARRAY_ENABLED:
        case GL_VERTEX_ATTRIB_ARRAY_NORMALIZED:
            f.glGetVertexAttribiv(index, pname, v);
            out.rval.setBoolean(v[0] != 0);
            return true;
        case GL_VERTEX_ATTRIB_ARRAY_INTEGER:
            // Leaving the inner switch with break leads to the shared invalid-enum answer below
            // it, so a query the context's version lacks behaves like an unknown one.
            if (ctx.version != 2) break;
            f.glGetVertexAttribiv(index, pname, v);
            out.rval.setBoolean(v[0] != 0);
            return true;
        case GL_VERTEX_ATTRIB_ARRAY_DIVISOR:
            if (ctx.version != 2 && !ctx.has_enabled("ANGLE_instanced_arrays")) break;
            [[fallthrough]];
        case GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING:
        case GL_VERTEX_ATTRIB_ARRAY_SIZE:
        case GL_VERTEX_ATTRIB_ARRAY_STRIDE:
        case GL_VERTEX_ATTRIB_ARRAY_TYPE:
            f.glGetVertexAttribiv(index, pname, v);
            out.rval.setNumber(
                double(pname == GL_VERTEX_ATTRIB_ARRAY_TYPE ? uint32_t(v[0]) : v[0]));
            return true;
        default:
            break;
        }
        ctx.error(kInvalidEnum);
        out.rval.setNull();
        return true;
    }
    case kDrawArrays:
        // The closure has already reported any error when it returns false, so nothing more is
        // done here. A plain draw counts as one instance.
        if (draw(false, 1)) f.glDrawArrays(a.u(0), a.i32(1), a.i32(2));
        return true;
    case kDrawElements:
        if (draw(true, 1))
            f.glDrawElements(a.u(0), a.i32(1), a.u(2),
                reinterpret_cast<const void*>(static_cast<uintptr_t>(a.l(3))));
        return true;
    case kDrawArraysInstanced:
        ZRV_GL_NEED(ctx, glDrawArraysInstanced);
        // The instance count goes to the check in 64 bits, so a large number is seen at its real
        // size before GL gets the 32-bit form.
        if (draw(false, a.l(3))) f.glDrawArraysInstanced(a.u(0), a.i32(1), a.i32(2), a.i32(3));
        return true;
    case kDrawElementsInstanced:
        ZRV_GL_NEED(ctx, glDrawElementsInstanced);
        if (draw(true, a.l(4)))
            f.glDrawElementsInstanced(a.u(0), a.i32(1), a.u(2),
                reinterpret_cast<const void*>(static_cast<uintptr_t>(a.l(3))), a.i32(4));
        return true;
    case kVertexAttribDivisor: {
        ZRV_GL_NEED(ctx, glVertexAttribDivisor);
        const uint32_t index = a.u(0);
        if (index >= ctx.max_attribs) {
            ctx.error(kInvalidValue);
            return true;
        }
        f.glVertexAttribDivisor(index, a.u(1));
        tracker.divisor(index, a.u(1));
        return true;
    }
    case kCreateVertexArray: {
        ZRV_GL_NEED(ctx, glGenVertexArrays);
        GLuint name = 0;
        f.glGenVertexArrays(1, &name);
        if (name == 0)
            out.rval.setNull();
        else
            out.rval.setNumber(double(name));
        return true;
    }
    case kDeleteVertexArray: {
        ZRV_GL_NEED(ctx, glDeleteVertexArrays);
        const GLuint name = a.u(0);
        if (name == 0) return true;
        f.glDeleteVertexArrays(1, &name);
        tracker.delete_vao(name);
        return true;
    }
    case kBindVertexArray: {
        ZRV_GL_NEED(ctx, glBindVertexArray);
        f.glBindVertexArray(a.u(0));
        // A vertex array carries its own attribute pointers and its own index buffer binding, so
        // the tracker must switch sets together with GL or the next draw would be checked against
        // the wrong ones.
        if (ctx.gl_ok()) tracker.bind_vao(a.u(0));
        return true;
    }
    case kCopyBufferSubData: {
        // readTarget, writeTarget, readOffset, writeOffset, size
        ZRV_GL_NEED(ctx, glCopyBufferSubData);
        const uint32_t from = a.u(0), to = a.u(1);
        const int64_t read_offset = a.l(2), write_offset = a.l(3), size = a.l(4);
        if (!valid_target(ctx, from) || !valid_target(ctx, to)) {
            ctx.error(kInvalidEnum);
            return true;
        }
        if (read_offset < 0 || write_offset < 0 || size < 0) {
            ctx.error(kInvalidValue);
            return true;
        }
        const uint32_t source = bound_buffer(ctx, from), dest = bound_buffer(ctx, to);
        // The bytes land in a buffer that serves indices: its copy takes them too, read from
        // the source's copy or, when it has none, from GL before the copy.
        std::vector<uint8_t> moved;
        // Just a destination whose contents the tracker keeps needs the moved bytes; other copies
        // go straight to GL.
        const bool track = tracker.contents(dest) != nullptr && size > 0;
        if (track) {
            // The bytes are copied out before the tracker is changed, so source and destination
            // may be the same buffer. If the tracker keeps 100 bytes and the copy asks for 8 from
            // offset 96, 104 is past the end and moved stays empty; GL refuses that copy too, and
            // nothing is recorded.
            if (const auto* kept = tracker.contents(source)) {
                if (read_offset + size <= int64_t(kept->size()))
                    moved.assign(kept->begin() + read_offset, kept->begin() + read_offset + size);
            } else if (const auto known = tracker.size_of(source);
                       known && read_offset + size <= *known) {
                ZRV_GL_NEED(ctx, glMapBufferRange);
                const void* mapped = f.glMapBufferRange(
                    from, GLintptr(read_offset), GLsizeiptr(size), GL_MAP_READ_BIT);
                if (mapped) {
                    const auto* p = static_cast<const uint8_t*>(mapped);
                    moved.assign(p, p + size);
                    f.glUnmapBuffer(from);
                }
            }
        }
        f.glCopyBufferSubData(
            from, to, GLintptr(read_offset), GLintptr(write_offset), GLsizeiptr(size));
        if (ctx.gl_ok() && track) {
            // An empty or short result means the bytes could not be read beforehand, though GL
            // made the copy.
            if (int64_t(moved.size()) == size)
                tracker.buffer_sub_data(dest, write_offset, moved);
            else // contents unknown: no index of it can be trusted
                tracker.buffer_data(dest, true, 0, {});
        }
        return true;
    }
    case kGetBufferSubData: {
        // target, srcByteOffset, destination view
        ZRV_GL_NEED(ctx, glMapBufferRange);
        const uint32_t target = a.u(0);
        const int64_t offset = a.l(1);
        if (!valid_target(ctx, target)) {
            ctx.error(kInvalidEnum);
            return true;
        }
        // Rooted because the engine may run a garbage collection while the value is in use, and it
        // must stay reachable and up to date.
        JS::RootedValue view(cx, a.v(2));
        if (offset < 0 || !plain_binary(view)) {
            ctx.error(kInvalidValue);
            return true;
        }
        const uint32_t name = bound_buffer(ctx, target);
        const auto known = tracker.size_of(name);
        const bool done = js::binary::with_bytes_mut(cx, view, [&](std::span<uint8_t> dst) {
            // The tracked size bounds the read, so the view's whole length must fit after the
            // offset: for a 64-byte buffer and offset 48, a 16-byte view passes and a 17-byte one
            // fails.
            if (name == 0 || !known || offset + int64_t(dst.size()) > *known) return false;
            // An empty view counts as success here because mapping a range of length 0 is an error
            // in GL.
            if (dst.empty()) return true;
            const void* mapped = f.glMapBufferRange(
                target, GLintptr(offset), GLsizeiptr(dst.size()), GL_MAP_READ_BIT);
            if (!mapped) return false;
            std::memcpy(dst.data(), mapped, dst.size());
            f.glUnmapBuffer(target);
            return true;
        }).value_or(false);
        if (!done) ctx.error(kInvalidOperation);
        return true;
    }
    case kBindBufferRange: {
        ZRV_GL_NEED(ctx, glBindBufferRange);
        const uint32_t target = a.u(0);
        const int64_t offset = a.l(3), size = a.l(4);
        if (target != GL_UNIFORM_BUFFER && target != GL_TRANSFORM_FEEDBACK_BUFFER) {
            ctx.error(kInvalidEnum);
            return true;
        }
        // Name 0 unbinds the slot, and then offset and size have no meaning and are not checked.
        // With a real buffer the range must hold at least one byte.
        if (a.u(2) != 0 && (offset < 0 || size <= 0)) {
            ctx.error(kInvalidValue);
            return true;
        }
        f.glBindBufferRange(target, a.u(1), a.u(2), GLintptr(offset), GLsizeiptr(size));
        return true;
    }
    case kBindBufferBase: {
        ZRV_GL_NEED(ctx, glBindBufferBase);
        const uint32_t target = a.u(0);
        if (target != GL_UNIFORM_BUFFER && target != GL_TRANSFORM_FEEDBACK_BUFFER) {
            ctx.error(kInvalidEnum);
            return true;
        }
        f.glBindBufferBase(target, a.u(1), a.u(2));
        return true;
    }
    default:
        // No case matched, so the operation is not one of this group.
        return false;
    }
}

} // namespace zrv::game::webgl
