#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zrv::interaction {
class InteractionManager;
struct ScrollController;
} // namespace zrv::interaction
namespace zrv::wxml_renderer {
class WxmlRenderer;
}

// The drag of one page press: which one thing it moves (the page, a scroll area, a swiper, a
// slider, the edge-back swipe) once the finger has moved far enough, and the driving of that
// thing on every move. Points are page-viewport coordinates (below the navigation bar).
// Engine thread.
namespace zrv::host::input {

enum class Axis : std::uint8_t { Horizontal = 0, Vertical = 1 };

struct GestureTarget {
    enum class Kind : std::uint8_t {
        Undecided,
        Blocked,
        Page,
        Area,
        Swiper,
        Slider,
        VideoSeek,
        EdgeBack
    };
    Kind kind = Kind::Undecided;
    std::string id; // Area, Swiper, Slider; the video's key for VideoSeek
    Axis axis = Axis::Vertical; // Area, Swiper
    bool operator==(const GestureTarget&) const = default;
    // "Undecided", "Area { id: \"list\", axis: Vertical }", …
    [[nodiscard]] std::string debug() const;
};

// The swipe from the left edge that goes back: dragged by the finger, then animated to
// completion (which goes back) or back to rest.
struct EdgeBack {
    enum class State : std::uint8_t { Cancelling = 0, Completing = 1, Dragging = 2 };
    std::uint64_t last_time = 0;
    float width = 1, distance = 0, start_x = 0, last_x = 0, velocity = 0;
    float release_distance = 0, target = 0, anim_time = 0;
    State state = State::Dragging;
};

struct DragGesture {
    struct Candidate {
        std::string id;
        Axis axis = Axis::Vertical;
    };
    struct Sheet {
        bool full = false;
        bool scroll_in_sheet = false;
        bool scroll_at_top = false;
    };
    struct Action {
        enum class Kind : std::uint8_t { None, Area, Page, EdgeBack, Swiper, Slider, Seek };
        Kind kind = Kind::None;
        bool start = false;
        std::string id;
        Axis axis = Axis::Vertical;
    };

    std::optional<Candidate> scroll;
    std::optional<Candidate> swiper;
    bool swiper_inner = false;
    std::optional<std::string> slider;
    std::optional<std::string> seek;
    GestureTarget target;
    float start_x = 0, start_y = 0, x = 0, y = 0, prev_x = 0, prev_y = 0;
    float slop_base = 0;
    bool catch_move = false;
    bool page_can_scroll = false;
    bool edge_back = false;
    bool two_axis = false;
    std::optional<Sheet> sheet;

    // The decision and the continuation of one move.
    Action on_move(float x, float vy);
    void retarget_area(std::string id);
    Action handoff_to_page();
};

// The minimum distance, in px, before a press becomes a drag.
inline constexpr float kMinSlop = 4;
// How close to the left edge, in px, an edge-back swipe starts.
inline constexpr float kEdgeZone = 20;

struct GestureWorld {
    interaction::InteractionManager& manager;
    interaction::ScrollController& page;
    const wxml_renderer::WxmlRenderer* renderer = nullptr;
    // The page refreshes when pulled down: it takes vertical drags even when it fits the
    // window.
    bool page_pulls = false;
};

// The innermost scroll area under a press, with the axis it scrolls on.
[[nodiscard]] std::optional<DragGesture::Candidate> scroll_candidate_at(
    const interaction::InteractionManager& manager, bool fixed, float scroll_top, float x,
    float vy);

// The draggable sheet under a press, with what its scroll area can take.
[[nodiscard]] std::optional<DragGesture::Sheet> sheet_at(const GestureWorld& world,
    const std::optional<DragGesture::Candidate>& scroll, bool fixed, float x, float y);

[[nodiscard]] DragGesture begin_gesture(const GestureWorld& world, bool fixed, unsigned page_count,
    bool edge_back_blocked, float x, float vy);

// Result bits of a move.
namespace move_bits {
inline constexpr std::uint64_t kRepaint = 1;
inline constexpr std::uint64_t kPage = 1ull << 8;
inline constexpr std::uint64_t kArea = 1ull << 16;
inline constexpr std::uint64_t kSlider = 1ull << 24;
inline constexpr std::uint64_t kSwiper = 1ull << 32;
} // namespace move_bits

[[nodiscard]] std::uint64_t apply_gesture_move(std::optional<DragGesture>& slot,
    const GestureWorld& world, std::optional<EdgeBack>& edge, std::uint64_t t, float width, float x,
    float vy);

} // namespace zrv::host::input

// Around the decision: outer and inner areas of a nested scroll-view.
namespace zrv::host::nested_scroll {

[[nodiscard]] std::optional<std::string> switch_to(const interaction::InteractionManager& manager,
    const std::string& current, float start_x, float start_y, float scroll_top, float dy);
void hand_over(interaction::InteractionManager& manager, const std::string& from,
    const std::string& to, std::uint64_t t, float y);

} // namespace zrv::host::nested_scroll

// The end of a press's drags.
namespace zrv::host::input::end {

[[nodiscard]] bool scroll_took_over(const interaction::ScrollController& page,
    const interaction::InteractionManager& manager, float scroll_at_press);
bool stop_running_flings(
    interaction::ScrollController& page, interaction::InteractionManager& manager);
// Ends whatever the gesture drove; answers whether the page's controller now moves by itself.
bool end_drags(interaction::InteractionManager& manager, interaction::ScrollController& page,
    std::optional<EdgeBack>& edge, std::optional<DragGesture>& slot, std::uint64_t now);

// An edge-back swipe released at `distance` of `width` with `velocity` px/s goes back.
[[nodiscard]] bool edge_back_completes(float distance, float width, float velocity);

} // namespace zrv::host::input::end
