/*
 * Keeps, per video key, the latest picture, playback state and drawn size of videos the host
 * plays. Pushed frames are checked and converted or copied first, then stored under the mutex as a
 * new immutable frame; painting takes a shared pointer to it. The drawn size flows back: note_box
 * records it and push_yuv uses it to reduce the next frame. A stored frame or a state change
 * raises both the feed's own count and a shared one that can be polled without the lock. The
 * switches and the command queue are thread-local, apart from this shared map.
 */
#include "engine/renderer/components/video/host_feed.h"

#include "engine/canvas/canvas.h"
#include "engine/json/json.h"
#include "engine/media/yuv_rgba.h"
#include "engine/renderer/components/css_text.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

namespace zrv::components::video::host_feed {

namespace {

struct Feeds {
    std::mutex mutex;
    FeedMap map;
    std::atomic<std::uint64_t> changes { 0 };
};

Feeds& feeds()
{
    static Feeds* f = new Feeds; // lives as long as the process: host threads may push late
    return *f;
}

std::vector<JsonValue>& commands()
{
    // One queue per thread: take_commands sees a command only on the thread that queued it.
    thread_local std::vector<JsonValue> queue;
    return queue;
}

bool& on_flag()
{
    thread_local bool on = false;
    return on;
}

// Bytes a plane must hold: `stride` per row before the last, then the last row's samples.
std::optional<std::uint64_t> plane_need(
    std::uint64_t rows, std::uint64_t stride, std::uint64_t samples, std::uint64_t step)
{
    // The result is the offset of the last sample plus one, so padding after it is not asked for:
    // 4 rows of 4 samples with stride 8 and step 1 need 3 * 8 + 3 + 1 = 28 bytes. `rows` and
    // `samples` must be at least 1, as the subtractions would wrap at 0.
    std::uint64_t a = 0, b = 0, sum = 0;
    if (__builtin_mul_overflow(rows - 1, stride, &a)
        || __builtin_mul_overflow(samples - 1, step, &b) || __builtin_add_overflow(a, b, &sum)
        || __builtin_add_overflow(sum, 1, &sum))
        return std::nullopt;
    return sum;
}

void store(std::string_view key, Rgba rgba)
{
    // The frame is built before the lock is taken, so other threads wait only for the map update.
    auto frame = std::make_shared<HostFrame>();
    frame->width = rgba.width;
    frame->height = rgba.height;
    frame->rgba = std::move(rgba.pixels);
    frame->generation = next_image_generation();
    Feeds& f = feeds();
    std::lock_guard lock(f.mutex);
    Feed& feed = f.map[std::string(key)];
    feed.frame = std::move(frame);
    ++feed.seq; // unsigned: wraps
    f.changes.fetch_add(1, std::memory_order_release);
}

std::optional<double> number(const JsonValue& detail, std::string_view name)
{
    if (!detail.is_object()) return std::nullopt;
    auto it = detail.find(std::string(name));
    if (it == detail.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    return std::isfinite(v) ? std::optional(v) : std::nullopt;
}

std::uint32_t size_of(const JsonValue& detail, std::string_view name)
{
    // Clamped before the cast, since converting a double outside the target's range is undefined:
    // -5 gives 0, 1920.7 gives 1920, a missing value 0.
    const double v = number(detail, name).value_or(0);
    return std::uint32_t(std::clamp(v, 0.0, 4294967295.0));
}

std::uint32_t box_side(float v)
{
    // The negated test sends NaN here too. A side is never 0, which leaves 0 to mean not yet
    // drawn.
    if (!(v >= 1)) return 1;
    // Compared as double because float cannot hold 4294967295 and would round it up, out of range
    // for the cast.
    return std::uint32_t(std::min(double(v), 4294967295.0));
}

} // namespace

void set_host_feeds_video(bool on)
{
    on_flag() = on;
}

bool host_feeds_video()
{
    return on_flag();
}

namespace {
bool& live_flag()
{
    thread_local bool on = false;
    return on;
}
} // namespace

void set_host_feeds_live(bool on)
{
    live_flag() = on;
}

bool host_feeds_live()
{
    // The live switch keeps its own value while video feeding is off and counts again once that is
    // back on.
    return live_flag() && on_flag();
}

std::string video_key(const AttrMap& attrs)
{
    for (const char* name : { "id", "src" }) {
        if (auto it = attrs.find(name); it != attrs.end()) {
            const std::string_view v = css_text::trim(it->second);
            // An id of blanks only falls through to the source.
            if (!v.empty()) return std::string(v);
        }
    }
    return {};
}

std::optional<Rgba> yuv_to_rgba(const YuvPlanes& p, std::uint32_t decimation)
{
    const std::uint32_t d = std::max(decimation, 1u);
    const std::uint32_t step = std::max(p.uv_pixel_stride, 1u);
    if (p.width == 0 || p.height == 0) return std::nullopt;
    // Chroma planes are half size, rounded up: a width of 5 has 3 samples per row. Adding in 64
    // bits keeps the largest width from wrapping to 0.
    const std::uint64_t cw = (std::uint64_t(p.width) + 1) / 2;
    const std::uint64_t ch = (std::uint64_t(p.height) + 1) / 2;
    const auto y_need = plane_need(p.height, p.y_stride, p.width, 1);
    const auto uv_need = plane_need(ch, p.uv_stride, cw, step);
    if (!y_need || !uv_need || p.y.size() < *y_need || p.u.size() < *uv_need
        || p.v.size() < *uv_need)
        return std::nullopt;
    // Rounded up so that a remainder still gets a pixel: width 1921 at decimation 2 gives 961, the
    // last sampled at x = 1920, still inside the row.
    const std::uint32_t ow = std::uint32_t((std::uint64_t(p.width) + d - 1) / d);
    const std::uint32_t oh = std::uint32_t((std::uint64_t(p.height) + d - 1) / d);
    // The limit applies to the reduced size, before anything is allocated, so a source above it
    // can still pass when decimated.
    if (std::uint64_t(ow) * oh > Canvas::kMaxPixels) return std::nullopt;

    // BT.601 below 720 lines, BT.709 from there; video range.
    const media::YuvMatrix m = media::yuv_matrix(
        p.height >= 720 ? media::YuvSpace::Bt709 : media::YuvSpace::Bt601, false);

    Rgba out;
    out.width = ow;
    out.height = oh;
    out.pixels.resize(std::size_t(ow) * oh * 4);
    std::uint8_t* dst = out.pixels.data();
    if (d == 1) {
        media::yuv420_to_rgba(p.y.data(), p.y_stride, p.u.data(), p.v.data(), p.uv_stride, step,
            p.width, p.height, m, dst, std::size_t(p.width) * 4);
        return out;
    }
    // Takes single source pixels without averaging. Chroma is indexed at half the source position:
    // sx = 6 reads sample 3, at byte 3 * step of its row.
    for (std::uint32_t oy = 0; oy < oh; ++oy) {
        const std::uint64_t sy = std::uint64_t(oy) * d;
        const std::uint8_t* yrow = p.y.data() + sy * p.y_stride;
        const std::uint64_t crow = (sy / 2) * p.uv_stride;
        for (std::uint32_t ox = 0; ox < ow; ++ox) {
            const std::uint64_t sx = std::uint64_t(ox) * d;
            const std::uint64_t c = crow + (sx / 2) * step;
            const auto rgb = media::yuv_pixel(yrow[sx], p.u[c], p.v[c], m);
            *dst++ = rgb[0];
            *dst++ = rgb[1];
            *dst++ = rgb[2];
            *dst++ = 255;
        }
    }
    return out;
}

bool push_yuv(std::string_view key, const YuvPlanes& planes)
{
    std::uint32_t d = 1;
    {
        Feeds& f = feeds();
        std::lock_guard lock(f.mutex);
        auto it = f.map.find(key);
        // The smaller whole ratio keeps a reduced picture at least as large as the box: 1920x1080
        // in a box of 800x300 gives min(3, 2) = 2, so 960x540. A ratio of 0, from a frame smaller
        // than its box, becomes 1.
        if (it != f.map.end() && it->second.box_w > 0 && it->second.box_h > 0)
            d = std::max(
                std::min(planes.height / it->second.box_h, planes.width / it->second.box_w), 1u);
    }
    // Runs after the lock is released; a box noted meanwhile only affects the size of a later
    // frame.
    auto rgba = yuv_to_rgba(planes, d);
    if (!rgba) return false;
    store(key, std::move(*rgba));
    return true;
}

bool push_rgba(std::string_view key, std::uint32_t width, std::uint32_t height,
    std::uint64_t stride, std::span<const std::uint8_t> bytes)
{
    const std::uint64_t row = std::uint64_t { width } * 4;
    if (width == 0 || height == 0 || stride < row) return false;
    // Keeps stride * height + row within 64 bits, so the size test below cannot wrap.
    if (stride > (UINT64_MAX - row) / height) return false;
    // The last row may lack its padding: 2x3 pixels with stride 16 need 8 + 16 * 2 = 40 bytes.
    if (bytes.size() < row + stride * (height - 1)) return false;
    if (std::uint64_t(width) * height > Canvas::kMaxPixels) return false;
    Rgba rgba;
    rgba.width = width;
    rgba.height = height;
    rgba.pixels.resize(std::size_t(row * height));
    for (std::uint64_t r = 0; r < height; ++r)
        std::copy_n(bytes.data() + r * stride, row, rgba.pixels.data() + r * row);
    store(key, std::move(rgba));
    return true;
}

std::shared_ptr<const HostFrame> frame(std::string_view key)
{
    Feeds& f = feeds();
    std::lock_guard lock(f.mutex);
    auto it = f.map.find(key);
    // The shared pointer keeps the frame alive for the caller after a newer push replaces it or
    // retain drops the feed.
    return it == f.map.end() ? nullptr : it->second.frame;
}

PlaybackState state(std::string_view key)
{
    Feeds& f = feeds();
    std::lock_guard lock(f.mutex);
    auto it = f.map.find(key);
    return it == f.map.end() ? PlaybackState {} : it->second.state;
}

std::optional<std::uint32_t> seq(std::string_view key)
{
    if (!host_feeds_video()) return std::nullopt;
    Feeds& f = feeds();
    std::lock_guard lock(f.mutex);
    auto it = f.map.find(key);
    return it == f.map.end() ? 0 : it->second.seq;
}

std::uint64_t changes()
{
    // Takes no lock; the acquire pairs with the release of the thread that raised the count.
    return feeds().changes.load(std::memory_order_acquire);
}

bool note_event(std::string_view key, std::string_view name, const JsonValue& detail)
{
    Feeds& f = feeds();
    std::lock_guard lock(f.mutex);
    // Creates the feed for a new key, even when the event name matches nothing below.
    Feed& feed = f.map[std::string(key)];
    const PlaybackState before = feed.state;
    PlaybackState& s = feed.state;
    if (name == "loadedmetadata") {
        if (auto v = number(detail, "duration")) s.duration = *v;
        // A missing size is stored as 0, while a missing duration keeps the old value.
        s.width = size_of(detail, "width");
        s.height = size_of(detail, "height");
    } else if (name == "timeupdate") {
        if (auto v = number(detail, "currentTime")) s.current_time = *v;
        if (auto v = number(detail, "duration")) s.duration = *v;
    } else if (name == "seekcomplete") {
        if (auto v = number(detail, "position")) {
            s.current_time = *v;
            s.ended = false;
        }
    } else if (name == "play") {
        s.playing = true;
        // Stays set through pause and end, so the poster does not come back over the picture.
        s.started = true;
        s.ended = false;
    } else if (name == "pause") {
        s.playing = false;
    } else if (name == "ended") {
        s.playing = false;
        s.ended = true;
    }
    // A repeated report, such as a second pause, must not raise the counts, or readers would see a
    // change where there is none.
    if (s == before) return false;
    ++feed.seq;
    f.changes.fetch_add(1, std::memory_order_release);
    return true;
}

void note_box(std::string_view key, float w, float h)
{
    Feeds& f = feeds();
    std::lock_guard lock(f.mutex);
    // May create the feed ahead of its first frame, so that push_yuv already knows the box. The
    // counts stay as they are, since the stored picture does not change.
    Feed& feed = f.map[std::string(key)];
    feed.box_w = box_side(w);
    feed.box_h = box_side(h);
}

void retain(std::span<const std::string> keys)
{
    Feeds& f = feeds();
    std::lock_guard lock(f.mutex);
    std::erase_if(f.map, [&](const auto& entry) {
        return std::find(keys.begin(), keys.end(), entry.first) == keys.end();
    });
}

FeedMap park()
{
    Feeds& f = feeds();
    std::lock_guard lock(f.mutex);
    return std::exchange(f.map, {});
}

void unpark(FeedMap map)
{
    Feeds& f = feeds();
    std::lock_guard lock(f.mutex);
    // Replaces the whole map: feeds created since park are dropped, not merged.
    f.map = std::move(map);
}

void queue_command(JsonValue command)
{
    commands().push_back(std::move(command));
}

std::vector<JsonValue> take_commands()
{
    return std::exchange(commands(), {});
}

} // namespace zrv::components::video::host_feed
