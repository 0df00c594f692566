/*
 * Keeps the state of one floating window per thread, tests pointer hits on it and draws it in
 * software over a finished frame. enter() stores the window and exit() or clear() removes it;
 * press() and release() work on the stored rectangle, which is in logical pixels. draw() picks the
 * frame source from the window's tag, notes the frame's sequence and hands the pixels to paint(),
 * which scales the rectangle by s. reach() gives the rows that paint() may touch, so the rounding
 * in the two must stay in step.
 */
#include "engine/renderer/components/pip/pip.h"

#include "engine/renderer/components/host_view.h"
#include "engine/renderer/components/video/host_feed.h"
#include "engine/renderer/components/video/players.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace zrv::components::pip {

namespace {

// The press is kept beside the window, not in it, so exit() and clear() have to reset both.
struct State {
    std::optional<Pip> pip;
    std::optional<PipHit> press;
};

// Each thread has its own State, so no lock is needed, but a window entered on one thread does not
// exist on another.
State& state()
{
    thread_local State s;
    return s;
}

// Close button: centre 14 px in from the top-right corner, touch radius 16.
constexpr float kCloseInset = 14;
constexpr float kCloseTouch = 16;

// The edges count as inside. The rectangle is tested first, so the part of the close circle that
// reaches past the window does not count. In a window 100 wide at the origin the circle's centre
// is (86, 14): (98, 14) is Close, while the corner (100, 0) is Body, as 14² + 14² = 392 exceeds
// 16² = 256.
std::optional<PipHit> hit_at(const Rect& r, float px, float py)
{
    if (px < r.x || py < r.y || px > r.x + r.width || py > r.y + r.height) return std::nullopt;
    const float dx = px - (r.x + r.width - kCloseInset), dy = py - (r.y + kCloseInset);
    return dx * dx + dy * dy <= kCloseTouch * kCloseTouch ? PipHit::Close : PipHit::Body;
}

// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3.
std::int64_t round_away(float v)
{
    return std::int64_t(std::llround(double(v)));
}

// Rounds before it clamps, so the result fits 8 bits and can be shifted into a pixel word.
std::uint32_t channel(float v)
{
    return std::uint32_t(std::clamp(std::lround(v), 0L, 255L));
}

// The window's source: the own player or the host's feed for a video, the host's feed for a
// live player, the host's native view otherwise.
enum class Source { OwnPlayer, VideoFeed, NativeView };

// Any tag other than the two named here, "live-pusher" included, falls to the native view.
Source source_of(const Pip& pip)
{
    if (pip.tag == "video")
        return video::host_feed::host_feeds_video() ? Source::VideoFeed : Source::OwnPlayer;
    if (pip.tag == "live-player") return Source::VideoFeed;
    return Source::NativeView;
}

} // namespace

void enter(Pip pip)
{
    state().pip = std::move(pip);
}

std::optional<Pip> exit()
{
    state().press.reset();
    return std::exchange(state().pip, std::nullopt);
}

void clear()
{
    state().press.reset();
    state().pip.reset();
}

std::optional<Pip> current()
{
    return state().pip;
}

bool visible()
{
    return state().pip.has_value();
}

bool pressing()
{
    return state().press.has_value();
}

// The callback gets the stored window itself, not a copy, so it must not go on using the reference
// after a call to exit() or clear().
bool with_mut(const std::function<void(Pip&)>& change)
{
    if (!state().pip) return false;
    change(*state().pip);
    return true;
}

// The width is about a third of the screen, held to 90..160, and the height stays between half and
// twice the width. On a 375 x 667 screen with 50 reserved and aspect 0.5625, w is about 120, h
// about 67.5, x about 243 and y about 537.5. The max keeps the top on screen when there is too
// little height.
Rect place(float width, float height, float bottom, float aspect)
{
    const float w = std::clamp(0.32f * width, 90.0f, 160.0f);
    const float h = std::clamp(aspect * w, w / 2, 2 * w);
    return { width - w - 12, std::max(height - bottom - 12 - h, 0.0f), w, h };
}

bool press(float x, float y)
{
    State& s = state();
    if (!s.pip) return false;
    // A miss stores none, which also ends an earlier press that was never released.
    s.press = hit_at(s.pip->rect, x, y);
    return s.press.has_value();
}

std::optional<PipHit> release(float x, float y)
{
    State& s = state();
    // The press ends here whatever follows, even when the window has gone or the pointer has moved
    // off the pressed part.
    const auto pressed = std::exchange(s.press, std::nullopt);
    if (!pressed || !s.pip) return std::nullopt;
    const auto released = hit_at(s.pip->rect, x, y);
    return released == pressed ? pressed : std::nullopt;
}

void cancel_press()
{
    state().press.reset();
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> reach(std::uint32_t rows, float s)
{
    const auto& pip = state().pip;
    if (!pip) return std::nullopt;
    const double top = std::floor(double(s) * pip->rect.y);
    // paint() rounds the top and the height separately, so its last row can lie past the exact
    // bottom; the extra row covers that. With s = 1, y = 0.5 and height 10.5, paint() fills rows 1
    // to 11 and end is 11 + 1 = 12.
    const double bottom = std::ceil(double(s) * (pip->rect.y + pip->rect.height)) + 1;
    // Clamping comes before the conversion, since a negative double has no valid unsigned value. A
    // window wholly outside the rows ends with first >= end.
    const auto first = std::uint32_t(std::clamp(top, 0.0, double(rows)));
    const auto end = std::uint32_t(std::clamp(bottom, 0.0, double(rows)));
    if (first >= end) return std::nullopt;
    return std::pair { first, end };
}

void paint(std::span<std::uint32_t> out, std::uint32_t width, std::uint32_t height, float s,
    const Rect& rect, const std::optional<Picture>& picture)
{
    if (out.size() < std::size_t(width) * height) return;
    // Signed 64-bit positions let a window start left of or above the output; the loops skip the
    // pixels that fall outside.
    const std::int64_t x0 = round_away(s * rect.x), y0 = round_away(s * rect.y);
    const std::int64_t pw = round_away(s * rect.width), ph = round_away(s * rect.height);
    if (pw < 1 || ph < 1) return;
    const float r = 8 * s;
    const float disc = 10 * s + 1;
    const float ccx = float(pw) - kCloseInset * s, ccy = kCloseInset * s;
    const float half = 4.5f * s, stroke = 1.1f * s;
    // A picture with a zero side or too few bytes for its size is treated as absent, so the
    // sampling below stays within its data.
    const bool framed = picture && picture->width > 0 && picture->height > 0
        && picture->rgba.size() >= std::size_t(picture->width) * picture->height * 4;
    const float fw = float(pw), fh = float(ph);
    for (std::int64_t rw = 0; rw < ph; ++rw) {
        const std::int64_t oy = y0 + rw;
        if (oy < 0 || oy >= std::int64_t(height)) continue;
        const float cy = float(rw) + 0.5f;
        for (std::int64_t c = 0; c < pw; ++c) {
            const std::int64_t ox = x0 + c;
            if (ox < 0 || ox >= std::int64_t(width)) continue;
            // Distances are measured from pixel centres, hence the half.
            const float cx = float(c) + 0.5f;
            // Rounded corners.
            float a = 1;
            const bool left = cx<r, right = cx> fw - r, up = cy<r, down = cy> fh - r;
            if ((left || right) && (up || down)) {
                const float kx = left ? r : fw - r, ky = up ? r : fh - r;
                const float d = std::hypot(cx - kx, cy - ky);
                // Coverage falls from 1 to 0 over one pixel around the arc: at a distance of
                // exactly r it is 0.5. With r = 8 the corner pixel lies about 10.6 from the arc's
                // centre and is skipped.
                a = std::clamp(r - d + 0.5f, 0.0f, 1.0f);
            }
            if (a <= 0) continue;
            float rgb[3] = { 0, 0, 0 };
            if (framed) {
                // Nearest sample; the product is taken in 64 bits so that it cannot overflow. With
                // pw = 120 and a picture 360 wide, column 119 reads 357.
                const std::uint32_t sx
                    = std::min(std::uint32_t(std::uint64_t(c) * picture->width / std::uint64_t(pw)),
                        picture->width - 1);
                const std::uint32_t sy = std::min(
                    std::uint32_t(std::uint64_t(rw) * picture->height / std::uint64_t(ph)),
                    picture->height - 1);
                const std::uint8_t* p
                    = picture->rgba.data() + (std::size_t(sy) * picture->width + sx) * 4;
                rgb[0] = p[0];
                rgb[1] = p[1];
                rgb[2] = p[2];
            }
            // The close button: a darkened disc with a light cross.
            const float dx = cx - ccx, dy = cy - ccy;
            const float dc = std::hypot(dx, dy);
            if (dc < disc) {
                // Darkens by up to 55 percent and fades out over the disc's last pixel. White
                // inside becomes 255 * 0.45, about 115.
                const float k = 0.55f * std::clamp(disc - dc, 0.0f, 1.0f);
                for (float& ch : rgb)
                    ch = float(channel(ch * (1 - k)));
            }
            // Two diagonal bands cut to a square. They come after the disc so that the cross stays
            // bright: black rises to 242.
            if (std::fabs(dx) <= half && std::fabs(dy) <= half
                && (std::fabs(dx - dy) < stroke || std::fabs(dx + dy) < stroke))
                for (float& ch : rgb)
                    ch = float(channel(ch + (255 - ch) * 0.95f));
            std::uint32_t& word = out[std::size_t(oy) * width + std::size_t(ox)];
            if (a >= 1) {
                word = channel(rgb[0]) << 16 | channel(rgb[1]) << 8 | channel(rgb[2]);
                continue;
            }
            // Partly covered corner pixels mix with the composed frame already in the output, so
            // that frame has to be finished before this runs.
            const float d[3]
                = { float(word >> 16 & 0xFF), float(word >> 8 & 0xFF), float(word & 0xFF) };
            word = channel(d[0] + (rgb[0] - d[0]) * a) << 16
                | channel(d[1] + (rgb[1] - d[1]) * a) << 8 | channel(d[2] + (rgb[2] - d[2]) * a);
        }
    }
}

// For the own player this is more than a query: it advances the player to the current clock before
// reading the generation.
std::optional<std::uint32_t> source_seq(const Pip& pip)
{
    switch (source_of(pip)) {
    case Source::OwnPlayer: {
        // Off its page nothing else moves the player's clock.
        if (auto* entry = video::players::find(pip.key))
            entry->player->advance(video::players::clock());
        const video::players::Shown shown = video::players::frame(pip.key);
        if (!shown.frame) return std::nullopt;
        return std::uint32_t(shown.generation);
    }
    case Source::VideoFeed:
        return video::host_feed::seq(pip.key);
    case Source::NativeView:
        return host_view::seq_of(pip.key);
    }
    return std::nullopt;
}

void draw(std::span<std::uint32_t> out, std::uint32_t width, std::uint32_t height, float s)
{
    State& st = state();
    if (!st.pip) return;
    Pip& pip = *st.pip;
    // Has to precede the frame lookup below, so that the own player has advanced before its
    // picture is taken.
    pip.last_seq = source_seq(pip);
    std::optional<Picture> picture;
    // Kept alive for the paint.
    std::shared_ptr<const void> hold;
    switch (source_of(pip)) {
    case Source::OwnPlayer:
        if (auto shown = video::players::frame(pip.key); shown.frame) {
            picture = Picture { shown.frame->rgba, shown.frame->width, shown.frame->height };
            hold = shown.frame;
        }
        break;
    case Source::VideoFeed:
        if (auto f = video::host_feed::frame(pip.key)) {
            picture = Picture { f->rgba, f->width, f->height };
            hold = f;
        }
        break;
    case Source::NativeView:
        if (auto f = host_view::frame(pip.key)) {
            picture = Picture { f->rgba, f->width, f->height };
            hold = f;
        }
        break;
    }
    paint(out, width, height, s, pip.rect, picture);
}

} // namespace zrv::components::pip
