#pragma once

#include "engine/interaction/hit_rect.h"
#include "engine/interaction/input_edit.h"
#include "engine/interaction/scroll_controller.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The per-page state of the built-in interactive components: the elements painted this
// frame, the user's own values that override template attributes, the press and its delayed
// pressed style, click animations, hover timings, scroll controllers and scroll-view state.
// Painting registers into it; input handling hit-tests, presses and clicks. Engine thread.
namespace zrv::interaction {

enum class ElementKind : std::uint8_t {
    Checkbox = 0,
    Radio = 1,
    Switch = 2,
    Slider = 3,
    TextInput = 4, // input and textarea
    Button = 5,
    ScrollArea = 6,
    Hoverable = 7, // any other node with a hover class
};

// One built-in control as painted this frame.
struct InteractiveElement {
    std::string id;
    std::string value;
    HitRect bounds;
    std::pair<float, float> range { 0, 0 }; // slider minimum and maximum
    std::pair<float, float> scroll_y { 0, 0 }; // content height, viewport height
    std::pair<float, float> scroll_x { 0, 0 }; // content width, viewport width
    bool checked = false;
    bool disabled = false;
    bool horizontal = false;
    bool in_fixed = false;
    float text_inset = 0; // TextInput: where its text starts, from the left edge
    ElementKind kind = ElementKind::Hoverable;
    bool operator==(const InteractiveElement&) const = default;
};

// What the user made of one element; outlives repaints.
struct ComponentState {
    std::string value;
    bool checked = false;
    bool operator==(const ComponentState&) const = default;
};

// When a press shows a node's pressed style and how long it stays after release.
struct HoverSpec {
    std::uint64_t start_ms = 50;
    std::uint64_t stay_ms = 400;
    bool stop_propagation = false;
    bool operator==(const HoverSpec&) const = default;
};

using Instant = std::chrono::steady_clock::time_point;

struct PressFeedback {
    std::string key;
    std::vector<std::string> ids; // the elements shown pressed, innermost last
    Instant show_at;
    std::optional<Instant> release_at;
    std::uint64_t stay_ms = 0;
};

struct ClickAnimation {
    std::string id;
    Instant started;
    std::uint64_t duration_ms = 150;
};

// A slider as painted: its track and attribute values.
struct SliderSpec {
    HitRect bounds;
    double min = 0, max = 100, step = 1, value = 0;
    float block_size = 28;
    bool show_value = false;
    float track_x = 0, track_width = 0;
    bool in_fixed = false;
    bool operator==(const SliderSpec&) const = default;

    // The value at a pointer x, snapped to the step; and where the thumb of a value sits.
    [[nodiscard]] double value_at(float x) const;
    [[nodiscard]] float thumb_x(double value) const;
};

// The slider the finger drags: a copy of its spec, the value now and at the start.
struct SliderDrag {
    std::string id;
    SliderSpec spec;
    double value = 0;
    double start_attr = 0;
    float grab = 0;
    bool changed = false;
};

// The laid-out lines of a textarea's text, character ranges with their line boxes, in
// logical px from the element's top left. `stops` holds the caret x before each character of
// the line and after its last one (end - start + 1 entries). `text` is the text laid out, so
// a layout older than the latest edit is known as such.
struct TextLine {
    size_t start = 0, end = 0;
    float x = 0, y = 0, width = 0, height = 0;
    std::vector<float> stops;
    bool operator==(const TextLine&) const = default;
};
struct TextLayout {
    std::vector<TextLine> lines;
    std::string text;
    bool operator==(const TextLayout&) const = default;
};

// Where one caret move lands: at a soft line break, `upstream` keeps the caret on the upper
// line; `goal_x` is the x that up and down moves keep.
struct CaretMove {
    size_t position = 0;
    bool upstream = false;
    std::optional<float> goal_x;
};

// The input or textarea being edited. Positions are character indices; `selection` holds the
// anchor and the moving end, a selection exists when they differ.
struct FocusedInput {
    std::string id;
    std::string text;
    std::string initial_text; // at focus time, to tell whether a blur changed anything
    size_t cursor = 0;
    std::optional<std::pair<size_t, size_t>> selection;
    std::optional<std::string> composition;
    HitRect bounds;
    bool in_fixed = false;
    // Settings from the component's attributes, filled when it takes the focus.
    std::string input_type = "text";
    std::string confirm_type = "done";
    std::int32_t max_length = 140; // negative: unlimited
    bool password = false;
    bool multiline = false;
    bool confirm_hold = false;
    bool hold_keyboard = false;
    // The x kept across consecutive up and down moves, over the lines they move on.
    std::optional<float> goal_x;
    // A caret at a soft line break shows at the end of the upper line (placed there by a tap,
    // "end" or a vertical move); an edit drops the preference.
    bool caret_upstream = false;
    EditHistory history;

    [[nodiscard]] static FocusedInput create(
        std::string id, std::string value, const HitRect& bounds, bool in_fixed);
    [[nodiscard]] size_t char_len() const;
    // (start, end) with start < end, or none.
    [[nodiscard]] std::optional<std::pair<size_t, size_t>> selection_range() const;
    [[nodiscard]] std::string selected_text() const;
    void select_all();
    void restore(std::string text, size_t cursor);
    // The characters pass the line, control and type filters, then `max_length` cuts them;
    // false when nothing was inserted.
    bool insert_at_cursor(std::string_view text, EditKind kind);
    void replace_range(size_t a, size_t b, std::u32string_view chars, EditKind kind);
    bool delete_range(size_t a, size_t b, EditKind kind);
    // The caret's place after one move; the caret itself does not move. A textarea moves
    // over `layout` when it is a layout of the current text, else over the hard lines.
    [[nodiscard]] CaretMove resolve(
        KeyInput::Command move, const TextLayout* layout = nullptr) const;
    void move_caret(KeyInput::Command move, bool extend, const TextLayout* layout = nullptr);
    bool operator==(const FocusedInput& o) const
    {
        return id == o.id && text == o.text && cursor == o.cursor && selection == o.selection;
    }
};

// A focus or blur asked for by a "focus" attribute, waiting for the input code.
struct FocusRequest {
    std::string id;
    bool focus = true;
};

// A ScrollViewContext refresher command waiting for the next scroll-view tick.
enum class RefresherCommand : std::uint8_t { None, Trigger, Close };
enum class RefresherPhase : std::uint8_t { Idle, Pulling, Refreshing, TwoLevel };

// Retained state of one scroll-view across paints and the page services' record of what its
// events last reported.
struct ScrollViewState {
    // The scroll-into-view re-arm check: seen once, and the setData sequence it last saw.
    bool into_view_armed = false;
    std::uint64_t into_view_seq = 0;
    std::optional<std::string> last_scroll_top, last_scroll_left, last_into_view;
    // Scroll events: the offsets and threshold zones last reported.
    std::uint64_t refresh_seq = 0;
    std::uint64_t last_scroll_ms = 0;
    float last_top = 0;
    float last_pull = 0;
    float last_left = 0;
    bool seen = false;
    bool at_upper = false, at_lower = false;
    bool h_at_upper = false, h_at_lower = false;
    bool scrolling = false;
    bool dragging = false;
    bool drag_at_start = false;
    // The refresher's machine.
    std::optional<bool> last_triggered;
    std::optional<bool> last_two_level_triggered;
    RefresherCommand pending_refresh = RefresherCommand::None;
    RefresherCommand pending_two_level = RefresherCommand::None;
    RefresherPhase phase = RefresherPhase::Idle;
    std::uint8_t last_status = 0;

    std::optional<std::string> anchor_key;
    float anchor_y = 0;
    float last_max_offset = 0;
    float min_drag_distance = 0;
    std::optional<bool> scroll_enabled, bounces, show_scrollbar, paging_enabled, fast_deceleration,
        deceleration_disabled;
    bool laid_out = false;
    bool has_refresher = false;
    bool nested = false;
    bool two_d = false;
    std::optional<HitRect> unclipped_bounds;
    bool unclipped_unbounded = false;
    // The scrollbar's fade: the offset when it last saw movement and when (seconds of the
    // animation clock; 0 while it has never been shown).
    float bar_seen_offset = 0;
    float bar_moved_at = 0;
};

// What a click produced, for the input code.
struct InteractionResult {
    enum class Kind : std::uint8_t {
        Toggled = 0,
        RadioSelected = 1,
        SliderChanged = 2,
        Focus = 3,
        Input = 4,
        Blur = 5,
        Confirm = 6,
        Button = 7,
        Copy = 8,
        Cut = 9,
    };
    Kind kind = Kind::Button;
    std::string id;
    bool checked = false; // Toggled
    std::string text; // RadioSelected value, Focus text
    double number = 0; // SliderChanged
    HitRect bounds; // Focus, Button
    bool in_fixed = false; // Focus
    float x_offset = 0; // Focus: pointer x from the left edge of the bounds
    bool hold = false; // Confirm: the focus stays
    std::string value; // Cut: the value left
    bool sent = false; // Blur: the page's "blur" event already went out
};

template <typename T> using IdMap = std::unordered_map<std::string, T>;

// The page-scoped maps that travel with a page while it is in the background.
// What painting the page registered: its interactive elements, hover styles and text layouts.
// Goes with a kept page canvas, which comes back without being painted again.
struct PaintedUi {
    std::vector<InteractiveElement> elements;
    IdMap<HoverSpec> hover_specs;
    IdMap<TextLayout> text_layouts;
};

struct PageUiState {
    IdMap<ComponentState> component_states;
    IdMap<float> toggle_times;
    IdMap<SliderSpec> slider_specs;
    IdMap<double> slider_snapshots;
    IdMap<std::string> attr_snapshots;
    IdMap<ScrollController> scroll_controllers;
    IdMap<ScrollViewState> scroll_view_states;
};

// The monotonic time press feedback and click animations run on; tests step their own.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    [[nodiscard]] virtual Instant now() const = 0;
};

// The two clocks the manager reads: monotonic instants for press timing, and seconds on
// the page animation clock for the press and toggle stamps the painter eases from.
struct InteractionClocks {
    std::shared_ptr<const MonotonicClock> monotonic;
    std::function<float()> animation_seconds;
};

// The suffix of a two-axis scroll-view's horizontal controller key.
[[nodiscard]] std::string scroll_x_key(std::string_view key);
[[nodiscard]] std::string_view scroll_base_id(std::string_view key);

class InteractionManager {
public:
    InteractionManager();
    explicit InteractionManager(InteractionClocks clocks);

    // Registry and hit tests.
    void register_element(InteractiveElement element);
    void clear_elements() { m_elements.clear(); }
    void clear_fixed_elements();
    void retain_only_fixed_elements();
    [[nodiscard]] const std::vector<InteractiveElement>& elements() const { return m_elements; }
    [[nodiscard]] std::optional<InteractiveElement> hit_test(float x, float y) const;
    [[nodiscard]] std::optional<InteractiveElement> hit_test_flow(float x, float y) const;
    [[nodiscard]] std::optional<InteractiveElement> hit_test_fixed(float x, float y) const;
    [[nodiscard]] std::vector<InteractiveElement> scroll_areas_at(
        bool fixed, float x, float y) const;
    [[nodiscard]] std::optional<InteractiveElement> hit_test_scroll_area(
        bool fixed, float x, float y) const;
    [[nodiscard]] std::optional<std::pair<HitRect, bool>> element_bounds(std::string_view id) const;
    [[nodiscard]] std::optional<std::pair<HitRect, bool>> scroll_area_bounds(
        std::string_view key) const;
    [[nodiscard]] std::optional<std::pair<HitRect, bool>> scroll_area_damage_bounds(
        std::string_view key) const;
    [[nodiscard]] std::vector<std::string> checked_values_in(
        const HitRect& group, ElementKind kind) const;

    // Attribute synchronisation, each paint.
    bool sync_checked(const std::string& id, bool attr);
    [[nodiscard]] bool effective_checked(const std::string& id, bool attr) const;
    std::string sync_input_value(const std::string& id, const std::string& attr);
    void replace_input_value(const std::string& id, const std::string& text);
    [[nodiscard]] std::optional<ComponentState> get_state(const std::string& id) const;
    void set_state(const std::string& id, ComponentState state);
    void note_hover(std::string id, HoverSpec spec);
    [[nodiscard]] const IdMap<HoverSpec>& hover_specs() const { return m_hover_specs; }
    void record_text_layout(const std::string& id, TextLayout layout);
    [[nodiscard]] const TextLayout* text_layout(const std::string& id) const;
    // A focus attribute turned on or off: remembered per id, and a request queued when it
    // changes (the editing code acts on it).
    void sync_focus_attr(const std::string& id, bool request, bool disabled);
    [[nodiscard]] std::optional<FocusRequest> take_focus_request()
    {
        return std::exchange(m_focus_request, std::nullopt);
    }

    // Sliders: the latest painted spec per id and the user's value.
    void note_slider(std::string id, SliderSpec spec);
    [[nodiscard]] std::optional<double> slider_value(const std::string& id, double attr) const;
    void set_slider_value(const std::string& id, double value);
    [[nodiscard]] const SliderSpec* slider_spec(const std::string& id) const;
    [[nodiscard]] std::vector<std::string> slider_ids() const;
    // The enabled slider on top at a point of the layer, or none.
    [[nodiscard]] std::optional<std::string> slider_at(bool fixed, float x, float y) const;
    bool begin_slider_drag(const std::string& id, float press_x, float x);
    bool drag_slider_to(float x);
    [[nodiscard]] const std::optional<SliderDrag>& slider_drag() const { return m_slider_drag; }
    std::optional<SliderDrag> take_slider_drag()
    {
        return std::exchange(m_slider_drag, std::nullopt);
    }

    // The scroll area the finger drags (its key), and the end of that drag on both axes.
    [[nodiscard]] const std::optional<std::string>& area_drag() const { return m_area_drag; }
    void set_area_drag(std::optional<std::string> key) { m_area_drag = std::move(key); }
    std::optional<std::string> end_area_drag(std::uint64_t now);

    // Press feedback.
    void set_button_pressed(const std::string& id, const HitRect& bounds);
    void clear_button_pressed();
    void cancel_press();
    bool update_press_position(float x, float viewport_y, float page_y);
    [[nodiscard]] bool is_button_pressed(std::string_view id) const;
    [[nodiscard]] bool press_feedback_pending() const;
    [[nodiscard]] std::vector<std::string> pressed_visual() const;
    [[nodiscard]] std::vector<std::string> hover_chain(const std::string& id) const;
    [[nodiscard]] const std::optional<std::pair<std::string, HitRect>>& pressed_element() const
    {
        return m_pressed_element;
    }
    [[nodiscard]] const IdMap<float>& press_times() const { return m_press_times; }
    [[nodiscard]] const IdMap<float>& toggle_times() const { return m_page.toggle_times; }

    // Clicks.
    void trigger_click_animation(const std::string& id);
    bool update_animations();
    [[nodiscard]] bool is_in_click_animation(std::string_view id) const;
    std::optional<InteractionResult> handle_click(float x, float y)
    {
        return handle_click_scoped(false, x, y);
    }
    std::optional<InteractionResult> handle_click_scoped(bool fixed, float x, float y);

    // Scroll controllers and scroll-view state.
    [[nodiscard]] ScrollController* get_scroll_controller_mut(const std::string& key);
    [[nodiscard]] const ScrollController* scroll_controller(const std::string& key) const;
    [[nodiscard]] IdMap<ScrollController>& scroll_controllers()
    {
        return m_page.scroll_controllers;
    }
    [[nodiscard]] const IdMap<ScrollController>& scroll_controllers() const
    {
        return m_page.scroll_controllers;
    }
    [[nodiscard]] ScrollViewState* scroll_view_state(const std::string& key);
    [[nodiscard]] const ScrollViewState* scroll_view_state(const std::string& key) const;
    [[nodiscard]] ScrollViewState& ensure_scroll_view_state(const std::string& key);
    void ensure_scroll_x(const std::string& key, float content_width, float viewport_width);
    void drop_scroll_x(const std::string& key);
    [[nodiscard]] bool scroll_is_2d(const std::string& key) const;
    [[nodiscard]] float scroll_x_of(const std::string& key) const;

    // Focus and editing of the one focused input.
    [[nodiscard]] const std::optional<FocusedInput>& focused() const { return m_focused; }
    [[nodiscard]] std::optional<FocusedInput>& focused_mut() { return m_focused; }
    void set_focused(std::optional<FocusedInput> focused) { m_focused = std::move(focused); }
    std::optional<InteractionResult> handle_key_input(const KeyInput& key);
    // Committed text: one result per accepted character; a lone line feed is Enter.
    std::vector<InteractionResult> insert_text(std::string_view text);
    std::optional<InteractionResult> focus_by_id(const std::string& id);
    std::optional<InteractionResult> blur_input();
    [[nodiscard]] EditNotes& notes() { return m_notes; }
    [[nodiscard]] bool value_changed() const { return m_value_changed; }
    void clear_value_changed() { m_value_changed = false; }

    // Page state. `on_clear_page` runs first in every clear, for the page services that
    // keep state of their own (overlays, video, picker views).
    [[nodiscard]] PageUiState take_page_state();
    void restore_page_state(PageUiState state);
    // Takes what the last paint registered (leaving it in place is pointless: the page is
    // leaving), or puts it back for a page shown again without painting.
    [[nodiscard]] PaintedUi take_painted();
    void restore_painted(PaintedUi painted);
    void clear_page_state();
    void set_on_clear_page(std::function<void()> hook) { m_on_clear_page = std::move(hook); }

private:
    [[nodiscard]] Instant now() const;
    [[nodiscard]] float anim_now() const;
    [[nodiscard]] const InteractiveElement* last_with_id(std::string_view id) const;
    [[nodiscard]] std::optional<InteractiveElement> last_hit(
        float x, float y, std::optional<bool> fixed) const;
    [[nodiscard]] BlurNote blur_note() const;
    std::optional<InteractionResult> edited(std::uint32_t key_code);

    InteractionClocks m_clocks;
    std::function<void()> m_on_clear_page;

    std::optional<FocusedInput> m_focused;
    std::optional<FocusRequest> m_focus_request;
    std::vector<ClickAnimation> m_click_animations;
    std::vector<InteractiveElement> m_elements;
    std::optional<SliderDrag> m_slider_drag;
    std::optional<std::string> m_area_drag;
    std::optional<std::pair<std::string, HitRect>> m_pressed_element;
    std::optional<PressFeedback> m_press;
    PageUiState m_page;
    IdMap<float> m_press_times;
    IdMap<HoverSpec> m_hover_specs;
    IdMap<TextLayout> m_text_layouts;
    bool m_value_changed = false;
    EditNotes m_notes;
};

} // namespace zrv::interaction
