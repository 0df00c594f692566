/*
 * Turns input bytes into calls on the draw tracker, mirrors each one in plain maps, and compares
 * the two answers at every draw. Setup ops return nothing to compare, so a difference they cause
 * shows only at a later draw that depends on it. Array draws reach the shared attribute check
 * directly, while indexed draws first scan their indices for the highest one. An op must therefore
 * change both sides or neither, or later draws would report a false disagreement.
 */
#pragma once

#include "engine/game/webgl/validate.h"

#include <GLES3/gl3.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace zrv::fuzz {

// The draw tracker against a brute-force model of what GL holds. The input is a program of
// small ops (buffer writes through either target, pointers, vertex arrays, programs, draws);
// the model keeps every buffer's true bytes and answers each draw by scanning them, without
// copies or caches. The tracker may never pass a draw the model refuses, nor refuse one it
// passes. A buffer is an index or a vertex buffer from its first use and its name is never
// used again after it is deleted, as the WebGL layer keeps them.
class TrackerModel {
public:
    // Both sides must get the same restart flag, or they would treat all-ones indices differently.
    explicit TrackerModel(bool restart)
        : m_tracker(restart)
        , m_restart(restart)
    {
    }

    // False when the tracker and the model disagree.
    bool run(const std::uint8_t* data, std::size_t size)
    {
        std::size_t at = 0;
        // Reads past the end give zero, so an op cut short by the input still completes with zero
        // operands before the outer loop stops.
        auto next = [&]() -> std::uint32_t { return at < size ? data[at++] : 0; };
        // Mostly small values, so that indices land near the ends of the vertex buffers.
        auto content = [&]() -> std::uint8_t {
            const std::uint32_t v = next();
            // Bytes below 224 fold to 0 to 6 (223 becomes 6); 224 to 255 pass unchanged, so a 0xFF
            // restart index can still occur.
            return std::uint8_t(v < 224 ? v % 7 : v);
        };
        while (at < size) {
            const std::uint32_t op = next() % 12;
            switch (op) {
            case 0: {
                // bufferData: a new buffer or new contents of a live one.
                const std::uint32_t name = 1 + next() % 4;
                // This skip has used only the name byte, so the next byte is read as a new op.
                if (m_gone[name]) break;
                Buf& b = m_buffers[name];
                // The kind byte is read on first use only; afterwards the buffer keeps its kind
                // for good.
                if (!b.kind) b.kind = 1 + next() % 2;
                const std::size_t length = next() % 48;
                b.bytes.assign(length, 0);
                // When the input ends early the remaining bytes stay zero, but the buffer keeps
                // its full length.
                for (std::size_t i = 0; i < length && at < size; ++i)
                    b.bytes[i] = content();
                const bool indices = b.kind == 2;
                m_tracker.bind_buffer(indices ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER, name);
                // The index binding is stored in the current vertex array, while the vertex buffer
                // binding is one value shared by them all.
                if (indices)
                    vao().element = name;
                else
                    m_array = name;
                m_tracker.buffer_data(name, indices, std::int64_t(length), b.bytes);
                break;
            }
            case 1: {
                const std::uint32_t name = 1 + next() % 4;
                const std::int64_t offset = std::int64_t(next() % 24);
                std::vector<std::uint8_t> bytes(next() % 8);
                for (auto& v : bytes)
                    v = content();
                // The operands are read before these checks, so a refused write uses up the same
                // input as an accepted one.
                auto it = m_buffers.find(name);
                if (it == m_buffers.end() || m_gone[name]) break;
                // GL refuses a write past the end and changes nothing.
                if (offset + std::int64_t(bytes.size()) > std::int64_t(it->second.bytes.size()))
                    break;
                // The range was checked above: with 10 bytes held, 3 bytes at offset 8 would end
                // at 11 and never get here.
                std::copy(bytes.begin(), bytes.end(), it->second.bytes.begin() + offset);
                m_tracker.buffer_sub_data(name, offset, bytes);
                break;
            }
            case 2:
            case 3: {
                const std::uint32_t name = next() % 5;
                auto it = m_buffers.find(name);
                const bool indices = op == 2;
                // Name 0 unbinds and needs no buffer. Other names must be live and of the kind
                // this target takes, since buffers do not change kind.
                if (name != 0
                    && (it == m_buffers.end() || m_gone[name]
                        || it->second.kind != (indices ? 2u : 1u)))
                    break;
                m_tracker.bind_buffer(indices ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER, name);
                if (indices)
                    vao().element = name;
                else
                    m_array = name;
                break;
            }
            case 4: {
                static constexpr std::uint32_t kTypes[]
                    = { GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_FLOAT };
                const std::uint32_t index = next() % 4;
                const std::int32_t components = std::int32_t(1 + next() % 4);
                const std::uint32_t type = kTypes[next() % 5];
                const std::int32_t stride = std::int32_t(next() % 5) * 4;
                const std::int64_t offset = std::int64_t(next() % 9) * 4;
                m_tracker.attrib_pointer(index, components, type, stride, offset);
                // The pointer captures the buffer bound now, so binding another one later leaves
                // this attribute alone. Divisor and enabled flag are set by other ops and have to
                // be carried over.
                vao().attrs[index] = Attr { m_array, components, type, stride, offset,
                    vao().attrs[index].divisor, vao().attrs[index].enabled };
                break;
            }
            case 5: {
                const std::uint32_t index = next() % 4;
                const bool on = next() % 4 != 0;
                m_tracker.enable_attrib(index, on);
                vao().attrs[index].enabled = on;
                break;
            }
            case 6: {
                const std::uint32_t index = next() % 4, value = next() % 3;
                m_tracker.divisor(index, value);
                vao().attrs[index].divisor = value;
                break;
            }
            case 7: {
                const std::uint32_t name = 1 + next() % 4;
                // Only one operand value in four deletes, which keeps buffers alive long enough to
                // be drawn from. The erase runs only when that test passes.
                if (next() % 4 != 0 || m_buffers.erase(name) == 0) break;
                m_gone[name] = true;
                m_tracker.delete_buffer(name);
                if (m_array == name) m_array = 0;
                // Only the current vertex array drops its index binding. Others, and attributes
                // everywhere, may keep the dead name; lookups then fail and the draw is refused.
                if (vao().element == name) vao().element = 0;
                break;
            }
            case 8: {
                const std::uint32_t name = next() % 3;
                if (next() % 4 == 0 && name != 0) {
                    m_tracker.delete_vao(name);
                    // Unlike buffer names, this name may be bound again, and it then starts from
                    // default attributes. Deleting the current array falls back to array 0, which
                    // is itself never deleted.
                    m_vaos.erase(name);
                    if (m_vao == name) m_vao = 0;
                } else {
                    m_tracker.bind_vao(name);
                    m_vao = name;
                }
                break;
            }
            case 9: {
                // A program reading some of the four locations, made current.
                const std::uint32_t program = 1 + next() % 2, mask = next() % 16;
                std::vector<std::uint32_t> locations;
                // Each mask bit selects a location: mask 5 gives locations 0 and 2, and mask 0 a
                // program that reads no attribute.
                for (std::uint32_t i = 0; i < 4; ++i)
                    if (mask & (1u << i)) locations.push_back(i);
                m_tracker.linked(program, locations);
                m_tracker.use_program(program);
                // Linking the same program again replaces its locations, so a draw must be judged
                // by the latest set.
                m_programs[program] = locations;
                m_program = program;
                break;
            }
            case 10: {
                const std::int32_t first = std::int32_t(next() % 8),
                                   count = std::int32_t(next() % 12);
                const std::int32_t instances = std::int32_t(next() % 4);
                // Refusals are normal results here; only a difference between the two answers ends
                // the run with false.
                if (m_tracker.draw_arrays(first, count, instances)
                    != arrays(first, count, instances))
                    return false;
                break;
            }
            default: {
                static constexpr std::uint32_t kTypes[]
                    = { GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT };
                // Few distinct ranges, so that a draw often repeats one the tracker has cached.
                const std::int32_t count = std::int32_t(next() % 5);
                const std::uint32_t type = kTypes[next() % 3];
                const std::int64_t offset = std::int64_t(next() % 3) * 4;
                const std::int32_t instances = std::int32_t(1 + next() % 3);
                // The model rescans the index bytes each time, so a stale cached range in the
                // tracker would show up as a difference.
                if (m_tracker.draw_elements(count, type, offset, instances)
                    != elements(count, type, offset, instances))
                    return false;
                break;
            }
            }
        }
        return true;
    }

private:
    struct Buf {
        std::vector<std::uint8_t> bytes;
        // 1 vertex data, 2 indices.
        std::uint32_t kind { 0 };
    };
    struct Attr {
        // Name of the buffer captured when the pointer was set; 0 means none, and a draw that
        // reads it is refused.
        std::uint32_t buffer { 0 };
        std::int32_t size { 0 };
        std::uint32_t type { 0 };
        std::int32_t stride { 0 };
        std::int64_t offset { 0 };
        std::uint32_t divisor { 0 };
        bool enabled { false };
    };
    struct Vao {
        Attr attrs[4];
        std::uint32_t element { 0 };
    };
    // Looking up a name not yet seen creates a default entry, so array 0 and newly bound arrays
    // need no setup.
    Vao& vao() { return m_vaos[m_vao]; }

    static std::int64_t type_bytes(std::uint32_t type)
    {
        return type == GL_BYTE || type == GL_UNSIGNED_BYTE  ? 1
            : type == GL_SHORT || type == GL_UNSIGNED_SHORT ? 2
                                                            : 4;
    }

    // Answers whether every attribute the draw reads stays within its buffer. Callers pass at
    // least one vertex, counted from vertex 0, and at least one instance.
    bool fetches(std::int64_t vertices, std::int64_t instances)
    {
        auto program = m_programs.find(m_program);
        for (std::uint32_t i = 0; i < 4; ++i) {
            const Attr& a = vao().attrs[i];
            if (!a.enabled) continue;
            // Enabled attributes that the current program does not read are ignored. Before any
            // program is made current, all enabled ones are checked.
            if (program != m_programs.end()
                && std::find(program->second.begin(), program->second.end(), i)
                    == program->second.end())
                continue;
            auto buffer = m_buffers.find(a.buffer);
            if (a.buffer == 0 || buffer == m_buffers.end()) return false;
            const std::int64_t element = a.size * type_bytes(a.type);
            // Stride 0 means tightly packed, so the step is the element's own size: 12 bytes for
            // three floats.
            const std::int64_t stride = a.stride ? a.stride : element;
            // A divisor advances the attribute once per that many instances, rounded up: 3
            // instances with divisor 2 read (3 + 2 - 1) / 2 = 2 elements.
            const std::int64_t n = a.divisor ? (instances + a.divisor - 1) / a.divisor : vertices;
            // The last element needs only its own bytes, not a whole stride: offset 4, stride 16
            // and 12-byte elements need 4 + 16 + 12 = 32 bytes for two. The early return also
            // keeps huge vertex counts cheap, as the first element past the end stops the loop.
            for (std::int64_t k = 0; k < n; ++k)
                if (a.offset + k * stride + element > std::int64_t(buffer->second.bytes.size()))
                    return false;
        }
        return true;
    }

    bool arrays(std::int32_t first, std::int32_t count, std::int32_t instances)
    {
        // A draw of nothing reads nothing, so it passes whatever the buffers hold.
        if (count < 1 || instances < 1) return true;
        // Element ends grow with the vertex number, so checking from 0 gives the same answer as
        // starting at first: first 2 and count 3 check vertices 0 to 4.
        return fetches(std::int64_t(first) + count, instances);
    }

    bool elements(
        std::int32_t count, std::uint32_t type, std::int64_t offset, std::int32_t instances)
    {
        // This comes before the buffer checks, so an empty indexed draw passes even with no index
        // buffer bound.
        if (count < 1) return true;
        const std::int64_t size = type_bytes(type);
        if (offset % size) return false;
        auto buffer = m_buffers.find(vao().element);
        if (vao().element == 0 || buffer == m_buffers.end()) return false;
        const auto& bytes = buffer->second.bytes;
        // The whole index range must fit before any index is read: three 2-byte indices at offset
        // 4 need 10 bytes. The copy below relies on this.
        if (offset + count * size > std::int64_t(bytes.size())) return false;
        // Stays empty when every index is a restart marker, which is different from a highest
        // index of 0.
        std::optional<std::uint32_t> highest;
        for (std::int32_t i = 0; i < count; ++i) {
            std::uint32_t index = 0;
            // Copying into a zeroed value widens 1- and 2-byte indices on a little-endian host and
            // needs no alignment of the source.
            std::memcpy(&index, bytes.data() + offset + i * size, std::size_t(size));
            // The marker is all ones at the index's own width, so 0xFF is a restart for bytes but
            // plain index 255 for shorts.
            const std::uint32_t restart = size == 1 ? 0xFFu : size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
            if (m_restart && index == restart) continue;
            highest = std::max(highest.value_or(0), index);
        }
        // With no real index there is no vertex to fetch. Widening before adding one keeps
        // 0xFFFFFFFF from wrapping to zero vertices.
        return !highest || fetches(std::int64_t(*highest) + 1, instances);
    }

    game::webgl::Tracker m_tracker;
    bool m_restart;
    std::map<std::uint32_t, Buf> m_buffers;
    // Outlives the buffer's entry in m_buffers, so a deleted name stays distinct from one not yet
    // used.
    std::map<std::uint32_t, bool> m_gone;
    std::map<std::uint32_t, Vao> m_vaos;
    std::map<std::uint32_t, std::vector<std::uint32_t>> m_programs;
    std::uint32_t m_vao { 0 };
    std::uint32_t m_array { 0 };
    std::uint32_t m_program { 0 };
};

// The first byte picks primitive restart (the WebGL 2 rule); the rest is the program.
inline bool webgl_tracker_input_holds(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return true;
    // A new model per input keeps one input's buffers and bindings from affecting the next, so a
    // failure can be replayed alone.
    TrackerModel model((data[0] & 1) != 0);
    return model.run(data + 1, size - 1);
}

} // namespace zrv::fuzz
