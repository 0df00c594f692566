#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/json/json.h"

// The wheels of every picker-view: where each column stands (in rows), the drag under the
// finger, the glide to the nearest row after the release, and the "pickstart", "change" and
// "pickend" events for the page. Positions are rows: 0 puts row 0 in the selection band, 2.5
// lies halfway between rows 2 and 3. Times come from the swiper motion clock.
// Process-wide behind one lock, with each engine's picker-views kept apart by the swiper
// owner scope the engine names at its entries; engine thread.
namespace zrv::components::picker_view {

struct Column {
    bool dragging = false;
    std::uint64_t last_move_ms = 0;
    float drag_start = 0; // pointer position at the press, CSS px along the column
    float offset_at_start = 0;
    float last_pointer = 0;
    float velocity = 0; // rows per second, positive when the offset grows
    struct Settle {
        float from = 0;
        float to = 0;
        std::uint64_t start_ms = 0;
    };
    std::optional<Settle> settle;
    std::uint32_t rows = 0;
    float offset = 0;
    float row_height = 0; // CSS px, at least 1 once synced
};

struct PickerView {
    std::vector<Column> columns;
    std::string value_text;
    std::vector<std::uint32_t> reported;
    bool picking = false;
    bool immediate = false;
};

struct Event {
    std::string key; // the picker-view's component key
    std::string name; // "pickstart", "change", "pickend"
    JsonValue detail;
};

// One column as the painter measured it.
struct ColumnSpec {
    std::uint32_t rows = 0;
    float row_height = 0; // CSS px
};

// One engine's picker-views with their queued events, as park hands them back.
struct Parked {
    std::map<std::string, PickerView> views;
    std::vector<Event> events;
};

[[nodiscard]] std::string column_key(std::string_view key, std::size_t column);
// (picker-view key, column index) of a "pv:<key>#<index>" text; none for anything else.
[[nodiscard]] std::optional<std::pair<std::string, std::size_t>> split_key(std::string_view text);
// The row a column at `offset` selects: the nearest row, within [0, rows - 1].
[[nodiscard]] std::uint32_t index_of(std::uint32_t rows, float offset);

// Brings the picker-view in line with its page: column count, row counts and heights, and the
// "value" text when it changed. Returns each column's offset.
std::vector<float> sync(const std::string& key, std::string_view value, bool immediate,
    std::span<const ColumnSpec> columns);
[[nodiscard]] std::optional<std::vector<float>> positions(const std::string& key);

void drag_begin(std::string_view column_key, float pointer);
void drag_update(std::string_view column_key, float pointer);
void drag_end(std::string_view column_key);

// Advances the settling columns and queues the events of views come to rest. True while any
// column moves.
bool tick();
[[nodiscard]] std::vector<Event> take_events();
[[nodiscard]] bool is_dragging();
[[nodiscard]] bool needs_frame();
// The keys of the picker-views that need frames: picking, dragged or settling.
[[nodiscard]] std::vector<std::string> moving_keys();
// The page changed: every picker-view and queued event of this engine goes.
void clear();
[[nodiscard]] Parked park();
void unpark(Parked parked);

} // namespace zrv::components::picker_view
