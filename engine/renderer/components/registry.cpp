#include "engine/renderer/components/registry.h"

#include "engine/renderer/components/button.h"
#include "engine/renderer/components/canvas/canvas_component.h"
#include "engine/renderer/components/checkbox.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/icon.h"
#include "engine/renderer/components/image/image_component.h"
#include "engine/renderer/components/inline_flow.h"
#include "engine/renderer/components/input/input_component.h"
#include "engine/renderer/components/picker.h"
#include "engine/renderer/components/picker_view_style.h"
#include "engine/renderer/components/progress.h"
#include "engine/renderer/components/rich_text/rich_text.h"
#include "engine/renderer/components/slider.h"
#include "engine/renderer/components/switch.h"
#include "engine/renderer/components/text_component.h"
#include "engine/renderer/components/video/video_component.h"
#include "engine/renderer/components/view_component.h"

#include <array>

namespace zrv::components::registry {

namespace {

// The containers that build as a plain view box: views and blocks, scroll-views, swipers and
// their items, the choice groups and picker-view columns. Their scrolling, swiping and
// choosing live in their own modules, keyed by the node; the row's flags steer building and
// painting. Pickers, form controls, images, media and rich text have builders of their own.
std::optional<RenderNode> build_view(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    std::optional<RenderNode> out(std::in_place);
    ViewComponent::build_into(*out, node, ctx);
    return out;
}

// A picker-view is a view box carrying its resolved decoration for the painter.
std::optional<RenderNode> build_picker_view(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    std::optional<RenderNode> out(std::in_place);
    ViewComponent::build_into(*out, node, ctx);
    PickerDecor::write(
        PickerDecor::resolve(out->attrs, ctx.sheet.get(), ctx.viewport_width), out->attrs);
    return out;
}

std::optional<RenderNode> build_image(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    return ImageComponent::build(node, ctx);
}

std::optional<RenderNode> build_large_image(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    return ImageComponent::build_large(node, ctx);
}

std::optional<RenderNode> build_text(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    return TextComponent::build(node, ctx);
}

constexpr std::string_view kOther = "其它";

constexpr std::array<std::string_view, 2> kView { "view", "" };
constexpr std::array<std::string_view, 1> kBlock { "block" };
constexpr std::array<std::string_view, 1> kScrollView { "scroll-view" };
constexpr std::array<std::string_view, 1> kSwiper { "swiper" };
constexpr std::array<std::string_view, 4> kSticky { "sticky-header", "sticky-section",
    "nested-scroll-header", "nested-scroll-body" };
constexpr std::array<std::string_view, 1> kSwiperItem { "swiper-item" };
constexpr std::array<std::string_view, 2> kText { "text", "#text" };
constexpr std::array<std::string_view, 1> kSpan { "span" };
constexpr std::array<std::string_view, 2> kList { "list-builder", "list-view" };
constexpr std::array<std::string_view, 1> kRichText { "rich-text" };
constexpr std::array<std::string_view, 1> kIcon { "icon" };
constexpr std::array<std::string_view, 1> kImage { "image" };
constexpr std::array<std::string_view, 1> kCoverImage { "cover-image" };
constexpr std::array<std::string_view, 1> kLargeImage { "large-image" };
constexpr std::array<std::string_view, 2> kGrid { "grid-view", "grid-builder" };
constexpr std::array<std::string_view, 1> kVideo { "video" };
constexpr std::array<std::string_view, 1> kCanvas { "canvas" };
constexpr std::array<std::string_view, 1> kButton { "button" };
constexpr std::array<std::string_view, 2> kInput { "input", "textarea" };
constexpr std::array<std::string_view, 1> kSwitch { "switch" };
constexpr std::array<std::string_view, 1> kSlider { "slider" };
constexpr std::array<std::string_view, 1> kProgress { "progress" };
constexpr std::array<std::string_view, 1> kCheckbox { "checkbox" };
constexpr std::array<std::string_view, 1> kCheckboxGroup { "checkbox-group" };
constexpr std::array<std::string_view, 1> kRadio { "radio" };
constexpr std::array<std::string_view, 1> kRadioGroup { "radio-group" };
constexpr std::array<std::string_view, 1> kPicker { "picker" };
constexpr std::array<std::string_view, 1> kPickerView { "picker-view" };
constexpr std::array<std::string_view, 1> kPickerViewColumn { "picker-view-column" };

using enum DrawKind;

// Flags: leaf, stateful, clips_children, content_box.
const std::array<TagSpec, 29> kTags { {
    { kView, "view", build_view, ViewBox, false, false, false, true },
    { kBlock, kOther, build_view, ViewBox, false, false, false, true },
    { kScrollView, "scroll-view", build_view, ViewBox, false, false, true, true },
    { kSwiper, "swiper", build_view, ViewBox, false, false, true, false },
    { kSticky, "view", sticky::build, ViewBox, false, false, false, false },
    { kSwiperItem, kOther, build_view, ViewBox, false, false, false, false },
    { kText, "text", build_text, Text, true, false, false, false, TextComponent::draw },
    { kSpan, "text", inline_flow::build_span, ViewBox, true, false, false, false },
    { kList, "view", build_view, ViewBox, false, false, false, false },
    { kRichText, kOther, RichTextComponent::build, RichText, false, false, false, false,
        RichTextComponent::draw },
    { kIcon, kOther, IconComponent::build, Icon, true, false, false, false, IconComponent::draw },
    { kImage, "image", build_image, Image, true, false, false, false, ImageComponent::draw },
    { kCoverImage, "image", build_image, Image, true, false, false, false, ImageComponent::draw },
    { kLargeImage, "image", build_large_image, Image, true, false, false, false,
        ImageComponent::draw },
    { kGrid, "view", grid_view::build, ViewBox, false, false, false, false },
    { kVideo, "video", VideoComponent::build, Video, true, false, false, false,
        VideoComponent::draw },
    { kCanvas, "canvas", CanvasComponent::build, Canvas, true, false, false, false,
        CanvasComponent::draw },
    { kButton, "button", ButtonComponent::build, Button, true, false, false, false,
        ButtonComponent::draw },
    { kInput, "input", InputComponent::build, InputWithoutSelection, true, true, false, false },
    { kSwitch, kOther, SwitchComponent::build, Switch, true, true, false, false,
        SwitchComponent::draw },
    { kSlider, kOther, SliderComponent::build, Slider, true, true, false, false,
        SliderComponent::draw },
    { kProgress, kOther, ProgressComponent::build, ProgressOwnPercentage, true, false, false, false,
        ProgressComponent::draw },
    { kCheckbox, kOther, CheckboxComponent::build, Checkbox, true, true, false, false,
        CheckboxComponent::draw },
    { kCheckboxGroup, kOther, build_view, ViewBox, false, false, false, false },
    { kRadio, kOther, RadioComponent::build, Radio, true, true, false, false,
        RadioComponent::draw },
    { kRadioGroup, kOther, build_view, ViewBox, false, false, false, false },
    { kPicker, kOther, PickerComponent::build, Picker, false, false, false, false,
        PickerComponent::draw },
    { kPickerView, kOther, build_picker_view, Nothing, false, false, false, false },
    { kPickerViewColumn, kOther, build_view, ViewBox, false, false, false, false },
} };

const TagSpec kFallback { {}, kOther, build_view, ViewBox, false, false, false, true };

} // namespace

const TagSpec& spec_for(std::string_view tag)
{
    for (const TagSpec& spec : kTags)
        for (std::string_view name : spec.names)
            if (name == tag) return spec;
    return kFallback;
}

const TagSpec& fallback_spec()
{
    return kFallback;
}

std::span<const TagSpec> rows()
{
    return kTags;
}

std::size_t registered_tag_count()
{
    std::size_t n = 0;
    for (const TagSpec& spec : kTags)
        n += spec.names.size();
    return n;
}

bool keeps_flex_model(std::string_view tag)
{
    static constexpr std::string_view kFlexTags[] = { "swiper", "swiper-item", "rich-text",
        "list-view", "list-builder", "picker-view", "picker-view-column", "sticky-header",
        "sticky-section", "nested-scroll-header", "nested-scroll-body" };
    if (tag.starts_with("rt-")) return true;
    for (std::string_view t : kFlexTags)
        if (tag == t) return true;
    return false;
}

} // namespace zrv::components::registry
