#include "engine/compositor/frame/frame_layers.h"

#include "engine/compositor/frame/shot_pack.h"

#include <atomic>

namespace zrv::compositor {

namespace {

// Ids start at 1, which keeps the id 0 of a default PageShot apart from the shots that make()
// numbers.
std::atomic<uint64_t> s_next_shot { 1 };

// Until the overlay module installs its painter, no overlay is ever showing.
class NoUiOverlays final : public UiOverlays {
public:
    std::pair<Footprint, Footprint> overlay_reach(const FrameLayers&) const override
    {
        return { Footprint::none(), Footprint::none() };
    }
    Footprint render_sheet_overlays(
        std::span<uint32_t>, const FrameLayers&, RowWindow) const override
    {
        return {};
    }
    Footprint render_ui_overlay(std::span<uint32_t>, const FrameLayers&, RowWindow) const override
    {
        return {};
    }
    Footprint render_action_sheet(
        std::span<uint32_t>, std::span<const uint32_t>, const FrameLayers&, uint32_t) const override
    {
        return {};
    }
    bool action_sheet_visible() const override { return false; }
    bool image_preview_visible() const override { return false; }
    bool image_preview_covers_page() const override { return false; }
    std::optional<std::tuple<int32_t, uint32_t, uint32_t, uint64_t>>
    sheet_gpu_layer() const override
    {
        return std::nullopt;
    }
};

// Until the media components install theirs, no video is fullscreen and no window floats.
class NoVideoOverlays final : public VideoOverlays {
public:
    bool fullscreen() const override { return false; }
    void draw_fullscreen(
        std::span<uint32_t>, uint32_t, uint32_t, float, text::TextRenderer*) const override
    {
    }
    std::optional<std::pair<float, float>> pip_reach(float, uint32_t) const override
    {
        return std::nullopt;
    }
    void draw_pip(std::span<uint32_t>, uint32_t, uint32_t, float) const override { }
};

const NoUiOverlays s_no_ui;
const NoVideoOverlays s_no_video;
// Borrowed, not owned: a painter must stay alive while installed, and one installed on a thread is
// not seen by the others.
thread_local const UiOverlays* t_ui = nullptr;
thread_local const VideoOverlays* t_video = nullptr;

} // namespace

uint64_t next_shot_id()
{
    return s_next_shot.fetch_add(1, std::memory_order_relaxed);
}

void PageShot::pack()
{
    if (pixels.empty() || packed) return;
    std::vector<uint8_t> bytes = shot_pack::pack(pixels, width);
    bytes.shrink_to_fit();
    packed = std::move(bytes);
    // Swapping with an empty vector gives up the capacity, which clear() would keep and bytes()
    // would still count: 1080 x 2400 pixels take at least 10,368,000 bytes.
    std::vector<uint32_t>().swap(pixels);
}

void PageShot::unpack()
{
    if (!packed) return;
    std::vector<uint8_t> bytes = std::move(*packed);
    // Moving the vector out leaves the optional set, so without this reset a later pack() would
    // return early.
    packed.reset();
    if (auto decoded = shot_pack::unpack(bytes, width, height)) {
        pixels = std::move(*decoded);
    } else {
        // Zero sides make has_pixels() answer false after a failed decode.
        std::vector<uint32_t>().swap(pixels);
        width = 0;
        height = 0;
    }
}

size_t PageShot::bytes() const
{
    return (packed ? packed->size() : 0) + 4 * pixels.capacity();
}

PageShot PageShot::make(uint32_t width, uint32_t height, std::vector<uint32_t> pixels)
{
    return PageShot { width, height, std::move(pixels), next_shot_id() };
}

void set_ui_overlays(const UiOverlays* painter)
{
    t_ui = painter;
}

void set_video_overlays(const VideoOverlays* painter)
{
    t_video = painter;
}

const UiOverlays& ui_overlays()
{
    return t_ui ? *t_ui : s_no_ui;
}

const VideoOverlays& video_overlays()
{
    return t_video ? *t_video : s_no_video;
}

} // namespace zrv::compositor
