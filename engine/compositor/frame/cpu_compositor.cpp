#include "engine/compositor/frame/cpu_compositor.h"

#include "engine/base/fnv1a.h"
#include "engine/compositor/frame/bands.h"
#include "engine/compositor/frame/edge_back.h"
#include "engine/compositor/frame/present.h"
#include "engine/compositor/frame/xform.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <variant>
#include <vector>

namespace zrv::compositor::cpu {

namespace {

bool fits(std::span<uint32_t> buf, const FrameLayers& l)
{
    return l.page && buf.size() >= size_t(l.width) * l.height;
}

// The band's rows from `from` on; those above were blended with the page step.
void compose_band(std::span<uint32_t> buf, const FrameLayers& l, RowWindow window, uint32_t from)
{
    if (!l.top || !l.top->canvas) return;
    const Canvas& band = l.top->canvas->read();
    const uint32_t end = std::min({ window.end, l.top->rows, l.height, band.height() });
    const uint32_t n = std::min(l.width, band.width());
    for (uint32_t y = std::max(window.start, from); y < end; ++y)
        render::blend_row(&buf[size_t(y) * l.width], band.row(y), n);
}

} // namespace

namespace {

render::PresentArgs present_args(const FrameLayers& l)
{
    render::PresentArgs args;
    args.width = l.width;
    args.height = l.height;
    args.page = &l.page->read();
    args.fixed = l.fixed ? &l.fixed->read() : nullptr;
    if (l.fixed) {
        const auto kinds = l.fixed->row_kinds();
        if (!kinds.empty()) args.fixed_kinds = kinds.data();
    }
    args.tabbar = l.tabbar ? &l.tabbar->read() : nullptr;
    args.scroll_px = l.scroll_px;
    args.has_tabbar = l.has_tabbar;
    args.tabbar_px = l.tabbar_px;
    args.fixed_rows = l.fixed_rows;
    args.page_bg = l.page_bg;
    args.top_rows = l.top ? l.top->rows : 0;
    args.content_shift = l.content_shift;
    // Transform layers stay below the band's rows, so the rows the band covers in the content
    // area are finished in the page step.
    args.band = l.top && l.top->canvas ? &l.top->canvas->read() : nullptr;
    return args;
}

// Set while `compose_changed` writes a frame's changed rows on the calling thread.
thread_local bool t_rows_on_caller = false;

// Page, tab bar, fixed layer and the band's rows over the cleared rows, with `dim` applied to
// each row once it is finished.
void present_rows(std::span<uint32_t> buf, const render::PresentArgs& args, RowWindow window,
    const RowTable* dim = nullptr)
{
    if (t_rows_on_caller && window.end > window.start) {
        render::PresentArgs band = args;
        band.y0 = window.start;
        band.y1 = window.end;
        band.dim = dim;
        render::present_to_buffer(buf, band);
        return;
    }
    // Rows are independent, so bands of them may go to the pool's threads.
    for_row_bands(window.start, window.end, args.width, [&](uint32_t a, uint32_t b) {
        render::PresentArgs band = args;
        band.y0 = a;
        band.y1 = b;
        band.dim = dim;
        render::present_to_buffer(buf, band);
    });
}

// Composes the page layers with a mask's table folded into the page step, when that step is
// all of them in the window: no transform layer, no pull indicator, and no band row left for
// compose_band. False, with nothing written, otherwise.
bool compose_page_dimmed(
    std::span<uint32_t> buf, const FrameLayers& l, RowWindow window, const DimTable& table)
{
    if (!l.xforms.empty() || l.pull) return false;
    const render::PresentArgs args = present_args(l);
    if (l.top && l.top->canvas) {
        const uint32_t band_end
            = std::min({ window.end, l.top->rows, l.height, l.top->canvas->read().height() });
        if (band_end > std::max(window.start, render::band_rows_blended(args))) return false;
    }
    const RowTable dim(table);
    present_rows(buf, args, window, &dim);
    return true;
}

} // namespace

void compose_page(std::span<uint32_t> buf, const FrameLayers& l, RowWindow window)
{
    if (!fits(buf, l)) return;
    window.end = std::min(window.end, l.height);

    // Page, tab bar and fixed layer.
    const render::PresentArgs args = present_args(l);
    const uint32_t band_done = render::band_rows_blended(args);
    present_rows(buf, args, window);

    // Transform layers, as if painted into the page raster.
    xform::apply(buf, l, window);

    // Navigation band: above the page and the fixed layer, below every overlay.
    compose_band(buf, l, window, band_done);

    // Pull indicator: whatever the window, in the gap the pull opened under the navigation
    // bar, never over the bar.
    if (l.pull)
        render::render_pull_indicator(buf, l.width, l.height, l.scale, l.pull->gap_logical,
            l.pull->refreshing, l.pull->progress, l.pull->phase, l.top ? l.top->rows : 0);
}

namespace {

Footprint compose_rows_with(
    std::span<uint32_t> buf, const FrameLayers& l, RowWindow window, bool fold_mask)
{
    if (!fits(buf, l)) return {};
    window.end = std::min(window.end, l.height);
    const UiOverlays& ui = ui_overlays();
    const VideoOverlays& video = video_overlays();

    // Covered frames skip the page layers, which would be painted over entirely.
    const bool covered = video.fullscreen() || ui.image_preview_covers_page();
    Footprint fp = covered ? Footprint::whole() : Footprint::none();
    bool folded = false;
    if (!covered) {
        // A mask the overlays lay over the whole window first goes on as each page row is
        // written, while the row is in cache, instead of in a second sweep of the frame.
        const auto mask = fold_mask ? ui.first_mask(l) : std::nullopt;
        folded = mask && compose_page_dimmed(buf, l, window, *mask);
        if (folded)
            Footprint::mark_applied(buf.data(), l.width, window.start, window.end, *mask, 0);
        else
            compose_page(buf, l, window);
    }

    if (video.fullscreen()) video.draw_fullscreen(buf, l.width, l.height, l.scale, l.overlays.text);
    fp.then(ui.render_sheet_overlays(buf, l, window));
    fp.then(ui.render_ui_overlay(buf, l, window));
    // The overlays did not lay the mask as they said: the frame again, the plain way.
    if (!Footprint::take_applied() && folded) return compose_rows_with(buf, l, window, false);
    if (l.overlays.picker)
        fp.then(
            l.overlays.picker->render(buf, l.width, l.height, l.scale, l.overlays.text, window));
    if (l.overlays.debug)
        fp.then(l.overlays.debug->render(buf, l.width, l.height, l.scale, l.overlays.text, window));

    if (l.edge_back) {
        // The GPU shifts first and dims the whole frame with the table afterwards, which would
        // also dim the revealed page; here the mask went on before the shift.
        if (!fp.is_empty() && fp.lut) fp = Footprint::whole();
        const EdgeBackFrame& e = *l.edge_back;
        if (e.shot_on_top)
            edge_back::compose_shot_over(
                buf, l.width, l.height, e.offset_px, e.shot, window.start, window.end, e.progress);
        else
            edge_back::compose(
                buf, l.width, l.height, e.offset_px, e.shot, window.start, window.end, e.progress);
    }

    // Picture-in-picture: above everything, not moved by the slide.
    if (auto pip = video.pip_reach(l.scale, l.height)) {
        video.draw_pip(buf, l.width, l.height, l.scale);
        fp.touch(pip->first, pip->second, l.height);
    }
    return fp;
}

} // namespace

Footprint compose_rows(std::span<uint32_t> buf, const FrameLayers& l, RowWindow window)
{
    return compose_rows_with(buf, l, window, true);
}

std::optional<std::pair<RowRange, RowRange>> overlay_reach(const FrameLayers& l)
{
    const VideoOverlays& video = video_overlays();
    if (l.pull || video.fullscreen()) return std::nullopt;
    auto [rows, base] = ui_overlays().overlay_reach(l);
    for (const OutputPainter* painter : { l.overlays.picker, l.overlays.debug }) {
        if (!painter) continue;
        // Its mask dims every row written below it.
        if (auto reach = painter->reach(l.height, l.scale)) rows.then(*reach);
        base = rows;
    }
    if (auto pip = video.pip_reach(l.scale, l.height)) {
        rows.touch(pip->first, pip->second, l.height);
        base.touch(pip->first, pip->second, l.height);
    }
    if (rows.full || base.full || !rows.rows) return std::nullopt;
    const RowRange r = *rows.rows;
    RowRange b { r.first, r.first };
    if (base.rows) {
        const uint32_t lo = std::max(base.rows->first, r.first);
        b = { lo, std::max(std::min(base.rows->second, r.second), lo) };
    }
    return std::pair { r, b };
}

bool sheet_only(const FrameLayers& l)
{
    const UiOverlays& ui = ui_overlays();
    const VideoOverlays& video = video_overlays();
    return ui.action_sheet_visible() && !l.pull && !l.edge_back && !video.fullscreen()
        && !l.overlays.picker && !l.overlays.debug && !l.overlays.modal && !l.overlays.toast
        && !l.overlays.loading && !ui.image_preview_visible()
        && !video.pip_reach(l.scale, l.height);
}

std::optional<uint32_t> sheet_cover_from(const FrameLayers& l)
{
    if (!sheet_only(l)) return std::nullopt;
    const auto reach = overlay_reach(l);
    if (reach && reach->first.second == l.height) return reach->second.second;
    return l.height;
}

std::optional<std::tuple<int32_t, uint32_t, uint32_t, uint64_t>> sheet_layer(const FrameLayers& l)
{
    if (!sheet_only(l)) return std::nullopt;
    return ui_overlays().sheet_gpu_layer();
}

Footprint compose(std::span<uint32_t> buf, const FrameLayers& l)
{
    if (auto end = sheet_cover_from(l)) return sheet_base::compose(buf, l, *end);
    sheet_base::release();
    return compose_rows(buf, l, { 0, l.height });
}

bool ComposedFrom::same_layers(const ComposedFrom& o) const
{
    return width == o.width && height == o.height && page.gen == o.page.gen
        && tabbar_gen == o.tabbar_gen && fixed_gen == o.fixed_gen && band == o.band
        && fixed_rows == o.fixed_rows && scroll_px == o.scroll_px && page_bg == o.page_bg
        && tabbar_px == o.tabbar_px && has_tabbar == o.has_tabbar;
}

namespace {

// Whether the frame shows the page, its layers and the navigation band alone: then every
// output row is a function of those layers' rows and of the transform layers reaching it.
bool page_layers_only(const FrameLayers& l)
{
    if (!l.page || l.pull || l.edge_back || l.content_shift != 0) return false;
    const OverlayRefs& o = l.overlays;
    if (o.toast || o.loading || o.modal) return false;
    for (const OutputPainter* painter : { o.picker, o.debug })
        if (painter && painter->reach(l.height, l.scale)) return false;
    const UiOverlays& ui = ui_overlays();
    if (ui.action_sheet_visible() || ui.image_preview_visible()) return false;
    const VideoOverlays& video = video_overlays();
    return !video.fullscreen() && !video.pip_reach(l.scale, l.height);
}

ComposedFrom composed_from(const FrameLayers& l)
{
    ComposedFrom f;
    f.width = l.width;
    f.height = l.height;
    f.page = l.page->cursor();
    if (l.tabbar) f.tabbar_gen = l.tabbar->gen();
    if (l.fixed) f.fixed_gen = l.fixed->gen();
    if (l.top && l.top->canvas) f.band = std::pair { l.top->rows, l.top->canvas->gen() };
    f.fixed_rows = l.fixed_rows;
    f.scroll_px = l.scroll_px;
    f.page_bg = l.page_bg;
    f.tabbar_px = l.tabbar_px;
    f.has_tabbar = l.has_tabbar;
    if (auto rows = xform::output_rows(l)) f.xform_rows = RowRange { rows->first, rows->second };
    return f;
}

// The output rows showing page rows [r0, r1): the content area between the navigation band
// and the tab bar, where output row y shows page row y - top + scroll_px.
std::optional<RowRange> output_rows_of(const FrameLayers& l, int64_t r0, int64_t r1)
{
    const uint32_t content
        = l.has_tabbar && l.tabbar_px <= l.height ? l.height - l.tabbar_px : l.height;
    const int64_t top = std::min(content, l.top ? l.top->rows : 0u);
    const int64_t y0 = std::max<int64_t>(top, r0 - l.scroll_px + top);
    const int64_t y1 = std::min<int64_t>(content, r1 - l.scroll_px + top);
    if (y1 <= y0) return std::nullopt;
    return RowRange { uint32_t(y0), uint32_t(y1) };
}

} // namespace

void merge_rows(std::vector<RowRange>& rows)
{
    std::sort(rows.begin(), rows.end());
    std::vector<RowRange> merged;
    for (const RowRange& r : rows)
        if (!merged.empty() && r.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    rows = std::move(merged);
}

namespace {

std::optional<RowRange> op_rows(const FrameLayers& l, const DirtyOp& op, int64_t moved_by = 0)
{
    if (const auto* band = std::get_if<DirtyBand>(&op))
        return output_rows_of(l, int64_t(band->y0) + moved_by, int64_t(band->y1) + moved_by);
    if (const auto* rect = std::get_if<DirtyRect>(&op))
        return output_rows_of(
            l, int64_t(rect->rect.top) + moved_by, int64_t(rect->rect.bottom) + moved_by);
    const auto& shift = std::get<DirtyShift>(op);
    return output_rows_of(
        l, int64_t(shift.rect.top) + moved_by, int64_t(shift.rect.bottom) + moved_by);
}

// Rows a page-canvas shift moved, to be moved in the output by renaming buffer rows: output
// rows [y0, y1) rotate by dy, and columns [x0, x1) are the ones that moved.
struct OutputMove {
    int64_t p0 { 0 };
    int64_t p1 { 0 };
    uint32_t y0 { 0 };
    uint32_t y1 { 0 };
    uint32_t x0 { 0 };
    uint32_t x1 { 0 };
    int32_t dy { 0 };
    size_t op { 0 };
};

bool rows_meet(RowRange a, int64_t b0, int64_t b1)
{
    return int64_t(a.first) < b1 && b0 < int64_t(a.second);
}

// The one shift among `ops` that the output can follow by renaming rows: every row it read or
// wrote shows page rows in the content area in both frames, and nothing but the page reaches
// those rows, neither the fixed layer nor last frame's transform layers.
std::optional<OutputMove> output_move(
    const FrameLayers& l, const std::vector<DirtyOp>& ops, const ComposedFrom& last)
{
    std::optional<OutputMove> move;
    for (size_t i = 0; i < ops.size(); ++i) {
        const auto* shift = std::get_if<DirtyShift>(&ops[i]);
        if (!shift) continue;
        if (move) return std::nullopt;
        move = OutputMove {};
        move->op = i;
        move->dy = shift->dy;
        const int64_t p0 = std::min<int64_t>(shift->rect.top, int64_t(shift->rect.top) - shift->dy);
        const int64_t p1
            = std::max<int64_t>(shift->rect.bottom, int64_t(shift->rect.bottom) - shift->dy);
        const uint32_t content
            = l.has_tabbar && l.tabbar_px <= l.height ? l.height - l.tabbar_px : l.height;
        const int64_t top = std::min(content, l.top ? l.top->rows : 0u);
        const int64_t y0 = p0 - l.scroll_px + top;
        const int64_t y1 = p1 - l.scroll_px + top;
        if (shift->dy == 0 || y0 < top || y1 > int64_t(content) || y1 <= y0) return std::nullopt;
        move->p0 = p0;
        move->p1 = p1;
        move->y0 = uint32_t(y0);
        move->y1 = uint32_t(y1);
        move->x0 = std::min(shift->rect.left, l.width);
        move->x1 = std::min({ shift->rect.right, l.width, l.page->read().width() });
        if (move->x1 <= move->x0) return std::nullopt;
        if (l.fixed && l.fixed_rows
            && rows_meet({ move->y0, move->y1 }, top + int64_t(l.fixed_rows->first),
                top + int64_t(l.fixed_rows->second) + 1))
            return std::nullopt;
        if (last.xform_rows && rows_meet(*last.xform_rows, y0, y1)) return std::nullopt;
    }
    return move;
}

// Whether no write in `ops` reaches the columns of page rows [p0, p1) outside [x0, x1).
bool sides_untouched(
    const std::vector<DirtyOp>& ops, int64_t p0, int64_t p1, uint32_t x0, uint32_t x1)
{
    auto outside = [&](const IRect& r) { return r.left < x0 || r.right > x1; };
    for (const DirtyOp& op : ops) {
        if (const auto* band = std::get_if<DirtyBand>(&op)) {
            if (band->y0 < p1 && p0 < band->y1) return false;
        } else if (const auto* rect = std::get_if<DirtyRect>(&op)) {
            if (rect->rect.top < p1 && p0 < rect->rect.bottom && outside(rect->rect)) return false;
        } else {
            const IRect& r = std::get<DirtyShift>(op).rect;
            if (r.top < p1 && p0 < r.bottom && outside(r)) return false;
        }
    }
    return true;
}

// Whether the page's words outside columns [x0, x1) are the same in every row of [p0, p1).
bool page_sides_even(const Canvas& page, int64_t p0, int64_t p1, uint32_t x0, uint32_t x1)
{
    if (p0 < 0 || p1 > int64_t(page.height()) || p1 <= p0) return false;
    const uint32_t w = page.width();
    const uint32_t* first = page.row(uint32_t(p0));
    for (int64_t r = p0 + 1; r < p1; ++r) {
        const uint32_t* row = page.row(uint32_t(r));
        if (std::memcmp(row, first, size_t(x0) * 4) != 0
            || std::memcmp(row + x1, first + x1, size_t(w - x1) * 4) != 0)
            return false;
    }
    return true;
}

// The page rows of the move whose columns beside the moved ones are the same in every row, in
// the last composition and now: then renaming the rows keeps those columns as they are. The
// memo of the last composition answers while no write since reached those columns.
std::optional<ComposedFrom::EvenSides> even_sides(const FrameLayers& l, const OutputMove& m,
    const ComposedFrom& last, const std::vector<DirtyOp>& ops)
{
    if (!sides_untouched(ops, m.p0, m.p1, m.x0, m.x1)) return std::nullopt;
    if (const auto& e = last.even_sides)
        if (e->y0 <= m.p0 && m.p1 <= e->y1 && e->x0 == m.x0 && e->x1 == m.x1
            && sides_untouched(ops, e->y0, e->y1, e->x0, e->x1))
            return e;
    if (!page_sides_even(l.page->read(), m.p0, m.p1, m.x0, m.x1)) return std::nullopt;
    return ComposedFrom::EvenSides { m.p0, m.p1, m.x0, m.x1 };
}

// Moves the output rows the way the shift moved the page rows they show: the rows rotate, and
// the columns the shift left alone are put back in each row.
void apply_move(std::span<uint32_t> buf, const FrameLayers& l, const OutputMove& m, RowOrder& order)
{
    const uint32_t w = l.width;
    const uint32_t right = w - m.x1;
    const size_t side = size_t(m.x0) + right;
    thread_local std::vector<uint32_t> t_sides;
    if (side) {
        t_sides.resize(side * (m.y1 - m.y0));
        uint32_t* at = t_sides.data();
        for (uint32_t y = m.y0; y < m.y1; ++y, at += side) {
            const uint32_t* row = order.row(buf.data(), w, y);
            std::memcpy(at, row, size_t(m.x0) * 4);
            std::memcpy(at + m.x0, row + m.x1, size_t(right) * 4);
        }
    }
    order.rotate(l.height, m.y0, m.y1, m.dy);
    if (side) {
        const uint32_t* at = t_sides.data();
        for (uint32_t y = m.y0; y < m.y1; ++y, at += side) {
            uint32_t* row = buf.data() + size_t(order.at(y)) * w;
            std::memcpy(row, at, size_t(m.x0) * 4);
            std::memcpy(row + m.x1, at + m.x0, size_t(right) * 4);
        }
    }
}

// Output rows [y0, y1) whose columns [x0, x1) show what the page wrote there after a move the
// output followed: inside the move's rows nothing but the page reaches the output, so those
// columns are written from the page alone instead of composing the rows again.
struct ColumnPatch {
    uint32_t y0 { 0 };
    uint32_t y1 { 0 };
    uint32_t x0 { 0 };
    uint32_t x1 { 0 };
};

// The output rows to compose again: those the page writes in `ops` reach (the writes before
// a followed move at both their rows and their moved rows, the move itself only where rows
// wrapped round), and those either frame's transform layers were written to, merged and in
// order. Narrow rectangles written after a followed move, inside its rows, go to `patches`
// instead when given.
std::vector<RowRange> changed_rows(const FrameLayers& l,
    std::span<const std::optional<RowRange>> layer_rows, const std::optional<OutputMove>& move,
    const std::vector<DirtyOp>& ops, std::vector<ColumnPatch>* patches = nullptr)
{
    std::vector<RowRange> rows;
    for (const std::optional<RowRange>& r : layer_rows)
        if (r && r->second > r->first) rows.push_back(*r);
    for (size_t i = 0; i < ops.size(); ++i) {
        if (move && i == move->op) {
            const uint32_t k = uint32_t(std::abs(int64_t(move->dy)));
            rows.push_back(move->dy > 0 ? RowRange { move->y0, move->y0 + k }
                                        : RowRange { move->y1 - k, move->y1 });
            continue;
        }
        const auto* rect = std::get_if<DirtyRect>(&ops[i]);
        if (patches && move && i > move->op && rect
            && uint64_t(rect->rect.right - rect->rect.left) * 2 < l.width)
            if (auto r = op_rows(l, ops[i]); r && r->first >= move->y0 && r->second <= move->y1) {
                patches->push_back({ r->first, r->second, std::min(rect->rect.left, l.width),
                    std::min(rect->rect.right, l.width) });
                continue;
            }
        if (auto r = op_rows(l, ops[i])) rows.push_back(*r);
        if (move && i < move->op)
            if (auto r = op_rows(l, ops[i], move->dy)) rows.push_back(*r);
    }
    merge_rows(rows);
    return rows;
}

// Writes the patches' columns from the page, as a whole composition writes them in rows the
// page alone reaches, skipping the rows in `rows`, which are composed whole.
void write_patches(std::span<uint32_t> buf, const FrameLayers& l, const RowOrder& order,
    const std::vector<ColumnPatch>& patches, const std::vector<RowRange>& rows)
{
    const Canvas& page = l.page->read();
    const uint32_t content
        = l.has_tabbar && l.tabbar_px <= l.height ? l.height - l.tabbar_px : l.height;
    const int64_t top = std::min(content, l.top ? l.top->rows : 0u);
    const uint32_t page_w = std::min(page.width(), l.width);
    for (const ColumnPatch& p : patches)
        for (uint32_t y = p.y0; y < p.y1; ++y) {
            if (std::any_of(rows.begin(), rows.end(),
                    [&](const RowRange& r) { return r.first <= y && y < r.second; }))
                continue;
            uint32_t* out = buf.data() + size_t(order.at(y)) * l.width;
            const int64_t src = int64_t(y) - top + l.scroll_px;
            const uint32_t* row
                = src >= 0 && src < int64_t(page.height()) ? page.row(uint32_t(src)) : nullptr;
            for (uint32_t x = p.x0; x < p.x1; ++x)
                out[x] = row && x < page_w ? render::rgb_of(row[x]) : l.page_bg;
        }
}

// Whether the merged, ordered `rows` hold every row of [y0, y1).
bool covers(const std::vector<RowRange>& rows, uint32_t y0, uint32_t y1)
{
    for (const RowRange& r : rows)
        if (r.first <= y0 && y0 < r.second) y0 = r.second;
    return y0 >= y1;
}

} // namespace

ChangedRows compose_changed(std::span<uint32_t> buf, const FrameLayers& l,
    std::optional<ComposedFrom>& last, RowOrder& order)
{
    if (!fits(buf, l)) {
        last.reset();
        order.reset();
        return {};
    }
    const bool plain = page_layers_only(l);
    std::optional<ComposedFrom> now;
    if (plain) now = composed_from(l);
    if (now && last && now->same_layers(*last)) {
        if (auto ops = l.page->ops_since(last->page)) {
            const std::optional<RowRange> layer_rows[] = { last->xform_rows, now->xform_rows };
            std::optional<OutputMove> move = output_move(l, *ops, *last);
            std::vector<ColumnPatch> patches;
            std::vector<RowRange> rows = changed_rows(l, layer_rows, move, *ops, &patches);
            // Renaming pays only for the moved rows left alone: when the rows to compose cover
            // them all (a scroll bar's strip spans every row), they are composed in place.
            if (move && covers(rows, move->y0, move->y1)) {
                move.reset();
                patches.clear();
                rows = changed_rows(l, layer_rows, move, *ops);
            }
            if (move) {
                now->even_sides = even_sides(l, *move, *last, *ops);
                if (now->even_sides)
                    order.rotate(l.height, move->y0, move->y1, move->dy);
                else
                    apply_move(buf, l, *move, order);
            } else if (last->even_sides) {
                const auto& e = *last->even_sides;
                if (sides_untouched(*ops, e.y0, e.y1, e.x0, e.x1)) now->even_sides = e;
            }
            // The rows a drag or an animation changes come every frame and are few next to a
            // whole frame: up to a phone-sized area they are copied on this thread, as waking
            // the pool's threads for them (an interrupt and two context switches each, dearer
            // on a virtual machine) costs more CPU than it saves time.
            uint64_t area = 0;
            for (const RowRange& r : rows)
                area += uint64_t(r.second - r.first) * l.width;
            t_rows_on_caller = area <= kChangedRowsOnCaller;
            for (const RowRange& r : rows) {
                for (uint32_t y = r.first; y < r.second; ++y)
                    order.claim(buf, l.width, y);
                (void)compose_rows(buf, l, { r.first, r.second });
            }
            t_rows_on_caller = false;
            write_patches(buf, l, order, patches, rows);
            last = now;
            if (move) {
                rows.push_back({ move->y0, move->y1 });
                merge_rows(rows);
            }
            return { std::move(rows), false };
        }
    }
    // Every row of a whole composition is written; the words of rows a step leaves alone are
    // kept, so they go back to their places first.
    order.linearize(buf, l.width);
    (void)compose(buf, l);
    last = now;
    return { { RowRange { 0, l.height } }, true };
}

ChangedRows compose_changed(
    std::span<uint32_t> buf, const FrameLayers& l, std::optional<ComposedFrom>& last)
{
    RowOrder order;
    ChangedRows changed = compose_changed(buf, l, last, order);
    order.linearize(buf, l.width);
    return changed;
}

} // namespace zrv::compositor::cpu

namespace zrv::compositor::sheet_base {

namespace {

// Every input of the page steps: a base composed under one key is valid for another frame
// with the same key.
struct Key {
    std::optional<uint64_t> tabbar_gen;
    std::optional<uint64_t> fixed_gen;
    std::optional<std::pair<uint32_t, uint64_t>> band;
    uint32_t width { 0 };
    uint32_t height { 0 };
    uint64_t page_gen { 0 };
    uint64_t page_seq { 0 };
    uint64_t xform_hash { 0 };
    std::optional<std::pair<uint32_t, uint32_t>> fixed_rows;
    int32_t scroll_px { 0 };
    uint32_t page_bg { 0 };
    uint32_t tabbar_px { 0 };
    bool has_tabbar { false };
    uint32_t content_shift { 0 };
    bool operator==(const Key&) const = default;
};

struct Base {
    Key key;
    std::vector<uint32_t> pixels;
    uint32_t composed { 0 };
};

thread_local std::unique_ptr<Base> t_base;

template <typename T> uint64_t mix(uint64_t h, const T& value)
{
    return fnv1a_update(h, std::string_view(reinterpret_cast<const char*>(&value), sizeof(T)));
}

uint64_t hash_xforms(std::span<const XformLayer> xforms)
{
    uint64_t h = kFnv1aOffset;
    for (const XformLayer& l : xforms) {
        h = mix(h, l.serial);
        for (float v : { l.src_pos.x, l.src_pos.y, l.center.x, l.center.y, l.transform.scale_x,
                 l.transform.scale_y, l.transform.rotate, l.transform.skew_x, l.transform.skew_y,
                 l.transform.translate_x, l.transform.translate_y, l.opacity })
            h = mix(h, v);
    }
    return h;
}

Key key_of(const FrameLayers& l)
{
    Key k;
    if (l.tabbar) k.tabbar_gen = l.tabbar->gen();
    if (l.fixed) k.fixed_gen = l.fixed->gen();
    if (l.top && l.top->canvas) k.band = std::pair { l.top->rows, l.top->canvas->gen() };
    k.width = l.width;
    k.height = l.height;
    k.page_gen = l.page ? l.page->gen() : 0;
    k.page_seq = l.page ? l.page->seq() : 0;
    k.xform_hash = hash_xforms(l.xforms);
    k.fixed_rows = l.fixed_rows;
    k.scroll_px = l.scroll_px;
    k.page_bg = l.page_bg;
    k.tabbar_px = l.tabbar_px;
    k.has_tabbar = l.has_tabbar;
    k.content_shift = l.content_shift;
    return k;
}

} // namespace

Footprint compose(std::span<uint32_t> buf, const FrameLayers& l, uint32_t end)
{
    const size_t count = size_t(l.width) * l.height;
    if (!l.page || buf.size() < count) return {};
    end = std::min(end, l.height);
    const Key key = key_of(l);
    if (!t_base) t_base = std::make_unique<Base>();
    Base& base = *t_base;
    if (!(base.key == key && base.pixels.size() == count)) {
        if (base.pixels.size() != count) base.pixels.assign(count, 0);
        base.composed = 0;
        base.key = key;
    }
    if (base.composed < end) {
        // Rows the page step does not write keep the caller's values, as in a full compose.
        const size_t from = size_t(base.composed) * l.width;
        const size_t to = size_t(end) * l.width;
        std::memcpy(base.pixels.data() + from, buf.data() + from, (to - from) * sizeof(uint32_t));
        cpu::compose_page(base.pixels, l, { base.composed, end });
        base.composed = end;
    }
    return ui_overlays().render_action_sheet(buf, base.pixels, l, end);
}

void release()
{
    t_base.reset();
}

std::optional<uint32_t> composed_rows()
{
    if (!t_base) return std::nullopt;
    return t_base->composed;
}

} // namespace zrv::compositor::sheet_base
