/*
 * Keeps at most one full-screen video per thread and carries it from entry to exit. Entering fixes
 * the turn and tells page and host; each draw paints picture and controls upright on a canvas kept
 * between frames, then copies that canvas, turned, into the output words. Taps go the opposite
 * way: a window point is mapped back onto the upright canvas and tested against the layout used
 * for painting. Playback state and commands go through the host feed when the host feeds video,
 * else to the engine's own player. A sequence number grows with each announced change and each
 * handled tap.
 */
#include "engine/renderer/components/video/fullscreen.h"

#include "engine/canvas/canvas.h"
#include "engine/json/json.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/video/chrome.h"
#include "engine/renderer/components/video/control.h"
#include "engine/renderer/components/video/fullscreen_chrome.h"
#include "engine/renderer/components/video/host_feed.h"
#include "engine/renderer/components/video/players.h"
#include "engine/renderer/components/video/ui.h"
#include "engine/renderer/components/video/video_component.h"

#include <algorithm>
#include <charconv>
#include <immintrin.h>

namespace zrv::components::video::fullscreen {

namespace {

struct Fs {
    Video video;
    std::int32_t rotation = 0;
    // Set only when neither the caller nor the attribute gave a valid turn; a turn given by either
    // stays fixed while the video is shown.
    bool follows_device = false;
};

struct State {
    std::optional<Fs> fs;
    // The upright drawing surface, reused between frames: dropped on leaving and on a turn,
    // replaced by draw when its size no longer fits.
    std::optional<Canvas> canvas;
    // The last valid device orientation, kept even while no video is shown, so that enter can
    // start from it.
    std::int32_t device = 0;
    std::vector<JsonValue> notices;
    std::uint64_t seq = 0;
    // Where the pointer went down, in window coordinates; release takes it out.
    std::optional<std::pair<float, float>> press;
};

State& state()
{
    thread_local State s;
    return s;
}

bool valid(std::int32_t d)
{
    return d == 0 || d == 90 || d == -90;
}

std::optional<std::int32_t> attr_direction(const AttrMap& attrs)
{
    auto it = attrs.find("direction");
    if (it == attrs.end()) return std::nullopt;
    const std::string_view v = css_text::trim(it->second);
    std::int32_t d = 0;
    const char* first = v.data();
    // std::from_chars accepts no leading plus, so it is skipped by hand. The whole trimmed text
    // must be the number: " +90 " gives 90, while "90deg" and "45" give nothing and leave the
    // choice to the device.
    if (!v.empty() && v.front() == '+') ++first;
    auto [end, ec] = std::from_chars(first, v.data() + v.size(), d);
    if (ec != std::errc() || end != v.data() + v.size() || !valid(d)) return std::nullopt;
    return d;
}

void announce(const Fs& fs, bool on)
{
    // Page and host get the turn in different forms: -90 reaches the page as "horizontal" and the
    // host as the number -90.
    ui::queue_event(fs.video.key, "fullscreenchange",
        json::write(JsonValue {
            { "direction", fs.rotation != 0 ? "horizontal" : "vertical" }, { "fullScreen", on } }));
    state().notices.push_back(JsonValue { { "type", "videoFullscreen" }, { "fullScreen", on },
        { "direction", fs.rotation }, { "key", fs.video.key } });
    ++state().seq;
}

struct Playback {
    chrome::Status status;
    bool fed = false;
};

Playback playback(const Fs& fs)
{
    Playback p;
    // The host feed wins over an own player with the same key. With neither source the status
    // keeps its defaults, and callers still get a usable result.
    p.fed = host_feed::host_feeds_video();
    const std::string& key = fs.video.key;
    if (p.fed) {
        const host_feed::PlaybackState st = host_feed::state(key);
        p.status = { st.current_time, st.duration, st.playing, false };
    } else if (players::Entry* e = players::find(key)) {
        const auto now = players::clock();
        p.status = { e->player->position(now), e->player->duration(), e->player->playing(), false };
    }
    // Filled in last, because the assignments above replace the whole status. The interface's mute
    // state decides, with the "muted" attribute passed in as the starting point.
    p.status.muted = ui::effective_muted(key, attr_flag(fs.video.attrs, "muted", false));
    return p;
}

chrome::Flags flags_of(const Fs& fs, float width)
{
    // These settings override what Flags::of chose. draw and tap must both build their flags here,
    // with the canvas width in layout px, or the keys painted and the keys hit would differ.
    chrome::Flags f = chrome::Flags::of(fs.video.attrs, width);
    f.progress = attr_flag(fs.video.attrs, "show-progress", true);
    f.fullscreen_button = true;
    return f;
}

} // namespace

void enter(Video video, std::optional<std::int32_t> direction)
{
    State& s = state();
    // The same key returns early even with a new direction or new attributes. Another key first
    // sends the current video out through exit(), so its leaving notices are queued before the
    // entering ones.
    if (s.fs && s.fs->video.key == video.key) return;
    (void)exit();
    Fs fs;
    // An invalid direction such as 180 is no error: it falls through to the attribute, then to the
    // device. The attributes have to be read before the video is moved into fs.
    if (direction && valid(*direction))
        fs.rotation = *direction;
    else if (auto d = attr_direction(video.attrs))
        fs.rotation = *d;
    else {
        fs.rotation = s.device;
        fs.follows_device = true;
    }
    fs.video = std::move(video);
    s.fs = std::move(fs);
    announce(*s.fs, true);
    ui::set_hidden(s.fs->video.key, false);
}

bool exit()
{
    State& s = state();
    if (!s.fs) return false;
    // Moved out first, so that active() is already false when the leaving notices are queued and
    // the key and turn are still at hand for them. Dropping the press keeps it from becoming a tap
    // on the next video.
    Fs fs = std::move(*s.fs);
    s.fs.reset();
    s.canvas.reset();
    s.press.reset();
    announce(fs, false);
    return true;
}

void clear()
{
    State& s = state();
    // The host notice is pushed here directly because announce would queue a page event as well.
    if (s.fs)
        s.notices.push_back(JsonValue { { "type", "videoFullscreen" }, { "fullScreen", false },
            { "direction", s.fs->rotation }, { "key", s.fs->video.key } });
    s.fs.reset();
    s.canvas.reset();
}

bool active()
{
    return state().fs.has_value();
}

std::optional<std::string> key()
{
    return state().fs ? std::optional(state().fs->video.key) : std::nullopt;
}

std::int32_t rotation()
{
    return state().fs ? state().fs->rotation : 0;
}

bool follow_device(std::int32_t orientation)
{
    State& s = state();
    if (!valid(orientation)) return false;
    // Stored before the checks on the shown video, so a turn that happens without one still counts
    // for the next enter. An invalid orientation leaves the last valid one in place.
    s.device = orientation;
    if (!s.fs || !s.fs->follows_device || s.fs->rotation == orientation) return false;
    s.fs->rotation = orientation;
    // The upright canvas swaps width and height between 0 and a quarter turn; draw makes a new one
    // on the next frame.
    s.canvas.reset();
    announce(*s.fs, true);
    ui::set_hidden(s.fs->video.key, false);
    return true;
}

std::uint64_t compose_seq()
{
    return state().seq;
}

std::vector<JsonValue> take_notices()
{
    return std::exchange(state().notices, {});
}

namespace {

// 0xAABBGGRR canvas words as 0x00RRGGBB output words.
inline std::uint32_t out_word(std::uint32_t rgba)
{
    // Red and blue trade places, green stays and alpha is dropped: 0xFF332211 becomes 0x00112233.
    return (rgba & 0xFFu) << 16 | (rgba & 0xFF00u) | (rgba >> 16 & 0xFFu);
}

// Asked once at start-up. turn_blocks alone is compiled for AVX2 and must not be called when this
// is false.
const bool s_avx2 = __builtin_cpu_supports("avx2");

// The turned copy of the canvas rows [x0, x0 + 8) and columns [c0, c0 + 8) as eight output rows of
// eight words: transposed 8x8 blocks, with the output words' bytes put in place by one shuffle.
__attribute__((target("avx2"))) void turn_blocks(std::uint32_t* out, std::uint32_t width,
    std::uint32_t height, const std::uint32_t* px, std::size_t cw, bool clockwise)
{
    // The byte shuffle works within each 128-bit half, so the pattern of four words stands twice.
    // An index of -128 has its top bit set and writes a zero, which clears the alpha byte.
    const __m256i swizzle = _mm256_setr_epi8(2, 1, 0, -128, 6, 5, 4, -128, 10, 9, 8, -128, 14, 13,
        12, -128, 2, 1, 0, -128, 6, 5, 4, -128, 10, 9, 8, -128, 14, 13, 12, -128);
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    // In tiles of 64 x 64 words: the canvas rows a tile reads and the output rows it writes stay
    // in the cache together.
    constexpr std::uint32_t kTile = 64;
    // Rounded down to whole blocks: a width of 1083 gives 1080, and the caller fills the last 3
    // columns.
    const std::uint32_t blocks_x = width / 8 * 8, blocks_c = height / 8 * 8;
    for (std::uint32_t tc = 0; tc < blocks_c; tc += kTile)
        for (std::uint32_t tx = 0; tx < blocks_x; tx += kTile)
            for (std::uint32_t x0 = tx; x0 < std::min(blocks_x, tx + kTile); x0 += 8) {
                // Clockwise, output column x reads canvas row width - 1 - x; else row x.
                const std::size_t first_row = clockwise ? std::size_t(width) - 8 - x0 : x0;
                // With a width of 20 turned clockwise, x0 = 8 gives first_row 4, so canvas rows 4
                // to 11 fill output columns 15 down to 8.
                for (std::uint32_t c0 = tc; c0 < std::min(blocks_c, tc + kTile); c0 += 8) {
                    __m256i r[8];
                    for (int i = 0; i < 8; ++i)
                        r[i] = _mm256_loadu_si256(
                            reinterpret_cast<const __m256i*>(px + (first_row + i) * cw + c0));
                    // The transpose takes three steps. This one interleaves the words of
                    // neighbouring rows, so a0 begins r0[0], r1[0], r0[1], r1[1], and does the
                    // same from word 4 in its upper half.
                    const __m256i a0 = _mm256_unpacklo_epi32(r[0], r[1]);
                    const __m256i a1 = _mm256_unpackhi_epi32(r[0], r[1]);
                    const __m256i a2 = _mm256_unpacklo_epi32(r[2], r[3]);
                    const __m256i a3 = _mm256_unpackhi_epi32(r[2], r[3]);
                    const __m256i a4 = _mm256_unpacklo_epi32(r[4], r[5]);
                    const __m256i a5 = _mm256_unpackhi_epi32(r[4], r[5]);
                    const __m256i a6 = _mm256_unpacklo_epi32(r[6], r[7]);
                    const __m256i a7 = _mm256_unpackhi_epi32(r[6], r[7]);
                    // Pairs join into runs of four rows: b0 holds column 0 of rows 0 to 3 in its
                    // lower half and column 4 in its upper. The permutes that follow join the
                    // halves for rows 0 to 3 with those for rows 4 to 7.
                    const __m256i b0 = _mm256_unpacklo_epi64(a0, a2);
                    const __m256i b1 = _mm256_unpackhi_epi64(a0, a2);
                    const __m256i b2 = _mm256_unpacklo_epi64(a1, a3);
                    const __m256i b3 = _mm256_unpackhi_epi64(a1, a3);
                    const __m256i b4 = _mm256_unpacklo_epi64(a4, a6);
                    const __m256i b5 = _mm256_unpackhi_epi64(a4, a6);
                    const __m256i b6 = _mm256_unpacklo_epi64(a5, a7);
                    const __m256i b7 = _mm256_unpackhi_epi64(a5, a7);
                    // Column j of the block: canvas column c0 + j down rows first_row .. first_row
                    // + 7.
                    __m256i t[8] = {
                        _mm256_permute2x128_si256(b0, b4, 0x20),
                        _mm256_permute2x128_si256(b1, b5, 0x20),
                        _mm256_permute2x128_si256(b2, b6, 0x20),
                        _mm256_permute2x128_si256(b3, b7, 0x20),
                        _mm256_permute2x128_si256(b0, b4, 0x31),
                        _mm256_permute2x128_si256(b1, b5, 0x31),
                        _mm256_permute2x128_si256(b2, b6, 0x31),
                        _mm256_permute2x128_si256(b3, b7, 0x31),
                    };
                    for (int j = 0; j < 8; ++j) {
                        __m256i v = _mm256_shuffle_epi8(t[j], swizzle);
                        // Clockwise, output row y is canvas column y read from the bottom row up.
                        if (clockwise) v = _mm256_permutevar8x32_epi32(v, reverse);
                        // Counter-clockwise, canvas column 0 lands on the bottom output row, so
                        // the rows are written upwards.
                        const std::size_t y
                            = clockwise ? c0 + j : std::size_t(height) - 1 - (c0 + j);
                        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + y * width + x0), v);
                    }
                }
            }
}

} // namespace

void blit_rotated(std::span<std::uint32_t> out, std::uint32_t width, std::uint32_t height,
    const Canvas& canvas, std::int32_t rotation)
{
    if (width == 0 || height == 0) return;
    const std::span<const std::uint32_t> px = canvas.pixels();
    if (rotation == 0) {
        // The copy is word by word with no look at row lengths, so the canvas must have the
        // output's width; the smaller size bounds the loop.
        const std::size_t n = std::min(px.size(), out.size());
        for (std::size_t i = 0; i < n; ++i)
            out[i] = out_word(px[i]);
        return;
    }
    // Turned: the canvas is height wide and width high.
    if (canvas.width() < height || canvas.height() < width
        || out.size() < std::size_t(width) * height)
        return;
    const std::size_t cw = canvas.width();
    const bool clockwise = rotation == 90;
    // The mapping for a single word, which turn_blocks must match because both write parts of the
    // same picture. For a 4 wide, 6 high output, (0, 0) reads canvas column 0, row 3 clockwise,
    // and column 5, row 0 counter-clockwise.
    auto one = [&](std::uint32_t x, std::uint32_t y) {
        const std::size_t cx = clockwise ? y : height - 1 - y;
        const std::size_t cy = clockwise ? std::size_t(width) - 1 - x : x;
        out[std::size_t(y) * width + x] = out_word(px[cy * cw + cx]);
    };
    // Whole 8x8 blocks on AVX2; the right and bottom rims (and everything without it) one word
    // at a time.
    std::uint32_t done_x = 0, done_y = 0;
    // Both sides need at least 8 words for one block. After this step done_x is 0 exactly when no
    // block was written, which the choice of loop below relies on.
    if (s_avx2 && width >= 8 && height >= 8) {
        turn_blocks(out.data(), width, height, px.data(), cw, clockwise);
        done_x = width / 8 * 8;
        done_y = height / 8 * 8;
    }
    // Counter-clockwise, the blocks cover output rows from the bottom: canvas columns
    // [0, done_y) are output rows [height - done_y, height).
    const std::uint32_t rows_from = clockwise ? 0 : height - done_y;
    const std::uint32_t rows_to = clockwise ? done_y : height;
    if (done_x == 0) {
        // Each output row is a canvas column: go through in square tiles, so the canvas rows a
        // tile reads stay in the cache while its output rows are written.
        constexpr std::uint32_t kTile = 32;
        for (std::uint32_t ty = 0; ty < height; ty += kTile)
            for (std::uint32_t tx = 0; tx < width; tx += kTile)
                for (std::uint32_t y = ty; y < std::min(height, ty + kTile); ++y)
                    for (std::uint32_t x = tx; x < std::min(width, tx + kTile); ++x)
                        one(x, y);
        return;
    }
    // Rows covered by blocks need only their right rim from done_x on; the others are written over
    // their full width.
    for (std::uint32_t y = 0; y < height; ++y) {
        const bool in_blocks = y >= rows_from && y < rows_to;
        for (std::uint32_t x = in_blocks ? done_x : 0; x < width; ++x)
            one(x, y);
    }
}

void draw(std::span<std::uint32_t> out, std::uint32_t width, std::uint32_t height, float scale,
    const text::TextRenderer* text)
{
    State& s = state();
    if (!s.fs) return;
    const Fs& fs = *s.fs;
    // A quarter turn swaps the sides, so the picture and controls are laid out for the canvas as
    // the viewer sees it.
    const std::uint32_t cw = fs.rotation == 0 ? width : height;
    const std::uint32_t ch = fs.rotation == 0 ? height : width;
    if (!s.canvas || s.canvas->width() != cw || s.canvas->height() != ch) {
        auto made = Canvas::create(cw, ch);
        // When no canvas can be made, out is left as it was and the next draw tries again.
        if (made.is_error()) return;
        s.canvas.emplace(made.release_value());
    }
    Canvas& canvas = *s.canvas;
    // The lower bound keeps a scale of 0 from dividing by zero below.
    const float sc = std::max(scale, 0.1f);
    ui::note(fs.video.key, fs.video.src);
    const Playback p = playback(fs);

    // The picture, letterboxed on black.
    const Rect all { 0, 0, float(canvas.width()), float(canvas.height()) };
    // The canvas is reused, so this also wipes the last frame. It stays black when no frame is at
    // hand yet.
    canvas.fill_rect(all, Color::rgba(0, 0, 0, 255));
    if (p.fed) {
        if (auto f = host_feed::frame(fs.video.key))
            canvas.draw_image(ImageView { f->rgba, f->width, f->height, f->generation },
                ImageFit::AspectFit, all, 0);
    } else {
        const players::Shown shown = players::frame(fs.video.key);
        if (shown.frame)
            canvas.draw_image(ImageView { shown.frame->rgba, shown.frame->width,
                                  shown.frame->height, shown.generation },
                ImageFit::AspectFit, all, 0);
    }

    // The controls, clear of the screen's safe area.
    fullscreen_chrome::Paint look;
    look.status = p.status;
    // Back to layout px: a canvas 2340 px wide at scale 3 counts as 780, the width tap works out
    // for the same window.
    look.flags = flags_of(fs, all.width / sc);
    look.rotation = fs.rotation;
    look.shown = ui::controls_shown(fs.video.key);
    look.drag_ratio = ui::drag_ratio(fs.video.key);
    if (auto title = fs.video.attrs.find("title"); title != fs.video.attrs.end())
        look.title = css_text::trim(title->second);
    fullscreen_chrome::paint(canvas, text, look, sc);
    blit_rotated(out, width, height, canvas, fs.rotation);
}

bool tap(float x, float y, float width, float height)
{
    State& s = state();
    if (!s.fs) return false;
    // A copy, since exit() below destroys the stored video while key and flags still refer to this
    // one.
    const Fs fs = *s.fs;
    // The window point on the (turned) canvas, in layout px.
    float px = x, py = y, cw = width, ch = height;
    // The inverse of the turn in blit_rotated. In a 360 x 780 window turned by 90, a tap at (350,
    // 30) becomes (30, 10) on a 780 x 360 canvas, near its top left corner.
    if (fs.rotation == 90) {
        px = y;
        py = width - x;
        std::swap(cw, ch);
    } else if (fs.rotation == -90) {
        px = height - y;
        py = x;
        std::swap(cw, ch);
    }
    const Playback p = playback(fs);
    const std::string& key = fs.video.key;
    const chrome::Flags flags = flags_of(fs, cw);
    auto command = [&](control::Command c, double value) {
        if (p.fed) {
            // Indexed by control::Command, so the names must keep the order of its enumerators.
            static constexpr const char* kNames[]
                = { "play", "pause", "stop", "seek", "playbackRate" };
            JsonValue r { { "key", key }, { "command", kNames[int(c)] } };
            if (c == control::Command::Seek) r["position"] = value;
            host_feed::queue_command(std::move(r));
        } else {
            (void)control::video_command(key, c, value);
        }
        ++state().seq;
    };
    const bool shown = ui::controls_shown(key);
    // Scale 1, because the point and sizes are in layout px; paint calls the same layout with the
    // device scale.
    const auto l = fullscreen_chrome::layout(flags, fs.rotation, cw, ch, 1, p.status.duration);
    const auto hit
        = fullscreen_chrome::key_at(l, flags, shown, !p.status.playing, cw, ch, 1, px, py);
    using K = fullscreen_chrome::Key;
    // A point on the bar that hits no key still enters here, so the track can turn it into a seek:
    // ratio 0.25 of an 80 s video seeks to 20 s. A duration of 0 gives no seek.
    if (shown && (hit || l.bar.bar.contains(px, py))) {
        ui::poke(key);
        if (hit == K::Back || hit == K::Fullscreen)
            (void)exit();
        else if (hit == K::PlayPause)
            command(p.status.playing ? control::Command::Pause : control::Command::Play, 0);
        else if (hit == K::Mute) {
            ui::set_muted(key, !p.status.muted);
            // An own player is told at once as well as the interface state.
            if (players::Entry* e = players::find(key); e && !p.fed)
                e->player->set_muted(!p.status.muted, players::clock());
        } else if (auto ratio = l.bar.track_ratio(px, py, 1, chrome::Size::Full);
                   ratio && p.status.duration > 0)
            command(control::Command::Seek, *ratio * p.status.duration);
        ++state().seq;
        return true;
    }
    if (hit == K::CentrePlay)
        command(control::Command::Play, 0);
    else if (flags.controls)
        ui::toggle(key);
    ++state().seq;
    return true;
}

bool press(float x, float y)
{
    State& s = state();
    if (!s.fs) return false;
    s.press = std::pair { x, y };
    return true;
}

bool release(float x, float y, float width, float height)
{
    State& s = state();
    // The press is taken out before any check, so one press serves one release at most.
    const auto down = std::exchange(s.press, std::nullopt);
    if (!s.fs) return false;
    if (down) {
        const float dx = x - down->first, dy = y - down->second;
        // Compared as squares, which saves the root: a move of (3, 4) gives 25 and is a tap, (8,
        // 8) gives 128 and is not.
        if (dx * dx + dy * dy <= 100) (void)tap(x, y, width, height);
    }
    return true;
}

} // namespace zrv::components::video::fullscreen
