#include "engine/game/webgl/args.h"

#include <algorithm>

namespace zrv::game::webgl {

namespace {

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

} // namespace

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

} // namespace zrv::game::webgl
