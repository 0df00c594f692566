#pragma once

#include <cstddef>
#include <memory>

// One render quantum of audio for up to a fixed number of channels, and the up-mix and
// down-mix rules that add one bus into another. Owned by whatever holds it (a node slot, a
// parameter, the graph); built on the engine thread, used on the audio thread.
namespace zrv::game::audio::graph {

inline constexpr std::size_t kQuantum = 128;

class Bus {
public:
    Bus() = default;
    // A bus of capacity n (1 when n is 0), every sample 0, no channel in use. The samples are
    // allocated without throwing; ok() is false when that failed.
    explicit Bus(std::size_t n);
    Bus(Bus&&) noexcept = default;
    Bus& operator=(Bus&&) noexcept = default;

    [[nodiscard]] bool ok() const { return m_data != nullptr; }
    [[nodiscard]] std::size_t capacity() const { return m_capacity; }
    [[nodiscard]] std::size_t channels() const { return m_channels; }
    // Sets the channel count (at most the capacity) and reads the bus's own samples again.
    void set_channels(std::size_t n)
    {
        m_view = nullptr;
        m_channels = n < m_capacity ? n : m_capacity;
    }
    // Sets the channel count and clears those blocks.
    void reset(std::size_t n);
    // Reads `source`'s samples instead of its own, with its channel count (at most the
    // capacity), until the next set_channels or reset: an input fed by one connection of its own
    // width. Only the const accessor reads through it; the source stays unchanged meanwhile.
    void view(const Bus& source)
    {
        m_view = source.m_view ? source.m_view : source.m_data.get();
        m_channels = source.m_channels < m_capacity ? source.m_channels : m_capacity;
    }
    [[nodiscard]] float* channel(std::size_t c) { return m_data.get() + c * kQuantum; }
    [[nodiscard]] const float* channel(std::size_t c) const
    {
        return (m_view ? m_view : m_data.get()) + c * kQuantum;
    }

    // Adds `source` into `dest` by the speakers rules, or channel by channel when `discrete`.
    // Never changes the destination's channel count.
    static void sum_from(Bus& dest, const Bus& source, bool discrete);

private:
    std::unique_ptr<float[]> m_data;
    const float* m_view { nullptr };
    std::size_t m_capacity { 0 };
    std::size_t m_channels { 0 };
};

} // namespace zrv::game::audio::graph
