#include "engine/layout/compute/layout_pass.h"

#include "engine/layout/compute/free_space.h"
#include "engine/layout/compute/scratch_set.h"

#include <algorithm>
#include <cmath>

namespace zrv::layout::detail {

namespace {

// Axis helpers: the flex algorithm reads and writes sizes in main/cross terms.
struct Axes {
    bool row;
    float main(Size<float> s) const { return row ? s.width : s.height; }
    float cross(Size<float> s) const { return row ? s.height : s.width; }
    OptFloat main(const OptSize& s) const { return row ? s.width : s.height; }
    OptFloat cross(const OptSize& s) const { return row ? s.height : s.width; }
    AvailableSpace main(const Size<AvailableSpace>& s) const { return row ? s.width : s.height; }
    AvailableSpace cross(const Size<AvailableSpace>& s) const { return row ? s.height : s.width; }
    template <typename T> Size<T> make(T main, T cross) const
    {
        return row ? Size<T> { main, cross } : Size<T> { cross, main };
    }
};

// Lays out (or only sizes) the items of one flex container. Made per call on the stack; its
// item and line lists come from the tree's scratch pools. Engine thread only.
class FlexAlgorithm {
public:
    FlexAlgorithm(LayoutPass& pass, std::uint32_t node, const LayoutInput& in)
        : m_pass(pass)
        , m_node(node)
        , m_in(in)
        , m_style(pass.style(node))
        , m_axes { m_style.flex_direction == FlexDirection::Row
            || m_style.flex_direction == FlexDirection::RowReverse }
        , m_items_lease(pass.scratch().flex_items.acquire())
        , m_lines_lease(pass.scratch().flex_lines.acquire())
        , m_items(*m_items_lease)
        , m_lines(*m_lines_lease)
    {
    }

    LayoutOutput run();

private:
    void resolve_container();
    void collect_items();
    void determine_basis(FlexItem& item);
    void resolve_auto_min(FlexItem& item);
    void determine_main_size();
    void collect_lines();
    void fit_wrapped_column();
    void resolve_flexible_lengths(FlexLine& line);
    bool widths_alone();
    void determine_cross_sizes(bool widths_alone = false);
    void align_lines();
    void align_main(const FlexLine& line);
    void align_cross(const FlexLine& line);
    void layout_absolute_children();

    // Whether the item's final height is no basis for its children's percentages: a row item
    // that is not stretched and has no height of its own, or a column item whose height came
    // from flexing from a content-based basis in a column of no definite height.
    [[nodiscard]] bool flexed_height_indefinite(const FlexItem& item) const
    {
        if (m_axes.row) {
            const LayoutStyle& cs = m_pass.style(item.node);
            return !item.stretched && cs.size.height.is_auto() && !cs.aspect_ratio;
        }
        // A height the aspect ratio gives from a known width is definite, as a cover's is.
        return m_flexed_height_indefinite && item.basis_from_content
            && !(item.known_cross && m_pass.style(item.node).aspect_ratio);
    }

    [[nodiscard]] OptSize known_for(const FlexItem& item, OptFloat main) const
    {
        return m_axes.make<OptFloat>(main, item.known_cross);
    }
    // Baseline-aligned items of a line line up on a shared baseline. Across a column, which
    // horizontal text gives none, each item's is its border box's left edge, so their left
    // edges line up; from the right in wrap-reverse, which is left to end alignment.
    [[nodiscard]] bool shares_baseline(const FlexItem& item) const
    {
        return item.align == AlignItems::Baseline && !item.auto_cross_start && !item.auto_cross_end
            && (m_axes.row || !m_wrap_reverse);
    }
    [[nodiscard]] float cross_baseline(const FlexItem& item) const
    {
        return m_axes.row ? item.baseline : 0.0f;
    }

    LayoutPass& m_pass;
    std::uint32_t m_node;
    const LayoutInput& m_in;
    const LayoutStyle& m_style;
    Axes m_axes;
    ScratchPool<FlexItem>::Lease m_items_lease;
    ScratchPool<FlexLine>::Lease m_lines_lease;
    std::vector<FlexItem>& m_items;
    std::vector<FlexLine>& m_lines;

    ResolvedBox m_box;
    Rect<float> m_pb;
    OptSize m_size; // border box
    OptSize m_inner; // content box
    // What the items' percentages refer to: the content box, without a height that is known
    // but not definite.
    OptSize m_basis;
    // Whether the items' flexed heights are no basis for their children's percentages: a column
    // whose own height is not definite.
    bool m_flexed_height_indefinite = false;
    Size<AvailableSpace> m_avail_inner;
    float m_main_gap = 0;
    float m_cross_gap = 0;
    bool m_reverse = false; // items are laid out from the physical end of the main axis
    bool m_flip = false; // the flex direction is reversed
    bool m_rtl_row = false; // a row in right-to-left writing, whose `start` is the right
    // A column in right-to-left writing: its lines and items are placed across it from the
    // right, their cross offsets counted from the right edge.
    bool m_rtl_column = false;
    bool m_wrap = false;
    bool m_wrap_reverse = false;
    float m_inner_main = 0;
    bool m_sized_to_items = false;
    float m_inner_cross = 0;
    OptFloat m_baseline;
};

LayoutOutput FlexAlgorithm::run()
{
    resolve_container();
    if (m_in.mode == RunMode::ComputeSize && m_size.width && m_size.height && !m_in.want_baseline) {
        LayoutOutput out;
        out.size = { *m_size.width, *m_size.height };
        return out;
    }
    collect_items();
    if (widths_alone()) {
        // Only the width is asked, and it follows from the items' widths alone.
        m_lines.push_back({ 0, m_items.size(), 0, 0, 0 });
        determine_cross_sizes(true);
        m_pass.note_stand_in_height();
        LayoutOutput out;
        out.size = m_axes.make(
            m_axes.main(sum_axes(m_pb)), m_inner_cross + m_axes.cross(sum_axes(m_pb)));
        out.content_size = out.size;
        return out;
    }
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (i + 2 < m_items.size()) m_pass.prefetch(m_items[i + 2].node);
        if (i + 1 < m_items.size()) m_pass.prefetch_children(m_items[i + 1].node);
        determine_basis(m_items[i]);
    }
    determine_main_size();
    collect_lines();
    fit_wrapped_column();
    for (auto& line : m_lines)
        resolve_flexible_lengths(line);
    determine_cross_sizes();

    const float pb_main = m_axes.main(sum_axes(m_pb));
    const float pb_cross = m_axes.cross(sum_axes(m_pb));
    const Size<float> size = m_axes.make(m_inner_main + pb_main, m_inner_cross + pb_cross);

    LayoutOutput out;
    out.size = size;
    out.content_size = size;
    if (m_in.mode == RunMode::ComputeSize && !m_in.want_baseline) return out;
    align_lines();
    float content_main = 0;
    float content_cross = 0;
    for (const auto& line : m_lines) {
        align_main(line);
        align_cross(line);
    }
    // Final layout of every item at its resolved size, then placement.
    const float main_start_pb = m_axes.row ? m_pb.left : m_pb.top;
    const float cross_start_pb = m_axes.row ? m_pb.top : m_pb.left;
    for (size_t li = 0; li < m_lines.size(); ++li) {
        const FlexLine& line = m_lines[li];
        for (size_t i = line.begin; i < line.end; ++i) {
            if (i + 2 < line.end) m_pass.prefetch(m_items[i + 2].node);
            if (i + 1 < line.end) m_pass.prefetch_children(m_items[i + 1].node);
            FlexItem& item = m_items[i];
            const OptSize known = m_axes.make<OptFloat>(item.target_main, item.target_cross);
            const auto avail = m_axes.make(
                AvailableSpace::definite(m_inner_main), AvailableSpace::definite(line.cross));
            LayoutOutput co;
            if (m_in.mode == RunMode::PerformLayout) {
                LayoutInput pi;
                pi.known = known;
                pi.parent_size = m_basis;
                pi.available = avail;
                pi.indefinite_height = flexed_height_indefinite(item);
                co = m_pass.compute(item.node, pi);
            } else {
                // Sizing only: the first item is measured for the container's baseline.
                if (m_baseline || li != 0) break;
                LayoutInput bi;
                bi.mode = RunMode::ComputeSize;
                bi.known = known;
                bi.parent_size = m_basis;
                bi.available = avail;
                bi.want_baseline = true;
                co = m_pass.compute(item.node, bi);
            }
            const float main_pos = main_start_pb + item.offset_main;
            float cross_pos = cross_start_pb + line.offset + item.offset_cross;
            if (m_rtl_column)
                cross_pos = m_pb.left + m_inner_cross - line.offset - item.offset_cross
                    - item.target_cross;
            const Point<float> loc = m_axes.row ? Point<float> { main_pos, cross_pos }
                                                : Point<float> { cross_pos, main_pos };
            // The first item gives the container's baseline, one synthesized from its border
            // box when it has none of its own; in a column too.
            if (!m_baseline && li == 0)
                m_baseline = loc.y + (co.baseline ? *co.baseline : co.size.height);
            if (m_in.mode == RunMode::PerformLayout) {
                ResolvedBox placed = item.box;
                if (m_axes.row)
                    placed.margin = { item.margin_main_start, item.margin_main_end,
                        item.margin_cross_start, item.margin_cross_end };
                else if (m_rtl_column)
                    placed.margin = { item.margin_cross_end, item.margin_cross_start,
                        item.margin_main_start, item.margin_main_end };
                else
                    placed.margin = { item.margin_cross_start, item.margin_cross_end,
                        item.margin_main_start, item.margin_main_end };
                const Point<float> shift
                    = relative_offset(m_pass.style(item.node), m_basis, m_style.direction);
                m_pass.place(item.node, { loc.x + shift.x, loc.y + shift.y }, co.size,
                    co.content_size, placed);
            }
            const Size<float> reach { loc.x + std::max(co.size.width, co.content_size.width),
                loc.y + std::max(co.size.height, co.content_size.height) };
            content_main = std::max(content_main, m_axes.main(reach));
            content_cross = std::max(content_cross, m_axes.cross(reach));
        }
    }
    out.baseline = m_baseline;
    const Size<float> reach
        = m_axes.make(content_main + m_axes.main(Size<float> { m_pb.right, m_pb.bottom }),
            content_cross + m_axes.cross(Size<float> { m_pb.right, m_pb.bottom }));
    out.content_size = { std::max(size.width, reach.width), std::max(size.height, reach.height) };
    if (m_in.mode == RunMode::PerformLayout) layout_absolute_children();
    return out;
}

void FlexAlgorithm::resolve_container()
{
    ContainerSize container
        = resolve_container_size(m_style, m_in, m_pass.resolved_box(m_node, m_in.parent_size));
    m_box = container.box;
    m_pb = container.padding_border;
    m_size = container.size;
    m_inner = container.inner;
    m_basis = m_inner;
    if (m_in.indefinite_height && !m_box.size.height) m_basis.height = std::nullopt;
    m_flexed_height_indefinite = !m_axes.row && !m_basis.height;
    const Rect<float> m = m_box.margin_or_zero();
    auto avail = [&](OptFloat inner, AvailableSpace a, float margins, float pb, OptFloat max) {
        if (inner) return AvailableSpace::definite(*inner);
        if (a.is_definite()) {
            float v = a.value - margins;
            if (max) v = std::min(v, *max);
            return AvailableSpace::definite(std::max(0.0f, v - pb));
        }
        return a;
    };
    m_avail_inner = { avail(m_inner.width, m_in.available.width, horizontal(m), horizontal(m_pb),
                          m_box.max_size.width),
        avail(m_inner.height, m_in.available.height, vertical(m), vertical(m_pb),
            m_box.max_size.height) };
    // Percentage gaps refer to the same basis as the items' percentages: a height flexed in an
    // indefinite column gives them none, and they count as 0.
    const auto gap_w = m_style.gap.width.resolve_or_zero(m_basis.width);
    const auto gap_h = m_style.gap.height.resolve_or_zero(m_basis.height);
    m_main_gap = std::max(0.0f, m_axes.row ? gap_w : gap_h);
    m_cross_gap = std::max(0.0f, m_axes.row ? gap_h : gap_w);
    m_flip = m_style.flex_direction == FlexDirection::RowReverse
        || m_style.flex_direction == FlexDirection::ColumnReverse;
    // A right-to-left row starts at the right: its items are laid out from the physical end.
    m_rtl_row = m_axes.row && m_style.direction == Direction::Rtl;
    m_rtl_column = !m_axes.row && m_style.direction == Direction::Rtl;
    m_reverse = m_flip != m_rtl_row;
    m_wrap = m_style.flex_wrap != FlexWrap::NoWrap;
    m_wrap_reverse = m_style.flex_wrap == FlexWrap::WrapReverse;
}

void FlexAlgorithm::collect_items()
{
    // Room for every child at once: a growing list would copy its items at each doubling.
    const std::span<const NodeId> children = m_pass.children(m_node);
    m_items.reserve(children.size());
    for (size_t ci = 0; ci < children.size(); ++ci) {
        if (ci + LayoutPass::kPrefetchAhead < children.size())
            m_pass.prefetch(children[ci + LayoutPass::kPrefetchAhead].index);
        const NodeId c = children[ci];
        const LayoutStyle& cs = m_pass.style(c.index);
        if (cs.display == Display::None) {
            m_pass.hide_subtree(c.index);
            continue;
        }
        if (cs.position == Position::Absolute) continue;
        // Built in its place in the list, which has room for every child.
        FlexItem& item = m_items.emplace_back();
        item.node = c.index;
        item.grow = std::isfinite(cs.flex_grow) ? std::max(0.0f, cs.flex_grow) : 0.0f;
        item.shrink = std::isfinite(cs.flex_shrink) ? std::max(0.0f, cs.flex_shrink) : 0.0f;
        item.box = m_pass.resolved_box(c.index, m_basis);
        item.align = cs.align_self.value_or(m_style.align_items.value_or(AlignItems::Stretch));
        const auto& mg = item.box.margin;
        const Rect<float> pb = item.box.padding_border();
        if (m_axes.row) {
            item.margin_main_start = mg.left.value_or(0);
            item.margin_main_end = mg.right.value_or(0);
            item.margin_cross_start = mg.top.value_or(0);
            item.margin_cross_end = mg.bottom.value_or(0);
            item.auto_main_start = !mg.left;
            item.auto_main_end = !mg.right;
            item.auto_cross_start = !mg.top;
            item.auto_cross_end = !mg.bottom;
            item.pb_main = horizontal(pb);
            item.pb_cross = vertical(pb);
        } else {
            item.margin_main_start = mg.top.value_or(0);
            item.margin_main_end = mg.bottom.value_or(0);
            // Across a right-to-left column the right margin is the start one.
            const auto& cross_start = m_rtl_column ? mg.right : mg.left;
            const auto& cross_end = m_rtl_column ? mg.left : mg.right;
            item.margin_cross_start = cross_start.value_or(0);
            item.margin_cross_end = cross_end.value_or(0);
            item.auto_main_start = !mg.top;
            item.auto_main_end = !mg.bottom;
            item.auto_cross_start = !cross_start;
            item.auto_cross_end = !cross_end;
            item.pb_main = vertical(pb);
            item.pb_cross = horizontal(pb);
        }
        item.min_main = m_axes.main(item.box.min_size);
        item.max_main = m_axes.main(item.box.max_size);
        item.min_cross = m_axes.cross(item.box.min_size);
        item.max_cross = m_axes.cross(item.box.max_size);
        const bool main_min_auto
            = m_axes.row ? cs.min_size.width.is_auto() : cs.min_size.height.is_auto();
        const bool scrolls = cs.is_scroll_container();
        // Only a non-scrolling item with min-size auto gets a content-based minimum.
        item.min_main_resolved = !main_min_auto || scrolls;
        if (!item.min_main) item.min_main = item.min_main_resolved ? OptFloat(0.0f) : std::nullopt;

        // A definite cross size (within the item's own limits), or the stretched size in a
        // single-line container.
        item.known_cross = m_axes.cross(item.box.size);
        if (item.known_cross)
            item.known_cross = std::max(
                item.pb_cross, clamp_opt(*item.known_cross, item.min_cross, item.max_cross));
        const auto inner_cross = m_axes.cross(m_inner);
        if (!item.known_cross && item.align == AlignItems::Stretch && !item.auto_cross_start
            && !item.auto_cross_end && !m_wrap && inner_cross)
            item.known_cross = std::max(item.pb_cross,
                clamp_opt(*inner_cross - item.margins_cross(), item.min_cross, item.max_cross));
        if (!item.known_cross && !m_axes.row && m_avail_inner.width.is_definite()) {
            // Items that do not stretch across a column are sized at their fit-content width.
            const float w = m_pass.fit_content_width(c.index, std::nullopt, m_basis,
                m_avail_inner.width.minus(item.margins_cross()), AvailableSpace::max_content());
            item.known_cross = std::max(item.pb_cross, ratio_fill_width(cs, item.box, w));
        }
        // A row item's height that only its aspect ratio gives is a floor while min-height is
        // auto and it does not scroll: it is measured, and grows to taller content.
        if (m_axes.row && cs.aspect_ratio && cs.size.height.is_auto()
            && cs.min_size.height.is_auto() && !scrolls && item.known_cross && item.box.size.height)
            item.known_cross = std::nullopt;
    }
    // Order is stable: equal values keep document order.
    bool ordered = false;
    for (const auto& item : m_items)
        ordered |= m_pass.style(item.node).order != 0;
    if (ordered) {
        std::stable_sort(m_items.begin(), m_items.end(), [&](const FlexItem& a, const FlexItem& b) {
            return m_pass.style(a.node).order < m_pass.style(b.node).order;
        });
    }
}

// Whether a width-only ask of a single-line column can be answered from its items' widths
// without their heights: each item's width is known, or measured without reading its height
// (a text leaf). A wrapping column's lines would need the heights.
bool FlexAlgorithm::widths_alone()
{
    if (!m_in.width_only || m_in.mode != RunMode::ComputeSize || m_in.want_baseline || m_axes.row
        || m_wrap)
        return false;
    for (const FlexItem& item : m_items)
        if (!item.known_cross && !m_pass.width_ignores_height(item.node)) return false;
    return true;
}

void FlexAlgorithm::determine_basis(FlexItem& item)
{
    const LayoutStyle& cs = m_pass.style(item.node);
    const auto inner_main = m_axes.main(m_basis);
    OptFloat basis = cs.flex_basis.resolve(inner_main);
    if (basis && cs.box_sizing == BoxSizing::ContentBox) *basis += item.pb_main;
    bool from_size = false;
    // A percentage basis against a column of no definite height is the content's height, not
    // the item's height: the item's own size is not the basis it asked for.
    const bool content_basis = !basis && !m_axes.row && !cs.flex_basis.is_auto();
    if (!basis && !content_basis) {
        basis = m_axes.main(item.box.size);
        from_size = basis.has_value();
    }
    if (!basis) {
        // Content-based: the item's max-content main size (min-content when the container
        // itself is being sized under min-content).
        AvailableSpace main_avail = m_axes.main(m_avail_inner);
        if (main_avail.is_definite()) main_avail = AvailableSpace::max_content();
        AvailableSpace cross_avail = item.known_cross ? AvailableSpace::definite(*item.known_cross)
                                                      : m_axes.cross(m_avail_inner);
        const auto s = m_pass.measure(item.node, known_for(item, std::nullopt), m_basis,
            m_axes.make(main_avail, cross_avail),
            content_basis ? SizingMode::ContentSize : SizingMode::Inherent);
        basis = m_axes.main(s);
        // The content width of a row item of neither width nor height that is not aligned to
        // stretch keeps within the widths its min- and max-height give through its aspect ratio.
        if (m_axes.row && item.align != AlignItems::Stretch && cs.aspect_ratio)
            basis = ratio_fill_width(cs, item.box, *basis);
        item.basis_from_content = true;
    }
    item.basis = std::max(*basis, item.pb_main);
    // The automatic minimum is capped by the specified size, so it cannot raise a base size
    // taken from that size (nor a grown size above it): such an item measures its content
    // only when its line shrinks.
    if (from_size)
        item.min_main_deferred = !item.min_main_resolved;
    else if (!item.basis_from_content)
        resolve_auto_min(item);
    item.hyp_main = std::max(clamp_opt(item.basis, item.min_main, item.max_main), item.pb_main);
}

void FlexAlgorithm::resolve_auto_min(FlexItem& item)
{
    if (item.min_main_resolved) return;
    item.min_main_resolved = true;
    item.min_main_deferred = false;
    // Content size suggestion: the min-content size, capped by a definite size and max size.
    const AvailableSpace cross_avail = item.known_cross
        ? AvailableSpace::definite(*item.known_cross)
        : m_axes.cross(m_avail_inner);
    const OptSize known = known_for(item, std::nullopt);
    const auto avail = m_axes.make(AvailableSpace::min_content(), cross_avail);
    // Across a row only the width is read.
    float content = m_axes.row
        ? m_pass.measure_width(item.node, known, m_basis, avail, SizingMode::ContentSize)
        : m_pass.measure(item.node, known, m_basis, avail, SizingMode::ContentSize).height;
    if (const auto specified = m_axes.main(item.box.size)) content = std::min(content, *specified);
    if (item.max_main) content = std::min(content, *item.max_main);
    item.min_main = std::max(content, item.pb_main);
}

void FlexAlgorithm::determine_main_size()
{
    const float pb_main = m_axes.main(sum_axes(m_pb));
    const auto min_main = m_axes.main(m_box.min_size);
    const auto max_main = m_axes.main(m_box.max_size);
    if (const auto inner = m_axes.main(m_inner)) {
        m_inner_main = *inner;
        return;
    }
    const AvailableSpace avail = m_axes.main(m_avail_inner);
    if (m_axes.row && avail.is_definite()) {
        // A block-level flex container fills the line.
        m_inner_main
            = std::max(0.0f, clamp_opt(avail.value + pb_main, min_main, max_main) - pb_main);
        return;
    }
    // Content-based main size: items at their hypothetical sizes (max-content contributions),
    // or the widest min-content contribution when sized under min-content.
    float sum = 0;
    float widest = 0;
    bool hypothetical = true; // every contribution is the item's hypothetical size
    for (size_t i = 0; i < m_items.size(); ++i) {
        FlexItem& item = m_items[i];
        float contribution = item.hyp_main;
        const bool min_content = avail.kind == AvailableSpace::Kind::MinContent;
        if (min_content && !m_axes.main(item.box.size) && item.basis_from_content) {
            const auto s = m_pass.measure(item.node, known_for(item, std::nullopt), m_basis,
                m_axes.make(AvailableSpace::min_content(), m_axes.cross(m_avail_inner)));
            contribution
                = std::max(clamp_opt(m_axes.main(s), item.min_main, item.max_main), item.pb_main);
        } else if (!item.basis_from_content && m_axes.row) {
            // An item with a definite flex basis contributes its content size (its width when it
            // has one), held at or under its base size when it cannot grow and at or over it
            // when it cannot shrink.
            OptFloat size = m_axes.main(item.box.size);
            if (!size) {
                const auto s = m_pass.measure(item.node, known_for(item, std::nullopt), m_basis,
                    m_axes.make(
                        min_content ? AvailableSpace::min_content() : AvailableSpace::max_content(),
                        m_axes.cross(m_avail_inner)));
                size = m_axes.main(s);
            }
            float c = *size;
            if (item.grow <= 0) c = std::min(c, item.basis);
            if (item.shrink <= 0) c = std::max(c, item.basis);
            contribution = std::max(clamp_opt(c, item.min_main, item.max_main), item.pb_main);
        }
        hypothetical &= contribution == item.hyp_main;
        contribution += item.margins_main();
        sum += contribution + (i > 0 ? m_main_gap : 0);
        widest = std::max(widest, contribution);
    }
    float content = (m_wrap && avail.kind == AvailableSpace::Kind::MinContent) ? widest : sum;
    if (!m_axes.row && avail.is_definite() && m_wrap) content = std::min(content, avail.value);
    m_inner_main = std::max(0.0f, clamp_opt(content + pb_main, min_main, max_main) - pb_main);
    // A single line sized to its items' hypothetical sizes has no free space to share.
    m_sized_to_items = !m_wrap && hypothetical && m_inner_main == content;
}

void FlexAlgorithm::collect_lines()
{
    size_t begin = 0;
    while (begin < m_items.size()) {
        size_t end = begin;
        float used = 0;
        while (end < m_items.size()) {
            const FlexItem& item = m_items[end];
            const float outer
                = item.hyp_main + item.margins_main() + (end > begin ? m_main_gap : 0);
            if (m_wrap && end > begin && used + outer > m_inner_main + 0.001f) break;
            used += outer;
            ++end;
        }
        m_lines.push_back({ begin, end, 0, 0, 0 });
        begin = end;
    }
    if (m_lines.empty()) m_lines.push_back({ 0, 0, 0, 0, 0 });
}

// A wrapping column of no definite height breaks its lines at the height its limits allow,
// then is as tall as its longest line (within its minimum and maximum).
void FlexAlgorithm::fit_wrapped_column()
{
    if (m_axes.row || !m_wrap || m_axes.main(m_inner) || m_lines.size() < 2) return;
    float longest = 0;
    for (const FlexLine& line : m_lines) {
        float used = m_main_gap * static_cast<float>(line.end - line.begin - 1);
        for (size_t i = line.begin; i < line.end; ++i)
            used += m_items[i].hyp_main + m_items[i].margins_main();
        longest = std::max(longest, used);
    }
    const float pb_main = m_axes.main(sum_axes(m_pb));
    m_inner_main = std::max(0.0f,
        clamp_opt(longest + pb_main, m_axes.main(m_box.min_size), m_axes.main(m_box.max_size))
            - pb_main);
}

void FlexAlgorithm::resolve_flexible_lengths(FlexLine& line)
{
    const size_t count = line.end - line.begin;
    if (count == 0) return;
    float used = m_main_gap * static_cast<float>(count - 1);
    for (size_t i = line.begin; i < line.end; ++i)
        used += m_items[i].hyp_main + m_items[i].margins_main();
    if (m_sized_to_items) {
        // Nothing to grow or shrink: each item keeps its hypothetical size (this also spares
        // long lists a min-content measure of every item).
        for (size_t i = line.begin; i < line.end; ++i)
            m_items[i].target_main = m_items[i].hyp_main;
        return;
    }
    const bool growing = used < m_inner_main;

    if (!growing) {
        // Shrinking may go down to the content-based minimum, which is only needed now.
        for (size_t i = line.begin; i < line.end; ++i)
            resolve_auto_min(m_items[i]);
    }

    float initial_free = m_inner_main - m_main_gap * static_cast<float>(count - 1);
    for (size_t i = line.begin; i < line.end; ++i) {
        FlexItem& item = m_items[i];
        item.target_main = item.hyp_main;
        const float factor = growing ? item.grow : item.shrink;
        item.frozen = factor == 0 || (growing && item.basis > item.hyp_main)
            || (!growing && item.basis < item.hyp_main);
        initial_free -= item.margins_main() + (item.frozen ? item.target_main : item.basis);
    }

    for (size_t guard = 0; guard <= count; ++guard) {
        float remaining = m_inner_main - m_main_gap * static_cast<float>(count - 1);
        float sum_factor = 0;
        float sum_scaled = 0;
        bool any_unfrozen = false;
        for (size_t i = line.begin; i < line.end; ++i) {
            FlexItem& item = m_items[i];
            remaining -= item.margins_main() + (item.frozen ? item.target_main : item.basis);
            if (!item.frozen) {
                any_unfrozen = true;
                sum_factor += growing ? item.grow : item.shrink;
                sum_scaled += item.shrink * (item.basis - item.pb_main);
            }
        }
        if (!any_unfrozen) break;
        if (sum_factor < 1) {
            const float scaled = initial_free * sum_factor;
            if (std::abs(scaled) < std::abs(remaining)) remaining = scaled;
        }
        float total_violation = 0;
        for (size_t i = line.begin; i < line.end; ++i) {
            FlexItem& item = m_items[i];
            if (item.frozen) continue;
            float target = item.basis;
            if (growing) {
                if (sum_factor > 0) target += remaining * item.grow / sum_factor;
            } else if (sum_scaled > 0) {
                target += remaining * (item.shrink * (item.basis - item.pb_main)) / sum_scaled;
            }
            if (item.min_main_deferred && target < item.basis) resolve_auto_min(item);
            const float clamped
                = std::max(clamp_opt(target, item.min_main, item.max_main), item.pb_main);
            item.violation = clamped - target;
            item.target_main = clamped;
            total_violation += item.violation;
        }
        for (size_t i = line.begin; i < line.end; ++i) {
            FlexItem& item = m_items[i];
            if (item.frozen) continue;
            if (total_violation == 0 || (total_violation > 0 && item.violation > 0)
                || (total_violation < 0 && item.violation < 0))
                item.frozen = true;
        }
    }
}

void FlexAlgorithm::determine_cross_sizes(bool widths_alone)
{
    // Hypothetical cross sizes at the resolved main sizes.
    const AvailableSpace cross_avail = m_axes.cross(m_avail_inner);
    for (auto& item : m_items) {
        if (item.known_cross) {
            item.hyp_cross = *item.known_cross;
        } else if (widths_alone) {
            // A column item whose width its height does not change: no main size needed.
            const float w = m_pass.measure_width(item.node, {}, m_basis,
                { cross_avail.minus(item.margins_cross()), AvailableSpace::max_content() });
            item.hyp_cross = std::max(clamp_opt(w, item.min_cross, item.max_cross), item.pb_cross);
        } else {
            const auto s = m_pass.measure(item.node, known_for(item, item.target_main), m_basis,
                m_axes.make(AvailableSpace::definite(item.target_main),
                    cross_avail.minus(item.margins_cross())));
            item.hyp_cross = std::max(
                clamp_opt(m_axes.cross(s), item.min_cross, item.max_cross), item.pb_cross);
        }
        item.baseline = item.hyp_cross;
    }
    // Row items aligned on baselines need their baselines now.
    if (m_axes.row) {
        for (auto& item : m_items) {
            if (item.align != AlignItems::Baseline || item.auto_cross_start || item.auto_cross_end)
                continue;
            LayoutInput li;
            li.mode = RunMode::ComputeSize;
            li.want_baseline = true;
            li.known = known_for(item, item.target_main);
            li.parent_size = m_basis;
            li.available = m_axes.make(AvailableSpace::definite(item.target_main), cross_avail);
            const auto out = m_pass.compute(item.node, li);
            item.baseline = out.baseline.value_or(item.hyp_cross);
        }
    }

    const auto inner_cross = m_axes.cross(m_inner);
    for (auto& line : m_lines) {
        float max_outer = 0;
        float max_above = 0;
        float max_below = 0;
        for (size_t i = line.begin; i < line.end; ++i) {
            const FlexItem& item = m_items[i];
            const float outer = item.hyp_cross + item.margins_cross();
            // A single-line column is as wide as its widest item, whatever the shift of its
            // baseline-aligned ones, as Chromium sizes it; a wrapping one's lines hold them.
            const bool shifts_line = m_axes.row || m_wrap;
            if (shares_baseline(item)) {
                const float above = cross_baseline(item) + item.margin_cross_start;
                max_above = std::max(max_above, above);
                if (shifts_line) max_below = std::max(max_below, outer - above);
            }
            if (!shares_baseline(item) || !shifts_line) max_outer = std::max(max_outer, outer);
        }
        line.max_baseline = max_above;
        line.cross
            = (!m_wrap && inner_cross) ? *inner_cross : std::max(max_outer, max_above + max_below);
    }
    const float pb_cross = m_axes.cross(sum_axes(m_pb));
    if (!m_wrap && !inner_cross && !m_lines.empty()) {
        // A single line is clamped by the container's own cross limits.
        m_lines[0].cross = std::max(0.0f,
            clamp_opt(m_lines[0].cross + pb_cross, m_axes.cross(m_box.min_size),
                m_axes.cross(m_box.max_size))
                - pb_cross);
    }
    if (inner_cross) {
        m_inner_cross = *inner_cross;
    } else {
        float total = m_cross_gap * static_cast<float>(m_lines.size() - 1);
        for (const auto& line : m_lines)
            total += line.cross;
        m_inner_cross = std::max(0.0f,
            clamp_opt(total + pb_cross, m_axes.cross(m_box.min_size), m_axes.cross(m_box.max_size))
                - pb_cross);
    }
}

void FlexAlgorithm::align_lines()
{
    const size_t n = m_lines.size();
    float total = m_cross_gap * static_cast<float>(n - 1);
    for (const auto& line : m_lines)
        total += line.cross;
    float free = m_inner_cross - total;
    AlignContent ac = m_style.align_content.value_or(AlignContent::Stretch);
    float start = 0;
    float between = m_cross_gap;
    if (m_wrap) {
        // Under wrap-reverse the lines below are stacked from the cross end, which is then
        // the flex-start side.
        if (ac == AlignContent::Stretch) {
            if (free > 0) {
                for (auto& line : m_lines)
                    line.cross += free / static_cast<float>(n);
            }
        } else {
            const FreeSpaceShare share = share_free_space(ac, free, n, m_cross_gap);
            start = share.start;
            between = share.between;
        }
    }
    float pos = start;
    if (m_wrap_reverse) {
        // Lines stack from the cross end.
        pos = m_inner_cross - start;
        for (auto& line : m_lines) {
            pos -= line.cross;
            line.offset = pos;
            pos -= between;
        }
        return;
    }
    for (auto& line : m_lines) {
        line.offset = pos;
        pos += line.cross + between;
    }
}

void FlexAlgorithm::align_main(const FlexLine& line)
{
    const size_t count = line.end - line.begin;
    if (count == 0) return;
    float used = m_main_gap * static_cast<float>(count - 1);
    int auto_margins = 0;
    for (size_t i = line.begin; i < line.end; ++i) {
        const FlexItem& item = m_items[i];
        used += item.target_main + item.margins_main();
        auto_margins += int(item.auto_main_start) + int(item.auto_main_end);
    }
    float free = m_inner_main - used;
    float start = 0;
    float between = m_main_gap;
    if (auto_margins > 0 && free > 0) {
        const float share = free / static_cast<float>(auto_margins);
        for (size_t i = line.begin; i < line.end; ++i) {
            FlexItem& item = m_items[i];
            if (item.auto_main_start) item.margin_main_start = share;
            if (item.auto_main_end) item.margin_main_end = share;
        }
        free = 0;
    } else {
        AlignContent jc = m_style.justify_content.value_or(AlignContent::FlexStart);
        // flex-start and flex-end follow the direction; start and end the writing mode. `start`
        // is counted from the side the items are laid out from (the end when reversed).
        const bool from_end = (jc == AlignContent::FlexEnd && !m_reverse)
            || (jc == AlignContent::FlexStart && m_reverse)
            || (jc == AlignContent::End && !m_rtl_row) || (jc == AlignContent::Start && m_rtl_row);
        const bool distributes = jc == AlignContent::Center || jc == AlignContent::SpaceBetween
            || jc == AlignContent::SpaceAround || jc == AlignContent::SpaceEvenly;
        if (distributes) {
            const FreeSpaceShare share = share_free_space(jc, free, count, m_main_gap);
            start = share.start;
            between = share.between;
            // space-between with nothing to share falls back to flex-start, and space-around
            // and space-evenly with overflowing items to start: either way the end of a
            // reversed line, from which its items are laid out.
            const bool falls_back = jc == AlignContent::SpaceBetween
                ? !(free > 0 && count > 1)
                : jc != AlignContent::Center && free < 0;
            if (falls_back && m_flip && free < 0) start = free;
        } else if (from_end != m_reverse) {
            start = free;
        }
    }
    // Positions from the main start; reversed lines are laid out from the main end.
    float pos = start;
    if (!m_reverse) {
        for (size_t i = line.begin; i < line.end; ++i) {
            FlexItem& item = m_items[i];
            pos += item.margin_main_start;
            item.offset_main = pos;
            pos += item.target_main + item.margin_main_end + between;
        }
    } else {
        // `start` is the free space before the first item counted from the main end.
        pos = m_inner_main - start;
        for (size_t i = line.begin; i < line.end; ++i) {
            FlexItem& item = m_items[i];
            // The item's margins are physical (left/top is `start`), so in reverse the end
            // margin comes first.
            pos -= item.margin_main_end + item.target_main;
            item.offset_main = pos;
            pos -= item.margin_main_start + between;
        }
    }
}

void FlexAlgorithm::align_cross(const FlexLine& line)
{
    for (size_t i = line.begin; i < line.end; ++i) {
        FlexItem& item = m_items[i];
        const LayoutStyle& cs = m_pass.style(item.node);
        const bool cross_auto = m_axes.row ? cs.size.height.is_auto() : cs.size.width.is_auto();
        const bool stretch = item.align == AlignItems::Stretch && cross_auto
            && !item.auto_cross_start && !item.auto_cross_end;
        item.stretched = stretch;
        if (stretch)
            item.target_cross = std::max(item.pb_cross,
                clamp_opt(line.cross - item.margins_cross(), item.min_cross, item.max_cross));
        else
            item.target_cross = item.hyp_cross;
        const float outer = item.target_cross + item.margins_cross();
        const float free = line.cross - outer;
        if (item.auto_cross_start || item.auto_cross_end) {
            if (item.auto_cross_start && item.auto_cross_end) {
                item.margin_cross_start = std::max(0.0f, free / 2);
                item.margin_cross_end = std::max(0.0f, free / 2);
            } else if (item.auto_cross_start) {
                item.margin_cross_start = std::max(0.0f, free);
            } else {
                item.margin_cross_end = std::max(0.0f, free);
            }
            item.offset_cross = item.margin_cross_start;
            continue;
        }
        AlignItems a = item.align;
        if (m_wrap_reverse) {
            if (a == AlignItems::FlexStart)
                a = AlignItems::FlexEnd;
            else if (a == AlignItems::FlexEnd)
                a = AlignItems::FlexStart;
        }
        float offset = 0;
        switch (a) {
        case AlignItems::End:
        case AlignItems::FlexEnd:
            offset = free;
            break;
        case AlignItems::Center:
            offset = free / 2;
            break;
        case AlignItems::Baseline:
            if (shares_baseline(item))
                offset = line.max_baseline - cross_baseline(item) - item.margin_cross_start;
            break;
        default:
            break;
        }
        if (m_wrap_reverse
            && (a == AlignItems::Stretch || (a == AlignItems::Baseline && !m_axes.row)))
            offset = free;
        item.offset_cross = offset + item.margin_cross_start;
    }
}

void FlexAlgorithm::layout_absolute_children()
{
    const Size<float> size = m_axes.make(
        m_inner_main + m_axes.main(sum_axes(m_pb)), m_inner_cross + m_axes.cross(sum_axes(m_pb)));
    const Rect<float> area { m_box.border.left, size.width - m_box.border.right, m_box.border.top,
        size.height - m_box.border.bottom };
    for (NodeId c : m_pass.children(m_node)) {
        const LayoutStyle& cs = m_pass.style(c.index);
        if (cs.position != Position::Absolute || cs.display == Display::None) continue;
        // Without insets the box sits where the container's alignment would put a lone item.
        auto fraction_main = [&]() -> float {
            const AlignContent jc = m_style.justify_content.value_or(AlignContent::FlexStart);
            float f = 0;
            if (jc == AlignContent::Center || jc == AlignContent::SpaceAround
                || jc == AlignContent::SpaceEvenly)
                f = 0.5f;
            else if (jc == AlignContent::FlexEnd || jc == AlignContent::End)
                f = 1;
            const bool writing_mode = jc == AlignContent::Start || jc == AlignContent::End;
            if (writing_mode ? m_rtl_row : m_reverse) f = 1 - f;
            return f;
        };
        auto fraction_cross = [&]() -> float {
            AlignItems a
                = cs.align_self.value_or(m_style.align_items.value_or(AlignItems::Stretch));
            float f = 0;
            if (a == AlignItems::Center)
                f = 0.5f;
            else if (a == AlignItems::FlexEnd || a == AlignItems::End)
                f = 1;
            if (m_wrap_reverse && a != AlignItems::Start && a != AlignItems::End) f = 1 - f;
            return m_rtl_column ? 1 - f : f;
        };
        const float fm = fraction_main();
        const float fc = fraction_cross();
        const StaticPosition sp { { m_pb.left, m_pb.top },
            { size.width - horizontal(m_pb), size.height - vertical(m_pb) },
            m_axes.row ? Point<float> { fm, fc } : Point<float> { fc, fm } };
        layout_absolute_child(m_pass, c.index, area, sp);
    }
}

} // namespace

LayoutOutput compute_flex(LayoutPass& pass, std::uint32_t node, const LayoutInput& in)
{
    FlexAlgorithm algo(pass, node, in);
    return algo.run();
}

} // namespace zrv::layout::detail
