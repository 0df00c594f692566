/*
 * Paints a vertically scrolled view from tiles, bands of its content kept between frames, so that
 * scrolling paints only the bands not yet held. draw_scroll_view_tiled finds or rebuilds the
 * view's tile set, fills in missing tiles, copies the visible ones at the rounded offset, then
 * registers interactions and draws stickies and scrollbar. It also leaves a pending basis in the
 * renderer's TileShiftState, which tile_watch_begin turns into a candidate with a watched
 * rectangle. Nodes passed to tile_watch after that spoil the candidates they overlap, because
 * their pixels would no longer be tiles alone.
 */
#include "engine/renderer/wxml_renderer/scroll_tiles.h"

#include "engine/base/env.h"
#include "engine/base/numeric.h"
#include "engine/canvas/canvas.h"
#include "engine/interaction/interaction_manager.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/components/event_attr.h"
#include "engine/renderer/components/image/load.h"
#include "engine/renderer/wxml_renderer/build/scroll_views.h"
#include "engine/renderer/wxml_renderer/draw.h"
#include "engine/renderer/wxml_renderer/interactive.h"
#include "engine/renderer/wxml_renderer/paint/fixed_layer.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <optional>
#include <utility>

namespace zrv::wxml_renderer {

using components::RenderNode;

namespace scroll_tiles {

namespace {

// The drawing clip in canvas pixels, within the canvas.
DrawBounds clip_bounds(const Canvas& canvas)
{
    // Clamping both ends to the canvas lets callers index rows and columns with the result; a clip
    // wholly outside collapses to an empty range.
    DrawBounds b = canvas.draw_bounds();
    const auto w = static_cast<std::int32_t>(std::min<std::uint32_t>(canvas.width(), INT32_MAX));
    const auto h = static_cast<std::int32_t>(std::min<std::uint32_t>(canvas.height(), INT32_MAX));
    b.x0 = std::clamp(b.x0, 0, w);
    b.x1 = std::clamp(b.x1, 0, w);
    b.y0 = std::clamp(b.y0, 0, h);
    b.y1 = std::clamp(b.y1, 0, h);
    return b;
}

} // namespace

std::optional<std::uint32_t> uniform_backdrop(
    const Canvas& canvas, float x, float y, float w, float h)
{
    const Point t = canvas.translation();
    x += t.x;
    y += t.y;
    const DrawBounds clip = clip_bounds(canvas);
    const std::int32_t x0 = std::max(saturate_ceil<std::int32_t>(x), clip.x0);
    const std::int32_t x1 = std::min(saturate_floor<std::int32_t>(x + w), clip.x1);
    const std::int32_t y0 = std::max(saturate_ceil<std::int32_t>(y), clip.y0);
    const std::int32_t y1 = std::min(saturate_floor<std::int32_t>(y + h), clip.y1);
    if (x0 >= x1 || y0 >= y1) return std::nullopt;
    const std::uint32_t c = canvas.row(static_cast<std::uint32_t>(y0))[x0];
    if (!word_is_opaque(c)) return std::nullopt;
    // Asked of a swiper's whole box on every frame it moves: each row is folded without an
    // early exit, which the compiler turns into wide compares.
    for (std::int32_t row = y0; row < y1; ++row) {
        const std::uint32_t* p = canvas.row(static_cast<std::uint32_t>(row));
        std::uint32_t differs = 0;
        for (std::int32_t col = x0; col < x1; ++col)
            differs |= p[col] ^ c;
        // XOR with the first pixel leaves zero bits only where a pixel equals it, so any set bit
        // means a second colour in the row.
        if (differs != 0) return std::nullopt;
    }
    return c;
}

// Tests the root itself as well as its descendants, with an explicit stack so that a deep tree
// does not deepen the call stack.
bool subtree_shows_animated_image(const RenderNode& root)
{
    std::vector<const RenderNode*> stack { &root };
    while (!stack.empty()) {
        const RenderNode* n = stack.back();
        stack.pop_back();
        if (n->tag == "image")
            if (auto it = n->attrs.find("src");
                it != n->attrs.end() && components::image::is_animated(it->second))
                return true;
        for (const RenderNode& c : n->children)
            stack.push_back(&c);
    }
    return false;
}

// Depends on the hover style alone, of the node or of any descendant; whether something is pressed
// now is a matter for pressed_over.
bool subtree_pressable(const RenderNode& node)
{
    std::vector<const RenderNode*> pending { &node };
    while (!pending.empty()) {
        const RenderNode* n = pending.back();
        pending.pop_back();
        if (n->style.hover) return true;
        for (const RenderNode& child : n->children)
            pending.push_back(&child);
    }
    return false;
}

} // namespace scroll_tiles

namespace {

// Each rebuilt tile set takes a fresh id, which is how bases and planned shifts notice that their
// set was replaced. Counting from 1 keeps the default set_id of 0 from matching a real set.
std::atomic<std::uint64_t> g_next_tile_set { 1 };

bool tile_attr_true(const RenderNode& node, std::string_view name)
{
    auto it = node.attrs.find(name);
    return it != node.attrs.end() && components::event_attr::attr_is_true(it->second);
}

// A tile cleared to `backdrop`, in `spare`'s memory when it has the size and no state left.
Canvas make_tile(std::uint32_t width, std::uint32_t backdrop, std::optional<Canvas>& spare)
{
    // Within the canvas pixel cap: a width beyond it keeps one row of the cap.
    std::uint32_t w = width, h = scroll_tiles::kTileRows;
    // The product is taken in 64 bits so that a huge width cannot wrap round and pass the test.
    // Were the cap 1000 pixels, a width of 300 would get 3 rows.
    if (std::uint64_t(w) * h > Canvas::kMaxPixels) {
        if (w > Canvas::kMaxPixels) {
            w = static_cast<std::uint32_t>(Canvas::kMaxPixels);
            h = 1;
        } else {
            h = static_cast<std::uint32_t>(Canvas::kMaxPixels / w);
        }
    }
    w = std::max<std::uint32_t>(w, 1);
    h = std::max<std::uint32_t>(h, 1);
    // The exchange empties the spare slot whether or not the canvas fits, so one of the wrong size
    // is released here.
    if (std::optional<Canvas> kept = std::exchange(spare, std::nullopt);
        kept && kept->width() == w && kept->height() == h && kept->saved_state_count() == 0) {
        // Clips and translation left from its earlier use would misplace or cut the new content,
        // which is drawn in tile coordinates.
        kept->set_clip(std::nullopt);
        kept->set_structural_clip(std::nullopt);
        kept->set_translation(Point {});
        kept->clear(backdrop);
        return std::move(*kept);
    }
    auto made = Canvas::create(w, h);
    // When the canvas cannot be created, a single pixel stands in for the tile, so readers must go
    // by the tile's own width and height.
    Canvas tile = made.is_ok() ? made.release_value() : ZRV_MUST(Canvas::create(1, 1));
    tile.clear(backdrop);
    return tile;
}

} // namespace

// The content rule comes last because it may walk the whole subtree, though content_static
// remembers its answer per layout node.
bool WxmlPainter::tile_eligible(const RenderNode& node)
{
    if (env::get("ZORV_NO_SCROLL_TILES")) return false;
    if (m_no_cull || m_nested_scroll) return false;
    if (!scroll_views::clips(node.attrs)) return false;
    return content_static(node);
}

// Works out the key, offset, canvas position and content bottom that the tiled and the cached
// painter both start from. None makes either of them return false before it has drawn anything.
std::optional<WxmlPainter::ScrollViewPlace> WxmlPainter::scroll_view_place(const Canvas& canvas,
    const layout::LayoutTree& tree, const RenderNode& node, const Box& box, const PaintRect& hit,
    std::pair<float, float> shift)
{
    const float s = std::max(m_renderer.scale(), 0.001f);
    const InteractionLookup& look = lookup();
    ScrollViewPlace place;
    // Subtracting the shift undoes the scrolling of enclosing views, so the position passed on
    // does not change as they scroll: hit.y 40 with a shift of -60 at scale 2 gives 70.
    place.key = look.component_id(node, hit.x - shift.first / s, hit.y - shift.second / s);
    place.offset = look.scroll_offset(place.key);
    // Without the refresher a negative offset is accepted, and the rows above the content then
    // simply show no tile.
    if (place.offset < 0 && tile_attr_true(node, "refresher-enabled")) return std::nullopt;
    // Written as negated comparisons so that a NaN size is refused too; box.w < 1 would let it
    // through.
    if (!(box.w >= 1) || !(box.h >= 1)) return std::nullopt;
    if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(place.offset))
        return std::nullopt;
    // A pressed element over the view would show its pressed style in the raster forever.
    if (pressed_over(hit)) return std::nullopt;
    // Geometry in canvas pixels.
    const Point t = canvas.translation();
    place.x = box.x + t.x;
    place.y = box.y + t.y;
    // The lowest bottom edge among the direct children that have a layout, or 0 without any:
    // children at 0 with height 120 and at 120 with height 80 give 200.
    const auto lowest = [&] {
        float bottom = 0;
        for (const RenderNode& child : node.children) {
            if (!fixed_layer::resolves(tree, child)) continue;
            const layout::Layout& l = tree.layout(child.layout);
            const float b = l.location.y + l.size.height;
            if (b > bottom) bottom = b; // NaN never wins
        }
        return bottom;
    };
    // Measured once per layout of the page: a dragged list asks on every frame.
    PaintState& paint = m_renderer.paint_state();
    // A node without a layout id has no key to remember the result under, so its children are
    // measured on each call.
    if (paint.page_layout && !node.layout.is_null()) {
        ScrollExtents& memo = paint.scroll_extents;
        memo.keep_for(&tree, m_renderer.layout_generation());
        const auto [it, fresh] = memo.tile_bottoms.try_emplace(node_key(node.layout));
        if (fresh) it->second = lowest();
        place.bottom = it->second;
    } else {
        place.bottom = lowest();
    }
    return place;
}

// Returns false only before anything is drawn on the canvas, so the view can still be painted
// another way. Once past the backdrop check it always completes and returns true.
bool WxmlPainter::draw_scroll_view_tiled(Canvas& canvas, const layout::LayoutTree& tree,
    const RenderNode& node, const Box& box, Color colour, const PaintRect& hit,
    std::pair<float, float> shift, InteractionManager* interaction, float scroll_y, float viewport)
{
    const float scale = m_renderer.scale();
    const float s = std::max(scale, 0.001f);
    const auto place = scroll_view_place(canvas, tree, node, box, hit, shift);
    if (!place) return false;
    const std::string& key = place->key;
    const float offset = place->offset, x = place->x, y = place->y, bottom = place->bottom;
    const auto content_height = saturate_ceil<std::uint32_t>(bottom);
    const auto width = saturate_ceil<std::uint32_t>(box.w);
    // The fraction is painted into the tiles and the whole part is applied when copying: x = 10.25
    // paints at 0.25 and copies to column 10. A view moved by whole pixels therefore keeps its
    // tiles.
    const float fx = x - std::floor(x), fy = y - std::floor(y);

    OffscreenCaches& caches = m_renderer.offscreen();
    auto found = caches.scroll_caches.tile_sets.find(key);
    OffscreenCaches::TileSet* set = nullptr;
    if (found != caches.scroll_caches.tile_sets.end() && found->second.width == width
        && std::bit_cast<std::uint32_t>(found->second.fraction_x)
            == std::bit_cast<std::uint32_t>(fx)
        && std::bit_cast<std::uint32_t>(found->second.fraction_y)
            == std::bit_cast<std::uint32_t>(fy)
        && found->second.content_height == content_height) {
        // The signature and backdrop are checked once per data generation; after a success the
        // later frames of that generation take this short path.
        if (found->second.verified_generation == caches.data_generation) {
            set = &found->second;
        } else if (scroll_tiles::subtree_sig(tree, node.children, colour) == found->second.signature
            // What lies behind the view may have changed with the data too.
            && scroll_tiles::uniform_backdrop(canvas, box.x, box.y, box.w, box.h)
                == std::optional(found->second.backdrop)) {
            found->second.verified_generation = caches.data_generation;
            set = &found->second;
        }
    }
    if (!set) {
        // Tiles are painted over one opaque colour, so the view must stand on one.
        const auto backdrop = scroll_tiles::uniform_backdrop(canvas, box.x, box.y, box.w, box.h);
        // The backdrop must be read before tiles are copied, as they cover it. Without a single
        // colour the old set goes too, since it has just failed its checks.
        if (!backdrop) {
            caches.scroll_caches.tile_sets.erase(key);
            return false;
        }
        OffscreenCaches::TileSet fresh;
        fresh.width = width;
        fresh.fraction_x = fx;
        fresh.fraction_y = fy;
        fresh.content_height = content_height;
        fresh.signature = scroll_tiles::subtree_sig(tree, node.children, colour);
        fresh.verified_generation = caches.data_generation;
        fresh.id = g_next_tile_set.fetch_add(1, std::memory_order_relaxed);
        fresh.backdrop = *backdrop;
        // Replaces the whole entry, so tiles, opacity flags and the spare of an outdated set go
        // together and none mixes with the new signature.
        set = &(caches.scroll_caches.tile_sets[key] = std::move(fresh));
    }

    constexpr std::int64_t kRows = scroll_tiles::kTileRows;
    // The product is taken in double and rounded to whole pixels, so tiles are copied without
    // resampling. scroll_shift::plan rounds in the same way, and the two have to agree for a shift
    // to stand.
    const auto p = saturate_round<std::int64_t>(static_cast<double>(offset) * scale);
    const auto floor_div = [](std::int64_t a, std::int64_t b) {
        return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
    };
    // Were kRows 100, p = 250 and a box height of 300 would give tiles 2 to 5. With p = -30,
    // flooring gives first = -1, and from then skips the tile above the content.
    const std::int64_t first = floor_div(p, kRows);
    const std::int64_t last = floor_div(p + saturate_ceil<std::int64_t>(box.h), kRows);
    const std::int64_t from = std::max<std::int64_t>(first, 0);

    // Keep one tile beyond each end of the visible range.
    for (auto it = set->tiles.begin(); it != set->tiles.end();) {
        // For a visible range of 2 to 5, tiles 1 to 6 stay. The opacity flag goes with its tile,
        // and one dropped canvas is kept so that the next new tile can reuse its memory.
        const auto k = static_cast<std::int64_t>(it->first);
        if (k < first - 1 || k > last + 1) {
            set->opaque.erase(it->first);
            if (!set->spare) set->spare = std::move(it->second);
            it = set->tiles.erase(it);
        } else {
            ++it;
        }
    }

    for (std::int64_t k = from; k <= last; ++k) {
        // Held tiles are reused as they are; a change in content reaches them only through the
        // signature check, which replaces the whole set.
        if (set->tiles.contains(static_cast<std::uint64_t>(k))) continue;
        Canvas tile = make_tile(set->width, set->backdrop, set->spare);
        // Content row `top` lands on the tile's first row: were kRows 100, a child at 320 would be
        // drawn at 20 plus fy in tile 3.
        const float top = static_cast<float>(k * kRows);
        // A tile outlives this frame, so it must be painted whole. Left in force, the current
        // paint bound could leave holes that later frames would copy.
        const auto was_bound = std::exchange(m_paint_bound, std::nullopt);
        const auto was_offset = hit_offset();
        // Maps tile coordinates back to where the tile shows on the page: floor(y) = 50, top = 300
        // and p = 250 at scale 2 put its first row at logical 50.
        set_hit_offset(was_offset.first + std::floor(x) / s,
            was_offset.second + (std::floor(y) + top - static_cast<float>(p)) / s);
        Registrations& reg = m_renderer.paint_state().reg;
        // Remembered so that bindings added while painting the tile can be cut off afterwards. The
        // children are registered separately below, and keeping both would double them in just
        // those frames that paint a tile.
        const size_t bindings = reg.event_bindings.size();
        const size_t pickers = reg.picker_bindings.size();
        const auto was_shift = std::exchange(
            m_shift, std::pair { shift.first, shift.second - static_cast<float>(p) });
        // Makes tile_watch ignore the nodes painted here: they go to the tile's canvas and cannot
        // spoil pixels on the page.
        const bool was_tile = std::exchange(m_painting_tile, true);
        {
            // Interactions registered while painting the tile end in this throwaway manager and
            // never reach the page's own.
            InteractionManager scratch;
            for (const RenderNode& child : node.children) {
                if (!fixed_layer::resolves(tree, child)) continue;
                const layout::Layout& l = tree.layout(child.layout);
                // Edges are inclusive because the fraction can push a child over a border: one
                // ending at 300 with fy = 0.5 still paints half of row 300, which belongs to the
                // next tile. The negated form also skips a child with a NaN position.
                if (!(l.location.y <= top + kRows && l.location.y + l.size.height >= top)) continue;
                draw_child_with_interaction(tile, tree, child, colour, &scratch, fx, fy - top, 0,
                    static_cast<float>(kRows));
            }
        }
        m_painting_tile = was_tile;
        m_shift = was_shift;
        if (reg.event_bindings.size() > bindings) reg.event_bindings.resize(bindings);
        if (reg.picker_bindings.size() > pickers) reg.picker_bindings.resize(pickers);
        set_hit_offset(was_offset.first, was_offset.second);
        m_paint_bound = was_bound;
        // Every alpha folded together without an early exit, which the compiler turns into
        // wide ands: a dragged list checks a whole new tile every few frames.
        std::uint32_t alphas = 0xFF000000u;
        for (const std::uint32_t w : tile.pixels())
            alphas &= w;
        // One pixel with alpha 0x80 leaves 0x80000000 in the fold, and the whole tile is then
        // blended rather than copied.
        const bool opaque = word_is_opaque(alphas);
        set->tiles.emplace(static_cast<std::uint64_t>(k), std::move(tile));
        // Tiles and flags are added and removed in pairs; scroll_shift::tiles_match treats a tile
        // without a flag as a mismatch.
        set->opaque[static_cast<std::uint64_t>(k)] = opaque;
    }

    canvas.save();
    canvas.clip_rect(Rect { box.x, box.y, box.w, box.h });
    const DrawBounds clip = [&] {
        DrawBounds b = canvas.draw_bounds();
        const auto cw
            = static_cast<std::int32_t>(std::min<std::uint32_t>(canvas.width(), INT32_MAX));
        const auto ch
            = static_cast<std::int32_t>(std::min<std::uint32_t>(canvas.height(), INT32_MAX));
        b.x0 = std::clamp(b.x0, 0, cw);
        b.x1 = std::clamp(b.x1, 0, cw);
        b.y0 = std::clamp(b.y0, 0, ch);
        b.y1 = std::clamp(b.y1, 0, ch);
        return b;
    }();
    const auto dx = saturate_floor<std::int32_t>(x);
    const auto copy_tiles = [&](const DrawBounds& clip) {
        for (std::int64_t k = from; k <= last; ++k) {
            auto it = set->tiles.find(static_cast<std::uint64_t>(k));
            if (it == set->tiles.end()) continue;
            const Canvas& tile = it->second;
            // With floor(y) = 50, p = 250 and kRows taken as 100, tile 3 starts at canvas row 100.
            // The sum stays in 64 bits until the tile is known to touch the clip.
            const std::int64_t dy64 = saturate_floor<std::int64_t>(y) - p + k * kRows;
            if (dy64 >= clip.y1 || dy64 + tile.height() <= clip.y0) continue;
            const auto dy = static_cast<std::int32_t>(
                std::clamp<std::int64_t>(dy64, INT32_MIN / 2, INT32_MAX / 2));
            // Opaque tiles replace the canvas pixels, so the page then holds the tile's exact
            // bytes. Blended rows depend on what lies beneath, which is why only complete opaque
            // ranges may become a basis below.
            if (set->opaque[static_cast<std::uint64_t>(k)]) {
                canvas.copy_opaque_pixels(dx, dy, tile.pixels(), tile.width());
            } else {
                for (std::uint32_t row = 0; row < tile.height(); ++row) {
                    const std::int64_t cy = std::int64_t(dy) + row;
                    if (cy < clip.y0 || cy >= clip.y1) continue;
                    canvas.blend_row_opaque_fast(dx, static_cast<std::int32_t>(cy),
                        std::span(tile.row(row), tile.width()), clip);
                }
            }
        }
    };
    copy_tiles(clip);

    // A shift planned for this view stands only when it painted the planned rows of the
    // planned set.
    TileShiftState& shift_state = m_renderer.tile_shift();
    if (shift_state.current && shift_state.current->key == key) {
        // broken is not cleared here, so if the view is painted twice in a frame and one paint
        // disagrees with the plan, the shift fails even though verified is set.
        if (shift_state.current->pixel_offset == p && shift_state.current->set_id == set->id)
            shift_state.verified = true;
        else
            shift_state.broken = true;
    }
    // What this paint left on the canvas may be moved by a later frame: a rectangle showing
    // complete opaque tiles, painted whole in this pass.
    const bool whole_box = !m_paint_bound
        || (m_paint_bound->x <= std::max(x, 0.0f) && m_paint_bound->y <= std::max(y, 0.0f)
            && m_paint_bound->x + m_paint_bound->width >= std::min(x + box.w, float(canvas.width()))
            && m_paint_bound->y + m_paint_bound->height
                >= std::min(y + box.h, float(canvas.height())));
    // One missing or partly transparent tile in the range rules out the basis, as some of the
    // rectangle's rows would not be plain tile bytes.
    bool complete = true;
    for (std::int64_t k = from; k <= last && complete; ++k) {
        auto it = set->opaque.find(static_cast<std::uint64_t>(k));
        complete = it != set->opaque.end() && it->second;
    }
    if (whole_box && !m_no_cull && !m_renderer.paint_state().painting_fixed_layer
        && !env::get("ZORV_NO_TILE_SHIFT") && complete) {
        // The rectangle is cut to the clip and to the columns and rows the tiles cover. The tests
        // against zero come before the casts to unsigned, where a negative edge would turn into a
        // huge one.
        const std::int64_t left = std::max<std::int64_t>(clip.x0, dx);
        const std::int64_t right = std::min<std::int64_t>(clip.x1, std::int64_t(dx) + set->width);
        const std::int64_t top = clip.y0;
        const std::int64_t bottom = std::min<std::int64_t>(
            clip.y1, saturate_floor<std::int64_t>(y) - p + kRows * (last + 1));
        if (left >= 0 && top >= 0 && left < right && top < bottom) {
            TileShiftBasis basis;
            basis.key = key;
            basis.area = IRect { std::uint32_t(left), std::uint32_t(top), std::uint32_t(right),
                std::uint32_t(bottom) };
            basis.pixel_offset = p;
            basis.origin_x = saturate_floor<std::int64_t>(x);
            basis.origin_y = saturate_floor<std::int64_t>(y);
            basis.set_id = set->id;
            // Only pending for now: tile_watch_begin still has to rule out sticky headers and mark
            // the scrollbar's columns.
            shift_state.pending = std::move(basis);
        }
    }
    canvas.restore();

    // The children are hit where they show; the stickies paint over the content.
    const float py = static_cast<float>(p);
    interactive::RegisterContext ctx = register_context(tree, interaction, viewport);
    const interactive::Band band { hit.y, box.h / s };
    // Runs on every tiled paint, including those that paint no tile, because the places where the
    // children are hit follow p.
    interactive::register_scroll_children(ctx, node, { box.x, box.y - py }, band,
        { shift.first, shift.second - py },
        interaction::HitRect { hit.x, hit.y, hit.width, hit.height });
    draw_scroll_stickies(
        canvas, tree, node, box, box.x, box.y - py, interaction, scroll_y, viewport);
    draw_scrollbar(canvas, key, box, interaction);
    // The bar strip of the rows moved this frame: its tiles copied back and the bar drawn
    // over them, without a walk of its own. Every row of it must show opaque tiles.
    if (shift_state.strip_due && shift_state.verified && !shift_state.broken && shift_state.current
        && shift_state.current->key == key) {
        const IRect r = *shift_state.strip_due;
        // With floor(y) = 50, p = 250, kRows taken as 100 and tiles 2 to 5, the tiles cover canvas
        // rows 0 to 400, and the strip has to lie within them.
        const std::int64_t tiles_top = saturate_floor<std::int64_t>(y) - p + kRows * from;
        const std::int64_t tiles_bottom = saturate_floor<std::int64_t>(y) - p + kRows * (last + 1);
        bool opaque = r.left < r.right && r.top < r.bottom && r.right <= canvas.width()
            && r.bottom <= canvas.height() && std::int64_t(r.left) >= dx
            && std::int64_t(r.right) <= std::int64_t(dx) + set->width
            && std::int64_t(r.top) >= tiles_top && std::int64_t(r.bottom) <= tiles_bottom;
        for (std::int64_t k = from; k <= last && opaque; ++k) {
            auto it = set->opaque.find(static_cast<std::uint64_t>(k));
            opaque = it != set->opaque.end() && it->second;
        }
        if (opaque) {
            // Cleared only when the strip is really painted here; otherwise strip_due stays set as
            // a sign that it is still owed.
            shift_state.strip_due.reset();
            const Rect strip { float(r.left), float(r.top), float(r.right - r.left),
                float(r.bottom - r.top) };
            canvas.save();
            // The strip is in page pixels and may lie outside the clip of the band being painted,
            // so the clip is set anew and then narrowed to the view's box.
            canvas.set_clip(strip);
            canvas.set_structural_clip(strip);
            canvas.clip_rect(Rect { box.x, box.y, box.w, box.h });
            // The tiles go first to cover the bar that moved along with the rows; the bar is then
            // drawn at its new place.
            copy_tiles(canvas.draw_bounds());
            draw_scrollbar(canvas, key, box, interaction);
            canvas.restore();
        }
    }
    // Comes last so that the stickies and scrollbar this view has just drawn are not tested
    // against its own watch.
    tile_watch_begin(key, node.layout, x, box.w);
    return true;
}

// Whether a pressed element may overlap the view. It answers true when an element's place is
// unknown, because a needless refusal costs one slower paint while a wrong false would store the
// pressed look in a tile.
bool WxmlPainter::pressed_over(const PaintRect& hit) const
{
    if (const InteractionManager* m = lookup().manager) {
        const std::vector<std::string> pressed = m->pressed_visual();
        if (!pressed.empty()) {
            const auto& elements = m->elements();
            if (elements.empty()) return true;
            for (const std::string& id : pressed) {
                // Searched from the end, so that the latest registration decides when an id occurs
                // more than once.
                auto it = std::find_if(elements.rbegin(), elements.rend(),
                    [&](const interaction::InteractiveElement& e) { return e.id == id; });
                if (it == elements.rend()) return true;
                if (it->in_fixed) continue;
                const interaction::HitRect& b = it->bounds;
                // Strict comparisons: an element ending at 100 does not overlap a view that starts
                // at 100.
                if (b.x < hit.x + hit.width && hit.x < b.x + b.width && b.y < hit.y + hit.height
                    && hit.y < b.y + b.height)
                    return true;
            }
        }
    }
    return false;
}

void WxmlPainter::tile_watch_begin(const std::string& key, layout::NodeId node, float x, float w)
{
    TileShiftState& state = m_renderer.tile_shift();
    const float s = m_renderer.scale();
    const auto& views = m_renderer.paint_state().reg.scroll_views;
    const bool bar = std::any_of(views.begin(), views.end(),
        [&](const ScrollViewInfo& v) { return v.key == key && v.show_scrollbar && !v.horizontal; });
    // The shift was planned with or without a bar strip. If the bar has since appeared or gone,
    // that plan no longer fits the pixels, so the shift must fail.
    if (state.current && state.current->key == key) {
        auto basis = state.bases.find(key);
        if (basis == state.bases.end() || basis->second.strip.has_value() != bar)
            state.broken = true;
    }
    // Taken out even when it is then refused, so that one view's basis cannot be picked up while
    // another is painted.
    std::optional<TileShiftBasis> pending = std::exchange(state.pending, std::nullopt);
    if (!pending || pending->key != key) return;
    // Sticky headers move against the content: such a view's rows cannot be moved.
    if (m_renderer.sticky_index().has_container_entry(node)) return;
    if (bar) {
        // With x = 0, w = 300 and scale 2 the strip runs from column 288 to 298, less whatever the
        // area cuts off. tiles_match skips these columns, since the bar makes them differ from the
        // tiles.
        const std::uint32_t left = std::max(pending->area.left,
            std::uint32_t(
                std::max(saturate_floor<std::int64_t>(x + w - 5 * s - 2), std::int64_t(0))));
        const std::uint32_t right = std::min<std::int64_t>(pending->area.right,
            std::max(saturate_ceil<std::int64_t>(x + w - 2 * s + 2), std::int64_t(0)));
        if (left < right)
            pending->strip = IRect { left, pending->area.top, right, pending->area.bottom };
    }
    const IRect& a = pending->area;
    state.watches.push_back({ PaintRect { float(a.left), float(a.top), float(a.right - a.left),
                                  float(a.bottom - a.top) },
        key });
    // Starts out clean; tile_watch may clear the flag while the rest of the page is painted, and
    // adopt takes only candidates that kept it.
    state.candidates[key] = { std::move(*pending), true };
}

// Tests a node's painted extent against the watched rectangles. Nodes painted before a watch began
// lie beneath opaque tiles and do not matter; later ones may cover them.
void WxmlPainter::tile_watch(
    const Canvas& canvas, const layout::LayoutTree& tree, const RenderNode& node, const Box& box)
{
    TileShiftState& state = m_renderer.tile_shift();
    // The fixed layer and tiles are other canvases than the page.
    if (state.watches.empty() || m_no_cull || m_painting_tile
        || m_renderer.paint_state().painting_fixed_layer)
        return;
    const Point t = canvas.translation();
    PaintRect paint { box.x + t.x, box.y + t.y, box.w, box.h };
    if (const auto& shadow = node.style.box_shadow; shadow && !shadow->inset) {
        // A generous reach for an outer shadow: spread 2, blur 10 and offsets 0 and 4 give 2 + 20
        // + 4 + 3 = 29 pixels on each side. An inset shadow stays within the box and needs none.
        const float e = std::abs(shadow->spread) + 2 * std::abs(shadow->blur)
            + std::max(std::abs(shadow->offset_x), std::abs(shadow->offset_y)) + 3;
        if (e > 0) paint = { paint.x - e, paint.y - e, paint.width + 2 * e, paint.height + 2 * e };
    }
    static constexpr std::string_view kTextLike[] = { "button", "picker", "editor", "textarea",
        "rich-text", "navigator", "text", "input", "label" };
    std::optional<PaintRect> content;
    if (!node.text.empty()
        || std::find(std::begin(kTextLike), std::end(kTextLike), node.tag) != std::end(kTextLike)) {
        PaintRect inner = paint;
        if (fixed_layer::resolves(tree, node)) {
            const layout::Layout& l = tree.layout(node.layout);
            const float left = l.border.left + l.padding.left;
            const float top = l.border.top + l.padding.top;
            const float right = l.border.right + l.padding.right;
            const float bottom = l.border.bottom + l.padding.bottom;
            // The content can lie outside its own box: a width of 20 with a left inset of 30 gives
            // an empty rectangle at 30, widened below to 26 to 34. Hence it is tested as well as
            // the box.
            inner = { box.x + t.x + left, box.y + t.y + top, std::max(box.w - left - right, 0.0f),
                std::max(box.h - top - bottom, 0.0f) };
        }
        content = PaintRect { inner.x - 4, inner.y - 4, inner.width + 8, inner.height + 8 };
    }
    const auto spoil = [&](const PaintRect& r) {
        // A box without a finite place may paint anywhere.
        const bool unknown = !std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width)
            || !std::isfinite(r.height);
        // Rounded outwards so that partly covered pixels count: x = 10.4 with width 5 spans 10 to
        // 16.
        const float l = std::floor(r.x), tp = std::floor(r.y);
        const float rr = std::ceil(r.x + r.width), b = std::ceil(r.y + r.height);
        std::erase_if(state.watches, [&](const TileShiftState::Watch& w) {
            const bool hit = unknown
                || (l < w.rect.x + w.rect.width && w.rect.x < rr && tp < w.rect.y + w.rect.height
                    && w.rect.y < b);
            // The candidate stays in the map, marked unclean, so that adopt still drops the old
            // basis of its key. The watch itself goes, and later nodes skip it.
            if (hit)
                if (auto c = state.candidates.find(w.key); c != state.candidates.end())
                    c->second.second = false;
            return hit;
        });
    };
    spoil(paint);
    if (content) spoil(*content);
}

} // namespace zrv::wxml_renderer
