// The wheels: a dragged column follows the finger with resistance past its ends, a flick
// carries on in proportion to its speed, and every column comes to rest on a whole row.

#include "engine/host/overlay/image_preview/motion.h"
#include "engine/host/picker_sheet/picker_sheet.h"

#include <algorithm>
#include <cmath>

namespace zrv::host::picker_sheet {

namespace {

constexpr float kSlop = 10;
constexpr double kWindow = 0.1;

float ease(float t)
{
    const float q = 1 - std::clamp(t, 0.0f, 1.0f);
    return 1 - q * q * q;
}

uint32_t nearest_row(float pos, uint32_t rows)
{
    if (rows == 0) return 0;
    const float r = std::round(pos);
    if (!(r > 0)) return 0;
    return std::min<uint32_t>(uint32_t(std::min(r, 4e9f)), rows - 1);
}

float release_velocity(const std::vector<std::pair<double, float>>& samples, double now)
{
    size_t first = samples.size();
    for (size_t i = 0; i < samples.size(); ++i)
        if (now - samples[i].first <= kWindow) {
            first = i;
            break;
        }
    if (first + 1 >= samples.size()) return 0;
    size_t last = samples.size();
    for (size_t i = samples.size(); i-- > first + 1;)
        if (now - samples[i].first <= kWindow) {
            last = i;
            break;
        }
    if (last == samples.size()) return 0;
    const double span = samples[last].first - samples[first].first;
    if (span < 0.001) return 0;
    const double v
        = std::clamp(double(samples[first].second - samples[last].second) / span, -5000.0, 5000.0);
    return float(v / kRow);
}

} // namespace

std::optional<float> Settle::at(double now) const
{
    const double elapsed = std::max(now - start, 0.0);
    const float t = duration > 0 ? float(elapsed / duration) : 1;
    if (t >= 1) return std::nullopt;
    return from + (to - from) * ease(t);
}

void PickerSheetState::wheel_press(uint32_t column, double now, float y)
{
    wheel.drag.reset();
    if (rows(column) == 0) return;
    std::optional<float> running;
    if (column < wheel.settles.size() && wheel.settles[column])
        running = wheel.settles[column]->at(now);
    const float start = running ? *running : float(column < selected.size() ? selected[column] : 0);
    if (column < wheel.settles.size()) wheel.settles[column].reset();
    Drag d;
    d.samples = { { now, y } };
    d.column = column;
    d.press_y = d.anchor_y = y;
    d.start_pos = d.current_pos = start;
    d.caught = running.has_value();
    wheel.drag = std::move(d);
}

bool PickerSheetState::wheel_move(double now, float y)
{
    if (!wheel.drag) return false;
    Drag& d = *wheel.drag;
    const uint32_t n = rows(d.column);
    const float max = n == 0 ? 0 : float(n - 1);
    if (!d.moved) {
        if (std::fabs(y - d.press_y) <= kSlop) return false;
        d.moved = true;
        d.anchor_y = y > d.press_y ? d.press_y + kSlop : d.press_y - kSlop;
    }
    d.samples.emplace_back(now, y);
    std::erase_if(d.samples, [&](const auto& s) { return now - s.first > kWindow; });
    float p = d.start_pos + (d.anchor_y - y) / kRow;
    if (p < 0)
        p = -std::min(0.35f * -p, 1.0f);
    else if (p > max)
        p = max + std::min(0.35f * (p - max), 1.0f);
    const bool changed = p != d.current_pos;
    d.current_pos = p;
    return changed;
}

bool PickerSheetState::wheel_release(double now, float y)
{
    (void)wheel_move(now, y);
    if (!wheel.drag) return false;
    const Drag d = std::move(*wheel.drag);
    wheel.drag.reset();
    if (!d.moved && !d.caught) return false;
    const float target
        = d.moved ? d.current_pos + release_velocity(d.samples, now) * 0.3f : d.current_pos;
    settle_to(d.column, nearest_row(target, rows(d.column)), now, d.current_pos);
    return true;
}

void PickerSheetState::wheel_cancel(double now)
{
    if (!wheel.drag) return;
    const Drag d = std::move(*wheel.drag);
    wheel.drag.reset();
    settle_to(d.column, nearest_row(d.current_pos, rows(d.column)), now, d.current_pos);
}

void PickerSheetState::settle_to(uint32_t column, uint32_t row, double now, float from)
{
    const uint32_t before = column < selected.size() ? selected[column] : 0;
    if (row != before) {
        move_selection(column, int64_t(row) - int64_t(before));
        relink_region(*this, column);
        if (mode == PickerMode::Time || mode == PickerMode::Date || mode == PickerMode::Region)
            for (size_t c = column + 1; c < wheel.settles.size(); ++c)
                wheel.settles[c].reset();
    }
    const float to = float(column < selected.size() ? selected[column] : 0);
    const float d = std::fabs(to - from);
    if (wheel.settles.size() <= column) wheel.settles.resize(column + 1);
    const float duration = std::clamp(0.2f + 0.08f * d, 0.2f, 0.8f);
    if (d > 0.001f)
        wheel.settles[column] = Settle { now, from, to, duration };
    else
        wheel.settles[column].reset();
}

float PickerSheetState::column_pos(uint32_t column, double now) const
{
    if (wheel.drag && wheel.drag->column == column) return wheel.drag->current_pos;
    if (column < wheel.settles.size() && wheel.settles[column])
        if (const auto p = wheel.settles[column]->at(now)) return *p;
    return column < selected.size() ? float(selected[column]) : 0.0f;
}

bool PickerSheetState::wheel_animating(double now) const
{
    return std::any_of(wheel.settles.begin(), wheel.settles.end(),
        [&](const std::optional<Settle>& s) { return s && s->at(now).has_value(); });
}

namespace pointer {

namespace {

double input_now()
{
    return overlay::input_clock::now();
}

uint32_t column_at(const PickerSheetState& s, float x)
{
    const uint32_t n = std::max<uint32_t>(1, uint32_t(s.columns.size()));
    const float width = s.view.first / float(n);
    if (!(x > 0) || !(width > 0)) return 0;
    return std::min<uint32_t>(n - 1, uint32_t(std::min(x / width, 1e9f)));
}

} // namespace

Hit hit_test(const PickerSheetState& s, float x, float y)
{
    const float top = render::sheet_top(s);
    if (y < top) return { HitKind::Mask };
    if (y < top + kBar) return { x < s.view.first * 0.5f ? HitKind::Cancel : HitKind::Confirm };
    const float row = std::floor((y - (top + kBar)) / kRow) - 2;
    return { HitKind::Cell, column_at(s, x), int64_t(std::clamp(row, -1e9f, 1e9f)) };
}

bool on_press(Slot& slot, float x, float y)
{
    if (!slot || !slot->open) return false;
    PickerSheetState& s = *slot;
    const double now = input_now();
    const Hit h = hit_test(s, x, y);
    s.pressed = h.kind == HitKind::Cancel ? 0 : h.kind == HitKind::Confirm ? 1 : -1;
    if (h.kind == HitKind::Cell && !s.closing) {
        s.wheel_press(h.column, now, y);
        return true;
    }
    s.wheel_cancel(now);
    return true;
}

int on_move(Slot& slot, float, float y)
{
    if (!slot || !slot->open) return 0;
    if (slot->closing) return 1;
    return slot->wheel_move(input_now(), y) ? 2 : 1;
}

bool on_release(Slot& slot, float x, float y)
{
    if (!slot || !slot->open) return false;
    PickerSheetState& s = *slot;
    const double now = input_now();
    s.pressed = -1;
    if (s.closing) {
        s.wheel_cancel(now);
        return true;
    }
    if (s.wheel_release(now, y)) {
        flush_column_changes(s);
        return true;
    }
    const Hit h = hit_test(s, x, y);
    switch (h.kind) {
    case HitKind::Cell:
        if (h.column < s.wheel.settles.size()) s.wheel.settles[h.column].reset();
        s.move_selection(h.column, h.offset);
        if (h.offset != 0) relink_region(s, h.column);
        break;
    case HitKind::Confirm:
        confirm(s);
        break;
    case HitKind::Mask:
    case HitKind::Cancel:
        cancel(s);
        break;
    }
    flush_column_changes(s);
    return true;
}

bool on_cancel(Slot& slot)
{
    if (!slot || !slot->open) return false;
    slot->pressed = -1;
    slot->wheel_cancel(input_now());
    return true;
}

} // namespace pointer

} // namespace zrv::host::picker_sheet
