/*
 * Dispatches one numbered WebGL operation to the GL function table held in the context, with a
 * single switch over the op code. Script arguments are read by position from `a`, and a result
 * goes back through `out.rval`. The boolean result only says whether the op belongs to this
 * switch; bad arguments are reported with `ctx.error` and still return true. Fences live in
 * `ctx.syncs` under numeric ids, so creating, waiting, querying and deleting all meet in that map.
 * Ending transform feedback also refreshes the buffer copies kept by `ctx.tracker`.
 */
#include "engine/game/webgl/args.h"

#include <algorithm>
#include <cmath>

namespace zrv::game::webgl {

namespace {

// Allowlist shared by the two sampler setters and the getter, so a name can be read exactly when
// it can be set. Any other name is answered with kInvalidEnum before GL sees it.
bool sampler_pname(uint32_t pname)
{
    switch (pname) {
    case GL_TEXTURE_MAG_FILTER:
    case GL_TEXTURE_MIN_FILTER:
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T:
    case GL_TEXTURE_WRAP_R:
    case GL_TEXTURE_MIN_LOD:
    case GL_TEXTURE_MAX_LOD:
    case GL_TEXTURE_COMPARE_MODE:
    case GL_TEXTURE_COMPARE_FUNC:
        return true;
    default:
        return false;
    }
}

// Checked for both begin and end. Another desktop or extension target, such as GL_TIME_ELAPSED, is
// refused here even if the driver would accept it.
bool query_target(uint32_t target)
{
    return target == GL_ANY_SAMPLES_PASSED || target == GL_ANY_SAMPLES_PASSED_CONSERVATIVE
        || target == GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN;
}

} // namespace

// WebGL 2's unsigned uniforms, samplers, queries and fences.
Result<bool> ops_inline(GlCtx& ctx, uint32_t op, const A& a, Out out)
{
    const GlFns& f = ctx.f;
    // Set before the switch so that ops without a result, and early exits that set nothing, give
    // undefined.
    out.rval.setUndefined();
    // The create ops start their name at 0, so a glGen call that writes nothing ends up as null
    // rather than as the number 0.
    auto name_or_null = [&](GLuint name) {
        if (name == 0)
            out.rval.setNull();
        else
            out.rval.setNumber(double(name));
    };
    switch (op) {
    // Related ops are consecutive codes counted from a base constant: base + 3 is the
    // four-component form here. Renumbering the constants would silently send calls to the wrong
    // case.
    case kUniform1ui:
        ZRV_GL_NEED(ctx, glUniform1ui);
        f.glUniform1ui(a.i32(0), a.u(1));
        return true;
    case kUniform1ui + 1:
        ZRV_GL_NEED(ctx, glUniform2ui);
        f.glUniform2ui(a.i32(0), a.u(1), a.u(2));
        return true;
    case kUniform1ui + 2:
        ZRV_GL_NEED(ctx, glUniform3ui);
        f.glUniform3ui(a.i32(0), a.u(1), a.u(2), a.u(3));
        return true;
    case kUniform1ui + 3:
        ZRV_GL_NEED(ctx, glUniform4ui);
        f.glUniform4ui(a.i32(0), a.u(1), a.u(2), a.u(3), a.u(4));
        return true;
    case kUniformuiv: {
        ZRV_GL_NEED(ctx, glUniform4uiv);
        // `n` is the number of components per vector, 1 to 4, and picks the setter. With 24 bytes
        // there are 6 values: n = 3 calls glUniform3uiv with a count of 2, while n = 4 leaves a
        // remainder of 2 and is an invalid value.
        const uint32_t n = a.u(1);
        auto bytes = a.size() >= 3 ? bytes_of(out.cx, a.v(2)) : std::nullopt;
        // The order matters: the optional is tested before it is dereferenced, and n < 1 is ruled
        // out before the modulo, which would otherwise divide by zero.
        if (!bytes || bytes->size() < 4 || n < 1 || n > 4 || (bytes->size() / 4) % n) {
            ctx.error(kInvalidValue);
            return true;
        }
        std::vector<GLuint> v(bytes->size() / 4);
        // Copying bytewise asks no alignment of the source, while the vector gives GL properly
        // aligned integers.
        std::memcpy(v.data(), bytes->data(), v.size() * 4);
        decltype(f.glUniform1uiv) set[]
            = { f.glUniform1uiv, f.glUniform2uiv, f.glUniform3uiv, f.glUniform4uiv };
        // GL's count is in vectors, not in single integers, hence the division by `n`.
        set[n - 1](a.i32(0), GLsizei(v.size() / n), v.data());
        return true;
    }
    case kCreateSampler: {
        ZRV_GL_NEED(ctx, glGenSamplers);
        GLuint name = 0;
        f.glGenSamplers(1, &name);
        name_or_null(name);
        return true;
    }
    case kCreateSampler + 1: {
        ZRV_GL_NEED(ctx, glDeleteSamplers);
        const GLuint name = a.u(0);
        if (name) f.glDeleteSamplers(1, &name);
        return true;
    }
    case kCreateSampler + 2:
        ZRV_GL_NEED(ctx, glBindSampler);
        f.glBindSampler(a.u(0), a.u(1));
        return true;
    case kCreateSampler + 3:
    case kCreateSampler + 4:
        ZRV_GL_NEED(ctx, glSamplerParameteri);
        if (!sampler_pname(a.u(1))) {
            ctx.error(kInvalidEnum);
            return true;
        }
        // Both setters share the name check; only the type in which the third argument is read,
        // and the matching GL call, differ.
        if (op == kCreateSampler + 3)
            f.glSamplerParameteri(a.u(0), a.u(1), a.i32(2));
        else
            f.glSamplerParameterf(a.u(0), a.u(1), a.f(2));
        return true;
    case kCreateSampler + 5: {
        ZRV_GL_NEED(ctx, glGetSamplerParameteriv);
        const uint32_t pname = a.u(1);
        if (!sampler_pname(pname)) {
            ctx.error(kInvalidEnum);
            out.rval.setNull();
            return true;
        }
        // Room for the widest answer GL may write.
        if (pname == GL_TEXTURE_MIN_LOD || pname == GL_TEXTURE_MAX_LOD) {
            // The LOD limits are float state. The integer getter would round a limit such as 0.5,
            // so they take the float path.
            GLfloat v[4] = {};
            f.glGetSamplerParameterfv(a.u(0), pname, v);
            out.rval.setNumber(double(v[0]));
        } else {
            GLint v[4] = {};
            f.glGetSamplerParameteriv(a.u(0), pname, v);
            out.rval.setInt32(v[0]);
        }
        // Runs after the value was stored, so a failed read replaces the zero from the initialised
        // array with null.
        if (!ctx.gl_ok()) out.rval.setNull();
        return true;
    }
    case kCreateQuery: {
        ZRV_GL_NEED(ctx, glGenQueries);
        GLuint name = 0;
        f.glGenQueries(1, &name);
        name_or_null(name);
        return true;
    }
    case kCreateQuery + 1: {
        ZRV_GL_NEED(ctx, glDeleteQueries);
        const GLuint name = a.u(0);
        if (name) f.glDeleteQueries(1, &name);
        return true;
    }
    case kCreateQuery + 2:
    case kCreateQuery + 3:
        ZRV_GL_NEED(ctx, glBeginQuery);
        if (!query_target(a.u(0))) {
            ctx.error(kInvalidEnum);
            return true;
        }
        if (op == kCreateQuery + 2)
            f.glBeginQuery(a.u(0), a.u(1));
        else
            f.glEndQuery(a.u(0));
        return true;
    case kCreateQuery + 4: {
        ZRV_GL_NEED(ctx, glGetQueryObjectuiv);
        const uint32_t pname = a.u(1);
        if (pname != GL_QUERY_RESULT && pname != GL_QUERY_RESULT_AVAILABLE) {
            ctx.error(kInvalidEnum);
            out.rval.setNull();
            return true;
        }
        GLuint v[4] = {};
        f.glGetQueryObjectuiv(a.u(0), pname, v);
        // The error test comes first: otherwise a failed read would pass for "not available" or a
        // count of 0, the values `v` starts with.
        if (!ctx.gl_ok())
            out.rval.setNull();
        else if (pname == GL_QUERY_RESULT_AVAILABLE)
            out.rval.setBoolean(v[0] != 0);
        else
            out.rval.setNumber(double(v[0]));
        return true;
    }
    case kFenceSync: {
        ZRV_GL_NEED(ctx, glFenceSync);
        // When both arguments are wrong, the condition decides the error: kInvalidEnum wins over
        // kInvalidValue.
        if (a.u(0) != GL_SYNC_GPU_COMMANDS_COMPLETE || a.u(1) != 0) {
            ctx.error(a.u(0) != GL_SYNC_GPU_COMMANDS_COMPLETE ? kInvalidEnum : kInvalidValue);
            out.rval.setNull();
            return true;
        }
        GLsync sync = f.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        if (!sync) {
            out.rval.setNull();
            return true;
        }
        // The caller gets an id, never the GLsync pointer, so later ops can reach only fences
        // present in the map. The counter moves on with each fence, and deleting one doesn't give
        // its id back.
        const uint32_t id = ctx.next_sync++;
        ctx.syncs[id] = sync;
        out.rval.setNumber(double(id));
        return true;
    }
    case kFenceSync + 1: {
        ZRV_GL_NEED(ctx, glDeleteSync);
        auto it = ctx.syncs.find(a.u(0));
        // An unknown or already deleted id is ignored without an error, unlike in the wait and
        // query ops.
        if (it == ctx.syncs.end()) return true;
        f.glDeleteSync(it->second);
        ctx.syncs.erase(it);
        return true;
    }
    case kClientWaitSync:
    case kClientWaitSync + 1: {
        ZRV_GL_NEED(ctx, glClientWaitSync);
        auto it = ctx.syncs.find(a.u(0));
        if (it == ctx.syncs.end()) {
            ctx.error(kInvalidValue);
            if (op == kClientWaitSync) out.rval.setInt32(GL_WAIT_FAILED);
            return true;
        }
        const double timeout = a.n(2);
        // The game's thread never blocks on the GPU: only a zero timeout is taken.
        if (op == kClientWaitSync && std::isfinite(timeout) && std::trunc(timeout) >= 1) {
            ctx.error(kInvalidOperation);
            out.rval.setInt32(GL_WAIT_FAILED);
            return true;
        }
        if (op == kClientWaitSync) {
            out.rval.setNumber(double(f.glClientWaitSync(it->second, a.u(1), 0)));
        } else {
            // The server-side wait takes only flags 0 and a timeout of exactly -1, which stands
            // for GL_TIMEOUT_IGNORED. It holds back the GL command stream, not the calling thread,
            // and leaves the result undefined.
            if (a.u(1) != 0 || a.n(2) != -1) {
                ctx.error(kInvalidValue);
                return true;
            }
            f.glWaitSync(it->second, 0, GL_TIMEOUT_IGNORED);
        }
        return true;
    }
    case kClientWaitSync + 2: {
        ZRV_GL_NEED(ctx, glGetSynciv);
        auto it = ctx.syncs.find(a.u(0));
        const uint32_t pname = a.u(1);
        if (it == ctx.syncs.end()) {
            ctx.error(kInvalidValue);
            out.rval.setNull();
            return true;
        }
        if (pname != GL_OBJECT_TYPE && pname != GL_SYNC_STATUS && pname != GL_SYNC_CONDITION
            && pname != GL_SYNC_FLAGS) {
            ctx.error(kInvalidEnum);
            out.rval.setNull();
            return true;
        }
        GLint v[4] = {};
        GLsizei length = 0;
        f.glGetSynciv(it->second, pname, 4, &length, v);
        out.rval.setNumber(double(uint32_t(v[0])));
        return true;
    }
    case kCreateTransformFeedback: {
        ZRV_GL_NEED(ctx, glGenTransformFeedbacks);
        GLuint name = 0;
        f.glGenTransformFeedbacks(1, &name);
        if (name)
            out.rval.setNumber(double(name));
        else
            out.rval.setNull();
        return true;
    }
    case kCreateTransformFeedback + 1: {
        ZRV_GL_NEED(ctx, glDeleteTransformFeedbacks);
        const double d = a.n(0);
        // Zero, NaN and infinite arguments delete nothing and raise no error.
        if (std::isfinite(d) && d != 0) {
            const GLuint name = a.u(0);
            f.glDeleteTransformFeedbacks(1, &name);
        }
        return true;
    }
    case kCreateTransformFeedback + 2:
        ZRV_GL_NEED(ctx, glBindTransformFeedback);
        f.glBindTransformFeedback(a.u(0), a.u(1));
        return true;
    case kCreateTransformFeedback + 3:
        ZRV_GL_NEED(ctx, glBeginTransformFeedback);
        f.glBeginTransformFeedback(a.u(0));
        return true;
    case kEndTransformFeedback: {
        ZRV_GL_NEED(ctx, glEndTransformFeedback);
        f.glEndTransformFeedback();
        // If ending failed, the kept copies are left as they are.
        if (!ctx.gl_ok()) return true;
        // What the draws captured changed the buffers bound for capture: a kept index copy of
        // one of them is read again, so index checks never use old contents.
        GLint slots = 0;
        f.glGetIntegerv(GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS, &slots);
        // `slots` starts at 0, so a query that writes nothing skips the loop; the clamp limits it
        // to 64 passes whatever the driver reports.
        for (GLint i = 0; i < std::clamp<GLint>(slots, 0, 64); ++i) {
            GLint buffer = 0;
            f.glGetIntegeri_v(GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, GLuint(i), &buffer);
            const auto* kept = buffer > 0 ? ctx.tracker.contents(uint32_t(buffer)) : nullptr;
            // Only buffers whose contents the tracker holds need a read back, which spares the
            // others a map that may wait for the GPU.
            if (!kept || kept->empty()) continue;
            std::vector<uint8_t> now;
            GLint previous = 0;
            // The copy-read binding is borrowed for the map and put back afterwards, so the game's
            // own binding survives.
            f.glGetIntegerv(GL_COPY_READ_BUFFER_BINDING, &previous);
            f.glBindBuffer(GL_COPY_READ_BUFFER, GLuint(buffer));
            if (const void* mapped = f.glMapBufferRange(
                    GL_COPY_READ_BUFFER, 0, GLsizeiptr(kept->size()), GL_MAP_READ_BIT)) {
                const auto* p = static_cast<const uint8_t*>(mapped);
                // The bytes must be copied out before the unmap, which ends the life of the mapped
                // pointer.
                now.assign(p, p + kept->size());
                f.glUnmapBuffer(GL_COPY_READ_BUFFER);
            }
            f.glBindBuffer(GL_COPY_READ_BUFFER, GLuint(previous));
            // `kept` is not empty here, so a failed map, which leaves `now` at size 0, always
            // takes the other branch.
            if (now.size() == kept->size())
                ctx.tracker.buffer_sub_data(uint32_t(buffer), 0, now);
            else // contents unknown: no index of it can be trusted
                ctx.tracker.buffer_data(uint32_t(buffer), true, 0, {});
        }
        return true;
    }
    case kEndTransformFeedback + 1:
        ZRV_GL_NEED(ctx, glPauseTransformFeedback);
        f.glPauseTransformFeedback();
        return true;
    case kEndTransformFeedback + 2:
        ZRV_GL_NEED(ctx, glResumeTransformFeedback);
        f.glResumeTransformFeedback();
        return true;
    case kGetIndexedParameter: {
        const uint32_t target = a.u(0), index = a.u(1);
        // Start and size of a buffer range are 64-bit; everything else (the bindings) fits 32.
        if (target == GL_UNIFORM_BUFFER_START || target == GL_UNIFORM_BUFFER_SIZE
            || target == GL_TRANSFORM_FEEDBACK_BUFFER_START
            || target == GL_TRANSFORM_FEEDBACK_BUFFER_SIZE) {
            ZRV_GL_NEED(ctx, glGetInteger64i_v);
            // The result becomes a double, which is exact for offsets and sizes up to 2^53.
            GLint64 v = 0;
            f.glGetInteger64i_v(target, index, &v);
            if (ctx.gl_ok())
                out.rval.setNumber(double(v));
            else
                out.rval.setNull();
            return true;
        }
        ZRV_GL_NEED(ctx, glGetIntegeri_v);
        GLint v = 0;
        f.glGetIntegeri_v(target, index, &v);
        if (ctx.gl_ok())
            out.rval.setInt32(v);
        else
            out.rval.setNull();
        return true;
    }
    // False means only that the op is not one of these; no GL call was made and no error was set.
    default:
        return false;
    }
}

} // namespace zrv::game::webgl
