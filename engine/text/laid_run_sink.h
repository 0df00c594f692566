#pragma once

#include "engine/canvas/canvas.h"

#include <cstdint>
#include <span>

namespace zrv::text {

// Takes the coverage runs a text placed from its layout memo would blend, in place of blending
// them: a caller that defers its draws (the 2D canvas's band queue) installs one on its thread
// around a draw_text_weighted call. A text that would be drawn any other way (its first
// drawing, an emoji picture, a right-to-left run, a placement the memo cannot keep) draws
// nothing and is declined, so the caller draws it itself once its deferred draws are done.
// Used on the thread that installed it.
class LaidRunSink {
public:
    // The runs blend at origin (x, y) of the canvas, under `table` and `color` as
    // Canvas::blend_coverage_runs takes them; they live only for the call.
    virtual void take(const Canvas::CoverageRuns& runs, int32_t x, int32_t y,
        std::span<const uint8_t, 256> table, uint32_t color)
        = 0;

    bool declined { false };

protected:
    ~LaidRunSink() = default;
};

// Installs a sink on this thread for its lifetime.
class ScopedLaidRunSink {
public:
    explicit ScopedLaidRunSink(LaidRunSink& sink);
    ~ScopedLaidRunSink();
    ScopedLaidRunSink(const ScopedLaidRunSink&) = delete;
    ScopedLaidRunSink& operator=(const ScopedLaidRunSink&) = delete;

private:
    LaidRunSink* m_before;
};

} // namespace zrv::text
