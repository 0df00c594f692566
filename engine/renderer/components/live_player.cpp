/*
 * Paints a black rounded box, then lays the frame that video::host_feed holds for the node's key
 * over it, fitted or cropped by object-fit.
 */
#include "engine/renderer/components/live_player.h"

#include "engine/canvas/canvas.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/video/host_feed.h"

namespace zrv::components::live_player {

void draw(const RenderNode& node, Canvas& canvas, float x, float y, float w, float h)
{
    const float radius = node.style.border_radius;
    canvas.fill_round_rect(Color::rgba(0, 0, 0, 255).word(), x, y, w, h, radius);
    const std::string key = video::host_feed::video_key(node.attrs);
    // Comes before the early return, so the box size is noted even while no frame exists.
    video::host_feed::note_box(key, w, h);
    const auto frame = video::host_feed::frame(key);
    if (!frame) return;
    // Just a trimmed "fillCrop" crops; a missing or different value keeps the whole picture
    // visible.
    auto fit = node.attrs.find("object-fit");
    const ImageFit mode = fit != node.attrs.end() && css_text::trim(fit->second) == "fillCrop"
        ? ImageFit::AspectFill
        : ImageFit::AspectFit;
    const ImageView image { frame->rgba, frame->width, frame->height, frame->generation };
    const Rect dest { x, y, w, h };
    if (!canvas.blit_image_exact(image, mode, dest, radius))
        canvas.draw_image(image, mode, dest, radius);
}

} // namespace zrv::components::live_player
