/*
 * Builds the layout leaf and render node for a canvas element, then paints it by copying the
 * pixels held for it elsewhere onto the page. Both phases derive the same key from the node's
 * attributes and use it to reach the shared canvas manager, under the manager's lock. Building
 * settles the size and reports it to the manager. Painting goes in layers: background, canvas
 * pixels, then border. An element without a key still gets its box, background and border, but no
 * pixels.
 */
#include "engine/renderer/components/canvas/canvas_component.h"

#include "engine/base/numeric.h"
#include "engine/canvas/canvas.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/components/base_style.h"
#include "engine/renderer/components/box_paint.h"
#include "engine/renderer/components/canvas/manager.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/event_attr.h"
#include "engine/renderer/components/view_component.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace zrv::components {

namespace {

// The match ignores surrounding space but not case, so " 2d " counts and "2D" does not.
bool is_2d(const AttrMap& attrs)
{
    auto it = attrs.find("type");
    return it != attrs.end() && css_text::trim(it->second) == "2d";
}

std::string number_text(float v)
{
    // std::to_string gives six decimals, so 2.500000 is cut to "2.5", while 3.000000 stops at
    // "3.0" because the character before the last zero is the point.
    std::string s = std::to_string(double(v));
    // Shortest form with at least one digit after the point.
    while (s.size() > 1 && s.back() == '0' && s[s.size() - 2] != '.')
        s.pop_back();
    return s;
}

} // namespace

// The prefix keeps a 2d canvas with id "a" ("2d#a") apart from one with canvas-id "a". A 2d canvas
// without an id gets no key, even if it has a canvas-id.
std::optional<std::string> canvas_key(const AttrMap& attrs)
{
    if (is_2d(attrs)) {
        auto it = attrs.find("id");
        if (it == attrs.end() || it->second.empty()) return std::nullopt;
        return "2d#" + it->second;
    }
    auto it = attrs.find("canvas-id");
    if (it == attrs.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

std::optional<RenderNode> CanvasComponent::build(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    BaseStyle base = base_style::build_base_style(node, ctx);
    layout::LayoutStyle& layout = base.layout;
    RenderNode out;
    out.tag = "canvas";
    out.attrs = attrs_of(node);
    out.events = events_of(node);
    // Runs before the defaults below are filled in, so only a styled length becomes the minimum;
    // the 300 x 150 fallback does not.
    if (layout.min_size.width.is_auto() && layout.size.width.is_length())
        layout.min_size.width = layout.size.width;
    if (layout.min_size.height.is_auto() && layout.size.height.is_length())
        layout.min_size.height = layout.size.height;
    if (layout.size.width.is_auto()) layout.size.width = layout::Dimension::length(300 * ctx.scale);
    if (layout.size.height.is_auto())
        layout.size.height = layout::Dimension::length(150 * ctx.scale);
    // A canvas that swallows touches keeps the page from scrolling under the finger.
    if (const std::string* ds = node.get_attr("disable-scroll");
        ds && event_attr::attr_is_true(*ds)) {
        for (const EventBind& b : out.events) {
            if ((b.event.size() > 4 && b.event.starts_with("touch")) || b.event == "longtap") {
                // A copy, since push_back may reallocate out.events and leave b dangling. The
                // break then ends the loop before its iterators are used again, and keeps it to
                // one lock per canvas.
                EventBind lock = b;
                lock.event = "__lockscroll";
                lock.handler = "__canvas_lockscroll";
                lock.catch_ = true;
                lock.capture = false;
                out.events.push_back(std::move(lock));
                break;
            }
        }
    }
    if (!is_2d(out.attrs) && !base.style.background_color)
        base.style.background_color = Color::rgba(255, 255, 255);
    // A canvas keeps the size its style gives (its minimum is that size): the manager learns it
    // now, before any paint, for a poster canvas the page never paints.
    if (auto key = canvas_key(out.attrs);
        key && layout.size.width.is_length() && layout.size.height.is_length()) {
        // Layout lengths are already scaled, so dividing by the ratio gives CSS pixels: 600 at
        // scale 2 is noted as 300. This must come before base.layout is moved into the tree, as
        // layout refers to it.
        const float ratio = std::isfinite(ctx.scale) && ctx.scale > 0 ? ctx.scale : 1.0f;
        auto held = canvas::manager::lock();
        canvas::manager::instance(held).note_layout_size(*key,
            saturate_round<uint32_t>(layout.size.width.value() / ratio),
            saturate_round<uint32_t>(layout.size.height.value() / ratio), ratio);
    }
    out.layout = ctx.tree->new_leaf(std::move(base.layout));
    out.style = std::move(base.style);
    return out;
}

void CanvasComponent::draw(const registry::DrawCtx& ctx)
{
    if (!ctx.node || !ctx.canvas) return;
    draw(*ctx.node, *ctx.canvas, ctx.x, ctx.y, ctx.width, ctx.height, ctx.scale);
}

void CanvasComponent::draw(
    const RenderNode& node, Canvas& page, float x, float y, float w, float h, float scale)
{
    box_paint::draw_background(page, node.style, x, y, w, h);
    if (auto key = canvas_key(node.attrs)) {
        const float ratio = std::isfinite(scale) && scale > 0 ? scale : 1.0f;
        static const bool log = std::getenv("ZORV_CANVAS_LOG") != nullptr;
        if (log)
            std::cerr << "[Canvas] draw " << *key << " at (" << number_text(x) << ","
                      << number_text(y) << ") " << number_text(w) << "x" << number_text(h)
                      << " dpr=" << number_text(ratio) << "\n";
        auto held = canvas::manager::lock();
        auto& manager = canvas::manager::instance(held);
        manager.sync_backing(*key, std::max(saturate_round<uint32_t>(w / ratio), 0u),
            std::max(saturate_round<uint32_t>(h / ratio), 0u), ratio);
        if (auto* ctx = manager.context(*key)) {
            manager.note_painted(*key);
            // Taken while the manager's lock is still held, so code needing both must lock in this
            // order or risk deadlock.
            std::lock_guard lock(ctx->backing()->mutex);
            const Canvas& src = ctx->backing()->pixels;
            // The smaller of backing and box bounds the copy, keeping row reads in range; a larger
            // backing is cropped, not scaled.
            const uint32_t cols = std::min(src.width(), saturate_round<uint32_t>(w));
            const uint32_t rows = std::min(src.height(), saturate_round<uint32_t>(h));
            const int32_t left = saturate_round<int32_t>(x), top = saturate_round<int32_t>(y);
            for (uint32_t r = 0; r < rows; ++r) {
                const uint32_t* row = src.row(r);
                // A pixel whose top byte is zero is skipped, which leaves the background drawn
                // earlier showing through.
                for (uint32_t c = 0; c < cols; ++c)
                    if (row[c] >> 24) page.set_pixel(left + int32_t(c), top + int32_t(r), row[c]);
            }
        }
    }
    if (node.style.border_width > 0) {
        Paint paint;
        paint.style = PaintStyle::Stroke;
        paint.stroke_width = node.style.border_width;
        paint.color = node.style.border_color.value_or(Color::rgba(229, 229, 229));
        page.draw_rect(Rect { x, y, w, h }, paint);
    }
}

} // namespace zrv::components
