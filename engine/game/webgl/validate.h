#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <vector>

// The draw tracker of one WebGL context: the buffers, vertex arrays and attribute pointers a
// draw reads, shadowed so that every draw is tested against the bytes really there before it
// reaches GL. Engine thread only; owned by the context.

namespace zrv::game::webgl {

class Tracker {
public:
    static constexpr uint32_t kSlots = 32;
    struct Buf {
        int64_t size { 0 };
        // A copy of the contents, kept once the buffer serves indices.
        std::optional<std::vector<uint8_t>> data;
        std::map<std::tuple<int64_t, int64_t, uint32_t>, uint32_t> max_index;
    };
    struct Attr {
        int64_t offset { 0 };
        uint32_t buffer { 0 };
        int32_t size { 0 };
        uint32_t type { 0 };
        int32_t stride { 0 };
        uint32_t divisor { 0 };
        bool enabled { false };
    };
    struct Vao {
        std::vector<Attr> slots = std::vector<Attr>(kSlots);
        uint32_t element_buffer { 0 };
    };

    // WebGL 2 draws with primitive restart on: the largest index of the type is skipped.
    explicit Tracker(bool restart)
        : m_restart(restart)
    {
    }

    void bind_buffer(uint32_t target, uint32_t buffer);
    // The buffer bound to the target now (ARRAY and ELEMENT_ARRAY only), 0 for none.
    [[nodiscard]] uint32_t bound(uint32_t target);
    // Writes by buffer name, whatever target they came through, so an index copy never goes
    // stale. `indices`: the write came through ELEMENT_ARRAY_BUFFER (the buffer keeps a copy
    // from then on).
    void buffer_data(uint32_t buffer, bool indices, int64_t size, std::span<const uint8_t> bytes);
    void buffer_sub_data(uint32_t buffer, int64_t offset, std::span<const uint8_t> bytes);
    // The kept copy of a buffer's contents, when it has one.
    [[nodiscard]] const std::vector<uint8_t>* contents(uint32_t buffer) const;
    // The byte size of a buffer made here, or none.
    [[nodiscard]] std::optional<int64_t> size_of(uint32_t buffer) const;
    void delete_buffer(uint32_t buffer);
    Vao& vao();
    void bind_vao(uint32_t vao) { m_current_vao = vao; }
    void delete_vao(uint32_t vao);
    void enable_attrib(uint32_t index, bool on);
    void attrib_pointer(
        uint32_t index, int32_t size, uint32_t type, int32_t stride, int64_t offset);
    void divisor(uint32_t index, uint32_t divisor);
    void use_program(uint32_t program) { m_current_program = program; }
    void linked(uint32_t program, std::vector<uint32_t> locations);
    void delete_program(uint32_t program) { m_programs.erase(program); }

    [[nodiscard]] bool draw_arrays(int32_t first, int32_t count, int32_t instances);
    [[nodiscard]] bool draw_elements(
        int32_t count, uint32_t type, int64_t offset, int32_t instances);

private:
    bool check_attribs(int64_t vertices, uint32_t instances);

    std::unordered_map<uint32_t, Buf> m_buffers;
    std::unordered_map<uint32_t, Vao> m_vaos;
    std::unordered_map<uint32_t, std::vector<uint32_t>> m_programs;
    uint32_t m_current_vao { 0 };
    uint32_t m_array_buffer { 0 };
    uint32_t m_current_program { 0 };
    bool m_restart { false };
};

} // namespace zrv::game::webgl
