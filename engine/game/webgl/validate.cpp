/*
 * Shadows buffer sizes, index bytes and vertex attributes as GL calls arrive, then answers for a
 * draw whether what it reads lies inside the buffers. draw_elements reduces its indices to the
 * highest one and, like draw_arrays, hands the resulting vertex count to check_attribs. The state
 * calls have to come in the same order as the GL calls they mirror, because attrib_pointer
 * captures the array buffer bound at that moment and vao() follows the current vertex array.
 */
#include "engine/game/webgl/validate.h"

#include <GLES3/gl3.h>
#include <algorithm>
#include <cstring>

namespace zrv::game::webgl {

namespace {

int64_t bytes_of_type(uint32_t type)
{
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
        return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_HALF_FLOAT:
    case 0x8D61:
        return 2;
    default:
        return 4;
    }
}

} // namespace

Tracker::Vao& Tracker::vao()
{
    // The entry is created on first use, so vertex array 0 and a newly bound name need no
    // registration. The returned reference survives later insertions, as unordered_map does not
    // move its elements.
    Vao& v = m_vaos[m_current_vao];
    if (v.slots.size() < kSlots) v.slots.resize(kSlots);
    return v;
}

void Tracker::bind_buffer(uint32_t target, uint32_t buffer)
{
    if (target == GL_ARRAY_BUFFER) {
        m_array_buffer = buffer;
        if (buffer) m_buffers.try_emplace(buffer);
    } else if (target == GL_ELEMENT_ARRAY_BUFFER) {
        vao().element_buffer = buffer;
        if (buffer) {
            Buf& b = m_buffers[buffer];
            if (!b.data) b.data.emplace(size_t(std::max<int64_t>(b.size, 0)), 0);
        }
    }
}

uint32_t Tracker::bound(uint32_t target)
{
    if (target == GL_ARRAY_BUFFER) return m_array_buffer;
    if (target == GL_ELEMENT_ARRAY_BUFFER) return vao().element_buffer;
    return 0;
}

void Tracker::buffer_data(
    uint32_t buffer, bool indices, int64_t size, std::span<const uint8_t> bytes)
{
    if (buffer == 0) return;
    Buf& b = m_buffers[buffer];
    b.size = size;
    // New contents make the cached highest indices stale.
    b.max_index.clear();
    if (!indices && !b.data) return;
    // The copy takes the full size, zero-filled, because bytes may be shorter than size or empty.
    b.data.emplace(size_t(std::max<int64_t>(size, 0)), 0);
    // memcpy may not be handed the null pointer of an empty range, even for no bytes.
    if (const size_t n = std::min(b.data->size(), bytes.size()); n > 0)
        std::memcpy(b.data->data(), bytes.data(), n);
}

void Tracker::buffer_sub_data(uint32_t buffer, int64_t offset, std::span<const uint8_t> bytes)
{
    auto it = m_buffers.find(buffer);
    if (it == m_buffers.end() || !it->second.data || offset < 0) return;
    Buf& b = it->second;
    // A range past the end is ignored whole, leaving the copy and the cached maxima as they were.
    if (offset + int64_t(bytes.size()) > int64_t(b.data->size()) || bytes.empty()) return;
    std::memcpy(b.data->data() + offset, bytes.data(), bytes.size());
    b.max_index.clear();
}

const std::vector<uint8_t>* Tracker::contents(uint32_t buffer) const
{
    auto it = m_buffers.find(buffer);
    return it == m_buffers.end() || !it->second.data ? nullptr : &*it->second.data;
}

std::optional<int64_t> Tracker::size_of(uint32_t buffer) const
{
    auto it = m_buffers.find(buffer);
    if (it == m_buffers.end()) return std::nullopt;
    return it->second.size;
}

void Tracker::delete_buffer(uint32_t buffer)
{
    m_buffers.erase(buffer);
    if (m_array_buffer == buffer) m_array_buffer = 0;
    // GL unbinds a deleted buffer from the bound vertex array only.
    Vao& v = vao();
    if (v.element_buffer == buffer) v.element_buffer = 0;
}

void Tracker::delete_vao(uint32_t name)
{
    m_vaos.erase(name);
    if (m_current_vao == name) m_current_vao = 0;
}

void Tracker::enable_attrib(uint32_t index, bool on)
{
    if (index < kSlots) vao().slots[index].enabled = on;
}

void Tracker::attrib_pointer(
    uint32_t index, int32_t size, uint32_t type, int32_t stride, int64_t offset)
{
    if (index >= kSlots) return;
    Attr& a = vao().slots[index];
    // The attribute keeps the array buffer bound now; a later bind_buffer does not change it.
    a.buffer = m_array_buffer;
    a.size = size;
    a.type = type;
    a.stride = stride;
    a.offset = offset;
}

void Tracker::divisor(uint32_t index, uint32_t value)
{
    if (index < kSlots) vao().slots[index].divisor = value;
}

void Tracker::linked(uint32_t program, std::vector<uint32_t> locations)
{
    m_programs[program] = std::move(locations);
}

bool Tracker::check_attribs(int64_t vertices, uint32_t instances)
{
    Vao& v = vao();
    // For a program with no recorded locations, each enabled array is checked.
    auto used = m_programs.find(m_current_program);
    for (uint32_t i = 0; i < kSlots; ++i) {
        const Attr& a = v.slots[i];
        if (!a.enabled) continue;
        // An enabled array the program does not read is never fetched.
        if (used != m_programs.end()
            && std::find(used->second.begin(), used->second.end(), i) == used->second.end())
            continue;
        auto it = m_buffers.find(a.buffer);
        if (a.buffer == 0 || it == m_buffers.end()) return false;
        const int64_t element = int64_t(a.size) * bytes_of_type(a.type);
        const int64_t stride = a.stride ? a.stride : element;
        // Instanced arrays advance once per divisor instances, rounded up: 5 instances with
        // divisor 2 read 3 elements.
        const int64_t count
            = a.divisor ? (int64_t(instances) + a.divisor - 1) / a.divisor : vertices;
        if (count <= 0) continue;
        // The last element needs only its own bytes, not a whole stride: offset 4, 3 vertices,
        // stride 16 and 12-byte elements need 4 + 32 + 12 = 48 bytes.
        const int64_t needed = a.offset + (count - 1) * stride + element;
        if (needed > it->second.size) return false;
    }
    return true;
}

bool Tracker::draw_arrays(int32_t first, int32_t count, int32_t instances)
{
    if (count < 1 || instances < 1) return true;
    // Counted from vertex 0: first 10 and count 6 ask for 16 vertices. The cast keeps the sum from
    // overflowing 32 bits.
    return check_attribs(int64_t(first) + count, uint32_t(instances));
}

bool Tracker::draw_elements(int32_t count, uint32_t type, int64_t offset, int32_t instances)
{
    if (count < 1 || instances < 1) return true;
    const int64_t size = bytes_of_type(type);
    if (offset < 0 || offset % size) return false;
    Vao& v = vao();
    auto it = m_buffers.find(v.element_buffer);
    if (v.element_buffer == 0 || it == m_buffers.end() || !it->second.data) return false;
    Buf& b = it->second;
    if (offset + int64_t(count) * size > int64_t(b.data->size())) return false;
    // The highest index depends on the range and on the type, so all three form the key. A
    // repeated draw then skips the scan until the buffer is written again.
    const auto key = std::make_tuple(offset, int64_t(count), type);
    uint32_t highest = 0;
    bool any = false;
    if (auto cached = b.max_index.find(key); cached != b.max_index.end()) {
        highest = cached->second;
        any = true;
    } else {
        const uint8_t* p = b.data->data() + offset;
        const uint32_t restart = size == 1 ? 0xFFu : size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
        for (int32_t i = 0; i < count; ++i) {
            uint32_t index = 0;
            if (size == 1) {
                index = p[i];
            } else if (size == 2) {
                uint16_t s;
                std::memcpy(&s, p + i * 2, 2);
                index = s;
            } else {
                std::memcpy(&index, p + int64_t(i) * 4, 4);
            }
            if (m_restart && index == restart) continue;
            highest = std::max(highest, index);
            any = true;
        }
        // A range of nothing but restart indices has no highest one, so it is not cached; it
        // fetches no vertex and the draw passes.
        if (any) b.max_index[key] = highest;
    }
    if (!any) return true;
    // A highest index of 7 needs vertices 0 to 7, hence 8.
    return check_attribs(int64_t(highest) + 1, uint32_t(instances));
}

} // namespace zrv::game::webgl
