#include "engine/layout/compute/layout_pass.h"

#include "engine/layout/compute/free_space.h"
#include "engine/layout/compute/scratch_set.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace zrv::layout::detail {

namespace {

// Browsers cap the tracks of one axis; repeat() counts up to 65535 and far-away line numbers
// would otherwise cost unbounded memory and time.
constexpr int kMaxTracks = 1000;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

struct NamedLine {
    std::string_view name;
    int line; // 1-based explicit line
};

// One axis of the grid: its tracks, names and gap.
struct GridAxis {
    std::vector<GridTrack>* tracks = nullptr;
    std::vector<NamedLine> names;
    int explicit_count = 0;
    int before = 0; // implicit tracks before the explicit grid
    int auto_fit_begin = -1, auto_fit_end = -1; // explicit track range of an auto-fit repeat
    float gap = 0;
    OptFloat inner;
    OptFloat min_inner, max_inner; // the container's min and max sizes, less padding and border
    AvailableSpace available;
    bool columns = true;
};

bool is_intrinsic(TrackSizing::Kind k)
{
    return k == TrackSizing::Kind::Auto || k == TrackSizing::Kind::MinContent
        || k == TrackSizing::Kind::MaxContent;
}

bool is_flexible(const GridTrack& t)
{
    return t.max.kind == TrackSizing::Kind::Fr;
}

// A flexible track's factor; negative and non-finite factors are not valid and count as 0.
float fr_factor(const GridTrack& t)
{
    return std::isfinite(t.max.value) ? std::max(0.0f, t.max.value) : 0.0f;
}

// A track's size for counting auto repetitions: the max function when it is fixed, else the
// min function when that is fixed.
OptFloat fixed_size(const Track& t, OptFloat basis)
{
    auto fixed = [&](const TrackSizing& s) -> OptFloat {
        if (s.kind == TrackSizing::Kind::Length) return s.value;
        if (s.kind == TrackSizing::Kind::Percent && basis) return s.value * *basis;
        return std::nullopt;
    };
    if (auto v = fixed(t.max)) return v;
    return fixed(t.min);
}

// Places and sizes the items of one grid container: explicit tracks, placement, track sizing
// (columns, then rows), alignment. Made per call; lists come from the scratch pools.
class GridAlgorithm {
public:
    GridAlgorithm(LayoutPass& pass, std::uint32_t node, const LayoutInput& in)
        : m_pass(pass)
        , m_node(node)
        , m_in(in)
        , m_style(pass.style(node))
        , m_items_lease(pass.scratch().grid_items.acquire())
        , m_cols_lease(pass.scratch().grid_tracks.acquire())
        , m_rows_lease(pass.scratch().grid_tracks.acquire())
        , m_items(*m_items_lease)
    {
        m_cols.tracks = &*m_cols_lease;
        m_rows.tracks = &*m_rows_lease;
        m_rows.columns = false;
    }

    LayoutOutput run();

private:
    void resolve_container();
    void build_explicit(GridAxis& axis, const std::vector<TrackComponent>& components,
        const std::vector<std::string>& trailing, size_t area_count, OptFloat max_inner);
    void add_area_names();
    [[nodiscard]] std::optional<int> resolve_line(
        const GridAxis& axis, const GridPlacement& p, bool is_start) const;
    // Start line and span for one axis; the start is absent when the item is auto-placed.
    void resolve_placement(
        const GridAxis& axis, const GridLine& lines, std::optional<int>& start, int& span) const;
    void place_items();
    void finish_tracks(GridAxis& axis, int min_index, int max_index);
    void size_tracks(GridAxis& axis);
    void item_contributions(
        GridItem& item, const GridAxis& axis, float& min_c, float& max_c, float& minimum);
    [[nodiscard]] bool aligns_on_baseline(const GridItem& item) const
    {
        return item.align == AlignItems::Baseline && item.box.margin.top && item.box.margin.bottom;
    }
    void share_row_baselines();
    [[nodiscard]] bool widen_for_ratio_items();
    void position_tracks(GridAxis& axis, float inner, std::optional<AlignContent> distribution);
    [[nodiscard]] float area_start(const GridAxis& axis, int start) const
    {
        return (*axis.tracks)[start].offset;
    }
    [[nodiscard]] float area_extent(const GridAxis& axis, int start, int end) const
    {
        const auto& t = *axis.tracks;
        return t[end - 1].offset + t[end - 1].base - t[start].offset;
    }
    // The content-box extent on an axis: the definite size, else the sized tracks and their
    // gaps within the minimum and maximum.
    [[nodiscard]] static float inner_extent(
        GridAxis& axis, OptFloat inner, OptFloat min_size, OptFloat max_size, float pb);
    [[nodiscard]] float item_width_in_area(GridItem& item, float area_w);
    // Lays out one item in its area and places it (sizing only: measures it for the
    // baseline); returns its far corner, overflow included.
    Point<float> lay_out_item(GridItem& item, bool sizing_only, float inner_w, LayoutOutput& out);
    // Before visiting item i: asks for the node two items on and for the children of the next
    // one, whose own node was asked for at the previous item. With `to_measure`, only of
    // items whose contributions are not known yet: the others are not visited (rows sized
    // again from kept contributions in a relayout).
    void prefetch_ahead(size_t i, bool to_measure = false) const
    {
        auto wanted = [&](size_t k) {
            return k < m_items.size() && !(to_measure && m_items[k].contributions_known);
        };
        if (wanted(i + 2)) m_pass.prefetch(m_items[i + 2].node);
        if (wanted(i + 1)) m_pass.prefetch_children(m_items[i + 1].node);
    }
    void layout_absolute_children(Size<float> size);
    [[nodiscard]] std::optional<LayoutOutput> relayout_from_memo();
    void keep_contributions(std::vector<GridContribution>& into) const;
    void keep_memo(const LayoutOutput& out, float inner_w, float inner_h);

    LayoutPass& m_pass;
    std::uint32_t m_node;
    const LayoutInput& m_in;
    const LayoutStyle& m_style;
    ScratchPool<GridItem>::Lease m_items_lease;
    ScratchPool<GridTrack>::Lease m_cols_lease;
    ScratchPool<GridTrack>::Lease m_rows_lease;
    std::vector<GridItem>& m_items;
    GridAxis m_cols;
    GridAxis m_rows;

    ResolvedBox m_box;
    Rect<float> m_pb;
    OptSize m_size;
    OptSize m_inner;
    std::vector<std::pair<std::string_view, Rect<int>>>
        m_areas; // name → lines (left, right, top, bottom)
    GridMemo* m_memo = nullptr; // written by a full layout
};

LayoutOutput GridAlgorithm::run()
{
    resolve_container();
    if (m_in.mode == RunMode::ComputeSize && m_size.width && m_size.height && !m_in.want_baseline) {
        LayoutOutput out;
        out.size = { *m_size.width, *m_size.height };
        return out;
    }
    const auto max_inner_w = maybe_sub(m_box.max_size.width, horizontal(m_pb));
    const auto max_inner_h = maybe_sub(m_box.max_size.height, vertical(m_pb));
    size_t area_cols = 0;
    for (const auto& row : m_style.grid_template_areas)
        area_cols = std::max(area_cols, row.size());
    build_explicit(m_cols, m_style.grid_template_columns,
        m_style.grid_template_columns_trailing_names, area_cols, max_inner_w);
    build_explicit(m_rows, m_style.grid_template_rows, m_style.grid_template_rows_trailing_names,
        m_style.grid_template_areas.size(), max_inner_h);
    add_area_names();
    if (m_in.mode == RunMode::PerformLayout) {
        if (auto out = relayout_from_memo()) return *out;
        m_memo = &m_pass.scratch().grid_memos[m_node];
        m_memo->valid = false;
    }
    place_items();

    // Columns first, then rows against the column sizes.
    size_tracks(m_cols);
    if (m_memo) keep_contributions(m_memo->columns);
    const float pbw = horizontal(m_pb);
    const float pbh = vertical(m_pb);
    float inner_w
        = inner_extent(m_cols, m_inner.width, m_box.min_size.width, m_box.max_size.width, pbw);
    position_tracks(m_cols, inner_w, m_style.justify_content);
    for (auto& item : m_items)
        item.contributions_known = false;
    share_row_baselines();
    size_tracks(m_rows);
    if (m_memo) keep_contributions(m_memo->rows);
    const float inner_h
        = inner_extent(m_rows, m_inner.height, m_box.min_size.height, m_box.max_size.height, pbh);
    position_tracks(m_rows, inner_h, m_style.align_content);

    // Items whose width follows their row's height through an aspect ratio learn that height
    // only now; where it asks for wider columns, the columns are sized once more with it. The
    // rows stay as they are, as in Chromium, even where a widened item then overflows its row.
    if (widen_for_ratio_items()) {
        size_tracks(m_cols);
        if (m_memo) keep_contributions(m_memo->columns);
        inner_w
            = inner_extent(m_cols, m_inner.width, m_box.min_size.width, m_box.max_size.width, pbw);
        position_tracks(m_cols, inner_w, m_style.justify_content);
    }

    const Size<float> size { inner_w + pbw, inner_h + pbh };
    LayoutOutput out;
    out.size = size;
    out.content_size = size;
    if (m_in.mode == RunMode::ComputeSize && !m_in.want_baseline) return out;

    // Sizing only with a baseline wanted: just the first item of the first row is measured.
    const bool sizing_only = m_in.mode == RunMode::ComputeSize;
    if (m_memo) m_memo->reach.assign(m_items.size(), {});
    float reach_x = 0, reach_y = 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        prefetch_ahead(i);
        GridItem& item = m_items[i];
        if (sizing_only && (out.baseline || item.row_start != 0)) continue;
        const Point<float> reach = lay_out_item(item, sizing_only, inner_w, out);
        if (sizing_only) continue;
        if (m_memo) m_memo->reach[i] = reach;
        reach_x = std::max(reach_x, reach.x);
        reach_y = std::max(reach_y, reach.y);
    }
    if (sizing_only) return out;
    out.content_size = { std::max(size.width, reach_x + m_pb.right),
        std::max(size.height, reach_y + m_pb.bottom) };
    layout_absolute_children(size);
    if (m_memo) keep_memo(out, inner_w, inner_h);
    return out;
}

bool GridAlgorithm::widen_for_ratio_items()
{
    // An item with a ratio, neither size set and normal or stretch alignment contributes to
    // its columns as wide as its row is tall through the ratio (though laid out, under normal
    // alignment, at its column's width); it asks for more only where that is wider than its
    // columns came out.
    auto asks = [&](const GridItem& item) -> OptFloat {
        const LayoutStyle& cs = m_pass.style(item.node);
        const auto& mg = item.box.margin;
        const bool normal = !cs.align_self && !m_style.align_items;
        if (!cs.aspect_ratio || item.box.size.width || item.box.size.height
            || (item.align != AlignItems::Stretch && !normal) || !mg.top || !mg.bottom
            || item.justify != AlignItems::Stretch || !mg.left || !mg.right)
            return std::nullopt;
        const Rect<float> m = item.box.margin_or_zero();
        const float ah = area_extent(m_rows, item.row_start, item.row_end);
        const float h = std::max(vertical(item.box.padding_border()),
            clamp_opt(ah - vertical(m), item.box.min_size.height, item.box.max_size.height));
        const OptFloat w = apply_aspect_ratio(cs, item.box, { std::nullopt, h }).width;
        if (!w) return std::nullopt;
        const float outer
            = clamp_opt(*w, item.box.min_size.width, item.box.max_size.width) + horizontal(m);
        if (outer <= area_extent(m_cols, item.col_start, item.col_end) + 0.01f) return std::nullopt;
        return outer;
    };
    bool any = false;
    for (const auto& item : m_items)
        any = any || asks(item).has_value();
    if (!any) return false;
    // The items hold their row contributions now; the columns are sized from their column
    // ones again, raised to what the ratio items ask.
    for (auto& item : m_items) {
        const OptFloat outer = asks(item);
        item.contributions_known = false;
        if (!outer) continue;
        float min_c, max_c, minimum;
        item_contributions(item, m_cols, min_c, max_c, minimum);
        item.min_content = std::max(item.min_content, *outer);
        item.max_content = std::max(item.max_content, *outer);
        const LayoutStyle& cs = m_pass.style(item.node);
        if (cs.min_size.width.is_auto() && !cs.is_scroll_container())
            item.minimum = std::max(item.minimum, *outer);
    }
    return true;
}

float GridAlgorithm::inner_extent(
    GridAxis& axis, OptFloat inner, OptFloat min_size, OptFloat max_size, float pb)
{
    if (inner) return *inner;
    float sum = 0;
    int visible = 0;
    for (const auto& t : *axis.tracks) {
        sum += t.base;
        visible += t.collapsed ? 0 : 1;
    }
    sum += axis.gap * static_cast<float>(std::max(0, visible - 1));
    const float extent = std::max(0.0f, clamp_opt(sum + pb, min_size, max_size) - pb);
    // Percentage tracks were sized as auto to find the grid's size; they are laid out as that
    // share of it.
    for (auto& t : *axis.tracks) {
        if (!t.collapsed && t.min.kind == TrackSizing::Kind::Percent
            && t.max.kind == TrackSizing::Kind::Percent && std::isfinite(t.max.value))
            t.base = std::max(0.0f, t.max.value * extent);
    }
    return extent;
}

Point<float> GridAlgorithm::lay_out_item(
    GridItem& item, bool sizing_only, float inner_w, LayoutOutput& out)
{
    const bool rtl = m_style.direction == Direction::Rtl;
    const float ax = area_start(m_cols, item.col_start);
    const float aw = area_extent(m_cols, item.col_start, item.col_end);
    const float ay = area_start(m_rows, item.row_start);
    const float ah = area_extent(m_rows, item.row_start, item.row_end);
    const LayoutStyle& cs = m_pass.style(item.node);
    // Percentages of a grid item refer to its grid area.
    if (m_pass.uses_parent_size(item.node)) item.box = resolve_box(cs, { aw, ah });
    const auto& mg = item.box.margin;
    const Rect<float> m = item.box.margin_or_zero();

    const float w = item_width_in_area(item, aw);
    OptFloat h = item.box.size.height;
    if (!h && item.align == AlignItems::Stretch && mg.top && mg.bottom && !cs.aspect_ratio)
        h = std::max(0.0f, ah - vertical(m));
    if (h)
        h = std::max(vertical(item.box.padding_border()),
            clamp_opt(*h, item.box.min_size.height, item.box.max_size.height));
    LayoutInput ci;
    ci.mode = m_in.mode;
    ci.known = { w, h };
    ci.parent_size = { aw, ah };
    ci.available = { AvailableSpace::definite(aw), AvailableSpace::definite(ah) };
    ci.want_baseline = sizing_only;
    const LayoutOutput co = m_pass.compute(item.node, ci);

    auto align = [](AlignItems a, OptFloat m_start, OptFloat m_end, float extent,
                     float area) -> std::pair<float, float> {
        const float ms = m_start.value_or(0);
        const float me = m_end.value_or(0);
        const float free = area - extent - ms - me;
        if (!m_start && !m_end) return { std::max(0.0f, free) / 2, std::max(0.0f, free) / 2 };
        if (!m_start) return { std::max(0.0f, free), me };
        if (!m_end) return { ms, std::max(0.0f, free) };
        switch (a) {
        case AlignItems::End:
        case AlignItems::FlexEnd:
            return { ms + free, me };
        case AlignItems::Center:
            return { ms + free / 2, me };
        default:
            return { ms, me };
        }
    };
    // Right-to-left, the area's start is its right edge and the right margin its start margin.
    auto [ml, mr] = align(item.justify, mg.left, mg.right, co.size.width, aw);
    if (rtl) {
        const float from_right = align(item.justify, mg.right, mg.left, co.size.width, aw).first;
        mr = from_right;
        ml = aw - co.size.width - from_right;
    }
    auto [mt, mb] = align(item.align, mg.top, mg.bottom, co.size.height, ah);
    if (aligns_on_baseline(item)) mt += item.baseline_shim;
    float x = m_pb.left + ax + ml;
    if (rtl) x = m_pb.left + inner_w - (ax + aw) + ml;
    const float y = m_pb.top + ay + mt;
    if (!out.baseline && item.row_start == 0)
        out.baseline = y + co.baseline.value_or(co.size.height);
    if (sizing_only) return {};
    ResolvedBox placed = item.box;
    placed.margin = { ml, mr, mt, mb };
    const Point<float> shift = relative_offset(cs, { aw, ah }, m_style.direction);
    m_pass.place(item.node, { x + shift.x, y + shift.y }, co.size, co.content_size, placed);
    return { x + std::max(co.size.width, co.content_size.width),
        y + std::max(co.size.height, co.content_size.height) };
}

// ---- Fast path: relayout of a grid whose tracks do not change -----------------------------
// Everything below gives the same boxes as a full run; the conformance and incremental tests
// compare the two.

std::optional<LayoutOutput> GridAlgorithm::relayout_from_memo()
{
    auto& memos = m_pass.scratch().grid_memos;
    const auto found = memos.find(m_node);
    if (found == memos.end()) return std::nullopt;
    GridMemo& memo = found->second;
    if (!memo.valid || memo.generation != m_pass.generation(m_node) || !(memo.input == m_in))
        return std::nullopt;
    // The items with a change somewhere below them. A change to the grid itself or to one of
    // its children (style, content, children) may move items: full run.
    auto changed_lease = m_pass.scratch().indices.acquire();
    auto& changed = *changed_lease;
    const bool known = m_pass.changes_since(memo.change_stamp, [&](NodeId node) {
        // A removed node's parent was changed with it.
        if (!m_pass.contains(node)) return true;
        if (node.index == m_node) return false;
        std::uint32_t below = node.index;
        for (;;) {
            const NodeId up = m_pass.parent(below);
            if (up.is_null() || !m_pass.contains(up)) return true; // elsewhere in the tree
            if (up.index == m_node) break;
            below = up.index;
        }
        if (below == node.index) return false;
        const auto it = std::find(memo.item_nodes.begin(), memo.item_nodes.end(), below);
        if (it == memo.item_nodes.end()) return false;
        const auto i = static_cast<std::uint32_t>(it - memo.item_nodes.begin());
        // The first row gives the container's baseline.
        if (memo.items[i].row_start == 0) return false;
        if (std::find(changed.begin(), changed.end(), i) == changed.end()) changed.push_back(i);
        return true;
    });
    if (!known) return std::nullopt;

    // The memo's items and tracks stand in for placement and track sizing while it is checked.
    memo.valid = false;
    auto swap_lists = [&] {
        m_items.swap(memo.items);
        m_cols.tracks->swap(memo.col_tracks);
        m_rows.tracks->swap(memo.row_tracks);
    };
    swap_lists();
    std::swap(m_cols.before, memo.col_before);
    std::swap(m_rows.before, memo.row_before);
    auto give_back = [&] {
        swap_lists();
        std::swap(m_cols.before, memo.col_before);
        std::swap(m_rows.before, memo.row_before);
    };
    // The columns stay as they were only when no changed item contributes differently to
    // them; the rows are checked below.
    bool rows_differ = false;
    for (const std::uint32_t i : changed) {
        GridItem& item = m_items[i];
        // A new baseline moves the other items of its row: full run.
        if (aligns_on_baseline(item)) {
            give_back();
            return std::nullopt;
        }
        const LayoutStyle& cs = m_pass.style(item.node);
        if (memo.columns[i].known) {
            if (m_pass.uses_parent_size(item.node)) item.box = resolve_box(cs, m_inner);
            item.contributions_known = false;
            GridContribution c { true };
            item_contributions(item, m_cols, c.min_content, c.max_content, c.minimum);
            if (!(c == memo.columns[i])) {
                give_back();
                return std::nullopt;
            }
        }
        if (memo.rows[i].known) {
            item.contributions_known = false;
            GridContribution c { true };
            item_contributions(item, m_rows, c.min_content, c.max_content, c.minimum);
            rows_differ |= !(c == memo.rows[i]);
            memo.rows[i] = c;
        }
    }
    // New row contributions: size the rows again from what every item contributed (nothing
    // is measured again); unless the rows come out the same, the whole grid is redone.
    if (rows_differ) {
        for (size_t i = 0; i < m_items.size(); ++i) {
            GridItem& item = m_items[i];
            const GridContribution& c = memo.rows[i];
            item.contributions_known = c.known;
            item.min_content = c.min_content;
            item.max_content = c.max_content;
            item.minimum = c.minimum;
        }
        auto before_lease = m_pass.scratch().grid_tracks.acquire();
        auto& before = *before_lease;
        before.assign(m_rows.tracks->begin(), m_rows.tracks->end());
        size_tracks(m_rows);
        const float inner_h = inner_extent(
            m_rows, m_inner.height, m_box.min_size.height, m_box.max_size.height, vertical(m_pb));
        position_tracks(m_rows, inner_h, m_style.align_content);
        bool same = inner_h == memo.inner_h;
        for (size_t t = 0; same && t < before.size(); ++t)
            same = before[t].base == (*m_rows.tracks)[t].base
                && before[t].offset == (*m_rows.tracks)[t].offset;
        if (!same) {
            give_back();
            return std::nullopt;
        }
    }

    LayoutOutput out = memo.output;
    for (const std::uint32_t i : changed)
        memo.reach[i] = lay_out_item(m_items[i], false, memo.inner_w, out);
    float reach_x = 0, reach_y = 0;
    for (const Point<float>& r : memo.reach) {
        reach_x = std::max(reach_x, r.x);
        reach_y = std::max(reach_y, r.y);
    }
    out.content_size = { std::max(out.size.width, reach_x + m_pb.right),
        std::max(out.size.height, reach_y + m_pb.bottom) };
    if (memo.absolute_children) layout_absolute_children(out.size);
    give_back();
    memo.output = out;
    memo.change_stamp = m_pass.change_stamp();
    memo.valid = true;
    return out;
}

void GridAlgorithm::keep_contributions(std::vector<GridContribution>& into) const
{
    into.resize(m_items.size());
    for (size_t i = 0; i < m_items.size(); ++i) {
        const GridItem& item = m_items[i];
        into[i] = { item.contributions_known, item.min_content, item.max_content, item.minimum };
    }
}

void GridAlgorithm::keep_memo(const LayoutOutput& out, float inner_w, float inner_h)
{
    GridMemo& memo = *m_memo;
    memo.generation = m_pass.generation(m_node);
    memo.change_stamp = m_pass.change_stamp();
    memo.input = m_in;
    memo.output = out;
    memo.inner_w = inner_w;
    memo.inner_h = inner_h;
    memo.items.assign(m_items.begin(), m_items.end());
    memo.col_tracks.assign(m_cols.tracks->begin(), m_cols.tracks->end());
    memo.row_tracks.assign(m_rows.tracks->begin(), m_rows.tracks->end());
    memo.col_before = m_cols.before;
    memo.row_before = m_rows.before;
    memo.item_nodes.resize(m_items.size());
    for (size_t i = 0; i < m_items.size(); ++i)
        memo.item_nodes[i] = m_items[i].node;
    memo.absolute_children = false;
    for (NodeId c : m_pass.children(m_node))
        memo.absolute_children |= m_pass.style(c.index).position == Position::Absolute;
    memo.valid = true;
}

void GridAlgorithm::resolve_container()
{
    ContainerSize container = resolve_container_size(m_style, m_in);
    m_box = container.box;
    m_pb = container.padding_border;
    m_size = container.size;
    m_inner = container.inner;
    m_cols.inner = m_inner.width;
    m_rows.inner = m_inner.height;
    m_cols.available
        = m_inner.width ? AvailableSpace::definite(*m_inner.width) : m_in.available.width;
    m_rows.available = m_inner.height ? AvailableSpace::definite(*m_inner.height)
                                      : AvailableSpace::max_content();
    m_cols.min_inner = maybe_sub(m_box.min_size.width, horizontal(m_pb));
    m_cols.max_inner = maybe_sub(m_box.max_size.width, horizontal(m_pb));
    m_rows.min_inner = maybe_sub(m_box.min_size.height, vertical(m_pb));
    m_rows.max_inner = maybe_sub(m_box.max_size.height, vertical(m_pb));
    m_cols.gap = std::max(0.0f, m_style.gap.width.resolve_or_zero(m_inner.width));
    m_rows.gap = std::max(0.0f, m_style.gap.height.resolve_or_zero(m_inner.height));
}

void GridAlgorithm::build_explicit(GridAxis& axis, const std::vector<TrackComponent>& components,
    const std::vector<std::string>& trailing, size_t area_count, OptFloat max_inner)
{
    auto& tracks = *axis.tracks;
    tracks.clear();
    // Auto repetitions: as many as fit the definite size (or maximum), at least one.
    int auto_reps = 1;
    const TrackComponent* auto_repeat = nullptr;
    float other = 0;
    int other_count = 0;
    for (const auto& c : components) {
        if (c.repeat == TrackComponent::Repeat::AutoFill
            || c.repeat == TrackComponent::Repeat::AutoFit) {
            if (!auto_repeat) auto_repeat = &c;
            continue;
        }
        const int reps = c.repeat == TrackComponent::Repeat::Count ? std::max<int>(1, c.count) : 1;
        for (const auto& t : c.tracks) {
            other += fixed_size(t, axis.inner).value_or(0) * static_cast<float>(reps);
            other_count += reps;
        }
    }
    const OptFloat room = axis.inner ? axis.inner : max_inner;
    // With neither a size nor a maximum, a minimum size asks for as few repetitions as fill it.
    const OptFloat floor = room ? std::nullopt : axis.min_inner;
    if (auto_repeat && (room || floor) && !auto_repeat->tracks.empty()) {
        float per = 0;
        bool all_fixed = true;
        for (const auto& t : auto_repeat->tracks) {
            const auto f = fixed_size(t, axis.inner);
            all_fixed &= f.has_value() && *f > 0;
            per += f.value_or(0);
        }
        if (all_fixed) {
            const float k = static_cast<float>(auto_repeat->tracks.size());
            auto extent = [&](int n) {
                const int total = other_count + n * static_cast<int>(k);
                return other + per * static_cast<float>(n)
                    + axis.gap * static_cast<float>(total - 1);
            };
            if (room) {
                while (auto_reps < kMaxTracks && extent(auto_reps + 1) <= *room + 0.001f)
                    ++auto_reps;
            } else {
                while (auto_reps < kMaxTracks && extent(auto_reps) < *floor - 0.001f)
                    ++auto_reps;
            }
        }
    }
    for (const auto& c : components) {
        const int line = static_cast<int>(tracks.size()) + 1;
        for (const auto& n : c.line_names)
            axis.names.push_back({ n, line });
        int reps = 1;
        if (c.repeat == TrackComponent::Repeat::Count)
            reps = std::max<int>(1, c.count);
        else if (c.repeat != TrackComponent::Repeat::None)
            reps = &c == auto_repeat ? auto_reps : 0;
        if (c.repeat == TrackComponent::Repeat::AutoFit && &c == auto_repeat) {
            axis.auto_fit_begin = static_cast<int>(tracks.size());
            axis.auto_fit_end = axis.auto_fit_begin + reps * static_cast<int>(c.tracks.size());
        }
        for (int r = 0; r < reps; ++r) {
            for (const auto& t : c.tracks) {
                if (static_cast<int>(tracks.size()) >= kMaxTracks) break;
                GridTrack g;
                g.min = t.min;
                g.max = t.max;
                tracks.push_back(g);
            }
        }
    }
    for (const auto& n : trailing)
        axis.names.push_back({ n, static_cast<int>(tracks.size()) + 1 });
    // Areas may name more tracks than the template lists; those are sized as implicit ones.
    const auto& autos = axis.columns ? m_style.grid_auto_columns : m_style.grid_auto_rows;
    while (tracks.size() < std::min<size_t>(area_count, kMaxTracks)) {
        GridTrack g;
        if (!autos.empty()) {
            g.min = autos[(tracks.size()) % autos.size()].min;
            g.max = autos[(tracks.size()) % autos.size()].max;
        }
        tracks.push_back(g);
    }
    axis.explicit_count = static_cast<int>(tracks.size());
}

void GridAlgorithm::add_area_names()
{
    const auto& rows = m_style.grid_template_areas;
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const std::string_view name = rows[r][c];
            if (name.empty() || name.find_first_not_of('.') == std::string_view::npos) continue;
            auto it = std::find_if(
                m_areas.begin(), m_areas.end(), [&](const auto& a) { return a.first == name; });
            const int col = static_cast<int>(c) + 1;
            const int row = static_cast<int>(r) + 1;
            if (it == m_areas.end()) {
                m_areas.push_back({ name, { col, col + 1, row, row + 1 } });
            } else {
                it->second.left = std::min(it->second.left, col);
                it->second.right = std::max(it->second.right, col + 1);
                it->second.top = std::min(it->second.top, row);
                it->second.bottom = std::max(it->second.bottom, row + 1);
            }
        }
    }
}

std::optional<int> GridAlgorithm::resolve_line(
    const GridAxis& axis, const GridPlacement& p, bool is_start) const
{
    switch (p.kind) {
    case GridPlacement::Kind::Line:
        if (p.value > 0) return p.value;
        if (p.value < 0) return axis.explicit_count + 2 + p.value;
        return std::nullopt;
    case GridPlacement::Kind::Named: {
        const std::string_view name = p.name;
        for (const auto& a : m_areas) {
            if (a.first == name)
                return axis.columns ? (is_start ? a.second.left : a.second.right)
                                    : (is_start ? a.second.top : a.second.bottom);
        }
        // "x-start" / "x-end" name the edges of area x.
        const std::string_view suffix = is_start ? "-start" : "-end";
        if (name.size() > suffix.size() && name.ends_with(suffix)) {
            const auto base = name.substr(0, name.size() - suffix.size());
            for (const auto& a : m_areas) {
                if (a.first == base)
                    return axis.columns ? (is_start ? a.second.left : a.second.right)
                                        : (is_start ? a.second.top : a.second.bottom);
            }
        }
        for (const auto& n : axis.names) {
            if (n.name == name) return n.line;
        }
        // A name no line carries is taken by every implicit line: the first one after the
        // explicit grid is meant.
        return axis.explicit_count + 2;
    }
    default:
        return std::nullopt;
    }
}

void GridAlgorithm::resolve_placement(
    const GridAxis& axis, const GridLine& lines, std::optional<int>& start, int& span) const
{
    start.reset();
    span = 1;
    if (lines.start.kind == GridPlacement::Kind::Auto
        && lines.end.kind == GridPlacement::Kind::Auto)
        return;
    const auto s = resolve_line(axis, lines.start, true);
    const auto e = resolve_line(axis, lines.end, false);
    const int start_span
        = lines.start.kind == GridPlacement::Kind::Span ? std::max<int>(1, lines.start.value) : 0;
    const int end_span
        = lines.end.kind == GridPlacement::Kind::Span ? std::max<int>(1, lines.end.value) : 0;
    start.reset();
    span = 1;
    if (s && e) {
        int a = *s, b = *e;
        if (b < a) std::swap(a, b);
        if (a == b) b = a + 1;
        start = a - 1;
        span = b - a;
    } else if (s) {
        start = *s - 1;
        span = end_span ? end_span : 1;
    } else if (e) {
        span = start_span ? start_span : 1;
        start = *e - 1 - span;
    } else {
        span = start_span ? start_span : (end_span ? end_span : 1);
    }
    span = std::clamp(span, 1, kMaxTracks);
    if (start) start = std::clamp(*start, -kMaxTracks, kMaxTracks);
}

void GridAlgorithm::place_items()
{
    const bool column_flow = m_style.grid_auto_flow == GridAutoFlow::Column
        || m_style.grid_auto_flow == GridAutoFlow::ColumnDense;
    const bool dense = m_style.grid_auto_flow == GridAutoFlow::RowDense
        || m_style.grid_auto_flow == GridAutoFlow::ColumnDense;

    using Pending = GridPending;
    auto placement_lease = m_pass.scratch().grid_pending.acquire();
    auto& placement = *placement_lease;
    // Room for every child at once: a growing list would copy its items at each doubling.
    m_items.reserve(m_pass.children(m_node).size());
    placement.reserve(m_pass.children(m_node).size());
    for (NodeId c : m_pass.children(m_node)) {
        const LayoutStyle& cs = m_pass.style(c.index);
        if (cs.display == Display::None) {
            m_pass.hide_subtree(c.index);
            continue;
        }
        if (cs.position == Position::Absolute) continue;
        GridItem item;
        item.node = c.index;
        Pending p;
        resolve_placement(m_cols, cs.grid_column, p.col, p.col_span);
        resolve_placement(m_rows, cs.grid_row, p.row, p.row_span);
        m_items.push_back(item);
        placement.push_back(p);
    }
    bool ordered = false;
    for (const auto& item : m_items)
        ordered |= m_pass.style(item.node).order != 0;
    if (ordered) {
        std::vector<size_t> idx(m_items.size());
        for (size_t i = 0; i < idx.size(); ++i)
            idx[i] = i;
        std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
            return m_pass.style(m_items[a].node).order < m_pass.style(m_items[b].node).order;
        });
        std::vector<GridItem> items;
        std::vector<Pending> pl;
        for (size_t i : idx) {
            items.push_back(m_items[i]);
            pl.push_back(placement[i]);
        }
        m_items.assign(items.begin(), items.end());
        placement.assign(pl.begin(), pl.end());
    }

    // Work in primary/secondary terms: the flow direction's axis is the secondary one
    // (row flow fills columns of a row, then moves to the next row).
    auto prim = [&](Pending& p) -> std::optional<int>& { return column_flow ? p.col : p.row; };
    auto sec = [&](Pending& p) -> std::optional<int>& { return column_flow ? p.row : p.col; };
    auto prim_span = [&](Pending& p) -> int& { return column_flow ? p.col_span : p.row_span; };
    auto sec_span = [&](Pending& p) -> int& { return column_flow ? p.row_span : p.col_span; };
    const GridAxis& sec_axis = column_flow ? m_rows : m_cols;

    // Implicit tracks before the explicit grid come from negative definite starts.
    int sec_min = 0, sec_max = sec_axis.explicit_count, prim_min = 0;
    for (auto& p : placement) {
        if (sec(p)) {
            sec_min = std::min(sec_min, *sec(p));
            sec_max = std::max(sec_max, *sec(p) + sec_span(p));
        } else {
            sec_max = std::max(sec_max, sec_span(p));
        }
        if (prim(p)) prim_min = std::min(prim_min, *prim(p));
    }
    sec_max = std::min(sec_max, kMaxTracks + sec_min);
    const int sec_count = sec_max - sec_min;

    // Occupancy: rows of `sec_count` cells along the primary axis, growing as needed.
    auto occupied_lease = m_pass.scratch().bytes.acquire();
    auto& occupied = *occupied_lease;
    int prim_count = 0;
    auto ensure_rows = [&](int rows) {
        rows = std::min(rows, kMaxTracks);
        if (rows > prim_count) {
            occupied.resize(static_cast<size_t>(rows) * static_cast<size_t>(sec_count), 0);
            prim_count = rows;
        }
    };
    auto fits = [&](int p0, int ps, int s0, int ss) {
        if (s0 < 0 || s0 + ss > sec_count) return false;
        for (int r = p0; r < p0 + ps; ++r) {
            if (r >= prim_count) return true;
            for (int c = s0; c < s0 + ss; ++c) {
                if (occupied[static_cast<size_t>(r) * sec_count + c]) return false;
            }
        }
        return true;
    };
    auto mark = [&](int p0, int ps, int s0, int ss) {
        ensure_rows(p0 + ps);
        for (int r = p0; r < std::min(p0 + ps, prim_count); ++r) {
            for (int c = std::max(0, s0); c < std::min(s0 + ss, sec_count); ++c)
                occupied[static_cast<size_t>(r) * sec_count + c] = 1;
        }
    };
    // Shift to zero-based occupancy coordinates.
    for (auto& p : placement) {
        if (sec(p)) *sec(p) -= sec_min;
        if (prim(p)) *prim(p) -= prim_min;
        sec_span(p) = std::min(sec_span(p), sec_count);
    }

    // 1. Items fixed on both axes.
    for (auto& p : placement) {
        if (prim(p) && sec(p)) mark(*prim(p), prim_span(p), *sec(p), sec_span(p));
    }
    // 2. Items locked to a primary track: first free secondary position in it.
    auto lane_lease = m_pass.scratch().ints.acquire();
    auto& lane_cursor = *lane_lease;
    for (auto& p : placement) {
        if (!prim(p) || sec(p)) continue;
        const int p0 = *prim(p);
        if (static_cast<int>(lane_cursor.size()) <= p0) lane_cursor.resize(p0 + 1, 0);
        int s0 = dense ? 0 : lane_cursor[p0];
        while (s0 + sec_span(p) <= sec_count && !fits(p0, prim_span(p), s0, sec_span(p)))
            ++s0;
        if (s0 + sec_span(p) > sec_count)
            s0 = 0; // no room: overlap at the start rather than lose the item
        sec(p) = s0;
        mark(p0, prim_span(p), s0, sec_span(p));
        lane_cursor[p0] = s0 + sec_span(p);
    }
    // 3. Everything else, with a moving cursor (reset per item when dense).
    int cur_p = 0, cur_s = 0;
    for (auto& p : placement) {
        if (prim(p)) continue;
        if (dense) {
            cur_p = 0;
            cur_s = 0;
        }
        if (sec(p)) {
            if (*sec(p) < cur_s) ++cur_p;
            while (cur_p < kMaxTracks && !fits(cur_p, prim_span(p), *sec(p), sec_span(p)))
                ++cur_p;
            cur_s = *sec(p);
        } else {
            for (;;) {
                if (cur_s + sec_span(p) > sec_count) {
                    cur_s = 0;
                    ++cur_p;
                }
                if (cur_p >= kMaxTracks || fits(cur_p, prim_span(p), cur_s, sec_span(p))) break;
                ++cur_s;
            }
            sec(p) = cur_s;
        }
        prim(p) = std::min(cur_p, kMaxTracks - 1);
        mark(*prim(p), prim_span(p), *sec(p), sec_span(p));
        cur_s = *sec(p) + sec_span(p);
    }

    int prim_max = 0;
    for (auto& p : placement)
        prim_max = std::max(prim_max, *prim(p) + prim_span(p));
    GridAxis& prim_axis = column_flow ? m_cols : m_rows;
    GridAxis& sec_axis_m = column_flow ? m_rows : m_cols;
    prim_max = std::max(prim_max, prim_axis.explicit_count - prim_min);
    finish_tracks(sec_axis_m, sec_min, sec_min + sec_count);
    finish_tracks(prim_axis, prim_min, prim_min + std::min(prim_max, kMaxTracks));

    for (size_t i = 0; i < m_items.size(); ++i) {
        if (i + LayoutPass::kPrefetchAhead < m_items.size())
            m_pass.prefetch(m_items[i + LayoutPass::kPrefetchAhead].node);
        GridItem& item = m_items[i];
        Pending& p = placement[i];
        item.col_start = *p.col;
        item.row_start = *p.row;
        item.col_end
            = std::min(item.col_start + p.col_span, static_cast<int>(m_cols.tracks->size()));
        item.row_end
            = std::min(item.row_start + p.row_span, static_cast<int>(m_rows.tracks->size()));
        item.col_start = std::min(item.col_start, item.col_end - 1);
        item.row_start = std::min(item.row_start, item.row_end - 1);
        const LayoutStyle& cs = m_pass.style(item.node);
        item.box = m_pass.resolved_box(item.node, m_inner);
        item.justify
            = cs.justify_self.value_or(m_style.justify_items.value_or(AlignItems::Stretch));
        item.align = cs.align_self.value_or(m_style.align_items.value_or(AlignItems::Stretch));
        // A box with an aspect ratio takes its width from the area and keeps its ratio rather
        // than stretching to the row.
        if (cs.aspect_ratio && !cs.align_self && !m_style.align_items)
            item.align = AlignItems::Start;
    }
    // Empty auto-fit tracks collapse.
    for (GridAxis* axis : { &m_cols, &m_rows }) {
        if (axis->auto_fit_begin < 0) continue;
        for (int t = axis->auto_fit_begin; t < axis->auto_fit_end; ++t) {
            const int index = t + axis->before;
            if (index < 0 || index >= static_cast<int>(axis->tracks->size())) continue;
            bool used = false;
            for (const auto& item : m_items) {
                const int s = axis->columns ? item.col_start : item.row_start;
                const int e = axis->columns ? item.col_end : item.row_end;
                used |= index >= s && index < e;
            }
            (*axis->tracks)[index].collapsed = !used;
        }
    }
}

void GridAlgorithm::finish_tracks(GridAxis& axis, int min_index, int max_index)
{
    // Prepend implicit tracks for negative indexes and append after the explicit ones; the
    // implicit ones cycle through grid-auto-rows/columns (backwards before the grid).
    auto& tracks = *axis.tracks;
    const auto& autos = axis.columns ? m_style.grid_auto_columns : m_style.grid_auto_rows;
    auto auto_track = [&](int i) {
        GridTrack g;
        if (!autos.empty()) {
            const int n = static_cast<int>(autos.size());
            const Track& t = autos[((i % n) + n) % n];
            g.min = t.min;
            g.max = t.max;
        }
        return g;
    };
    axis.before = -min_index;
    if (axis.before > 0) {
        std::vector<GridTrack> pre;
        for (int i = min_index; i < 0; ++i)
            pre.push_back(auto_track(i));
        tracks.insert(tracks.begin(), pre.begin(), pre.end());
    }
    const int explicit_end = axis.before + axis.explicit_count;
    for (int i = static_cast<int>(tracks.size()); i < max_index - min_index; ++i)
        tracks.push_back(auto_track(i - explicit_end));
    if (tracks.empty()) tracks.push_back(auto_track(0));
}

float GridAlgorithm::item_width_in_area(GridItem& item, float area_w)
{
    const auto& mg = item.box.margin;
    const Rect<float> m = item.box.margin_or_zero();
    if (item.box.size.width) return *item.box.size.width;
    const LayoutStyle& cs = m_pass.style(item.node);
    if (item.justify == AlignItems::Stretch && mg.left && mg.right
        && !(cs.aspect_ratio && item.box.size.height)) {
        // Filling the area by the normal alignment, a ratio box keeps to the width its max-height
        // allows; an explicit stretch fills the area whatever its ratio.
        const float fill = area_w - horizontal(m);
        const bool normal = !cs.justify_self && !m_style.justify_items;
        return std::max(horizontal(item.box.padding_border()),
            normal ? ratio_fill_width(cs, item.box, fill)
                   : clamp_opt(fill, item.box.min_size.width, item.box.max_size.width));
    }
    const float w = m_pass.fit_content_width(item.node, item.box.size.height,
        { area_w, std::nullopt }, AvailableSpace::definite(std::max(0.0f, area_w - horizontal(m))),
        AvailableSpace::max_content());
    return std::max(horizontal(item.box.padding_border()), ratio_fill_width(cs, item.box, w));
}

void GridAlgorithm::item_contributions(
    GridItem& item, const GridAxis& axis, float& min_c, float& max_c, float& minimum)
{
    if (!item.contributions_known) {
        const LayoutStyle& cs = m_pass.style(item.node);
        if (axis.columns) {
            const Rect<float> m = item.box.margin_or_zero();
            const OptSize parent { std::nullopt, std::nullopt };
            item.min_content
                = m_pass
                      .measure(item.node, {}, parent,
                          { AvailableSpace::min_content(), AvailableSpace::max_content() })
                      .width
                + horizontal(m);
            item.max_content
                = m_pass
                      .measure(item.node, {}, parent,
                          { AvailableSpace::max_content(), AvailableSpace::max_content() })
                      .width
                + horizontal(m);
            const bool scrolls = cs.is_scroll_container();
            item.minimum = cs.min_size.width.is_auto()
                ? (scrolls ? horizontal(m) : item.min_content)
                : item.box.min_size.width.value_or(0) + horizontal(m);
        } else {
            const float aw = area_extent(m_cols, item.col_start, item.col_end);
            // Once the columns are sized, percentages of the item refer to its area.
            if (m_pass.uses_parent_size(item.node))
                item.box = resolve_box(cs, { aw, std::nullopt });
            const Rect<float> m = item.box.margin_or_zero();
            const float w = item_width_in_area(item, aw);
            const float h = m_pass
                                .measure(item.node, { w, std::nullopt }, { aw, std::nullopt },
                                    { AvailableSpace::definite(aw), AvailableSpace::max_content() })
                                .height
                + vertical(m);
            item.min_content = h + item.baseline_shim;
            item.max_content = h + item.baseline_shim;
            const bool scrolls = cs.is_scroll_container();
            item.minimum = (cs.min_size.height.is_auto()
                                   ? (scrolls ? vertical(m) : h)
                                   : item.box.min_size.height.value_or(0) + vertical(m))
                + item.baseline_shim;
        }
        item.contributions_known = true;
    }
    min_c = item.min_content;
    max_c = item.max_content;
    minimum = item.minimum;
}

// Items aligned on baselines, grouped by their first row: each is measured at its column width for
// its first baseline (one synthesized from its border box when it has none), and the ones with less
// above their baseline get the difference as a shim.
void GridAlgorithm::share_row_baselines()
{
    bool any = false;
    for (auto& item : m_items) {
        item.baseline_shim = 0;
        if (!aligns_on_baseline(item)) continue;
        any = true;
        const float aw = area_extent(m_cols, item.col_start, item.col_end);
        const LayoutStyle& cs = m_pass.style(item.node);
        if (m_pass.uses_parent_size(item.node)) item.box = resolve_box(cs, { aw, std::nullopt });
        LayoutInput li;
        li.mode = RunMode::ComputeSize;
        li.want_baseline = true;
        li.known = { item_width_in_area(item, aw), item.box.size.height };
        li.parent_size = { aw, std::nullopt };
        li.available = { AvailableSpace::definite(aw), AvailableSpace::max_content() };
        const LayoutOutput out = m_pass.compute(item.node, li);
        // Held in the shim until every item of the row is measured.
        item.baseline_shim
            = item.box.margin.top.value_or(0) + out.baseline.value_or(out.size.height);
    }
    if (!any) return;
    std::vector<float> highest(m_rows.tracks->size(), 0.0f);
    for (const auto& item : m_items) {
        if (aligns_on_baseline(item))
            highest[item.row_start] = std::max(highest[item.row_start], item.baseline_shim);
    }
    for (auto& item : m_items) {
        if (aligns_on_baseline(item))
            item.baseline_shim = highest[item.row_start] - item.baseline_shim;
    }
}

void GridAlgorithm::size_tracks(GridAxis& axis)
{
    auto& tracks = *axis.tracks;
    const auto basis = axis.inner;
    // Initialise base sizes and growth limits.
    for (auto& t : tracks) {
        if (t.collapsed) {
            t.base = t.growth = 0;
            continue;
        }
        t.base = 0;
        t.growth = kInfinity;
        // Negative and non-finite sizes are not valid track sizes; they count as 0.
        auto sane = [](float v) { return std::isfinite(v) ? std::max(0.0f, v) : 0.0f; };
        if (t.min.kind == TrackSizing::Kind::Length)
            t.base = sane(t.min.value);
        else if (t.min.kind == TrackSizing::Kind::Percent && basis)
            t.base = sane(t.min.value * *basis);
        if (t.max.kind == TrackSizing::Kind::Length)
            t.growth = sane(t.max.value);
        else if (t.max.kind == TrackSizing::Kind::Percent && basis)
            t.growth = sane(t.max.value * *basis);
        if (t.growth < t.base) t.growth = t.base;
    }
    auto min_is_intrinsic = [&](const GridTrack& t) {
        return is_intrinsic(t.min.kind) || (t.min.kind == TrackSizing::Kind::Percent && !basis);
    };
    auto max_is_intrinsic = [&](const GridTrack& t) {
        return is_intrinsic(t.max.kind) || t.max.kind == TrackSizing::Kind::FitContentLength
            || t.max.kind == TrackSizing::Kind::FitContentPercent
            || (t.max.kind == TrackSizing::Kind::Percent && !basis);
    };
    auto fit_limit = [&](const GridTrack& t) -> OptFloat {
        if (t.max.kind == TrackSizing::Kind::FitContentLength) return t.max.value;
        if (t.max.kind == TrackSizing::Kind::FitContentPercent)
            return basis ? OptFloat(t.max.value * *basis) : std::nullopt;
        return std::nullopt;
    };
    const bool min_content_sizing = axis.available.kind == AvailableSpace::Kind::MinContent;
    const bool max_content_sizing = axis.available.kind == AvailableSpace::Kind::MaxContent;
    // Sized under a content constraint (rows of a grid of no definite height, too), an auto
    // minimum asks for an item's min-content contribution, held under a fixed maximum and never
    // below its minimum contribution; otherwise for the minimum contribution alone. Without this a
    // scroll container, whose minimum is 0, leaves its row short before spanning items share
    // their room.
    const bool content_sized = min_content_sizing || max_content_sizing;
    auto auto_minimum = [&](const GridTrack& t, float min_c, float minimum) {
        if (!content_sized) return minimum;
        float v = min_c;
        if (t.max.kind == TrackSizing::Kind::Length)
            v = std::min(v, t.max.value);
        else if (t.max.kind == TrackSizing::Kind::Percent && basis)
            v = std::min(v, t.max.value * *basis);
        else if (auto l = fit_limit(t))
            v = std::min(v, *l);
        return std::max(v, minimum);
    };

    // Resolve intrinsic track sizes: single-span items first, then wider spans.
    int max_span = 1;
    for (auto& item : m_items) {
        const int s = axis.columns ? item.col_start : item.row_start;
        const int e = axis.columns ? item.col_end : item.row_end;
        max_span = std::max(max_span, e - s);
    }
    for (int span = 1; span <= max_span; ++span) {
        for (size_t i = 0; i < m_items.size(); ++i) {
            prefetch_ahead(i, true);
            GridItem& item = m_items[i];
            const int s = axis.columns ? item.col_start : item.row_start;
            const int e = axis.columns ? item.col_end : item.row_end;
            if (e - s != span) continue;
            bool crosses_flex = false;
            bool intrinsic = false;
            for (int i = s; i < e; ++i) {
                crosses_flex |= is_flexible(tracks[i]);
                intrinsic |= min_is_intrinsic(tracks[i]) || max_is_intrinsic(tracks[i]);
            }
            // Items over fixed and flexible tracks with fixed minimums add nothing here; their
            // contributions are not even measured.
            if (!intrinsic) continue;
            float min_c, max_c, minimum;
            item_contributions(item, axis, min_c, max_c, minimum);
            {
                // An automatic minimum is held to the room of the tracks it spans when all of
                // them have fixed maximums.
                float room = axis.gap * static_cast<float>(span - 1);
                bool fixed = true;
                for (int i = s; fixed && i < e; ++i) {
                    const GridTrack& t = tracks[i];
                    if (t.max.kind == TrackSizing::Kind::Length)
                        room += t.max.value;
                    else if (t.max.kind == TrackSizing::Kind::Percent && basis)
                        room += t.max.value * *basis;
                    else
                        fixed = false;
                }
                if (fixed) {
                    const LayoutStyle& cs = m_pass.style(item.node);
                    const bool auto_min
                        = axis.columns ? cs.min_size.width.is_auto() : cs.min_size.height.is_auto();
                    if (auto_min) minimum = std::min(minimum, std::max(0.0f, room));
                }
            }
            if (span == 1) {
                GridTrack& t = tracks[s];
                if (t.collapsed) continue;
                if (min_is_intrinsic(t)) {
                    float v = auto_minimum(t, min_c, minimum);
                    if (t.min.kind == TrackSizing::Kind::MinContent)
                        v = min_c;
                    else if (t.min.kind == TrackSizing::Kind::MaxContent)
                        v = max_c;
                    t.base = std::max(t.base, v);
                }
                if (max_is_intrinsic(t)) {
                    float v = t.max.kind == TrackSizing::Kind::MinContent ? min_c : max_c;
                    if (auto l = fit_limit(t)) v = std::min(max_c, std::max(min_c, *l));
                    t.growth = t.growth == kInfinity ? v : std::max(t.growth, v);
                }
                if (t.growth < t.base) t.growth = t.base;
                continue;
            }
            // Wider spans share what the spanned tracks lack, among their intrinsic tracks
            // (flexible tracks take it when the item crosses any).
            auto distribute = [&](float needed, bool to_base, auto eligible) {
                float have = axis.gap * static_cast<float>(span - 1);
                int n = 0;
                for (int i = s; i < e; ++i) {
                    const GridTrack& t = tracks[i];
                    have += to_base ? t.base : (t.growth == kInfinity ? t.base : t.growth);
                    n += eligible(t) ? 1 : 0;
                }
                float extra = needed - have;
                if (extra <= 0 || n == 0) return;
                if (to_base) {
                    // Base sizes grow equally up to their growth limits first; what is left goes
                    // to the tracks with intrinsic maximums (to all of them when none has one).
                    for (int guard = 0; guard < 16 && extra > 0.001f; ++guard) {
                        int open = 0;
                        for (int i = s; i < e; ++i) {
                            const GridTrack& t = tracks[i];
                            open += eligible(t) && t.base < t.growth ? 1 : 0;
                        }
                        if (open == 0) break;
                        const float share = extra / static_cast<float>(open);
                        for (int i = s; i < e; ++i) {
                            GridTrack& t = tracks[i];
                            if (!eligible(t) || t.base >= t.growth) continue;
                            const float add = std::min(share, t.growth - t.base);
                            t.base += add;
                            extra -= add;
                        }
                    }
                    if (extra <= 0.001f) return;
                    int beyond = 0;
                    for (int i = s; i < e; ++i)
                        beyond += eligible(tracks[i]) && max_is_intrinsic(tracks[i]) ? 1 : 0;
                    for (int i = s; i < e; ++i) {
                        GridTrack& t = tracks[i];
                        if (!eligible(t) || (beyond > 0 && !max_is_intrinsic(t))) continue;
                        t.base += extra / static_cast<float>(beyond > 0 ? beyond : n);
                        if (t.growth < t.base) t.growth = t.base;
                    }
                    return;
                }
                for (int i = s; i < e; ++i) {
                    GridTrack& t = tracks[i];
                    if (!eligible(t)) continue;
                    t.growth = (t.growth == kInfinity ? t.base : t.growth)
                        + extra / static_cast<float>(n);
                }
            };
            if (crosses_flex) {
                // An item spanning several tracks, one of them flexible, has no content-based
                // minimum; only an explicit minimum size asks for room.
                const LayoutStyle& cs = m_pass.style(item.node);
                const bool auto_min
                    = axis.columns ? cs.min_size.width.is_auto() : cs.min_size.height.is_auto();
                if (!auto_min)
                    distribute(minimum, true,
                        [&](const GridTrack& t) { return is_flexible(t) && min_is_intrinsic(t); });
                continue;
            }
            distribute(content_sized ? std::max(min_c, minimum) : minimum, true,
                [&](const GridTrack& t) { return min_is_intrinsic(t); });
            distribute(max_c, false, [&](const GridTrack& t) { return max_is_intrinsic(t); });
        }
    }
    for (auto& t : tracks) {
        if (t.growth == kInfinity && !is_flexible(t)) t.growth = t.base;
        if (is_flexible(t)) t.growth = std::max(t.growth == kInfinity ? t.base : t.growth, t.base);
    }

    // Maximise: grow bases toward their limits with the free space.
    auto used = [&]() {
        float sum = 0;
        int visible = 0;
        for (const auto& t : tracks) {
            sum += t.base;
            visible += t.collapsed ? 0 : 1;
        }
        return sum + axis.gap * static_cast<float>(std::max(0, visible - 1));
    };
    if (max_content_sizing) {
        for (auto& t : tracks) {
            if (!is_flexible(t)) t.base = std::max(t.base, t.growth);
        }
    } else if (axis.available.is_definite()) {
        float free = axis.available.value - used();
        for (int guard = 0; guard < 8 && free > 0.001f; ++guard) {
            int n = 0;
            for (const auto& t : tracks)
                n += (!is_flexible(t) && !t.collapsed && t.growth > t.base) ? 1 : 0;
            if (n == 0) break;
            const float share = free / static_cast<float>(n);
            for (auto& t : tracks) {
                if (is_flexible(t) || t.collapsed || t.growth <= t.base) continue;
                const float add = std::min(share, t.growth - t.base);
                t.base += add;
                free -= add;
            }
        }
    }

    // Flexible tracks share the leftover by their fr factors.
    bool any_flex = false;
    for (const auto& t : tracks)
        any_flex |= is_flexible(t) && !t.collapsed;
    if (any_flex && !min_content_sizing) {
        // The size of 1fr when the tracks share `space`: flexible tracks whose base size is
        // more than their share keep it and leave the sharing.
        auto fr_in = [&](float space) {
            float fr_size = 0;
            std::vector<std::uint8_t> inflexible(tracks.size(), 0);
            // Collapsed auto-fit tracks have no gaps around them.
            int visible = 0;
            for (const auto& t : tracks)
                visible += t.collapsed ? 0 : 1;
            for (int guard = 0; guard < 16; ++guard) {
                float leftover = space - axis.gap * static_cast<float>(std::max(1, visible) - 1);
                float flex_sum = 0;
                for (size_t i = 0; i < tracks.size(); ++i) {
                    const auto& t = tracks[i];
                    if (t.collapsed) continue;
                    if (is_flexible(t) && !inflexible[i])
                        flex_sum += fr_factor(t);
                    else
                        leftover -= t.base;
                }
                fr_size = std::max(0.0f, leftover) / std::max(1.0f, flex_sum);
                bool changed = false;
                for (size_t i = 0; i < tracks.size(); ++i) {
                    const auto& t = tracks[i];
                    if (is_flexible(t) && !inflexible[i] && !t.collapsed
                        && fr_factor(t) * fr_size < t.base) {
                        inflexible[i] = 1;
                        changed = true;
                    }
                }
                if (!changed) break;
            }
            return fr_size;
        };
        float fr_size = 0;
        if (axis.available.is_definite()) {
            fr_size = fr_in(axis.available.value);
        } else {
            // Indefinite: the largest fr size any flexible track or spanning item asks for.
            for (const auto& t : tracks) {
                if (is_flexible(t) && !t.collapsed)
                    fr_size = std::max(fr_size, fr_factor(t) > 1 ? t.base / fr_factor(t) : t.base);
            }
            for (auto& item : m_items) {
                const int s = axis.columns ? item.col_start : item.row_start;
                const int e = axis.columns ? item.col_end : item.row_end;
                float flex_sum = 0, fixed = axis.gap * static_cast<float>(e - s - 1);
                for (int i = s; i < e; ++i) {
                    if (is_flexible(tracks[i]))
                        flex_sum += fr_factor(tracks[i]);
                    else
                        fixed += tracks[i].base;
                }
                if (flex_sum <= 0) continue;
                float min_c, max_c, minimum;
                item_contributions(item, axis, min_c, max_c, minimum);
                fr_size = std::max(fr_size, (max_c - fixed) / std::max(1.0f, flex_sum));
            }
            // Tracks that would make the grid smaller than its minimum or larger than its
            // maximum share that size instead.
            float total = 0;
            int visible = 0;
            for (const auto& t : tracks) {
                if (t.collapsed) continue;
                ++visible;
                total += is_flexible(t) ? std::max(t.base, fr_factor(t) * fr_size) : t.base;
            }
            total += axis.gap * static_cast<float>(std::max(0, visible - 1));
            const float limited = clamp_opt(total, axis.min_inner, axis.max_inner);
            if (limited != total) fr_size = fr_in(limited);
        }
        for (auto& t : tracks) {
            if (is_flexible(t) && !t.collapsed) t.base = std::max(t.base, fr_factor(t) * fr_size);
        }
    }

    // Stretch auto tracks into what is left when the content distribution is normal/stretch;
    // a grid of no definite size stretches them to its minimum size.
    const auto& distribution = axis.columns ? m_style.justify_content : m_style.align_content;
    const OptFloat stretch_to
        = axis.available.is_definite() ? OptFloat(axis.available.value) : axis.min_inner;
    if (stretch_to && (!distribution || *distribution == AlignContent::Stretch)) {
        const float free = *stretch_to - used();
        int n = 0;
        for (const auto& t : tracks)
            n += (t.max.kind == TrackSizing::Kind::Auto && !t.collapsed) ? 1 : 0;
        if (free > 0 && n > 0) {
            for (auto& t : tracks) {
                if (t.max.kind == TrackSizing::Kind::Auto && !t.collapsed)
                    t.base += free / static_cast<float>(n);
            }
        }
    }
}

void GridAlgorithm::position_tracks(
    GridAxis& axis, float inner, std::optional<AlignContent> distribution)
{
    // A percentage gap on an axis of no definite size counts as zero while the tracks are
    // sized, and as its share of the size they come to once they are placed.
    if (!axis.inner) {
        const Dimension& gap = axis.columns ? m_style.gap.width : m_style.gap.height;
        axis.gap = std::max(0.0f, gap.resolve_or_zero(inner));
    }
    auto& tracks = *axis.tracks;
    int visible = 0;
    float used = 0;
    for (const auto& t : tracks) {
        used += t.base;
        visible += t.collapsed ? 0 : 1;
    }
    used += axis.gap * static_cast<float>(std::max(0, visible - 1));
    const FreeSpaceShare share = share_free_space(distribution.value_or(AlignContent::Start),
        inner - used, static_cast<size_t>(std::max(1, visible)), axis.gap);
    const float between = share.between;
    float pos = share.start;
    bool first = true;
    for (auto& t : tracks) {
        if (t.collapsed) {
            t.offset = pos;
            continue;
        }
        if (!first) pos += between;
        first = false;
        t.offset = pos;
        pos += t.base;
    }
}

void GridAlgorithm::layout_absolute_children(Size<float> size)
{
    const Rect<float> padding_box { m_box.border.left, size.width - m_box.border.right,
        m_box.border.top, size.height - m_box.border.bottom };
    const bool rtl = m_style.direction == Direction::Rtl;
    const float inner_w = size.width - horizontal(m_pb);
    auto mirror = [&](float x) { return rtl ? m_pb.left + inner_w - (x - m_pb.left) : x; };
    for (NodeId c : m_pass.children(m_node)) {
        const LayoutStyle& cs = m_pass.style(c.index);
        if (cs.position != Position::Absolute || cs.display == Display::None) continue;
        Rect<float> area = padding_box;
        // Lines given on an axis make the grid area the containing block on that axis.
        auto edge = [&](const GridAxis& axis, const GridPlacement& p, bool is_start) -> OptFloat {
            const auto line = resolve_line(axis, p, is_start);
            if (!line) return std::nullopt;
            const int index
                = std::clamp(*line - 1 + axis.before, 0, static_cast<int>(axis.tracks->size()));
            const float origin = axis.columns ? m_pb.left : m_pb.top;
            if (index >= static_cast<int>(axis.tracks->size())) {
                const auto& last = axis.tracks->back();
                return origin + last.offset + last.base;
            }
            return origin + (*axis.tracks)[index].offset;
        };
        // Columns of a right-to-left grid run from the right of its content box, as its items
        // are placed: the start line is then the area's right edge.
        if (auto v = edge(m_cols, cs.grid_column.start, true))
            (rtl ? area.right : area.left) = mirror(*v);
        if (auto v = edge(m_cols, cs.grid_column.end, false))
            (rtl ? area.left : area.right) = mirror(*v);
        if (auto v = edge(m_rows, cs.grid_row.start, true)) area.top = *v;
        if (auto v = edge(m_rows, cs.grid_row.end, false)) area.bottom = *v;
        // Without insets the box is aligned in that area (the padding box on an axis without
        // lines) by its own justify-self / align-self or the container's items alignment.
        auto fraction = [](std::optional<AlignItems> a, bool reversed) {
            float f = 0;
            if (a == AlignItems::Center)
                f = 0.5f;
            else if (a == AlignItems::End || a == AlignItems::FlexEnd)
                f = 1;
            return reversed ? 1 - f : f;
        };
        const StaticPosition sp { { area.left, area.top },
            { area.right - area.left, area.bottom - area.top },
            { fraction(cs.justify_self ? cs.justify_self : m_style.justify_items, rtl),
                fraction(cs.align_self ? cs.align_self : m_style.align_items, false) } };
        layout_absolute_child(m_pass, c.index, area, sp);
    }
}

} // namespace

LayoutOutput compute_grid(LayoutPass& pass, std::uint32_t node, const LayoutInput& in)
{
    GridAlgorithm algo(pass, node, in);
    return algo.run();
}

} // namespace zrv::layout::detail
