#include "engine/ui/scroll_controller.h"

#include <algorithm>
#include <cmath>

namespace zrv::ui {

namespace {

float viewport_floor(float viewport)
{
    return std::isnan(viewport) ? 1.0f : std::max(viewport, 1.0f);
}

} // namespace

ScrollController ScrollController::create(float content, float viewport)
{
    ScrollController c;
    c.content_size = content;
    c.viewport_size = viewport_floor(viewport);
    c.max_offset = std::max(content - c.viewport_size, 0.0f);
    c.drag_samples.reserve(10);
    return c;
}

ScrollController ScrollController::create_horizontal(float content, float viewport)
{
    ScrollController c = create(content, viewport);
    c.horizontal = true;
    return c;
}

ScrollController ScrollController::make(float viewport, float content)
{
    return create(std::max(content, viewport), viewport);
}

float ScrollController::upper_bound() const
{
    return std::max(max_offset, lower_bound());
}

bool ScrollController::in_motion() const
{
    return flinging || bouncing || tween.has_value() || velocity != 0;
}

void ScrollController::set_extent(float content, float viewport)
{
    viewport_size = viewport_floor(viewport);
    const float range = std::max(content - viewport_size, 0.0f);
    if (!(std::fabs(content - content_size) > 1) && !(std::fabs(range - max_offset) > 1)) return;
    content_size = content;
    max_offset = std::floor(range);
    end_reached = false;
    if (offset > max_offset && !dragging) {
        offset = raw_offset = max_offset;
        velocity = 0;
        flinging = false;
        bouncing = false;
    }
}

void ScrollController::set_position(float position)
{
    const float low = lower_bound();
    const float high = upper_bound();
    // NaN would survive the clamp; it lands at the start instead.
    offset = std::isnan(position) ? low : std::clamp(position, low, high);
    raw_offset = offset;
    velocity = 0;
    idle_time = 0;
    flinging = false;
    bouncing = false;
    tween.reset();
    wheel_samples.clear();
}

void ScrollController::set_page_extent(float viewport, float content)
{
    viewport_size = viewport_floor(viewport);
    content_size = std::max(content, viewport);
    max_offset = std::max(content_size - viewport_size, 0.0f);
}

void ScrollController::settle()
{
    const bool outside = offset < lower_bound() - 0.01f || offset > upper_bound() + 0.01f;
    if (in_motion() || dragging || outside) {
        dragging = false;
        stop();
    }
}

} // namespace zrv::ui
