#include "engine/layout/compute/layout_pass.h"

#include "engine/layout/compute/scratch_set.h"

#include <bit>
#include <cstring>
#include <vector>

namespace zrv::layout::detail {

namespace {

bool cache_matches(const LayoutInput& key, const LayoutInput& in)
{
    if (key.sizing != in.sizing || key.collapse_top != in.collapse_top
        || key.collapse_bottom != in.collapse_bottom
        || key.indefinite_height != in.indefinite_height || !(key.known == in.known)
        || !(key.parent_size == in.parent_size))
        return false;
    if (in.want_baseline && !key.want_baseline && key.mode != RunMode::PerformLayout) return false;
    // An answer with a stand-in height serves only asks for the width.
    if (key.width_only && !in.width_only) return false;
    // Once a size is known the space offered on that axis no longer matters.
    if (!in.known.width && !(key.available.width == in.available.width)) return false;
    if (!in.known.height && !(key.available.height == in.available.height)) return false;
    return true;
}

// A hash of what cache_matches compares, with the available space left out on axes whose
// size is known (it no longer matters there). Whether only the width is asked is left out:
// a full answer serves a width-only ask.
std::uint32_t cache_key(const LayoutInput& in)
{
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    auto mix = [&](std::uint64_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
    auto bits = [](OptFloat f) -> std::uint64_t {
        if (!f) return 0x7FC00001u;
        std::uint32_t b;
        std::memcpy(&b, &*f, sizeof b);
        return b;
    };
    auto avail = [&](const AvailableSpace& a, bool known) -> std::uint64_t {
        if (known) return 0xABCDu;
        std::uint32_t b;
        std::memcpy(&b, &a.value, sizeof b);
        return (static_cast<std::uint64_t>(a.kind) << 32)
            | (a.kind == AvailableSpace::Kind::Definite ? b : 0u);
    };
    mix(static_cast<std::uint64_t>(in.sizing) | (std::uint64_t { in.collapse_top } << 8)
        | (std::uint64_t { in.collapse_bottom } << 9)
        | (std::uint64_t { in.indefinite_height } << 10));
    mix(bits(in.known.width) | (bits(in.known.height) << 32));
    mix(bits(in.parent_size.width) | (bits(in.parent_size.height) << 32));
    mix(avail(in.available.width, in.known.width.has_value()));
    mix(avail(in.available.height, in.known.height.has_value()));
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

bool same_bits(const OptFloat& a, const OptFloat& b)
{
    if (a.has_value() != b.has_value()) return false;
    return !a || std::bit_cast<std::uint32_t>(*a) == std::bit_cast<std::uint32_t>(*b);
}

bool same_bits(const OptSize& a, const OptSize& b)
{
    return same_bits(a.width, b.width) && same_bits(a.height, b.height);
}

// Whether dispatch sends the node to compute_leaf, which reads the available space only to
// hand it to the measure hook of the node's context.
template <typename Node> bool is_laid_out_as_leaf(const Node& n)
{
    if (!n.children.empty()) return false;
    switch (n.style.display) {
    case Display::Block:
    case Display::Flex:
        return true;
    case Display::Grid:
        return n.style.grid_template_columns.empty() && n.style.grid_template_rows.empty();
    case Display::None:
        break;
    }
    return false;
}

} // namespace

LayoutPass::LayoutPass(LayoutTree& tree, const MeasureFn& measure)
    : m_tree(tree)
    , m_measure(measure)
    , m_serial(++tree.m_scratch->pass_serial)
{
}

const ResolvedBox& LayoutPass::resolved_box(std::uint32_t node, const OptSize& containing)
{
    auto& n = m_tree.m_nodes[node];
    LayoutTree::BoxMemo& entry = n.box_memo;
    // A box that depends on its containing block is kept for the last one it was resolved
    // against, compared bit for bit (a percentage of -0 is not one of +0).
    const bool hit = entry.pass == m_serial
        && (!n.uses_parent_size || same_bits(entry.containing, containing));
    if (!hit) {
        entry.box = resolve_box(n.style, containing);
        entry.containing = containing;
        entry.pass = m_serial;
    }
    return entry.box;
}

bool LayoutPass::width_ignores_height(std::uint32_t node) const
{
    const auto& n = m_tree.m_nodes[node];
    return is_laid_out_as_leaf(n) && n.context && n.context->width_ignores_height()
        && !n.style.aspect_ratio;
}

bool LayoutPass::ignores_available_height(std::uint32_t node)
{
    auto& n = m_tree.m_nodes[node];
    if (n.height_pass == m_serial) return n.ignores_available_height;
    bool ignores = false;
    if (n.style.display == Display::None) {
        ignores = true;
    } else if (is_laid_out_as_leaf(n)) {
        ignores = !n.context || n.context->ignores_available_height();
    } else if (n.style.display == Display::Flex && n.style.flex_wrap == FlexWrap::NoWrap) {
        // A single-line flex container reads its available height only to offer it to its
        // items (as their available cross size in a row; in a column as their available main
        // size, where it also picks min-content contributions, which for such items are their
        // hypothetical sizes). A wrapping column would break its lines at that height.
        ignores = true;
        for (NodeId c : n.children) {
            if (!ignores_available_height(c.index)) {
                ignores = false;
                break;
            }
        }
    }
    n.height_pass = m_serial;
    n.ignores_available_height = ignores;
    return ignores;
}

LayoutOutput LayoutPass::compute(std::uint32_t node, const LayoutInput& given)
{
    // A node that resolves nothing against its parent gives the same result for any parent
    // size; dropping it from the input lets one cache entry serve them all, which keeps deep
    // nestings from multiplying their distinct inputs level by level.
    // Likewise a node that ignores the available height (text, which wraps at its width, and
    // single-line flex containers of such nodes) answers the same for any: its min-content,
    // max-content and definite height asks share one entry.
    const auto& n = m_tree.m_nodes[node];
    LayoutInput normalized;
    const bool drop_parent_size = !n.uses_parent_size && !(given.parent_size == OptSize {});
    const bool drop_available_height = !given.known.height
        && !(given.available.height == AvailableSpace::max_content())
        && ignores_available_height(node);
    // A node sized by neither width nor height answers a content-size ask as an inherent one:
    // the two differ only in whether its own size stands in for an unknown one.
    const bool drop_sizing = given.sizing == SizingMode::ContentSize && n.style.size.width.is_auto()
        && n.style.size.height.is_auto();
    const bool normalize = drop_parent_size || drop_available_height || drop_sizing;
    if (normalize) {
        normalized = given;
        if (drop_parent_size) normalized.parent_size = {};
        if (drop_available_height) normalized.available.height = AvailableSpace::max_content();
        if (drop_sizing) normalized.sizing = SizingMode::Inherent;
    }
    const LayoutInput& in = normalize ? normalized : given;
    auto& cache = m_tree.m_nodes[node].cache;
    const std::uint32_t key = cache_key(in);
    if (cache.has_final && cache.keys[0] == key && cache_matches(cache.entries[0].input, in))
        return cache.entries[0].output;
    if (in.mode == RunMode::ComputeSize) {
        for (size_t i = 1; i <= cache.inline_count; ++i) {
            if (cache.keys[i] == key && cache_matches(cache.entries[i].input, in))
                return cache.entries[i].output;
        }
        for (const auto& [k, e] : cache.overflow) {
            if (k == key && cache_matches(e.input, in)) return e.output;
        }
    }

    if (m_depth >= kMaxDepth) {
        hide_subtree(node);
        return {};
    }
    ++m_depth;
    ++m_tree.m_work;
    m_tree.m_nodes[node].needs_snap = true;
    const bool outer_stand_in = m_stand_in_height;
    m_stand_in_height = false;
    const LayoutOutput out = dispatch(node, in);
    --m_depth;
    // Kept as a width-only answer only when its height is a stand-in.
    LayoutInput kept = in;
    kept.width_only = in.width_only && m_stand_in_height;
    m_stand_in_height = outer_stand_in;

    auto& c = m_tree.m_nodes[node].cache;
    c.shares_available_height |= ignores_available_height(node);
    if (in.mode == RunMode::PerformLayout) {
        c.entries[0] = { kept, out };
        c.keys[0] = key;
        c.has_final = true;
    } else if (c.inline_count < LayoutTree::kInlineSlots) {
        ++c.inline_count;
        c.entries[c.inline_count] = { kept, out };
        c.keys[c.inline_count] = key;
    } else if (c.overflow.size() < LayoutTree::kMaxMeasureEntries - LayoutTree::kInlineSlots) {
        c.overflow.push_back({ key, { kept, out } });
    } else {
        // Full: replace entries in turn.
        const size_t victim = c.next_victim;
        c.next_victim = static_cast<std::uint8_t>((victim + 1) % LayoutTree::kMaxMeasureEntries);
        if (victim < LayoutTree::kInlineSlots) {
            c.entries[victim + 1] = { kept, out };
            c.keys[victim + 1] = key;
        } else {
            c.overflow[victim - LayoutTree::kInlineSlots] = { key, { kept, out } };
        }
    }
    return out;
}

LayoutOutput LayoutPass::dispatch(std::uint32_t node, const LayoutInput& in)
{
    const auto& n = m_tree.m_nodes[node];
    switch (n.style.display) {
    case Display::None:
        return {};
    case Display::Block:
        if (n.children.empty()) return compute_leaf(node, in);
        return compute_block(*this, node, in);
    case Display::Flex:
        if (n.children.empty()) return compute_leaf(node, in);
        return compute_flex(*this, node, in);
    case Display::Grid:
        if (n.children.empty() && n.style.grid_template_columns.empty()
            && n.style.grid_template_rows.empty())
            return compute_leaf(node, in);
        return compute_grid(*this, node, in);
    }
    return {};
}

LayoutOutput LayoutPass::compute_leaf(std::uint32_t node, const LayoutInput& in)
{
    auto& n = m_tree.m_nodes[node];
    const LayoutStyle& style = n.style;
    ResolvedBox box = resolved_box(node, in.parent_size);
    const Rect<float> pb = box.padding_border();
    const float pbw = horizontal(pb);
    const float pbh = vertical(pb);

    OptSize size = in.sizing == SizingMode::Inherent ? or_size(in.known, box.size) : in.known;
    size = apply_aspect_ratio(style, box, size);
    if (!size.width && !size.height) {
        // Its width follows its height, so a minimum height is a minimum width too.
        if (const OptFloat w = ratio_min_width(style, box))
            box.min_size.width = std::max(box.min_size.width.value_or(0.0f), *w);
    }
    size = clamp_size(size, box);

    LayoutOutput out;
    Size<float> content {};
    if ((!size.width || !size.height) && n.context && m_measure) {
        const Rect<float> m = box.margin_or_zero();
        auto avail_axis = [&](AvailableSpace a, OptFloat known, float margins, OptFloat min,
                              OptFloat max, float inset) {
            if (known) return AvailableSpace::definite(*known - inset);
            if (!a.is_definite()) return a;
            return AvailableSpace::definite(clamp_opt(a.value - margins, min, max) - inset);
        };
        const Size<AvailableSpace> avail { avail_axis(in.available.width, size.width, horizontal(m),
                                               box.min_size.width, box.max_size.width, pbw),
            avail_axis(in.available.height, size.height, vertical(m), box.min_size.height,
                box.max_size.height, pbh) };
        OptSize known { maybe_sub(size.width, pbw), maybe_sub(size.height, pbh) };
        if (in.width_only && !known.height && n.context->width_ignores_height()) {
            // Only the width is asked, and the context's width does not follow its height:
            // a stand-in height spares working one out (a text's line count).
            known.height = 0.0f;
            m_stand_in_height = true;
        }
        content = m_measure(known, avail, NodeId { node, n.generation }, n.context.get(), style);
        if (!size.width)
            size.width = clamp_opt(content.width + pbw, box.min_size.width, box.max_size.width);
        if (!size.height) {
            size.height = clamp_opt(content.height + pbh, box.min_size.height, box.max_size.height);
        }
    }
    out.size = {
        std::max(size.width.value_or(clamp_opt(pbw, box.min_size.width, box.max_size.width)), pbw),
        std::max(
            size.height.value_or(clamp_opt(pbh, box.min_size.height, box.max_size.height)), pbh)
    };
    out.content_size = { content.width + pbw, content.height + pbh };
    // A box with no inner content may let its margins collapse through it in block flow.
    // Only a block box does; flex and grid containers keep their margins apart.
    out.collapses_through = style.display == Display::Block && out.size.height == 0 && pbh == 0;
    return out;
}

void LayoutPass::place(std::uint32_t node, Point<float> location, Size<float> size,
    Size<float> content_size, const ResolvedBox& box)
{
    auto& n = m_tree.m_nodes[node];
    Layout l;
    l.location = location;
    l.size = size;
    l.content_size = content_size;
    l.border = box.border;
    l.padding = box.padding;
    l.margin = box.margin_or_zero();
    if (l == n.unrounded) return;
    m_tree.keep_old_box(node);
    n.needs_snap = true;
    n.unrounded = l;
    m_tree.note_change(node);
}

void LayoutPass::hide_subtree(std::uint32_t node)
{
    // Iterative: a hidden subtree may be the part of the tree that is too deep to recurse.
    auto& nodes = m_tree.m_nodes;
    std::vector<std::uint32_t> stack { node };
    while (!stack.empty()) {
        const std::uint32_t i = stack.back();
        stack.pop_back();
        m_tree.keep_old_box(i);
        nodes[i].unrounded = {};
        nodes[i].rounded = {};
        m_tree.note_change(i);
        nodes[i].cache.clear();
        nodes[i].needs_snap = true;
        for (NodeId c : nodes[i].children)
            stack.push_back(c.index);
    }
}

} // namespace zrv::layout::detail
