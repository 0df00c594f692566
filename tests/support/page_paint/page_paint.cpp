/*
 * Loads a fixture folder into a renderer with a finished layout, then paints its viewport at
 * chosen scroll offsets. Loading reads the page and two optional JSON files, picks the layout
 * profile and lays the page out once. Each frame renders the page layer and the fixed layer on
 * separate canvases, copies the visible band out and blends the fixed layer over it. All frames of
 * a folder share one loaded page, so controllers and swiper drags carry over from one frame to the
 * next.
 */
#include "tests/support/page_paint/page_paint.h"

#include "engine/base/numeric.h"
#include "engine/interaction/interaction_manager.h"
#include "engine/renderer/components/layout_profile.h"
#include "engine/renderer/components/swiper/motion.h"
#include "engine/renderer/components/swiper/state.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zrv::page_paint {

using wxml_renderer::WxmlRenderer;

namespace {

// Every node's text colour made transparent: the box variant of a page.
void hide_text(WxmlRenderer& renderer)
{
    // The layout is taken out of the renderer, edited and handed back below; without the hand-back
    // the renderer would be left without it.
    std::optional<wxml_renderer::CachedLayout> layout = renderer.take_cached_layout();
    if (layout) {
        std::vector<components::RenderNode*> pending;
        for (auto& r : layout->roots)
            pending.push_back(&r);
        // Depth-first walk with its own stack. The pointers stay valid because no child list
        // changes during the walk.
        while (!pending.empty()) {
            components::RenderNode* n = pending.back();
            pending.pop_back();
            n->style.color = Color::rgba(0, 0, 0, 0);
            for (auto& c : n->children)
                pending.push_back(&c);
        }
    }
    renderer.put_cached_layout(std::move(layout));
}

// White stands in when the page style sets no background.
std::uint32_t background_of(const WxmlRenderer& renderer)
{
    return renderer.page_style().background.value_or(Color::rgba(255, 255, 255)).word();
}

// The folder's scroll-view offsets, none without the file.
Result<std::vector<ScrollViewOffset>> scroll_views_of(const std::filesystem::path& folder)
{
    std::vector<ScrollViewOffset> out;
    std::ifstream in(folder / "scroll_views.json");
    // A file that cannot be opened counts as absent and gives an empty list, not an error.
    if (!in) return out;
    std::stringstream text;
    text << in.rdbuf();
    const auto parsed = json::parse(text.str());
    if (!parsed || !parsed->is_object())
        return Error::make(ErrorKind::InvalidArgument, "scroll_views.json 不是对象");
    for (const auto& [key, value] : parsed->items()) {
        // Exactly two numbers are required: {"list": [0, 120]} gives key list, x 0, y 120. One bad
        // entry fails the whole load.
        if (!value.is_array() || value.size() != 2 || !value[0].is_number()
            || !value[1].is_number())
            return Error::make(ErrorKind::InvalidArgument,
                fmt::format("scroll_views.json 的 {} 应为 [x, y]", key));
        out.push_back({ key, value[0].get<float>(), value[1].get<float>() });
    }
    return out;
}

// The folder's swiper drags, none without the file.
Result<std::vector<SwiperDrag>> swipers_of(const std::filesystem::path& folder)
{
    std::vector<SwiperDrag> out;
    std::ifstream in(folder / "swipers.json");
    if (!in) return out;
    std::stringstream text;
    text << in.rdbuf();
    const auto parsed = json::parse(text.str());
    if (!parsed || !parsed->is_object())
        return Error::make(ErrorKind::InvalidArgument, "swipers.json 不是对象");
    for (const auto& [key, value] : parsed->items()) {
        // Other keys beside "drag" are ignored.
        if (!value.is_object() || !value.contains("drag") || !value["drag"].is_number())
            return Error::make(
                ErrorKind::InvalidArgument, fmt::format("swipers.json 的 {} 缺 drag", key));
        out.push_back({ key, value["drag"].get<float>() });
    }
    return out;
}

} // namespace

// All input is read before the renderer is made, so a bad file is reported without any layout
// work.
Result<PaintedPage> load(const Options& options)
{
    auto loaded = page_dump::load_page(options.folder);
    if (loaded.is_error()) return loaded.release_error();
    auto scrolls = scroll_views_of(options.folder);
    if (scrolls.is_error()) return scrolls.release_error();
    auto swipers = swipers_of(options.folder);
    if (swipers.is_error()) return swipers.release_error();
    // The values follow the declaration order of PaintedPage, so a field added there must be added
    // here at the same place.
    PaintedPage out { loaded.release_value(), nullptr, 0, scrolls.release_value(),
        swipers.release_value(), false, 0, nullptr };
    // Swiper states are kept per owner: pages loaded one after another never share them.
    static std::uintptr_t s_next_owner = 0x5a17'0000;
    out.swiper_owner = ++s_next_owner;
    // Pages with neither file keep a null manager, and paint_frame then renders the page layer
    // once instead of twice.
    if (!out.scroll_views.empty() || !out.swipers.empty())
        out.interaction = std::make_shared<interaction::InteractionManager>();
    // Must come before the layout below, which is to follow the page's own profile. Nothing here
    // restores the earlier one.
    if (!components::layout_profile::set_active(out.page.profile))
        return Error::make(
            ErrorKind::InvalidArgument, fmt::format("未知的布局口径：{}", out.page.profile));
    out.renderer
        = WxmlRenderer::create(out.page.sheet, options.width, options.height, options.scale);
    out.renderer->set_component_templates(out.page.components);
    (void)out.renderer->update_layout_if_needed(
        out.page.templ, out.page.data, wxml_renderer::Viewport { 0, options.height });
    // The update's result is dropped above, so the presence of a layout is what tells success.
    if (!out.renderer->cached_layout()) return Error::make(ErrorKind::Internal, "页面没有布局");
    out.content_height = out.renderer->cached_layout()->content_height;
    // Done after the layout, so the boxes keep the sizes their text gave them and only the glyphs
    // vanish.
    if (!options.text) hide_text(*out.renderer);
    return out;
}

// Content 1500 px tall in a 667 px window holds the offset within 0 to 833; content shorter than
// the window allows only 0. The page is changed by the call: its controllers move and its drags
// begin.
Result<Canvas> paint_frame(PaintedPage& page, const Options& options, float scroll)
{
    // The page scrolls within its content, as a browser's window does: an offset past either
    // end shows that end.
    scroll = std::clamp(scroll, 0.0f, std::max(page.content_height - options.height, 0.0f));
    WxmlRenderer& renderer = *page.renderer;
    // Must live until the last render call, so that drags and painting use this page's swiper
    // states.
    const components::swiper::OwnerScope owner(page.swiper_owner);
    // The hook receives the clamped offset and runs before anything is painted.
    if (options.before_frame) options.before_frame(renderer, scroll);
    const float s = options.scale;
    // Sizes round up so no partial pixel is lost: 375 px at scale 1.5 is 562.5 and becomes 563.
    // The scroll offset rounds to the nearest pixel.
    const auto width = saturate_ceil<std::uint32_t>(options.width * s);
    const auto height = saturate_ceil<std::uint32_t>(options.height * s);
    const auto top = saturate_round<std::uint32_t>(scroll * s);
    const std::uint32_t background = background_of(renderer);

    // The page layer in page coordinates, as tall as the band's bottom.
    auto layer = Canvas::create(width, top + height);
    // The layer grows with the offset: scroll 833 at scale 2 gives 1666 + 1334 = 3000 rows.
    if (!layer) return layer.error();
    layer->clear(background);
    // Only the viewport band is painted, as the frame pipeline paints it.
    renderer.set_paint_clip(wxml_renderer::PaintRect {
        0, static_cast<float>(top), static_cast<float>(width), static_cast<float>(height) });
    interaction::InteractionManager* interaction = page.interaction.get();
    if (interaction) {
        // A first paint registers the views and their controllers; they are then moved.
        (void)renderer.render_with_scroll_and_viewport(
            *layer, page.page.templ, page.page.data, interaction, scroll, options.height);
        for (const ScrollViewOffset& v : page.scroll_views) {
            interaction::ScrollController* y = interaction->get_scroll_controller_mut(v.key);
            // An unknown id is an error, since the picture would otherwise silently show the view
            // unscrolled.
            if (!y)
                return Error::make(
                    ErrorKind::NotFound, fmt::format("页面上没有 scroll-view {}", v.key));
            interaction::ScrollController* x
                = interaction->get_scroll_controller_mut(interaction::scroll_x_key(v.key));
            // One controller per axis: a horizontal view's own one moves along x.
            if (x) {
                x->jump_to(v.x);
                y->jump_to(v.y);
            } else {
                // With a single controller a nonzero x wins: [80, 0] jumps to 80 and [0, 120] to
                // 120.
                y->jump_to(v.x != 0 ? v.x : v.y);
            }
            // A jump stays within the content; a pull is held past the top.
            if (v.x == 0 && v.y < 0) y->offset = y->raw_offset = v.y;
        }
        // A drag holds a swiper where the finger is; the clock stands still meanwhile.
        namespace sw = components::swiper;
        sw::motion::set_clock_ms(1000);
        // The drags begin only in the first frame; later frames loop over an empty list and find
        // the swipers still held.
        for (const SwiperDrag& d : page.dragged ? std::vector<SwiperDrag> {} : page.swipers) {
            // These regions are read after the first render, the pass that registers the page's
            // views.
            const auto& regions = renderer.paint_state().swiper_regions;
            auto it = std::find_if(regions.begin(), regions.end(),
                [&](const wxml_renderer::Registration& r) { return r.id == d.key; });
            if (it == regions.end())
                return Error::make(ErrorKind::NotFound, fmt::format("页面上没有 swiper {}", d.key));
            // One item counts as long as the swiper's region along its axis. With a drag of 0.25
            // and an extent of 300 the finger goes from 1000 to 925; a falling position drags
            // forwards.
            const float extent = it->vertical ? it->rect.height : it->rect.width;
            sw::swiper_drag_begin(d.key, 1000);
            sw::swiper_drag_update(d.key, 1000 - d.items * extent);
        }
        page.dragged = true;
        // Wipes the registering pass, whose translucent pixels would otherwise be blended twice.
        layer->clear(background);
    }
    (void)renderer.render_with_scroll_and_viewport(
        *layer, page.page.templ, page.page.data, interaction, scroll, options.height);
    if (!page.swipers.empty()) components::swiper::motion::set_clock_ms(0);
    auto fixed = Canvas::create(width, height);
    // This canvas is not cleared to the background, because an opaque fill would cover the page
    // band when blended.
    if (!fixed) return fixed.error();
    renderer.render_fixed_elements(*fixed, page.page.templ, page.page.data, nullptr);

    auto out = Canvas::create(width, height);
    if (!out) return out.error();
    out->clear(background);
    // Layer row top + y becomes window row y; with top 1666, row 1666 lands on row 0.
    for (std::uint32_t y = 0; y < height && top + y < layer->height(); ++y)
        std::copy_n(layer->row(top + y), width, out->row(y));
    // Comes after the copy, which would overwrite the fixed layer.
    out->blend_pixels(0, 0, fixed->pixels(), width);
    return std::move(out).value();
}

// Frames match the offsets index by index. The first failing frame ends the run and drops those
// already painted.
Result<std::vector<Canvas>> paint_folder(const Options& options)
{
    auto page = load(options);
    if (page.is_error()) return page.release_error();
    PaintedPage painted = page.release_value();
    std::vector<Canvas> frames;
    for (float offset : options.offsets) {
        auto frame = paint_frame(painted, options, offset);
        if (frame.is_error()) return frame.release_error();
        frames.push_back(frame.release_value());
    }
    return frames;
}

} // namespace zrv::page_paint
