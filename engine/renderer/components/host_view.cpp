#include "engine/renderer/components/host_view.h"

#include "engine/canvas/canvas.h"
#include "engine/renderer/components/css_text.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace zrv::components::host_view {

namespace {

struct ThreadState {
    std::vector<std::string> tags;
    std::vector<std::string> gestures;
    std::vector<JsonValue> taps;
    bool stale = false;
};

ThreadState& state()
{
    thread_local ThreadState s;
    return s;
}

struct Frames {
    std::mutex mutex;
    FrameMap map;
    std::atomic<std::uint64_t> pushed { 0 };
};

Frames& frames()
{
    static Frames* f = new Frames; // lives as long as the process: host threads may push late
    return *f;
}

bool listed(const std::vector<std::string>& list, std::string_view tag)
{
    return std::find(list.begin(), list.end(), tag) != list.end();
}

} // namespace

void set_tags(std::span<const std::string> tags)
{
    ThreadState& s = state();
    s.tags.clear();
    for (const std::string& tag : tags)
        if (tag != "video" && tag != "live-player") s.tags.push_back(tag);
    s.stale = true;
}

std::vector<std::string> tags()
{
    return state().tags;
}

void set_gesture_tags(std::span<const std::string> tags)
{
    state().gestures.assign(tags.begin(), tags.end());
}

bool is_same_layer(std::string_view tag)
{
    return listed(state().tags, tag);
}

bool wants_gestures(std::string_view tag)
{
    return is_same_layer(tag) && listed(state().gestures, tag);
}

std::string key(std::string_view tag, const AttrMap& attrs)
{
    if (auto it = attrs.find("id"); it != attrs.end()) {
        const std::string_view id = css_text::trim(it->second);
        if (!id.empty()) return std::string(id);
    }
    return std::string(tag);
}

bool push_rgba(std::string_view key, std::uint32_t width, std::uint32_t height,
    std::uint64_t stride, std::span<const std::uint8_t> bytes)
{
    const std::uint64_t row = std::uint64_t { width } * 4;
    if (key.empty() || width == 0 || height == 0 || stride < row) return false;
    // At most 2^32 rows of at most 2^64 / 2^32 bytes: check before multiplying.
    if (stride > (UINT64_MAX - row) / height) return false;
    if (bytes.size() < row + stride * (height - 1)) return false;
    if (row * height > SIZE_MAX) return false;

    auto frame = std::make_shared<HostFrame>();
    frame->width = width;
    frame->height = height;
    frame->rgba.resize(static_cast<size_t>(row * height));
    frame->generation = next_image_generation();
    for (std::uint64_t r = 0; r < height; ++r)
        std::copy_n(bytes.data() + r * stride, row, frame->rgba.data() + r * row);

    Frames& f = frames();
    std::lock_guard lock(f.mutex);
    Feed& feed = f.map[std::string(key)];
    feed.frame = std::move(frame);
    ++feed.seq; // unsigned: wraps
    f.pushed.fetch_add(1, std::memory_order_release);
    return true;
}

std::shared_ptr<const HostFrame> frame(std::string_view key)
{
    Frames& f = frames();
    std::lock_guard lock(f.mutex);
    auto it = f.map.find(key);
    return it == f.map.end() ? nullptr : it->second.frame;
}

std::uint64_t pushed()
{
    return frames().pushed.load(std::memory_order_acquire);
}

namespace {

std::uint32_t seq_unchecked(std::string_view key)
{
    Frames& f = frames();
    std::lock_guard lock(f.mutex);
    auto it = f.map.find(key);
    return it == f.map.end() ? 0 : it->second.seq;
}

} // namespace

std::optional<std::uint32_t> seq(std::string_view tag, std::string_view key)
{
    if (!is_same_layer(tag)) return std::nullopt;
    return seq_unchecked(key);
}

std::optional<std::uint32_t> seq_of(std::string_view key)
{
    if (state().tags.empty()) return std::nullopt;
    return seq_unchecked(key);
}

void draw(const RenderNode& node, Canvas& canvas, float x, float y, float w, float h)
{
    const std::shared_ptr<const HostFrame> f = frame(key(node.tag, node.attrs));
    if (!f) return;
    const ImageView image { f->rgba, f->width, f->height, f->generation };
    const Rect dest { x, y, w, h };
    const float radius = node.style.border_radius;
    if (!canvas.blit_image_exact(image, ImageFit::ScaleToFill, dest, radius))
        canvas.draw_image(image, ImageFit::ScaleToFill, dest, radius);
}

void queue_tap(std::string_view key, std::string_view tag, float x, float y)
{
    JsonValue tap = JsonValue::object();
    tap["type"] = "nativeViewTap";
    tap["key"] = std::string(key);
    tap["tag"] = std::string(tag);
    tap["x"] = static_cast<double>(x);
    tap["y"] = static_cast<double>(y);
    state().taps.push_back(std::move(tap));
}

std::vector<JsonValue> take_taps()
{
    return std::exchange(state().taps, {});
}

void mark_stale()
{
    state().stale = true;
}

bool take_stale()
{
    return std::exchange(state().stale, false);
}

void retain(std::span<const std::string> keys)
{
    Frames& f = frames();
    std::lock_guard lock(f.mutex);
    std::erase_if(f.map, [&](const auto& entry) {
        return std::find(keys.begin(), keys.end(), entry.first) == keys.end();
    });
}

FrameMap park()
{
    Frames& f = frames();
    std::lock_guard lock(f.mutex);
    return std::exchange(f.map, {});
}

void unpark(FrameMap map)
{
    Frames& f = frames();
    std::lock_guard lock(f.mutex);
    f.map = std::move(map);
}

} // namespace zrv::components::host_view
