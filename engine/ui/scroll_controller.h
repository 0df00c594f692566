#pragma once

#include <algorithm>

// The page scroll: offset, target, velocity, range, content and viewport height, motion and
// drag state. Owned by the engine (the live page) or a saved view; engine thread.
namespace zrv::ui {

struct ScrollController {
    float offset { 0 };
    float target { 0 };
    float velocity { 0 }; // px per ms
    float viewport_height { 0 };
    float content_height { 0 };
    bool dragging { false };
    bool flinging { false };
    bool pinned { false };
    float overscroll { 0 };

    // At offset 0; the content is at least the viewport tall.
    [[nodiscard]] static ScrollController make(float viewport, float content)
    {
        ScrollController s;
        s.viewport_height = viewport;
        s.content_height = std::max(content, viewport);
        return s;
    }

    [[nodiscard]] float min_offset() const { return 0; }
    [[nodiscard]] float max_offset() const
    {
        return std::max(content_height - viewport_height, min_offset());
    }
    [[nodiscard]] bool in_motion() const { return flinging || velocity != 0; }

    // Jumps to `y` clamped into the range and stops every motion.
    void jump_to(float y)
    {
        offset = std::clamp(y, min_offset(), max_offset());
        target = offset;
        velocity = 0;
        dragging = false;
        flinging = false;
        overscroll = 0;
    }

    // Stops a motion or drag and brings an offset outside the range back into it.
    void settle()
    {
        const bool outside
            = !pinned && (offset < min_offset() - 0.01f || offset > max_offset() + 0.01f);
        if (in_motion() || dragging || outside) jump_to(offset);
    }
};

} // namespace zrv::ui
