#include "engine/renderer/components/image/image_component.h"

#include "engine/base/numeric.h"
#include "engine/canvas/canvas.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/package/assets.h"
#include "engine/parser/template/events.h"
#include "engine/parser/wxml/wxml_file.h"
#include "engine/renderer/components/base_style.h"
#include "engine/renderer/components/box_paint.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/event_attr.h"
#include "engine/renderer/components/fade.h"
#include "engine/renderer/components/image/intrinsic.h"
#include "engine/renderer/components/image/load.h"
#include "engine/renderer/components/image_net.h"
#include "engine/renderer/components/shadow.h"
#include "engine/renderer/components/view_component.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace zrv::components {

namespace {

constexpr float kDefaultWidth = 320;
constexpr float kDefaultHeight = 240;
constexpr Color kPlaceholderBackground = Color::rgba(245, 245, 245, 255);
constexpr Color kPictogram = Color::rgba(204, 204, 204, 255);
constexpr float kPictogramSize = 0.35f;

const std::string* find(const AttrMap& attrs, std::string_view name)
{
    auto it = attrs.find(name);
    return it == attrs.end() ? nullptr : &it->second;
}

struct Anchor {
    std::string_view mode;
    float fx, fy;
};

constexpr Anchor kAnchors[] = {
    { "top", 0.5f, 0 },
    { "bottom", 0.5f, 1 },
    { "left", 0, 0.5f },
    { "right", 1, 0.5f },
    { "center", 0.5f, 0.5f },
    { "top left", 0, 0 },
    { "top right", 1, 0 },
    { "bottom left", 0, 1 },
    { "bottom right", 1, 1 },
};

// Each corner's own radius, else the uniform one, within half the smaller side.
box_paint::Radii image_radii(const NodeStyle& style, float w, float h)
{
    const float most = std::max(0.0f, std::min(w, h) / 2);
    auto fit = [&](std::optional<float> own) {
        const float r = own.value_or(style.border_radius);
        return std::isnan(r) ? 0.0f : std::clamp(r, 0.0f, most);
    };
    return { fit(style.radius_top_left), fit(style.radius_top_right),
        fit(style.radius_bottom_right), fit(style.radius_bottom_left) };
}

bool rounded(const box_paint::Radii& radii)
{
    return std::any_of(radii.begin(), radii.end(), [](float r) { return r > 0; });
}

void fill_box(
    Canvas& canvas, Color color, float x, float y, float w, float h, const box_paint::Radii& radii)
{
    Paint paint { PaintStyle::Fill, color, 1, true };
    if (!rounded(radii)) {
        canvas.draw_rect({ x, y, w, h }, paint);
        return;
    }
    Path path;
    path.add_round_rect_varying(x, y, w, h, radii[0], radii[1], radii[2], radii[3]);
    canvas.draw_path(path, paint);
}

void draw_placeholder(Canvas& canvas, const NodeStyle& style, float x, float y, float w, float h,
    const box_paint::Radii& radii)
{
    if (!style.background_color) fill_box(canvas, kPlaceholderBackground, x, y, w, h, radii);
    const float s = kPictogramSize * std::min(w, h);
    const float cx = x + w / 2, cy = y + h / 2;
    canvas.fill_circle(kPictogram.word(), true, cx - 0.25f * s, cy - 0.3f * s, 0.15f * s);
    const Paint paint { PaintStyle::Fill, kPictogram, 1, true };
    Path mountains;
    mountains.move_to(cx - 0.5f * s, cy + 0.35f * s)
        .line_to(cx - 0.15f * s, cy - 0.05f * s)
        .line_to(cx + 0.1f * s, cy + 0.35f * s)
        .close();
    mountains.move_to(cx - 0.1f * s, cy + 0.35f * s)
        .line_to(cx + 0.25f * s, cy - 0.25f * s)
        .line_to(cx + 0.55f * s, cy + 0.35f * s)
        .close();
    canvas.draw_path(mountains, paint);
}

void log_line(std::string_view what, float w, float h, std::string_view source)
{
    if (!image_net::log_enabled()) return;
    std::cerr << what << saturate_round<int64_t>(w) << "x" << saturate_round<int64_t>(h)
              << " src=" << source << "\n";
}

} // namespace

namespace image_attrs {

std::string effective_src(const wxml::WxmlNode& node, AttrMap& attrs)
{
    const std::string* src = node.get_attr("src");
    std::string source = src ? *src : std::string();
    const std::string* force = node.get_attr("forceHttps");
    if (!force) force = node.get_attr("force-https");
    const bool upgrade = force && event_attr::attr_is_true(*force);
    if (upgrade && source.starts_with("http://")) {
        source = "https://" + source.substr(7);
        attrs["src"] = source;
    }
    // A relative source is looked up beside the WXML file that wrote the element first.
    if (const std::string* folder = node.get_attr(wxml::wxml_file::kSourceFolderAttr)) {
        attrs.erase(wxml::wxml_file::kSourceFolderAttr);
        if (std::string beside = package::assets::beside(*folder, css_text::trim(source));
            beside != css_text::trim(source)) {
            source = std::move(beside);
            attrs["src"] = source;
        }
    }
    return source;
}

void longpress_menu(
    const wxml::WxmlNode& node, std::string_view source, std::vector<EventBind>& events)
{
    const std::string* menu = node.get_attr("show-menu-by-longpress");
    if (source.empty() || !menu || !event_attr::attr_is_true(*menu)) return;
    // Delivered like any binding of the element: its dataset and the scope of the component
    // whose template holds it go with it.
    const std::string* owner = node.get_attr("__comp");
    events.push_back(EventBind { "longpress", std::string("__imgmenu:").append(source), false,
        false, false, owner ? *owner : std::string(), zrv::event_attr::dataset_of(node) });
}

std::pair<std::string_view, std::string_view> split_source_mode(std::string_view text)
{
    const size_t bar = text.rfind('|');
    if (bar == std::string_view::npos) return { text, "scaleToFill" };
    return { text.substr(0, bar), text.substr(bar + 1) };
}

} // namespace image_attrs

namespace crop {

std::optional<Rect> crop_rect(std::string_view mode, uint32_t iw, uint32_t ih, float x, float y,
    float w, float h, float scale)
{
    if (iw == 0 || ih == 0) return std::nullopt;
    for (const Anchor& anchor : kAnchors) {
        if (anchor.mode != mode) continue;
        const float dw = scale * float(iw), dh = scale * float(ih);
        const float left = std::round(x + (w - dw) * anchor.fx);
        const float top = std::round(y + (h - dh) * anchor.fy);
        return Rect { left, top, dw, dh };
    }
    return std::nullopt;
}

} // namespace crop

std::optional<RenderNode> ImageComponent::build(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    BaseStyle base = base_style::build_base_style(node, ctx);
    layout::LayoutStyle& layout = base.layout;
    RenderNode out;
    out.tag = "image";
    out.events = events_of(node);
    out.attrs = attrs_of(node);

    // An explicit size is also the minimum, so flex rows do not shrink the picture.
    if (layout.min_size.width.is_auto() && layout.size.width.is_length())
        layout.min_size.width = layout.size.width;
    if (layout.min_size.height.is_auto() && layout.size.height.is_length())
        layout.min_size.height = layout.size.height;

    const std::string source = image_attrs::effective_src(node, out.attrs);
    image_attrs::longpress_menu(node, source, out.events);
    const std::string* mode_attr = node.get_attr("mode");
    const std::string mode = mode_attr ? *mode_attr : std::string("scaleToFill");

    // A side the style sets wins over the picture's proportions.
    const bool width_styled = !layout.size.width.is_auto();
    const bool height_styled = !layout.size.height.is_auto();
    std::optional<float> ratio;
    if (mode == "widthFix" || mode == "heightFix") {
        if (auto natural = intrinsic::intrinsic_size(source))
            ratio = float(natural->first) / float(natural->second);
    }

    if (layout.size.width.is_auto())
        layout.size.width = layout::Dimension::length(kDefaultWidth * ctx.scale);
    if (layout.size.height.is_auto())
        layout.size.height = layout::Dimension::length(kDefaultHeight * ctx.scale);
    if (ratio && mode == "widthFix" && !height_styled) {
        layout.aspect_ratio = *ratio;
        layout.size.height = layout::Dimension::automatic();
    } else if (ratio && mode == "heightFix" && !width_styled) {
        layout.aspect_ratio = *ratio;
        layout.size.width = layout::Dimension::automatic();
    }

    out.text = source + "|" + mode;
    out.layout = ctx.tree->new_leaf(std::move(base.layout));
    out.style = std::move(base.style);
    return out;
}

std::optional<RenderNode> ImageComponent::build_large(
    const wxml::WxmlNode& node, ComponentContext& ctx)
{
    wxml::WxmlNode copy = node;
    const std::string* mode = node.get_attr("mode");
    const bool height_fix = mode && css_text::trim(*mode) == "heightFix";
    copy.set_attr("mode", height_fix ? "heightFix" : "widthFix");
    return build(copy, ctx);
}

void ImageComponent::draw(const registry::DrawCtx& ctx)
{
    if (!ctx.node || !ctx.canvas) return;
    draw(*ctx.node, *ctx.canvas, ctx.x, ctx.y, ctx.width, ctx.height, ctx.scale);
}

void ImageComponent::draw(
    const RenderNode& node, Canvas& canvas, float x, float y, float w, float h, float scale)
{
    const NodeStyle& style = node.style;
    const box_paint::Radii radii = image_radii(style, w, h);
    const auto [source, mode] = image_attrs::split_source_mode(node.text);

    // Shadow and background.
    if (style.box_shadow && !style.box_shadow->inset) {
        const BoxShadow& shadow = *style.box_shadow;
        shadow::draw_outer_shadow(canvas, shadow.offset_x, shadow.offset_y, shadow.blur,
            shadow.spread, shadow.color, x, y, w, h, radii);
    }
    if (style.background_color)
        fill_box(
            canvas, box_paint::faded(*style.background_color, style.opacity), x, y, w, h, radii);

    // The picture, or the placeholder while there is none.
    SharedImage image = source.empty() ? nullptr : load::load_image(source);
    if (image && image->pixels) {
        log_line("🖼 ✓ 画出 ", w, h, source);
        if (auto rect = crop::crop_rect(mode, image->width, image->height, x, y, w, h, scale)) {
            // Crop modes clip to the plain box, even a rounded one.
            canvas.save();
            canvas.clip_rect({ x, y, w, h });
            canvas.draw_image(image->view(), ImageFit::ScaleToFill, *rect, 0);
            canvas.restore();
        } else {
            const ImageFit fit = image_fit_from_text(mode);
            const auto* fade_in = find(node.attrs, "fade-in");
            const float alpha
                = fade_in && event_attr::attr_is_true(*fade_in) ? fade::alpha(source) : 1.0f;
            if (alpha < 1) {
                // Fading: an uncached copy with scaled alpha; nothing at all at 0.
                if (alpha > 0) {
                    const std::vector<uint8_t> copy = fade::faded(*image->pixels, alpha);
                    const ImageView view { copy, image->width, image->height, 0 };
                    canvas.draw_image(view, fit, { x, y, w, h }, radii[0]);
                }
            } else {
                const std::string key = fmt::format("{}#{}", source, image->frame_index);
                canvas.draw_image_cached(key, image->view(), fit, { x, y, w, h }, radii[0]);
            }
        }
    } else {
        log_line("🖼 ▢ 占位 ", w, h, source);
        draw_placeholder(canvas, style, x, y, w, h, radii);
    }

    // Border, last in every case.
    if (style.border_width > 0 && style.border_color) {
        box_paint::stroke_round_rect_ring(canvas, x, y, w, h, style.border_width, radii,
            box_paint::faded(*style.border_color, style.opacity));
    }
}

} // namespace zrv::components
