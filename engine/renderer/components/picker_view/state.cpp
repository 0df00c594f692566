/*
 * Moves picker-view columns from drag to rest and queues the events that result. The painter's
 * sync creates a view and sets its geometry; drag_begin, drag_update and drag_end then change one
 * column's offset and leave a glide behind, which tick plays out. A view's `picking` flag spans
 * from the first press until tick finds all its columns still, and `reported` holds the last
 * indexes the page set or was told, so a change is queued just when they differ. Each entry point
 * that touches the state takes the per-engine lock, so the helpers taking a view or state expect
 * it held.
 */
#include "engine/renderer/components/picker_view/state.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/base/numeric.h"
#include "engine/renderer/components/per_owner.h"
#include "engine/renderer/components/style_parse.h"
#include "engine/renderer/components/swiper/motion.h"
#include "engine/renderer/components/swiper/state.h"

namespace zrv::components::picker_view {

namespace {

// Tuning of the feel: the share of movement kept past an end, the seconds of velocity added at
// release, the longest pause before release that still flings, and the glide's length.
constexpr float kRubberBand = 0.3f;
constexpr float kFlingSeconds = 0.25f;
constexpr std::uint64_t kFlingWindowMs = 100;
constexpr float kSettleMs = 260;

// Every engine's picker-views.
using Locked = PerOwner<Parked>::Locked;

std::vector<std::uint32_t> indexes_of(const PickerView& view)
{
    std::vector<std::uint32_t> out;
    out.reserve(view.columns.size());
    for (const Column& c : view.columns)
        out.push_back(index_of(c.rows, c.offset));
    return out;
}

JsonValue value_detail(const std::vector<std::uint32_t>& indexes)
{
    JsonValue list = JsonValue::array();
    for (std::uint32_t i : indexes)
        list.push_back(JsonValue(std::int64_t(i)));
    JsonValue detail = JsonValue::object();
    detail["value"] = std::move(list);
    return detail;
}

// The row indexes a "value" text asks for; a text that is not a JSON array asks for none.
std::vector<std::uint32_t> requested_rows(std::string_view text)
{
    // One entry comes out per array element, so columns stay aligned: [1.9, -2, "x"] gives 1, 0,
    // 0. Oversized numbers saturate here and are cut to the row count by sync.
    std::vector<std::uint32_t> out;
    const JsonValue parsed = style_parse::parse_attr_json(text);
    if (!parsed.is_array()) return out;
    for (const JsonValue& v : parsed) {
        if (v.is_number()) {
            const double d = v.get<double>();
            out.push_back(d > 0 ? saturate_cast<std::uint32_t>(std::trunc(d)) : 0);
        } else {
            out.push_back(0);
        }
    }
    return out;
}

// `view` points into the locked map, so it must not outlive the caller's lock. A null view means a
// malformed key or an unknown picker-view.
struct Target {
    PickerView* view = nullptr;
    std::string key;
    std::size_t column = 0;
};

Target find(Parked& state, std::string_view column_key)
{
    auto split = split_key(column_key);
    if (!split) return {};
    auto it = state.views.find(split->first);
    if (it == state.views.end()) return {};
    // The column index is not compared with the view's columns here; callers do that before
    // indexing.
    return { &it->second, std::move(split->first), split->second };
}

float nearest_row(std::uint32_t rows, float offset)
{
    if (rows == 0) return 0;
    return float(index_of(rows, offset));
}

} // namespace

std::string column_key(std::string_view key, std::size_t column)
{
    return "pv:" + std::string(key) + "#" + std::to_string(column);
}

std::optional<std::pair<std::string, std::size_t>> split_key(std::string_view text)
{
    if (!text.starts_with("pv:")) return std::nullopt;
    // The last '#' separates the index, so a key may contain '#' itself: "pv:a#b#2" splits into
    // "a#b" and 2.
    const std::size_t hash = text.rfind('#');
    if (hash == std::string_view::npos || hash < 3) return std::nullopt;
    std::string_view digits = text.substr(hash + 1);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::size_t index = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::size_t d = std::size_t(c - '0');
        // Tests before multiplying, so an index too large for size_t is refused instead of
        // wrapping round to another column.
        if (index > (SIZE_MAX - d) / 10) return std::nullopt;
        index = index * 10 + d;
    }
    return std::pair { std::string(text.substr(3, hash - 3)), index };
}

std::uint32_t index_of(std::uint32_t rows, float offset)
{
    // Past the last row (+inf included) is the last row; NaN counts as 0.
    if (rows == 0 || std::isnan(offset) || offset <= 0) return 0;
    // Halves round up here, since the offset is positive: 2.5 selects row 3. With 5 rows, 7.2 ends
    // at row 4.
    const float nearest = std::round(offset);
    return std::min(saturate_cast<std::uint32_t>(nearest), rows - 1);
}

std::vector<float> sync(const std::string& key, std::string_view value, bool immediate,
    std::span<const ColumnSpec> columns)
{
    Locked state;
    PickerView& view = state->views[key];
    view.immediate = immediate;
    const bool replaced = view.columns.size() != columns.size();
    // A different column count starts all columns afresh, which also ends drags and glides in
    // progress.
    if (replaced) view.columns.assign(columns.size(), Column {});
    for (std::size_t i = 0; i < columns.size(); ++i) {
        Column& c = view.columns[i];
        c.rows = columns[i].rows;
        const float h = columns[i].row_height;
        // Drags divide by this height, so zero, negative, infinite and NaN heights become 1.
        c.row_height = std::isfinite(h) && h > 1 ? h : 1;
        // A moving column is left alone: clamping would cancel the stretch past the ends or jump a
        // glide.
        if (c.rows != 0 && !c.dragging && !c.settle)
            c.offset = std::clamp(c.offset, 0.0f, float(c.rows - 1));
    }
    // The text is compared, not the rows, so repainting with an unchanged value does not pull a
    // wheel back from where the user left it.
    if (replaced || view.value_text != value) {
        view.value_text = std::string(value);
        const std::vector<std::uint32_t> rows = requested_rows(value);
        for (std::size_t i = 0; i < view.columns.size(); ++i) {
            Column& c = view.columns[i];
            // The finger wins over a new value; the other columns drop their glide and jump to the
            // requested row, or row 0 when the list is too short.
            if (c.dragging) continue;
            c.settle.reset();
            const std::uint32_t want = i < rows.size() ? rows[i] : 0;
            c.offset = c.rows == 0 ? 0 : float(std::min(want, c.rows - 1));
        }
        // A value the page set is no change of the user's.
        view.reported = indexes_of(view);
    }
    std::vector<float> out;
    out.reserve(view.columns.size());
    for (const Column& c : view.columns)
        out.push_back(c.offset);
    return out;
}

std::optional<std::vector<float>> positions(const std::string& key)
{
    Locked state;
    auto it = state->views.find(key);
    if (it == state->views.end()) return std::nullopt;
    std::vector<float> out;
    for (const Column& c : it->second.columns)
        out.push_back(c.offset);
    return out;
}

void drag_begin(std::string_view key, float pointer)
{
    const std::uint64_t now = swiper::motion::now_ms();
    Locked state;
    Target t = find(*state, key);
    if (!t.view) return;
    if (!t.view->picking) {
        t.view->picking = true;
        // Queued before the column index is checked, and once per pick: pressing a second column
        // while the first still glides adds no further "pickstart".
        state->events.push_back({ t.key, "pickstart", JsonValue::object() });
    }
    if (t.column >= t.view->columns.size()) return;
    Column& c = t.view->columns[t.column];
    c.dragging = true;
    c.last_move_ms = now;
    c.drag_start = pointer;
    // The drag continues from the offset shown now, even in mid-glide, so catching a wheel does
    // not make it jump.
    c.offset_at_start = c.offset;
    c.last_pointer = pointer;
    c.velocity = 0;
    c.settle.reset();
}

void drag_update(std::string_view key, float pointer)
{
    const std::uint64_t now = swiper::motion::now_ms();
    if (!std::isfinite(pointer)) return;
    Locked state;
    Target t = find(*state, key);
    if (!t.view || t.column >= t.view->columns.size()) return;
    Column& c = t.view->columns[t.column];
    if (!c.dragging) return;
    // Past either end the wheel follows at a third of the finger's pace.
    const float raw = c.offset_at_start - (pointer - c.drag_start) / c.row_height;
    const float limit = c.rows == 0 ? 0 : float(c.rows - 1);
    if (raw < 0)
        c.offset = raw * kRubberBand;
    else if (raw > limit)
        c.offset = limit + (raw - limit) * kRubberBand;
    else
        c.offset = raw;
    const float dt = now > c.last_move_ms ? float(now - c.last_move_ms) / 1000.0f : 0.0f;
    // Moves within the same millisecond leave last_pointer alone, so their distance counts in the
    // next sample and nothing is divided by zero. The blend favours the newest sample: from rest,
    // 10 rows per second gives 7.
    if (dt > 0) {
        const float sample = -(pointer - c.last_pointer) / c.row_height / dt;
        c.velocity = c.velocity * 0.3f + sample * 0.7f;
        c.last_pointer = pointer;
        c.last_move_ms = now;
    }
}

void drag_end(std::string_view key)
{
    const std::uint64_t now = swiper::motion::now_ms();
    Locked state;
    Target t = find(*state, key);
    if (!t.view || t.column >= t.view->columns.size()) return;
    Column& c = t.view->columns[t.column];
    const bool was_dragging = c.dragging;
    c.dragging = false;
    if (!was_dragging) return;
    float target = 0;
    if (c.rows != 0) {
        // A finger that rested over 100 ms before lifting gets no fling. Otherwise 8 rows per
        // second adds 2 rows, so offset 1.2 heads for 3.2 and settles on row 3.
        const bool recent = now >= c.last_move_ms && now - c.last_move_ms <= kFlingWindowMs;
        const float fling = recent ? c.velocity * kFlingSeconds : 0;
        target = nearest_row(c.rows, c.offset + fling);
    }
    c.settle = Column::Settle { c.offset, target, now };
    if (t.view->immediate) {
        std::vector<std::uint32_t> indexes = indexes_of(*t.view);
        // The released column counts with the row it is heading for, the others with where they
        // stand now. Recording the result in `reported` keeps tick from sending the same change
        // again at rest.
        indexes[t.column] = index_of(c.rows, target);
        if (indexes != t.view->reported) {
            t.view->reported = indexes;
            state->events.push_back({ t.key, "change", value_detail(indexes) });
        }
    }
}

bool tick()
{
    const std::uint64_t now = swiper::motion::now_ms();
    Locked state;
    bool any_busy = false;
    for (auto& [key, view] : state->views) {
        bool busy = false;
        for (Column& c : view.columns) {
            if (c.dragging) {
                busy = true;
                continue;
            }
            if (!c.settle) continue;
            const float elapsed = now > c.settle->start_ms ? float(now - c.settle->start_ms) : 0;
            const float t = std::min(elapsed / kSettleMs, 1.0f);
            // Cubic ease-out: halfway through, at 130 ms, the column has covered 0.875 of the way.
            const float eased = 1 - (1 - t) * (1 - t) * (1 - t);
            if (t >= 0.99999997f) {
                // Takes the target itself, so the resting offset is a whole row with no rounding
                // left over.
                c.offset = c.settle->to;
                c.settle.reset();
            } else {
                c.offset = c.settle->from + (c.settle->to - c.settle->from) * eased;
                busy = true;
            }
        }
        // One column still dragged or gliding holds back the events of the whole view. At rest,
        // "change" goes in ahead of "pickend", and is left out when the indexes are those already
        // reported.
        if (!busy && view.picking) {
            view.picking = false;
            std::vector<std::uint32_t> indexes = indexes_of(view);
            if (indexes != view.reported) {
                view.reported = indexes;
                state->events.push_back({ key, "change", value_detail(indexes) });
            }
            state->events.push_back({ key, "pickend", JsonValue::object() });
        }
        any_busy |= busy;
    }
    return any_busy;
}

std::vector<Event> take_events()
{
    Locked state;
    // Leaves an empty queue behind, so each event is handed out once, in the order queued.
    return std::exchange(state->events, {});
}

bool is_dragging()
{
    Locked state;
    for (const auto& [key, view] : state->views)
        for (const Column& c : view.columns)
            if (c.dragging) return true;
    return false;
}

bool needs_frame()
{
    Locked state;
    for (const auto& [key, view] : state->views) {
        // A view can be picking with nothing moving; it still needs a tick, because that is where
        // "pickend" is queued.
        if (view.picking) return true;
        for (const Column& c : view.columns)
            if (c.dragging || c.settle) return true;
    }
    return false;
}

std::vector<std::string> moving_keys()
{
    Locked state;
    std::vector<std::string> out;
    for (const auto& [key, view] : state->views)
        if (view.picking
            || std::any_of(view.columns.begin(), view.columns.end(),
                [](const Column& c) { return c.dragging || c.settle; }))
            out.push_back(key);
    return out;
}

void clear()
{
    PerOwner<Parked>::erase();
}

Parked park()
{
    // Queued events leave together with the views, so those not yet taken come back with unpark.
    return PerOwner<Parked>::take();
}

void unpark(Parked parked)
{
    PerOwner<Parked>::put(std::move(parked));
}

} // namespace zrv::components::picker_view
