#include "engine/renderer/components/video/video_component.h"

#include "engine/canvas/canvas.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/package/assets.h"
#include "engine/parser/wxml/wxml_file.h"
#include "engine/renderer/components/base_style.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/image/load.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/components/video/chrome.h"
#include "engine/renderer/components/video/control.h"
#include "engine/renderer/components/video/extras.h"
#include "engine/renderer/components/video/host_feed.h"
#include "engine/renderer/components/video/players.h"
#include "engine/renderer/components/video/ui.h"
#include "engine/renderer/components/view_component.h"
#include "engine/text/text_renderer.h"

#include <algorithm>

namespace zrv::components {

namespace host_feed = video::host_feed;

namespace {

constexpr float kDefaultWidth = 300;
constexpr float kDefaultHeight = 225;
constexpr Color kBlack = Color::rgba(0, 0, 0, 255);

bool& owns_flag()
{
    thread_local bool on = false;
    return on;
}

ImageFit fit_of(const AttrMap& attrs)
{
    auto it = attrs.find("object-fit");
    const std::string_view v = it == attrs.end() ? "" : css_text::trim(it->second);
    if (v == "cover") return ImageFit::AspectFill;
    if (v == "fill") return ImageFit::ScaleToFill;
    return ImageFit::AspectFit;
}

std::string_view trimmed(const AttrMap& attrs, std::string_view name)
{
    auto it = attrs.find(name);
    return it == attrs.end() ? std::string_view() : css_text::trim(it->second);
}

void draw_frame(
    Canvas& canvas, const ImageView& image, ImageFit fit, const Rect& dest, float radius)
{
    if (!canvas.blit_image_exact(image, fit, dest, radius))
        canvas.draw_image(image, fit, dest, radius);
}

} // namespace

namespace video {

void set_host_owns_video(bool on)
{
    owns_flag() = on;
}

bool host_owns_video()
{
    return owns_flag();
}

bool attr_flag(const AttrMap& attrs, std::string_view name, bool absent)
{
    auto it = attrs.find(name);
    if (it == attrs.end()) return absent;
    const std::string_view v = css_text::trim(it->second);
    return v != "0" && v != "false" && v != "{{false}}";
}

} // namespace video

std::optional<RenderNode> VideoComponent::build(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    BaseStyle base = memo::cached(node, ctx);
    std::optional<RenderNode> out(std::in_place);
    out->tag = "video";
    out->events = events_of(node);
    out->attrs = attrs_of(node);
    std::string folder_copy;
    // A relative poster is looked up beside the WXML file that wrote the element.
    if (const std::string* folder = node.get_attr(wxml::wxml_file::kSourceFolderAttr)) {
        folder_copy = *folder;
        out->attrs.erase(wxml::wxml_file::kSourceFolderAttr);
        if (auto it = out->attrs.find("poster"); it != out->attrs.end()) {
            const std::string_view poster = css_text::trim(it->second);
            if (!poster.empty()) it->second = package::assets::beside(folder_copy, poster);
        }
    }
    out->text = std::string(trimmed(out->attrs, "src"));

    layout::LayoutStyle& l = base.layout;
    // A video of a fixed size does not shrink in a flex line.
    if (l.min_size.width.is_auto() && l.size.width.is_length()) l.min_size.width = l.size.width;
    if (l.min_size.height.is_auto() && l.size.height.is_length()) l.min_size.height = l.size.height;
    if (l.size.width.is_auto()) l.size.width = layout::Dimension::length(kDefaultWidth * ctx.scale);
    if (l.size.height.is_auto())
        l.size.height = layout::Dimension::length(kDefaultHeight * ctx.scale);
    base.style.background_color = kBlack;
    out->layout = ctx.tree->new_leaf(std::move(l));
    out->style = std::move(base.style);

    // The engine plays the video itself unless the host plays or shows it. Opening only starts
    // the load: the build does not wait for it.
    if (!out->text.empty() && !video::host_owns_video() && !host_feed::host_feeds_video()) {
        const std::string key = host_feed::video_key(out->attrs);
        media::VideoPlayer& player = video::players::ensure(
            key, out->text, folder_copy, video::attr_flag(out->attrs, "autoplay", false));
        const std::uint64_t now = video::players::clock();
        player.set_looping(video::attr_flag(out->attrs, "loop", false));
        player.set_muted(
            video::ui::effective_muted(key, video::attr_flag(out->attrs, "muted", false)), now);
        // An initial time moves a player that sits untouched at the start.
        double initial = 0;
        if (auto it = out->attrs.find("initial-time"); it != out->attrs.end())
            initial = css_text::number(css_text::trim(it->second)).value_or(0);
        if (initial > 0 && !player.playing() && !player.play_owed() && !player.ended()
            && player.position(now) == 0)
            (void)player.seek(initial, now);
    }
    return out;
}

void VideoComponent::draw(const registry::DrawCtx& ctx)
{
    const RenderNode& node = *ctx.node;
    Canvas& canvas = *ctx.canvas;
    const float x = ctx.x, y = ctx.y, w = ctx.width, h = ctx.height, s = ctx.scale;
    const float radius = node.style.border_radius;
    canvas.fill_round_rect(kBlack.word(), x, y, w, h, radius);
    if (video::host_owns_video()) return;

    const ImageFit fit = fit_of(node.attrs);
    const bool fed = host_feed::host_feeds_video();
    if (node.text.empty() && !fed) return;
    const std::string key = host_feed::video_key(node.attrs);
    if (fed) host_feed::note_box(key, w, h);
    video::ui::note(key, node.text);
    // The own player's frame is taken first: taking it moves the player's clock.
    video::players::Shown own;
    host_feed::PlaybackState status;
    if (fed) {
        status = host_feed::state(key);
    } else if (video::players::Entry* entry = video::players::find(key)) {
        own = video::players::frame(key);
        const media::VideoPlayer& p = *entry->player;
        const double position = p.position(video::players::clock());
        status.playing = p.playing();
        status.ended = p.ended();
        status.started = p.playing() || p.ended() || position > 0;
        status.current_time = position;
        status.duration = p.duration();
    }
    video::chrome::Status bar_status { status.current_time, status.duration, status.playing,
        video::ui::effective_muted(key, video::attr_flag(node.attrs, "muted", false)) };
    if (!(bar_status.duration > 0))
        if (auto it = node.attrs.find("duration"); it != node.attrs.end())
            bar_status.duration
                = std::max(0.0f, css_text::number(css_text::trim(it->second)).value_or(0));
    const Rect dest { x, y, w, h };

    // The poster until playback has started; a poster still loading or failed leaves the
    // frame (or the black box) showing.
    bool poster_shown = false;
    if (const std::string_view poster = trimmed(node.attrs, "poster");
        !poster.empty() && !status.started) {
        if (SharedImage image = load::load_image(poster)) {
            canvas.draw_image(image->view(), fit, dest, radius);
            poster_shown = true;
        }
    }
    if (!poster_shown && fed) {
        if (const auto frame = host_feed::frame(key))
            draw_frame(canvas,
                ImageView { frame->rgba, frame->width, frame->height, frame->generation }, fit,
                dest, radius);
    } else if (!poster_shown && own.frame) {
        const media::VideoFrame& f = *own.frame;
        draw_frame(
            canvas, ImageView { f.rgba, f.width, f.height, own.generation }, fit, dest, radius);
    }

    // Bullet comments: each crosses the box from right to left in 5 seconds of the video's
    // clock, in one of three lanes 24 px apart in the top 80 px.
    if (ctx.text && video::extras::danmu_enabled(node.attrs)) {
        std::optional<double> clock;
        if (fed)
            clock = status.current_time;
        else if (auto position = video::control::video_position(key))
            clock = position->first;
        if (clock) {
            std::vector<video::extras::Danmu> list = video::extras::attr_danmu(node.attrs);
            for (video::extras::Danmu& d : video::extras::sent(key))
                list.push_back(std::move(d));
            canvas.save();
            canvas.clip_rect({ x, y, w, 80 * s });
            const float font = 15 * s;
            for (std::size_t i = 0; i < list.size(); ++i) {
                const double d = *clock - list[i].time;
                if (!(d >= 0 && d < 5)) continue;
                const float tw = ctx.text->measure_text(list[i].text, font);
                const float px = x + w - float(d / 5) * (w + tw);
                // The lane's top; the text is drawn on its baseline one font size lower, so
                // the top lane is not cut by the band.
                const float py = y + s * float(8 + 24 * (i % 3)) + font;
                const Paint shadow { PaintStyle::Fill, Color::rgba(0, 0, 0, 140), 1, true };
                ctx.text->draw_text_weighted(
                    canvas, list[i].text, false, shadow, px + s, py + s, font, 0);
                const Paint paint { PaintStyle::Fill, list[i].color, 1, true };
                ctx.text->draw_text_weighted(canvas, list[i].text, false, paint, px, py, font, 0);
            }
            canvas.restore();
        }
    }

    // The control bar while the controls show, else the thin progress line while playing;
    // the centre play button whatever "controls" says.
    const auto flags = video::chrome::Flags::of(node.attrs, w / std::max(s, 0.1f));
    if (flags.controls && video::ui::controls_shown(key)) {
        // A bar wider than a small video is cut at its box.
        const auto bar = video::chrome::bar_layout(flags, x, y, w, h, s, bar_status.duration);
        canvas.save();
        canvas.clip_damage(dest);
        video::chrome::draw_bar(canvas, ctx.text, bar, bar_status, video::ui::drag_ratio(key), s);
        canvas.restore();
    } else if (flags.controls && flags.bottom_progress && status.playing) {
        video::chrome::draw_bottom_progress(canvas, bar_status, x, y, w, h, s);
    }
    if (flags.centre_button && !status.playing) {
        // The disc is as large whatever the box: a short video cuts it at its edges.
        canvas.save();
        canvas.clip_damage(dest);
        video::chrome::draw_center(canvas, x, y, w, h, s);
        canvas.restore();
    }
}

} // namespace zrv::components
