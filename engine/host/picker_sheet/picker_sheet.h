#pragma once

#include "engine/compositor/frame/footprint.h"
#include "engine/compositor/frame/frame_layers.h"
#include "engine/json/forward.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrv::text {
class TextRenderer;
}
namespace zrv::runtime {
class MiniApp;
}
namespace zrv::wxml_renderer {
class WxmlRenderer;
struct PickerBinding;
} // namespace zrv::wxml_renderer

// The native bottom sheet of a tapped `picker`: a dim mask, a white panel 265 px tall with a
// toolbar ("取消", the header, "确定") over one to three wheel columns of 44 px rows. Confirm
// sends "change", cancel or a mask tap "cancel", a moved multi-column row "columnchange".
// Engine thread; the engine holds at most one sheet (the slot).
namespace zrv::host::picker_sheet {

inline constexpr float kPanel = 265;
inline constexpr float kBar = 45;
inline constexpr float kRow = 44;
inline constexpr float kSlide = 0.22f;

enum class PickerMode { Selector, MultiSelector, Time, Date, Region };
enum class DateFields { Year, Month, Day };

struct Settle {
    double start { 0 };
    float from { 0 };
    float to { 0 };
    float duration { 0.2f };
    // The eased position, or none once finished.
    [[nodiscard]] std::optional<float> at(double now) const;
};

struct Drag {
    std::vector<std::pair<double, float>> samples;
    uint32_t column { 0 };
    float press_y { 0 };
    float anchor_y { 0 };
    float start_pos { 0 };
    float current_pos { 0 };
    bool moved { false };
    bool caught { false };
};

struct WheelState {
    std::vector<std::optional<Settle>> settles;
    std::optional<Drag> drag;
};

struct HourMinute {
    uint32_t hour { 0 };
    uint32_t minute { 0 };
    auto operator<=>(const HourMinute&) const = default;
};

struct Ymd {
    int32_t year { 1970 };
    uint32_t month { 1 };
    uint32_t day { 1 };
    auto operator<=>(const Ymd&) const = default;
};

struct PendingEvent {
    std::string type;
    std::string detail; // JSON text
};

struct PickerSheetState {
    std::string key;
    PickerMode mode { PickerMode::Selector };
    DateFields date_fields { DateFields::Day };
    std::vector<std::vector<std::string>> columns;
    std::vector<uint32_t> selected;
    std::string header_text;
    std::optional<std::string> on_change, on_columnchange, on_cancel;
    std::optional<std::string> custom_item;
    HourMinute time_start { 0, 0 }, time_end { 23, 59 };
    Ymd date_start { 1970, 1, 1 }, date_end { 2100, 12, 31 };
    std::vector<std::pair<uint32_t, uint32_t>> column_changes;
    std::vector<PendingEvent> pending_events;
    WheelState wheel;
    int32_t pressed { -1 };
    double slide_start { 0 };
    std::pair<float, float> view { 375, 667 };
    std::pair<float, float> point { 0, 0 };
    std::optional<bool> layer;
    bool open { false };
    bool closing { false };

    // Columns by mode.
    void move_selection(uint32_t column, int64_t delta);
    void rebuild_date_columns();
    void rebuild_time_columns();

    // Wheels; `now` on the input clock.
    void wheel_press(uint32_t column, double now, float y);
    bool wheel_move(double now, float y);
    bool wheel_release(double now, float y);
    void wheel_cancel(double now);
    void settle_to(uint32_t column, uint32_t row, double now, float from);
    [[nodiscard]] float column_pos(uint32_t column, double now) const;
    [[nodiscard]] bool wheel_animating(double now) const;
    [[nodiscard]] uint32_t rows(uint32_t column) const;
};

using Slot = std::optional<PickerSheetState>;

// The engine thread's slot.
[[nodiscard]] Slot& slot();
// The compositor's painter of this thread's sheet, or null while none is open.
[[nodiscard]] const compositor::OutputPainter* painter();
// The clock of the slide and the drawing (the overlays' frame clock), seconds.
[[nodiscard]] double frame_now();

// build
[[nodiscard]] PickerSheetState build(const wxml_renderer::PickerBinding& b);
[[nodiscard]] std::optional<HourMinute> parse_hh_mm(std::string_view text);
[[nodiscard]] std::optional<Ymd> parse_ymd(std::string_view text);
[[nodiscard]] std::optional<uint64_t> parse_index_list(std::string_view piece);
[[nodiscard]] std::vector<std::string> region_names(std::string_view value);
[[nodiscard]] uint32_t days_in_month(int64_t year, uint32_t month);
// The local time for the time and date modes: seconds since the epoch and the UTC offset.
struct LocalNow {
    int64_t epoch_seconds { 0 };
    std::optional<int64_t> utc_offset;
};
void set_local_now_for_testing(std::optional<LocalNow> now);

// Values and events.
[[nodiscard]] JsonValue change_value(const PickerSheetState& s);
[[nodiscard]] std::vector<std::string> picked_labels(const PickerSheetState& s);
[[nodiscard]] std::optional<int64_t> picked_number(const PickerSheetState& s, uint32_t column);
void flush_column_changes(PickerSheetState& s);
void confirm(PickerSheetState& s);
void cancel(PickerSheetState& s);

// Region columns.
namespace region {
[[nodiscard]] std::vector<std::string> column(uint32_t n, bool province_chosen, size_t province,
    bool city_chosen, size_t city, const std::optional<std::string>& custom_item);
} // namespace region
void relink_region(PickerSheetState& s, uint32_t column);
[[nodiscard]] std::vector<std::string> region_codes(const PickerSheetState& s);

// Opening, closing, delivery.
[[nodiscard]] std::optional<PickerSheetState> open_if_hit(
    const wxml_renderer::WxmlRenderer* renderer, float scroll_y, float x, float y);
void begin_close(PickerSheetState& s);
[[nodiscard]] bool finished_closing(const PickerSheetState& s);
[[nodiscard]] bool animating(const PickerSheetState& s);
[[nodiscard]] float slide_offset(const PickerSheetState& s);
bool reap(Slot& slot);
bool sync_columns(Slot& slot, const wxml_renderer::WxmlRenderer* renderer);
void flush(Slot& slot, runtime::MiniApp& app, const wxml_renderer::WxmlRenderer* renderer,
    uint64_t event_ms);

// Pointer input in viewport coordinates.
namespace pointer {
enum class HitKind { Mask, Cancel, Confirm, Cell };
struct Hit {
    HitKind kind { HitKind::Mask };
    uint32_t column { 0 };
    int64_t offset { 0 };
};
[[nodiscard]] Hit hit_test(const PickerSheetState& s, float x, float y);
bool on_press(Slot& slot, float x, float y);
// 0 not consumed, 1 consumed, 2 consumed and a column moved.
int on_move(Slot& slot, float x, float y);
bool on_release(Slot& slot, float x, float y);
bool on_cancel(Slot& slot);
} // namespace pointer

namespace render {
[[nodiscard]] float sheet_top(const PickerSheetState& s);
[[nodiscard]] float mask_alpha(const PickerSheetState& s);
[[nodiscard]] compositor::Footprint reach(
    uint32_t frame_height, const PickerSheetState& s, float scale);
compositor::Footprint render(std::span<uint32_t> frame, uint32_t width, uint32_t height,
    const PickerSheetState& s, const text::TextRenderer* fonts, uint32_t dim_from, uint32_t dim_to,
    float scale);
// One line of text, its box's left at x and top at y, clipped to rows [clip_from, clip_to).
void draw_text(std::span<uint32_t> frame, uint32_t width, uint32_t height,
    const text::TextRenderer* fonts, std::string_view text, int64_t x, float size, int64_t y,
    uint32_t rgb, int64_t clip_from, int64_t clip_to);
} // namespace render

} // namespace zrv::host::picker_sheet

// The administrative divisions of mainland China built into the engine: provinces, their
// cities and the cities' districts, parsed once per process.
namespace zrv::host::region_data {

struct City {
    std::string code;
    std::string name;
    std::vector<std::pair<std::string, std::string>> districts;
};

struct Province {
    std::string code;
    std::string name;
    std::vector<City> cities;
};

[[nodiscard]] const std::vector<Province>& provinces();
[[nodiscard]] std::vector<std::string> cities_of(size_t province);
[[nodiscard]] std::vector<std::string> districts_of(size_t province, size_t city);
[[nodiscard]] std::pair<std::string_view, std::string_view> split_code(std::string_view token);
[[nodiscard]] std::string six(std::string_view code);
[[nodiscard]] std::vector<Province> parse(std::string_view text);
[[nodiscard]] std::string_view table();

} // namespace zrv::host::region_data
