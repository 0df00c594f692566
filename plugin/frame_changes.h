#pragma once

#include "plugin/engine_app.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace zrv::plugin {

// The engine's answers to the last few damage queries, numbered from 1: what a buffer that
// holds an older frame needs written, and what a handed frame changed since earlier ones.
// Owned by the host; engine thread only.
class FrameChanges {
public:
    static constexpr std::size_t kDepth = 8;

    // Records one query's answer (none: unknown, the whole frame) and returns its number.
    std::uint64_t record(std::optional<FrameRect> changed);
    [[nodiscard]] std::uint64_t last() const { return m_last; }

    // The bounding box of every change after frame `frame` up to the last recorded one: an
    // empty rectangle when there was none; none when unknown (frame 0, a frame too old or
    // not yet recorded, or an unknown answer in between).
    [[nodiscard]] std::optional<FrameRect> since(std::uint64_t frame) const;

private:
    std::uint64_t m_last = 0;
    std::array<std::optional<FrameRect>, kDepth> m_ring;
};

} // namespace zrv::plugin
