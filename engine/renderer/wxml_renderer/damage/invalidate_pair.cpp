/*
 * Compares an old and a new render tree pair by pair and records in the shared DiffCtx what has to
 * be repainted. diff_node settles one node through compare_own and, if its children still need a
 * look, hands them to diff_children, which pairs them up and calls diff_node again. Findings end
 * up as rects, as the fixed_changed flag, as a cut line with a lower reach when the content grew,
 * or as a give-up when no area can be told. Old and new origins travel separately as ox, oy and
 * nx, ny, because a parent may itself have moved. Once whole_frame is set the walk unwinds, unless
 * a clipping scroll-view on the way up takes it back.
 */
#include "engine/renderer/wxml_renderer/damage/invalidate_pair.h"

#include "engine/renderer/wxml_renderer/animation.h"
#include "engine/renderer/wxml_renderer/damage/invalidate_grow.h"
#include "engine/renderer/wxml_renderer/damage/invalidate_transform.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zrv::wxml_renderer::damage {

namespace {

// Tolerance for comparing coordinates and sizes: 10 and 10.005 count as equal, 10 and 10.02 do
// not.
constexpr float kSame = 0.01f;

bool differ(float a, float b)
{
    // Written as a negated <= so that a NaN on either side counts as different; a plain > would
    // call it equal and lose the repaint.
    return !(std::abs(a - b) <= kSame);
}

bool box_moved(const Box& a, const Box& b)
{
    return differ(a.x, b.x) || differ(a.y, b.y) || differ(a.width, b.width)
        || differ(a.height, b.height);
}

float lowest_edge(const Box& a, const Box& b)
{
    // With boxes at y 40, height 20 and y 44, height 10 this gives 60, so the reach covers the old
    // position as well as the new one.
    return std::max(a.y + a.height, b.y + b.height);
}

std::string_view class_of(const RenderNode& node)
{
    // The view points into the node's own attribute string, so it must not outlive the node. A
    // missing class and an empty one give the same result.
    auto it = node.attrs.find("class");
    return it == node.attrs.end() ? std::string_view() : std::string_view(it->second);
}

bool positional_subject(const DiffCtx& ctx, const RenderNode& node)
{
    return ctx.positional.may_match(node.tag, class_of(node));
}

// One side of a sibling comparison: the whole list, or the list without its fixed children.
class ListView {
public:
    // Borrows the nodes of `list`, which must outlive the view. Whether a child is fixed is
    // decided on its resolved form, but the entry kept is the written one, so readers of an old
    // list still have to call resolve on what operator[] returns.
    ListView(std::span<const RenderNode> list, const ReusedMap& reused, bool filtered)
        : m_list(list)
    {
        // Without filtering, m_kept stays empty and both accessors read the span directly.
        if (!filtered) return;
        m_filtered = true;
        for (const RenderNode& n : list)
            if (!resolve(n, reused).style.fixed) m_kept.push_back(&n);
    }
    [[nodiscard]] size_t size() const { return m_filtered ? m_kept.size() : m_list.size(); }
    [[nodiscard]] const RenderNode& operator[](size_t i) const
    {
        return m_filtered ? *m_kept[i] : m_list[i];
    }

private:
    std::span<const RenderNode> m_list;
    std::vector<const RenderNode*> m_kept;
    bool m_filtered = false;
};

std::string first_descriptors(const ListView& view, const ReusedMap& reused)
{
    // Used for give-up labels; at most three children are described, however long the list is.
    std::string out;
    for (size_t i = 0; i < std::min<size_t>(3, view.size()); ++i)
        out += descriptor(resolve(view[i], reused));
    return out;
}

// Some descendant is position:fixed.
bool holds_fixed(const RenderNode& node, const ReusedMap& reused)
{
    // Looks below the node only: the node's own fixed flag is not tested, so callers handle that
    // themselves.
    for (const RenderNode& w : node.children) {
        const RenderNode& c = resolve(w, reused);
        if (c.style.fixed || holds_fixed(c, reused)) return true;
    }
    return false;
}

// A subtree repainted as one area without comparing its nodes: fixed nodes inside paint in
// the fixed layer, not in that area, so the fixed layer counts as changed.
void flag_fixed_inside(const RenderNode& a, const RenderNode& b, DiffCtx& ctx)
{
    if (holds_fixed(a, ctx.reused) || holds_fixed(b, ctx.reused)) ctx.fixed_changed = true;
}

// The node paints its subtree through a transform, a CSS animation or script steps.
bool carried(const RenderNode& a, const RenderNode& b)
{
    return a.style.transform || a.style.animation || b.style.transform || b.style.animation
        || has_script_animation(a) || has_script_animation(b);
}

bool any_positional(const DiffCtx& ctx, const ListView& a, const ListView& b)
{
    // The context-wide flag settles the question for every list; otherwise one child on either
    // side that such a rule may match is enough.
    if (ctx.positional.any) return true;
    for (const ListView* v : { &a, &b })
        for (size_t i = 0; i < v->size(); ++i)
            if (positional_subject(ctx, resolve((*v)[i], ctx.reused))) return true;
    return false;
}

// Children lists of different lengths: one rect covers both lists instead of matching
// them. Out of line, like compare_own, to keep the recursive frame small.
[[gnu::noinline]] void cover_unpaired(const Layouts& old_lookup, const Layouts& new_lookup,
    const ListView& olds, const ListView& news, DiffCtx& ctx, float ox, float oy, float nx,
    float ny)
{
    // The label is built before any test because both give-up paths extend it.
    const size_t m = olds.size(), n = news.size();
    const std::string label_head = fmt::format("结构变化：孩子 {} 个 -> {} 个（{} -> {}", m, n,
        first_descriptors(olds, ctx.reused), first_descriptors(news, ctx.reused));
    // Adding or removing a child shifts its siblings' positions, so a positional rule could
    // restyle children that otherwise look untouched; one rect is not trusted to describe that.
    if (any_positional(ctx, olds, news)) {
        ctx.give_up(label_head + "，有按位置选的规则）");
        return;
    }
    std::optional<PaintRect> r;
    // Both lists widen the same rect, each from its own parent origin. The first child without
    // known bounds ends both loops, and the partial rect is then dropped in favour of a give-up.
    bool bounded = true;
    for (size_t i = 0; i < m && bounded; ++i)
        bounded = subtree_paint_bounds(old_lookup, olds[i], ctx, r, ox, oy);
    for (size_t i = 0; i < n && bounded; ++i)
        bounded = subtree_paint_bounds(new_lookup, news[i], ctx, r, nx, ny);
    if (!bounded) {
        ctx.give_up(label_head + "）");
        return;
    }
    if (r) ctx.add(*r);
}

// Fixed children compared apart from the flow: any change among them marks the fixed layer.
[[gnu::noinline]] void compare_fixed_apart(const Layouts& old_lookup, const Layouts& new_lookup,
    std::span<const RenderNode> P, std::span<const RenderNode> Q, DiffCtx& ctx, float ox, float oy,
    float nx, float ny)
{
    // Fixed children are matched by their order among fixed siblings, not by their index in the
    // full list. The outcome is just the flag: no rect is added here, and the first difference
    // ends the work.
    std::vector<const RenderNode*> old_fixed, new_fixed;
    for (const RenderNode& w : P)
        if (const RenderNode& c = resolve(w, ctx.reused); c.style.fixed) old_fixed.push_back(&c);
    for (const RenderNode& c : Q)
        if (c.style.fixed) new_fixed.push_back(&c);
    // Equal counts are also what makes indexing both vectors with one `i` valid below.
    if (old_fixed.size() != new_fixed.size()) {
        ctx.fixed_changed = true;
        return;
    }
    for (size_t i = 0; i < old_fixed.size(); ++i)
        if (subtree_differs(
                old_lookup, new_lookup, *old_fixed[i], *new_fixed[i], ctx.reused, ox, oy, nx, ny)) {
            ctx.fixed_changed = true;
            return;
        }
}

} // namespace

// Compares two child lists whose parents sit at (ox, oy) and (nx, ny). P may hold reused
// placeholders and is resolved pair by pair, while entries of Q are passed on as they are. May
// return early with whole_frame or fixed_changed set.
void diff_children(const Layouts& old_lookup, const Layouts& new_lookup,
    std::span<const RenderNode> P, std::span<const RenderNode> Q, InFixed fixed, DiffCtx& ctx,
    float ox, float oy, float nx, float ny)
{
    // Choose the views: fixed children are compared apart unless a positional rule may see
    // them as siblings.
    bool has_fixed = false;
    for (const auto list : { P, Q })
        for (const RenderNode& c : list)
            has_fixed = has_fixed || resolve(c, ctx.reused).style.fixed;
    bool filtered = false;
    if (has_fixed) {
        // Only children in the flow can block the filtering here; a fixed child that matches a
        // positional rule does not. Example: three flow children plus one fixed against the same
        // three without it gives 3 and 3 when filtered, so the flow pairs up normally. Unfiltered
        // it is 4 against 3 and goes down the unequal-length path.
        bool positional = ctx.positional.any;
        for (const auto list : { P, Q })
            for (const RenderNode& w : list) {
                const RenderNode& c = resolve(w, ctx.reused);
                if (!c.style.fixed && positional_subject(ctx, c)) positional = true;
            }
        filtered = !positional;
    }
    const ListView olds(P, ctx.reused, filtered);
    const ListView news(Q, ctx.reused, filtered);
    const size_t m = olds.size(), n = news.size();

    // A grown page skips this branch even with unequal lists, since its leftover children are
    // handled by the cut line further down.
    if (m != n && !ctx.grew) {
        if (fixed == InFixed::Yes) {
            // Inside a fixed subtree a flag is enough, so neither rects nor give-up labels are
            // produced.
            ctx.fixed_changed = true;
            return;
        }
        cover_unpaired(old_lookup, new_lookup, olds, news, ctx, ox, oy, nx, ny);
    } else {
        // `paired` ends up as the number of leading children that were matched. It stays at
        // `pairs` unless a tag mismatch on a grown page stops the loop sooner.
        const size_t pairs = std::min(m, n);
        size_t paired = pairs;
        // Worked out at the first replaced element and kept for later pairs, so the scan over both
        // lists runs at most once.
        std::optional<bool> positional;
        for (size_t i = 0; i < pairs; ++i) {
            const RenderNode& a = resolve(olds[i], ctx.reused);
            const RenderNode& b = news[i];
            if (ctx.grew) {
                // Pairing ends at the first differing tag and does not resynchronise. For view,
                // text, view against view, image, view, view, `paired` becomes 1; old children 1
                // to 2 and new children 1 to 3 all go to tail_cut.
                if (a.tag != b.tag) {
                    paired = i;
                    break;
                }
            } else if (a.tag != b.tag && fixed == InFixed::No) {
                // An element was replaced: one rect over both, unless a positional rule may
                // restyle its siblings.
                if (!positional) positional = any_positional(ctx, olds, news);
                if (!*positional) {
                    // Local to this pair, so a rect widened by the old side alone is discarded if
                    // the new side cannot be bounded. The pair then falls through to diff_node,
                    // where differing tags lead to a give-up.
                    std::optional<PaintRect> r;
                    if (subtree_paint_bounds(old_lookup, a, ctx, r, ox, oy)
                        && subtree_paint_bounds(new_lookup, b, ctx, r, nx, ny)) {
                        if (r) ctx.add(*r);
                        continue;
                    }
                }
            }
            diff_node(old_lookup, new_lookup, a, b, fixed, ctx, ox, oy, nx, ny);
            // Further siblings cannot add anything once the whole frame is due, and the fixed
            // children are skipped too.
            if (ctx.whole_frame) return;
        }
        // A growing page repaints below a cut line: whatever was not paired only has to move
        // that line.
        if (ctx.grew) {
            // Leftovers inside a fixed subtree are passed with force set; both sides are walked,
            // as removed children and added ones each affect where the line must lie.
            const bool force = fixed == InFixed::Yes;
            for (size_t i = paired; i < m; ++i)
                tail_cut(old_lookup, olds[i], force, ctx, ox, oy);
            for (size_t i = paired; i < n; ++i)
                tail_cut(new_lookup, news[i], force, ctx, nx, ny);
        }
    }

    // Unfiltered lists already had their fixed children compared in the loop. If fixed_changed is
    // set there is nothing to gain, because the separate comparison can do no more than set it.
    if (!filtered || ctx.whole_frame || ctx.fixed_changed) return;
    compare_fixed_apart(old_lookup, new_lookup, P, Q, ctx, ox, oy, nx, ny);
}

namespace {

// What a node's own comparison leaves for the walk into its children.
struct NodeStep {
    // Page boxes of the node on each side; their corners become the origins for the children.
    Box old_box;
    Box new_box;
    // May differ from the value passed in: it turns to Yes at the node where a fixed subtree
    // begins, and diff_node hands it on downwards.
    InFixed fixed = InFixed::No;
    bool moved = false;
    bool is_scroll_view = false;
};

// The part of diff_node that looks at the node itself. Kept out of line: the walk recurses
// once per level, and this part's many temporaries would otherwise sit in every level's
// frame (sanitizer builds pad each of them).
[[gnu::noinline]] std::optional<NodeStep> compare_own(const Layouts& old_lookup,
    const Layouts& new_lookup, const RenderNode& a, const RenderNode& b, InFixed fixed,
    DiffCtx& ctx, float ox, float oy, float nx, float ny)
{
    // Returns nullopt when the node and everything below it are settled, whether by damage, by a
    // give-up or because nothing changed. A NodeStep means the children still need their own
    // comparison.
    if (a.tag != b.tag) {
        ctx.give_up(fmt::format("结构变化 <{}>({} 子) -> <{}>({} 子)", a.tag, a.children.size(),
            b.tag, b.children.size()));
        return std::nullopt;
    }
    // Without a box on both sides neither the old pixels nor the new ones can be located, so this
    // comes before every branch that dereferences them.
    const std::optional<Box> old_box = box_of(old_lookup, a, ox, oy);
    const std::optional<Box> new_box = box_of(new_lookup, b, nx, ny);
    if (!old_box || !new_box) {
        ctx.give_up(fmt::format("<{}> 取不到布局", b.tag));
        return std::nullopt;
    }

    // Tested only until a fixed subtree is entered; deeper nodes keep InFixed::Yes whatever their
    // own style says.
    if (fixed == InFixed::No) {
        if (a.style.fixed != b.style.fixed) {
            ctx.fixed_changed = true;
            if (ctx.grew) {
                // Each side is forced according to its own fixed flag, so exactly one of the two
                // calls has force set.
                tail_cut(old_lookup, a, a.style.fixed, ctx, ox, oy);
                tail_cut(new_lookup, b, b.style.fixed, ctx, nx, ny);
            } else {
                ctx.give_up(fmt::format("<{}> 一边是 fixed 一边不是", b.tag));
            }
            return std::nullopt;
        }
        if (b.style.fixed) {
            // From here on changes to this node are reported through the flag instead of rects.
            // The transform shortcut below is not taken for fixed nodes or on a grown page; when
            // it is taken, it handles the whole subtree and the walk stops.
            fixed = InFixed::Yes;
        } else if (!ctx.grew && transform_diffable(a, b)) {
            diff_transform_subtree(old_lookup, new_lookup, a, b, ctx, ox, oy, nx, ny);
            return std::nullopt;
        }
    }

    // Either side: an animation or transform that goes away still painted where it reached.
    const bool displaced = paint_displaced(a) || paint_displaced(b);
    // The computed style counts as the node's own: a restyle from an ancestor's class
    // changes what it paints without touching its text or attributes.
    const bool own_changed
        = a.text != b.text || a.attrs != b.attrs || a.style_digest != b.style_digest;
    // Position and size both count, so a node pushed down by a taller sibling is damaged even if
    // its own content is identical.
    const bool moved = box_moved(*old_box, *new_box);
    const bool is_scroll_view = b.tag == "scroll-view";

    // Branch order matters: fixed first, then the scroll-view that can be repainted in place, then
    // displaced painting, and plain boxes last. The fixed, cut-line and plain-rect cases at the
    // ends go on to the checks below, while the middle ones return because their area already
    // stands for the subtree.
    if (moved || own_changed) {
        if (fixed == InFixed::Yes) {
            ctx.fixed_changed = true;
        } else if (is_scroll_view && !moved && a.text == b.text && clips(a) && clips(b)
            && !carried(a, b)) {
            // The box did not move and both sides clip, so the descendants cannot paint beyond it
            // and need no comparison of their own. This also holds on a grown page, where rects
            // are used here instead of a cut.
            ctx.add(inflate_node(old_box->rect(), a, ctx.scale));
            ctx.add(inflate_node(new_box->rect(), b, ctx.scale));
            flag_fixed_inside(a, b, ctx);
            return std::nullopt;
        } else if (ctx.grew && displaced && !is_scroller(b)) {
            // Takes the node's own corners, whereas anim_extent below is given the parent's
            // origins; swapping the two would offset the result by the node's position in its
            // parent.
            if (const std::optional<AnimCut> cut = moving_anim_cut(old_lookup, a, new_lookup, b,
                    ctx, old_box->x, old_box->y, new_box->x, new_box->y)) {
                ctx.cut_at(b, cut->top);
                ctx.reach_down(cut->bottom);
            } else
                ctx.give_up(fmt::format("<{}> 变换 / 动画画到哪算不准", b.tag));
            return std::nullopt;
        } else if (displaced) {
            const std::string label = fmt::format(
                "<{}{}> 子树绘制坐标≠布局坐标，无法安全局部重绘", b.tag, class_text(b));
            // On a grown page a scroller on the new side skips the branch above and gives up here.
            if (is_scroller(a) || is_scroller(b)) {
                ctx.give_up(label);
                return std::nullopt;
            }
            const std::optional<PaintRect> before = anim_extent(old_lookup, a, ctx, ox, oy);
            const std::optional<PaintRect> after = anim_extent(new_lookup, b, ctx, nx, ny);
            // Both extents are needed before either is added: the old one to clear what was
            // painted, the new one to draw it again. One alone would leave part of the change
            // outside the damage.
            if (before && after) {
                ctx.add(*before);
                ctx.add(*after);
                flag_fixed_inside(a, b, ctx);
            } else {
                ctx.give_up(label);
            }
            return std::nullopt;
        } else if (ctx.grew) {
            // Only the node itself is accounted for, so the walk still goes into its children,
            // which may lower the reach further.
            ctx.cut_at(b, grow_cut(b, *old_box, *new_box, own_changed));
            ctx.reach_down(
                lowest_edge(*old_box, *new_box) + overhang(b.style) + text_ink_reach(b, ctx.scale));
        } else {
            // Old and new rects are grown with their own styles, so a shadow that was removed is
            // still cleared. They cover the node alone; children that paint outside it are found
            // by the later walk.
            ctx.add(inflate_node(old_box->rect(), a, ctx.scale));
            ctx.add(inflate_node(new_box->rect(), b, ctx.scale));
        }
    }

    // A transformed or animated node carries its whole subtree away from the layout boxes,
    // so a change below it repaints everything the subtree covers, before and after.
    if (carried(a, b) && fixed == InFixed::No) {
        // A differing child count sets `differs` at once, which also keeps the loop from indexing
        // past the end of a.children.
        bool differs = a.children.size() != b.children.size();
        for (size_t i = 0; !differs && i < b.children.size(); ++i)
            differs = subtree_differs(old_lookup, new_lookup, a.children[i], b.children[i],
                ctx.reused, old_box->x, old_box->y, new_box->x, new_box->y);
        // Nothing below changed, so the subtree needs no walk; any damage for the node itself was
        // settled above.
        if (!differs) return std::nullopt;
        const std::string label
            = fmt::format("<{}{}> 子树绘制坐标≠布局坐标，无法安全局部重绘", b.tag, class_text(b));
        if (is_scroller(b)) {
            ctx.give_up(label);
        } else if (ctx.grew) {
            if (const std::optional<AnimCut> cut = moving_anim_cut(old_lookup, a, new_lookup, b,
                    ctx, old_box->x, old_box->y, new_box->x, new_box->y)) {
                ctx.cut_at(b, cut->top);
                ctx.reach_down(cut->bottom);
            } else
                ctx.give_up(fmt::format("<{}> 变换 / 动画画到哪算不准", b.tag));
        } else {
            const std::optional<PaintRect> before = anim_extent(old_lookup, a, ctx, ox, oy);
            const std::optional<PaintRect> after = anim_extent(new_lookup, b, ctx, nx, ny);
            if (before && after) {
                ctx.add(*before);
                ctx.add(*after);
                flag_fixed_inside(a, b, ctx);
            } else {
                ctx.give_up(label);
            }
        }
        return std::nullopt;
    }

    // Children of a swiper or an overflowing scroll-view paint into a canvas of their own:
    // they are compared as one block.
    const bool isolated = b.tag == "swiper" || (is_scroll_view && children_overflow(new_lookup, b));
    if (isolated) {
        bool differs = a.children.size() != b.children.size();
        for (size_t i = 0; !differs && i < b.children.size(); ++i)
            differs = subtree_differs(old_lookup, new_lookup, a.children[i], b.children[i],
                ctx.reused, old_box->x, old_box->y, new_box->x, new_box->y);
        // Without clipping the content may show outside the box, so the box rects below would not
        // cover the change. A fixed subtree is exempt, as it reports through the flag.
        if (differs && !clips(b) && fixed == InFixed::No) {
            ctx.give_up(fmt::format("<{} clip=false> 盒子外的内容变了", b.tag));
            return std::nullopt;
        }
        if (!differs) return std::nullopt;
        flag_fixed_inside(a, b, ctx);
        if (fixed == InFixed::Yes) {
            ctx.fixed_changed = true;
        } else if (ctx.grew && moved) {
            ctx.cut_at(b, grow_cut(b, *old_box, *new_box, true));
            ctx.reach_down(
                lowest_edge(*old_box, *new_box) + overhang(b.style) + text_ink_reach(b, ctx.scale));
        } else {
            ctx.add(inflate_node(old_box->rect(), a, ctx.scale));
            ctx.add(inflate_node(new_box->rect(), b, ctx.scale));
        }
        return std::nullopt;
    }
    return NodeStep { *old_box, *new_box, fixed, moved, is_scroll_view };
}

} // namespace

// Compares one pair, with `written` from the old tree and `b` from the new one. Damage goes into
// ctx; callers must check whole_frame afterwards, since a give-up here makes further comparison
// pointless.
void diff_node(const Layouts& old_lookup, const Layouts& new_lookup, const RenderNode& written,
    const RenderNode& b, InFixed fixed, DiffCtx& ctx, float ox, float oy, float nx, float ny)
{
    if (ctx.whole_frame) return;
    const RenderNode& a = resolve(written, ctx.reused);
    // Checked before compare_own, so a subtree the context reports as kept costs no layout lookups
    // or child comparisons here.
    if (ctx.kept_as_was(a, b, ox, oy, nx, ny)) return;
    const std::optional<NodeStep> step
        = compare_own(old_lookup, new_lookup, a, b, fixed, ctx, ox, oy, nx, ny);
    if (!step) return;
    fixed = step->fixed;
    const bool moved = step->moved;
    const bool is_scroll_view = step->is_scroll_view;
    const Box& old_box = step->old_box;
    const Box& new_box = step->new_box;

    // A clipping scroll-view that did not move turns a give-up among its descendants into a
    // repaint of its own box.
    const bool contain
        = is_scroll_view && fixed == InFixed::No && !moved && !ctx.grew && clips(a) && clips(b);
    // Taken after compare_own and before the children, so restoring it drops what the descendants
    // added but keeps the damage recorded up to this node.
    const std::optional<PaintRect> saved = ctx.bounds;
    diff_children(old_lookup, new_lookup, a.children, b.children, fixed, ctx, old_box.x, old_box.y,
        new_box.x, new_box.y);
    // Clearing whole_frame lets the siblings of this scroll-view be compared as usual. With
    // fixed_changed set the give-up stands, because the fixed layer is not confined to this box.
    if (contain && ctx.whole_frame && !ctx.fixed_changed) {
        ctx.whole_frame = false;
        ctx.label.clear();
        ctx.bounds = saved;
        ctx.add(inflate_node(new_box.rect(), b, ctx.scale));
        // The diff stopped early: fixed nodes further in were never compared.
        flag_fixed_inside(a, b, ctx);
    }
}

// Yes-or-no counterpart of diff_node: it records nothing and stops at the first difference. Tag,
// text, attributes, style digest and child count are compared before any layout is looked up;
// equal child counts also make the index loop valid.
bool subtree_differs(const Layouts& old_lookup, const Layouts& new_lookup,
    const RenderNode& written, const RenderNode& b, const ReusedMap& reused, float ox, float oy,
    float nx, float ny)
{
    const RenderNode& a = resolve(written, reused);
    if (a.tag != b.tag || a.text != b.text || a.attrs != b.attrs || a.style_digest != b.style_digest
        || a.children.size() != b.children.size())
        return true;
    const std::optional<Box> old_box = box_of(old_lookup, a, ox, oy);
    const std::optional<Box> new_box = box_of(new_lookup, b, nx, ny);
    // A missing box on either side counts as a difference, so an unknown layout leads to a repaint
    // and not to a missed change.
    if (!old_box || !new_box || box_moved(*old_box, *new_box)) return true;
    for (size_t i = 0; i < a.children.size(); ++i)
        if (subtree_differs(old_lookup, new_lookup, a.children[i], b.children[i], reused,
                old_box->x, old_box->y, new_box->x, new_box->y))
            return true;
    return false;
}

// Widens `running` by everything the subtree paints, with the origin being the parent's corner. On
// false the rect may already hold part of the subtree, so callers must discard it.
bool subtree_paint_bounds(const Layouts& lookup, const RenderNode& written, const DiffCtx& ctx,
    std::optional<PaintRect>& running, float origin_x, float origin_y)
{
    const RenderNode& node = resolve(written, ctx.reused);
    // Refused at any depth: one scroller or fixed node deep inside makes the whole subtree
    // unbounded.
    if (is_scroller(node) || node.style.fixed) return false;
    if (node.style.transform || node.style.animation || has_script_animation(node)) {
        // The extent stands for the node and its descendants together, so the children are not
        // visited; their layout boxes would not show where they are painted.
        const std::optional<PaintRect> e = anim_extent(lookup, node, ctx, origin_x, origin_y);
        if (!e) return false;
        widen(running, *e);
        return true;
    }
    const std::optional<Box> b = box_of(lookup, node, origin_x, origin_y);
    if (!b) return false;
    widen(running, inflate_node(b->rect(), node, ctx.scale));
    // Children are included even when they lie outside the parent's box, each measured from this
    // box's corner.
    for (const RenderNode& child : node.children)
        if (!subtree_paint_bounds(lookup, child, ctx, running, b->x, b->y)) return false;
    return true;
}

} // namespace zrv::wxml_renderer::damage
