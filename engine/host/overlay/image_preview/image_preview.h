#pragma once

#include "engine/host/overlay/image_preview/motion.h"
#include "engine/json/forward.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zrv::text {
class TextRenderer;
}

// The full-screen viewer of `wx.previewImage` and `wx.previewMedia`: a black backdrop, one item
// at a time fitted to the screen, swiped from item to item, zoomed by double tap or pinch,
// closed by a tap, its close button or a drag down. Drawn by the engine into the output frame.
// All state is thread-local to the engine thread.
namespace zrv::overlay::image_preview {

struct Item {
    std::string url;
    std::string video_src;
};

struct Press {
    motion::Tracker tracker;
    Point2 pan_at_press;
    Point2 origin;
    Point2 latest;
    float page_at_press { 0 };
    bool moving_at_press { false };
    bool on_close { false };
    // 255 undecided, 0 paging, 1 dismiss, 2 pan, 3 pinch or hold.
    uint8_t axis { 255 };
};

struct Spring {
    double start { 0 };
    float start_offset { 0 };
    float start_speed { 0 };
};

struct DragReturn {
    double start { 0 };
    float dx { 0 };
    float dy { 0 };
};

struct Phase {
    enum class Kind { Opening, Open, Closing } kind { Kind::Opening };
    double start { 0 };
    motion::Look snapshot;
};

struct Preview {
    std::vector<Item> items;
    std::optional<Press> press;
    double opened_at { 0 };
    double opened_wall { 0 };
    std::optional<Spring> spring;
    std::optional<DragReturn> drag_return;
    zoom::Zoom zoom;
    struct Tap {
        double t;
        float x, y;
    };
    std::optional<Tap> last_tap;
    std::optional<double> pending_close;
    Phase phase;
    uint32_t current { 0 };
    Size2 view { 375, 667 };
    Size2 fit { 375, 667 };
    std::optional<zoom::Pinch> pinch;
    std::optional<Point2> second;
    bool dirty { true };
    bool waiting { false };
    bool pinch_ended { false };
};

// Opens the queued requests, runs the tick, the active video and the prefetch. True when a
// viewer opened or closed this frame, or it animates.
bool take_requests(std::span<const JsonValue> requests);
void open(const JsonValue& request);
void clear();
// Starts the closing animation from the look of now (the host's back button).
void begin_close();
[[nodiscard]] bool visible();
[[nodiscard]] bool opaque();
// Stores the look of now for the frame's drawing; true when the page under it is hidden.
[[nodiscard]] bool covers_page();
[[nodiscard]] bool animating();
[[nodiscard]] bool wants_frames();
[[nodiscard]] std::optional<std::string> current();
void set_insets(float top, float bottom);
void sync_video();
[[nodiscard]] const Preview* state();

[[nodiscard]] float pos_at(const Preview& p, double now);
[[nodiscard]] motion::Look look_at(const Preview& p, double now);

// The clock of the viewer's animations (the frame clock in seconds); tests may pin it.
[[nodiscard]] double frame_now();

namespace input {
bool on_press(float view_w, float view_h, float x, float y);
bool on_move(float x, float y);
bool on_release(float x, float y);
// Phase 0 down, 1 move, anything else up or cancel.
bool on_pointer2(int32_t phase, float view_w, float view_h, float x, float y);
void settle(Preview& p, double now, float page, float velocity);
} // namespace input

namespace draw {
// Draws the viewer into a frame of 0x00RRGGBB words.
void render(std::span<uint32_t> frame, uint32_t width, uint32_t height,
    const text::TextRenderer* fonts, float scale);
} // namespace draw

namespace chrome {
void draw(std::span<uint32_t> frame, uint32_t width, uint32_t height, float scale,
    const text::TextRenderer* fonts, uint32_t index, uint32_t count, bool play, float top,
    float bottom, float opacity);
void line(std::span<uint32_t> frame, uint32_t width, uint32_t height, Point2 a, Point2 b, float r,
    float opacity);
// Paints white with coverage v (0..1) over one pixel.
void white(uint32_t* p, float v);
} // namespace chrome

// Video items: the item in view plays with the engine's own player from its start (no loop);
// a tap pauses or plays it, and leaving the item stops it. Until its first picture the item
// shows its poster.
namespace video {
struct Frame {
    const uint8_t* rgba { nullptr };
    uint32_t width { 0 };
    uint32_t height { 0 };
};
void set_active(std::optional<std::string> src);
[[nodiscard]] std::optional<std::string> active();
[[nodiscard]] uint64_t generation();
void toggle(const std::string& src);
[[nodiscard]] bool playing(const std::string& src);
[[nodiscard]] bool has_new_frame(const std::string& src);
[[nodiscard]] std::optional<Frame> frame(const std::string& src);
void note_box(uint32_t w, uint32_t h);
} // namespace video

} // namespace zrv::overlay::image_preview
