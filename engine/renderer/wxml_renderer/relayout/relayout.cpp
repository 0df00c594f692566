#include "engine/renderer/wxml_renderer/relayout/relayout.h"

#include "engine/base/ascii.h"
#include "engine/base/env.h"
#include "engine/parser/template/template_engine.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/registry.h"
#include "engine/renderer/components/view_component.h"
#include "engine/renderer/wxml_renderer/build/pseudo_content.h"
#include "engine/renderer/wxml_renderer/damage/invalidate.h"
#include "engine/renderer/wxml_renderer/relayout/retired_nodes.h"
#include "engine/renderer/wxml_renderer/relayout/snapshot.h"
#include "engine/renderer/wxml_renderer/relayout/tree_walks.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace zrv::wxml_renderer {

namespace {

using Clock = std::chrono::steady_clock;

std::optional<bool> s_incremental_override;

float ms_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<float, std::milli>(b - a).count();
}

bool timing_log_on()
{
    return env::get("ZORV_LAYOUT_LOG").has_value();
}

bool incremental_switched_off()
{
    if (s_incremental_override) return !*s_incremental_override;
    static const bool off = env::get("ZORV_NO_INCREMENTAL_LAYOUT").has_value();
    return off;
}

bool is_placeholder(const RenderNode& node)
{
    return node.tag == relayout::kReusedTag;
}

std::vector<layout::NodeId> layout_ids(std::span<const RenderNode> nodes)
{
    std::vector<layout::NodeId> ids;
    ids.reserve(nodes.size());
    for (const RenderNode& n : nodes)
        ids.push_back(n.layout);
    return ids;
}

} // namespace

namespace relayout {

void set_incremental_for_testing(std::optional<bool> on)
{
    s_incremental_override = on;
}

bool produces(const wxml::WxmlNode& node)
{
    return !node.is_text || !components::css_text::trim(node.text).empty();
}

bool pure_tag(const wxml::WxmlNode& node)
{
    // Compared as views: sizes first, so the common tags cost next to nothing.
    const std::string_view tag = node.tag;
    if (tag.size() < 5) return true;
    if (tag == "video" || tag == "camera" || tag == "voip-room" || tag == "live-player"
        || tag == "live-pusher")
        return false;
    if (tag == "grid-view" || tag == "grid-builder") {
        const std::string* type = node.get_attr("type");
        return !(type && components::css_text::trim(*type) == "masonry");
    }
    return true;
}

namespace {

// String equality: sizes first; up to 16 bytes two (possibly overlapping) word loads per
// side, without a library call, since template strings are mostly short; longer ones (keys of
// list items) through memcmp.
std::uint64_t load8(const char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

std::uint32_t load4(const char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

[[gnu::always_inline]] inline bool same_chars(std::string_view a, std::string_view b)
{
    const size_t n = a.size();
    if (n != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    if (n > 16) return std::memcmp(p, q, n) == 0;
    if (n >= 8) return load8(p) == load8(q) && load8(p + n - 8) == load8(q + n - 8);
    if (n >= 4) return load4(p) == load4(q) && load4(p + n - 4) == load4(q + n - 4);
    for (size_t i = 0; i < n; ++i)
        if (p[i] != q[i]) return false;
    return true;
}

bool same_attrs(const wxml::WxmlAttrs& a, const wxml::WxmlAttrs& b)
{
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (!same_chars(x->first, y->first) || !same_chars(x->second, y->second)) return false;
    return true;
}

// The key of no layout node: a null index with the highest generation.
constexpr std::uint64_t kNoKey = ~std::uint64_t { 0 };

size_t slot_hash(std::uint64_t key, size_t mask)
{
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

} // namespace

ReusedNodes::ReusedNodes(std::span<const layout::NodeId> kept)
{
    if (kept.empty()) return;
    size_t capacity = 8;
    while (capacity < kept.size() * 2)
        capacity *= 2;
    m_slots.assign(capacity, Slot { kNoKey, nullptr });
    const size_t mask = capacity - 1;
    for (layout::NodeId id : kept) {
        const std::uint64_t key = node_key(id);
        if (key == kNoKey) continue;
        size_t i = slot_hash(key, mask);
        while (m_slots[i].key != kNoKey && m_slots[i].key != key)
            i = (i + 1) & mask;
        if (m_slots[i].key == kNoKey) ++m_count;
        m_slots[i].key = key;
    }
}

size_t ReusedNodes::position(layout::NodeId id) const
{
    if (m_count == 0) return kNowhere;
    const std::uint64_t key = node_key(id);
    if (key == kNoKey) return kNowhere;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = slot_hash(key, mask);; i = (i + 1) & mask) {
        if (m_slots[i].key == key) return i;
        if (m_slots[i].key == kNoKey) return kNowhere;
    }
}

bool ReusedNodes::place(layout::NodeId id, const RenderNode& moved)
{
    const size_t i = position(id);
    if (i == kNowhere) return false;
    if (!m_slots[i].node) m_slots[i].node = &moved;
    return true;
}

const RenderNode* ReusedNodes::find(layout::NodeId id) const
{
    const size_t i = position(id);
    return i == kNowhere ? nullptr : m_slots[i].node;
}

bool pure_subtree(const wxml::WxmlNode& node)
{
    thread_local std::vector<std::span<const wxml::WxmlNode>> stack;
    stack.clear();
    if (!node.is_text && !pure_tag(node)) return false;
    if (!node.children.empty()) stack.push_back(node.children);
    while (!stack.empty()) {
        const std::span<const wxml::WxmlNode> list = stack.back();
        stack.pop_back();
        for (const wxml::WxmlNode& n : list) {
            if (n.is_text) continue;
            if (!pure_tag(n)) return false;
            if (!n.children.empty()) stack.push_back(n.children);
        }
    }
    return true;
}

bool reusable(const wxml::WxmlNode& a, const wxml::WxmlNode& b)
{
    size_t unused = 0;
    return reusable(a, b, unused);
}

bool reusable(const wxml::WxmlNode& a, const wxml::WxmlNode& b, size_t& equal_prefix)
{
    // Called for every kept sibling of a change, so it is kept tight: the shape and the cheap
    // differences of each node first, tags too short to name an impure component passed
    // without a lookup, and a walk over child lists (no recursion: templates nest 1,024 deep)
    // whose stack keeps its capacity between calls.
    auto same_node = [](const wxml::WxmlNode& x, const wxml::WxmlNode& y) {
        return x.children.size() == y.children.size() && x.is_text == y.is_text
            && same_chars(x.tag, y.tag) && same_chars(x.text, y.text)
            && same_attrs(x.attrs, y.attrs) && (x.is_text || x.tag.size() < 5 || pure_tag(x));
    };
    // A list item the render took whole from the old tree is that tree's node itself: equal,
    // subtree and all, without a look inside.
    auto taken = [](const wxml::WxmlNode& x, const wxml::WxmlNode& y) {
        return tmpl::ExpansionMemo::taken_as(y, x) && pure_subtree(x);
    };
    equal_prefix = 0;
    if (taken(a, b)) return true;
    if (!same_node(a, b)) return false;
    struct Lists {
        const wxml::WxmlNode* x;
        const wxml::WxmlNode* y;
        size_t left;
    };
    thread_local std::vector<Lists> stack;
    stack.clear();
    if (!a.children.empty())
        stack.push_back({ a.children.data(), b.children.data(), a.children.size() });
    while (!stack.empty()) {
        Lists& top = stack.back();
        if (top.left == 0) {
            stack.pop_back();
            continue;
        }
        const wxml::WxmlNode& x = *top.x++;
        const wxml::WxmlNode& y = *top.y++;
        --top.left;
        if (taken(x, y)) continue;
        if (!same_node(x, y)) {
            // Every child of `a` before the one this walk was in when it failed is equal.
            equal_prefix = a.children.size() - stack.front().left - 1;
            return false;
        }
        if (!x.children.empty())
            stack.push_back({ x.children.data(), y.children.data(), x.children.size() });
    }
    return true;
}

namespace {

// The declarations of a style attribute in order, split at the semicolons outside brackets
// and quotes; false for an unclosed quote or more than kMostDeclarations of them, where the
// caller must not conclude anything.
constexpr size_t kMostDeclarations = 64;

bool split_declarations(std::string_view text, std::vector<std::string_view>& out)
{
    out.clear();
    const auto push = [&](size_t from, size_t to) {
        const std::string_view piece = components::css_text::trim(text.substr(from, to - from));
        if (piece.empty()) return true;
        if (out.size() == kMostDeclarations) return false;
        out.push_back(piece);
        return true;
    };
    int depth = 0;
    char quote = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(' || c == '[') {
            ++depth;
        } else if ((c == ')' || c == ']') && depth > 0) {
            --depth;
        } else if (c == ';' && depth == 0) {
            if (!push(start, i)) return false;
            start = i + 1;
        }
    }
    return quote == 0 && push(start, text.size());
}

// Properties that change only how an element paints: never its box, nor anything its
// descendants inherit or are matched by. The text colour is inherited, so it counts only for
// an element without children.
bool paints_only(std::string_view declaration, bool childless)
{
    const size_t colon = declaration.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view name = components::css_text::trim(declaration.substr(0, colon));
    static constexpr std::string_view kNames[]
        = { "transform", "-webkit-transform", "transform-origin", "opacity", "background-color" };
    for (std::string_view n : kNames)
        if (ascii::equals_ignore_case(name, n)) return true;
    return childless && ascii::equals_ignore_case(name, "color");
}

// Whether two style texts differ in nothing but declarations of `paints_only` properties.
bool same_but_painting(std::string_view a, std::string_view b, bool childless)
{
    thread_local std::vector<std::string_view> xs, ys;
    if (!split_declarations(a, xs) || !split_declarations(b, ys)) return false;
    size_t i = 0, j = 0;
    while (true) {
        while (i < xs.size() && paints_only(xs[i], childless))
            ++i;
        while (j < ys.size() && paints_only(ys[j], childless))
            ++j;
        if (i == xs.size() || j == ys.size()) return i == xs.size() && j == ys.size();
        if (xs[i] != ys[j]) return false;
        ++i;
        ++j;
    }
}

} // namespace

bool restyled_for_paint(const wxml::WxmlNode& next, const wxml::WxmlNode& old, bool children_safe)
{
    if (next.is_text || old.is_text || next.tag != old.tag || next.text != old.text) return false;
    if (next.attrs.size() != old.attrs.size() || next.children.size() != old.children.size())
        return false;
    if (!next.children.empty() && !children_safe) return false;
    bool restyled = false;
    for (auto x = next.attrs.begin(), y = old.attrs.begin(); x != next.attrs.end(); ++x, ++y) {
        if (x->first != y->first) return false;
        if (x->second == y->second) continue;
        if (x->first != "style" || !same_but_painting(x->second, y->second, next.children.empty()))
            return false;
        restyled = true;
    }
    if (!restyled) return false;
    for (size_t i = 0; i < next.children.size(); ++i)
        if (!reusable(next.children[i], old.children[i])) return false;
    return true;
}

} // namespace relayout

// One incremental rebuild: the aligned old nodes, the reused subtrees and the counts.
struct IncrementalBuild {
    struct Entry {
        const wxml::WxmlNode* old_node = nullptr;
        RenderNode* old_render = nullptr; // null for an old node that produced nothing
        size_t old_index = 0;
        size_t old_count = 0;
        // Already found equal to `old_node`, subtree and all, while its parent was compared.
        bool equal = false;
    };
    using Entries = std::vector<std::optional<Entry>>;

    WxmlRenderer& renderer;
    layout::LayoutTree& tree;
    wxss::PositionalSubjects positional;
    // Nodes whose text-box overrides are kept until the new widths are known.
    const std::unordered_set<std::uint64_t>& kept_overrides;
    std::vector<layout::NodeId> kept;
    std::vector<layout::NodeId> strays;
    std::uint64_t kept_count = 0;
    std::uint64_t rebuilt_count = 0;

    std::optional<Entries> align_olds(std::span<const wxml::WxmlNode> olds,
        std::span<RenderNode> old_renders, std::span<const wxml::WxmlNode> news)
    {
        // Only a sheet with generated content makes generated nodes.
        if (renderer.m_generated_content)
            for (const RenderNode& r : old_renders)
                if (r.attrs.contains(pseudo_content::kGeneratedAttr)) return std::nullopt;
        size_t producing = 0;
        for (const wxml::WxmlNode& n : olds)
            producing += relayout::produces(n);
        if (producing != old_renders.size()) return std::nullopt;

        std::vector<std::optional<Entry>> paired(olds.size());
        for (size_t i = 0, r = 0; i < olds.size(); ++i) {
            if (relayout::produces(olds[i]))
                paired[i] = Entry { &olds[i], &old_renders[r++], i, olds.size() };
            else
                paired[i] = Entry { &olds[i], nullptr, i, olds.size() };
        }
        auto entry_of = [&](size_t i) -> std::optional<Entry> {
            if (!paired[i] || !paired[i]->old_render) return std::nullopt;
            return paired[i];
        };

        Entries out(news.size());
        if (olds.size() == news.size()) {
            for (size_t i = 0; i < news.size(); ++i)
                out[i] = entry_of(i);
            return out;
        }
        auto same_kind = [](const wxml::WxmlNode& a, const wxml::WxmlNode& b) {
            return a.is_text == b.is_text && a.tag == b.tag;
        };
        const size_t shorter = std::min(olds.size(), news.size());
        size_t prefix = 0;
        while (prefix < shorter && same_kind(olds[prefix], news[prefix]))
            ++prefix;
        size_t suffix = 0;
        while (suffix < shorter - prefix
            && same_kind(olds[olds.size() - 1 - suffix], news[news.size() - 1 - suffix]))
            ++suffix;
        for (size_t i = 0; i < prefix; ++i)
            out[i] = entry_of(i);
        for (size_t k = 0; k < suffix; ++k)
            out[news.size() - 1 - k] = entry_of(olds.size() - 1 - k);
        for (size_t i = prefix; i < olds.size() - suffix; ++i)
            if (paired[i] && paired[i]->old_render && !is_placeholder(*paired[i]->old_render))
                strays.push_back(paired[i]->old_render->layout);
        return out;
    }

    // Appends the node's render node, if it makes one, to `out`.
    void rebuild_into(const wxml::WxmlNode& node, std::optional<Entry> entry,
        const Ancestors& ancestors, const InheritedText& inherited, size_t index, size_t count,
        bool in_positioned, std::vector<RenderNode>& out)
    {
        auto take = [&](std::optional<RenderNode> built) {
            if (built) out.push_back(std::move(*built));
        };
        if (!entry) {
            ++rebuilt_count;
            return take(
                renderer.build_tree(tree, node, ancestors, inherited, index, count, in_positioned));
        }
        const wxml::WxmlNode& old = *entry->old_node;
        RenderNode& old_render = *entry->old_render;
        const bool moved
            = !node.is_text && (index != entry->old_index || count != entry->old_count);
        bool positional_hit = false;
        if (moved) {
            const std::string* cls = node.get_attr("class");
            positional_hit
                = positional.may_match(node.tag, cls ? std::string_view(*cls) : std::string_view());
        }

        // Leading children found equal while this node was compared; a parent is compared
        // before its children are, so no subtree is compared twice on the way down.
        size_t equal_children = 0;
        if (!positional_hit) {
            // Reuse the whole subtree.
            if (!is_placeholder(old_render)
                && (entry->equal || relayout::reusable(node, old, equal_children))) {
                ++kept_count;
                kept.push_back(old_render.layout);
                out.push_back(std::move(old_render));
                // What stays behind is a placeholder: emptied where the move left anything.
                old_render.tag = relayout::kReusedTag;
                old_render.text.clear();
                old_render.children.clear();
                old_render.events.clear();
                old_render.attrs.clear();
                old_render.style = {};
                old_render.style_digest = 0;
                return;
            }
            // Same element, new children, or restyled for painting only (a script turning or
            // fading it every frame): it keeps its layout node, so the boxes stay laid out and
            // what is keyed by the node (its raster, its damage) carries over.
            const bool same_element = !node.is_text && relayout::pure_tag(node)
                && !components::registry::spec_for(node.tag).leaf && !old.is_text
                && old.tag == node.tag && old.text == node.text && !is_placeholder(old_render)
                && !old_render.style.animation && !old_render.attrs.contains("animation");
            const bool same_attrs = same_element && old.attrs == node.attrs;
            const bool repainted = same_element && !same_attrs
                && relayout::restyled_for_paint(node, old,
                    node.children.empty() || !renderer.m_style_sheet->has_attr_selectors());
            if ((same_attrs && !old_render.style.transform) || repainted) {
                if (auto aligned = align_olds(old.children, old_render.children, node.children)) {
                    // The element keeps its layout node unless a text-box override that
                    // waits for the new widths is recorded against it.
                    const layout::NodeId old_layout = old_render.layout;
                    std::optional<layout::NodeId> adopt;
                    if (tree.contains(old_layout) && !tree.context(old_layout)
                        && !kept_overrides.contains(node_key(old_layout)))
                        adopt = old_layout;
                    else
                        tree.remove(old_layout);
                    Entries& entries = *aligned;
                    ChildBuilder reuse = [&](layout::LayoutTree&, const wxml::WxmlNode& child,
                                             const Ancestors& a, const InheritedText& i, size_t idx,
                                             size_t n, bool p, std::vector<RenderNode>& children) {
                        std::optional<Entry> e;
                        if (idx < entries.size()) e = std::exchange(entries[idx], std::nullopt);
                        if (e && idx < equal_children && &child == &node.children[idx]
                            && e->old_node == &old.children[idx])
                            e->equal = true;
                        rebuild_into(child, e, a, i, idx, n, p, children);
                    };
                    std::optional<RenderNode> built = renderer.build_tree_with(tree, node,
                        ancestors, inherited, index, count, in_positioned, reuse, adopt);
                    // Not taken (the element came out empty or not at all): it goes as before.
                    if (adopt && (!built || built->layout != old_layout)) tree.remove(old_layout);
                    // Old children whose entry was not taken are gone from the page.
                    for (const std::optional<Entry>& left : entries)
                        if (left && left->old_render && !is_placeholder(*left->old_render))
                            remove_owned(tree, left->old_render->layout);
                    return take(std::move(built));
                }
            }
        }
        if (!is_placeholder(old_render)) remove_owned(tree, old_render.layout);
        ++rebuilt_count;
        take(renderer.build_tree(tree, node, ancestors, inherited, index, count, in_positioned));
    }
};

LayoutOutcome WxmlRenderer::plan_frame(const wxml::NodeVec& templ, const JsonValue& data,
    std::optional<Viewport> viewport, relayout::DataSerial serial)
{
    LayoutOutcome outcome = update_layout_if_needed(templ, data, viewport, serial);
    if (outcome.kind == LayoutOutcome::Kind::Damage)
        outcome.rect = sticky_widen(outcome.rect, viewport);
    return outcome;
}

void WxmlRenderer::record_reason(std::string text)
{
    if (std::getenv("ZORV_LAYOUT_LOG"))
        std::fprintf(stderr, "🩹 退回整帧：%s\n", text.c_str());
    m_last_full_reason = std::move(text);
}

LayoutOutcome WxmlRenderer::update_layout_if_needed(const wxml::NodeVec& templ,
    const JsonValue& data, std::optional<Viewport> viewport, relayout::DataSerial serial)
{
    // Viewport change.
    const bool height_changed
        = (viewport && m_layout_viewport && viewport->height != m_layout_viewport->height)
        || (viewport.has_value() != m_layout_viewport.has_value());
    const bool viewport_changed
        = (viewport && m_layout_viewport && !(*viewport == *m_layout_viewport))
        || (viewport.has_value() != m_layout_viewport.has_value());
    // Anything besides data and viewport the layout was built from.
    const bool inputs_changed = m_cached_layout
        && (m_cached_layout->inputs_serial != m_inputs_serial
            || m_cached_layout->template_nodes != templ);

    // Early exit. The kept data image is brought up to the new data on the way, so an
    // incremental rebuild need not take it again; a full rebuild takes its own.
    if (m_cached_layout && !inputs_changed && m_cached_layout->data.refresh(data, serial)) {
        if (!viewport_changed) return LayoutOutcome::unchanged();
        if (!height_changed) {
            m_layout_viewport = viewport;
            record_reason("数据没变、只换了滚动偏移");
            return LayoutOutcome::whole();
        }
    }

    m_layout_viewport = viewport;
    damage::mark_data_changed(m_offscreen);
    const Clock::time_point t0 = Clock::now();
    // The last render's memo comes with the tree it describes: list items whose data did not
    // change are taken from that tree rather than expanded again. Another template or other
    // components start a memo of their own.
    std::unique_ptr<tmpl::ExpansionMemo> memo;
    if (m_cached_layout && !inputs_changed) memo = std::move(m_cached_layout->memo);
    if (memo)
        memo->offer(&m_cached_layout->nodes);
    else
        memo = std::make_unique<tmpl::ExpansionMemo>();
    wxml::NodeVec nodes
        = tmpl::TemplateEngine::render_root(templ, data, m_component_templates, memo.get());
    const Clock::time_point t1 = Clock::now();

    if (height_changed || inputs_changed || incremental_switched_off() || !m_cached_layout) {
        std::optional<CachedLayout> previous = std::exchange(m_cached_layout, std::nullopt);
        const bool whole = height_changed || inputs_changed;
        LayoutOutcome outcome = full_rebuild(std::move(nodes), templ, data, serial, viewport,
            viewport_changed, std::move(previous), t0, t1, std::move(memo));
        if (inputs_changed && !height_changed)
            record_reason("模板、样式表、组件或视口宽度 / 缩放变了，整棵重建");
        if (whole) outcome = LayoutOutcome::whole();
        return outcome;
    }

    CachedLayout cached = std::move(*m_cached_layout);
    m_cached_layout.reset();
    size_t producing = 0;
    for (const wxml::WxmlNode& n : cached.nodes)
        producing += relayout::produces(n);
    if (producing != cached.roots.size())
        return full_rebuild(std::move(nodes), templ, data, serial, viewport, viewport_changed,
            std::move(cached), t0, t1, std::move(memo));
    return rebuild_incremental(
        std::move(cached), std::move(nodes), viewport, viewport_changed, t0, t1, std::move(memo));
}

LayoutOutcome WxmlRenderer::full_rebuild(wxml::NodeVec nodes, const wxml::NodeVec& templ,
    const JsonValue& data, relayout::DataSerial serial, std::optional<Viewport> viewport,
    bool viewport_changed, std::optional<CachedLayout> previous, Clock::time_point t0,
    Clock::time_point t1, std::unique_ptr<tmpl::ExpansionMemo> memo)
{
    auto tree = std::make_unique<layout::LayoutTree>();
    const PageStyle page = page_style();
    std::vector<RenderNode> roots;
    Ancestors chain;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (auto built = build_tree(*tree, nodes[i], chain, page.text, i, nodes.size(), false))
            roots.push_back(std::move(*built));
    const Clock::time_point t2 = Clock::now();
    const float height = root_height(viewport, page);
    const layout::NodeId root = tree->new_with_children(root_style(height), layout_ids(roots));
    m_saved_styles.clear();
    const PassResult pass = layout_pass(*tree, root, roots, true, height);
    const Clock::time_point t3 = Clock::now();
    if (timing_log_on())
        std::fprintf(stderr, "%s",
            fmt::format("⏱  重建布局：模板 {:.2f}ms  建树+样式 {:.2f}ms  布局一遍 {:.2f}ms  "
                        "换行修正 {:.2f}ms\n",
                ms_between(t0, t1), ms_between(t1, t2), ms_between(t2, pass.first_computed),
                ms_between(pass.first_computed, t3))
                .c_str());
    const float content_height = content_height_px(*tree, root, roots) / m_scale;

    LayoutOutcome outcome;
    if (!previous) {
        record_reason("第一次布局");
        outcome = LayoutOutcome::whole();
    } else if (!viewport_changed) {
        const TreeLayouts tree_boxes(*previous->tree);
        const OverlaidLayouts old_boxes(tree_boxes, m_unplaced_boxes);
        relayout::DiffInput diff;
        diff.old_roots = previous->roots;
        diff.old_boxes = &old_boxes;
        diff.old_content_height = previous->content_height;
        diff.new_roots = roots;
        diff.tree = tree.get();
        diff.new_content_height = content_height;
        outcome = relayout::plan_from_diff(*this, diff);
    } else {
        record_reason("视口（滚动偏移 / 高）与上次布局时不同");
        outcome = LayoutOutcome::whole();
    }
    m_layout_timings = LayoutTimings { ms_between(t0, t1), ms_between(t1, t2),
        ms_between(t2, pass.first_computed), ms_between(pass.first_computed, t3),
        ms_between(t3, Clock::now()) };
    m_last_counts = { 0, static_cast<std::uint64_t>(roots.size()), 0 };

    CachedLayout next;
    next.roots = std::move(roots);
    next.tree = std::move(tree);
    next.data.assign(data, serial);
    next.nodes = std::move(nodes);
    next.root = root;
    next.content_height = content_height;
    next.template_nodes = templ;
    next.inputs_serial = m_inputs_serial;
    next.change_mark = next.tree->take_change_mark();
    next.memo = std::move(memo);
    previous.reset();
    m_unplaced_boxes.clear();
    m_cached_layout = std::move(next);
    ++m_layout_generation;
    return outcome;
}

LayoutOutcome WxmlRenderer::rebuild_incremental(CachedLayout cached, wxml::NodeVec nodes,
    std::optional<Viewport> viewport, bool viewport_changed, Clock::time_point t0,
    Clock::time_point t1, std::unique_ptr<tmpl::ExpansionMemo> memo)
{
    layout::LayoutTree& tree = *cached.tree;

    // Restore plain overrides; text-box overrides wait until the new widths are known.
    std::uint64_t restored = 0;
    std::vector<std::pair<std::uint64_t, Touched>> kept_overrides;
    for (auto& [key, touched] : m_saved_styles) {
        const layout::NodeId node = node_of_key(key);
        if (touched.kind == 0) {
            if (tree.contains(node)) tree.set_style(node, std::move(touched.style));
            ++restored;
        } else {
            kept_overrides.emplace_back(key, std::move(touched));
        }
    }
    m_saved_styles.clear();

    // The boxes as they are now, kept as the relayout changes them.
    tree.record_old_boxes();
    // Whatever is stamped after this mark changed in the relayout.
    const std::uint64_t relayout_mark = tree.take_change_mark();
    const PageStyle page = page_style();
    std::unordered_set<std::uint64_t> overridden;
    for (const auto& [key, unused] : kept_overrides) {
        (void)unused;
        overridden.insert(key);
    }
    IncrementalBuild build { *this, tree, m_style_sheet->positional_subjects(), overridden, {}, {},
        0, 0 };

    std::vector<RenderNode> roots;
    auto aligned = build.align_olds(cached.nodes, cached.roots, nodes);
    ZRV_VERIFY(aligned.has_value());
    Ancestors chain;
    roots.reserve(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
        build.rebuild_into(
            nodes[i], (*aligned)[i], chain, page.text, i, nodes.size(), false, roots);
    for (layout::NodeId stray : build.strays)
        if (tree.contains(stray)) remove_owned(tree, stray);
    const Clock::time_point t_built = Clock::now();

    const std::vector<layout::NodeId> root_children = layout_ids(roots);
    const std::span<const layout::NodeId> now = tree.children(cached.root);
    if (!std::equal(now.begin(), now.end(), root_children.begin(), root_children.end()))
        tree.set_children(cached.root, root_children);

    // Settle the kept overrides: only nodes still on the page keep theirs. A node is on the
    // page when its parents lead to the page root: removed nodes are gone from the tree and
    // left-over ones hang outside it.
    auto on_page = [&](layout::NodeId node) {
        for (std::optional<layout::NodeId> n = node; n && tree.contains(*n); n = tree.parent(*n))
            if (*n == cached.root) return true;
        return false;
    };
    for (auto& [key, touched] : kept_overrides)
        if (on_page(node_of_key(key))) m_saved_styles.insert_or_assign(key, touched);

    // Layout; text boxes sized against a parent width or at a width of their own that
    // changed are undone and laid out again.
    const float height = root_height(viewport, page);
    if (layout::LayoutStyle style = root_style(height); !(tree.style(cached.root) == style))
        tree.set_style(cached.root, std::move(style));
    PassResult pass = layout_pass(tree, cached.root, roots, true, height, cached.change_mark);
    const Clock::time_point t_first = pass.first_computed;
    bool undone = false;
    for (const auto& [key, unused] : kept_overrides) {
        (void)unused;
        auto it = m_saved_styles.find(key);
        if (it == m_saved_styles.end()) continue;
        const layout::NodeId node = node_of_key(key);
        const std::optional<layout::NodeId> parent
            = tree.contains(node) ? tree.parent(node) : std::nullopt;
        bool undo = !parent || it->second.kind != 1;
        if (!undo) {
            const layout::Layout& pb = tree.unrounded_layout(*parent);
            const float width = std::max(pb.size.width - pb.padding.left - pb.padding.right
                    - pb.border.left - pb.border.right,
                0.0f);
            undo = std::abs(width - it->second.basis) > 0.01f
                || std::abs(tree.unrounded_layout(node).size.width - it->second.width) > 0.01f;
        }
        if (!undo) continue;
        Touched touched = std::move(it->second);
        m_saved_styles.erase(it);
        if (parent) tree.set_style(node, std::move(touched.style));
        ++restored;
        undone = true;
    }
    if (undone) layout_pass(tree, cached.root, roots, true, height, cached.change_mark);
    const Clock::time_point t_corrected = Clock::now();

    const float content_height = content_height_px(tree, cached.root, roots) / m_scale;

    LayoutOutcome outcome;
    if (viewport_changed) {
        record_reason("增量布局：滚动偏移与上次布局时不同");
        outcome = LayoutOutcome::whole();
    } else {
        // The moved nodes behind the placeholders the reuse left in the old tree.
        relayout::ReusedNodes moved(build.kept);
        if (!moved.empty())
            for_each_node(roots, [&](const RenderNode& n, size_t) {
                // A kept subtree is taken whole: no walk into it.
                return !moved.place(n.layout, n);
            });
        // Nodes whose old boxes are the unplaced ones of fixed roots, and everything above
        // them: their subtrees are compared in full.
        std::unordered_set<std::uint64_t> overlaid;
        for (const auto& [key, unused] : m_unplaced_boxes) {
            (void)unused;
            for (std::optional<layout::NodeId> n = node_of_key(key); n && tree.contains(*n);
                 n = tree.parent(*n))
                if (!overlaid.insert(node_key(*n)).second) break;
        }
        const RecordedLayouts recorded(tree);
        const OverlaidLayouts old_boxes(recorded, m_unplaced_boxes);
        relayout::DiffInput diff;
        diff.old_roots = cached.roots;
        diff.old_boxes = &old_boxes;
        diff.reused = &moved;
        diff.old_content_height = cached.content_height;
        diff.new_roots = roots;
        diff.tree = &tree;
        diff.new_content_height = content_height;
        diff.unchanged_since = relayout_mark;
        diff.overlaid = &overlaid;
        outcome = relayout::plan_from_diff(*this, diff);
    }
    tree.stop_recording_old_boxes();

    const Clock::time_point t_end = Clock::now();
    if (timing_log_on())
        std::fprintf(stderr, "%s",
            fmt::format("⏱  增量重建：模板 {:.2f}ms  建树 {:.2f}ms（留 {} 棵子树 / 重建 {} "
                        "个，还原 {} 处修正）  布局 {:.2f}ms  "
                        "修正 {:.2f}ms  失效分析 {:.2f}ms\n",
                ms_between(t0, t1), ms_between(t1, t_built), build.kept_count, build.rebuilt_count,
                restored, ms_between(t_built, t_first), ms_between(t_first, t_corrected),
                ms_between(t_corrected, t_end))
                .c_str());
    m_layout_timings
        = LayoutTimings { ms_between(t0, t1), ms_between(t1, t_built), ms_between(t_built, t_first),
              ms_between(t_first, t_corrected), ms_between(t_corrected, t_end) };
    m_last_counts = { build.kept_count, build.rebuilt_count, restored };

    cached.roots = std::move(roots);
    // The early-exit check already made the data image the new data's. The old template
    // output is freed off this thread: nothing points into it once the build is done.
    relayout::free_in_background(std::exchange(cached.nodes, std::move(nodes)));
    cached.memo = std::move(memo);
    cached.content_height = content_height;
    // Only reached with the template and the other inputs as they were: they stay as kept.
    cached.inputs_serial = m_inputs_serial;
    cached.change_mark = tree.take_change_mark();
    m_cached_layout = std::move(cached);
    m_unplaced_boxes.clear();
    ++m_layout_generation;

    if (layout_verify::enabled()) verify_layout();
    return outcome;
}

void WxmlRenderer::verify_layout()
{
    const CachedLayout& cached = *m_cached_layout;
    layout::LayoutTree fresh;
    const PageStyle page = page_style();
    std::vector<RenderNode> roots;
    Ancestors chain;
    for (size_t i = 0; i < cached.nodes.size(); ++i)
        if (auto built
            = build_tree(fresh, cached.nodes[i], chain, page.text, i, cached.nodes.size(), false))
            roots.push_back(std::move(*built));
    const float height = root_height(m_layout_viewport, page);
    const layout::NodeId root = fresh.new_with_children(root_style(height), layout_ids(roots));
    // The fresh tree must not disturb what tracking recorded for the retained one.
    const std::uint32_t computations = m_last_pass_computations;
    layout_pass(fresh, root, roots, false, height);
    m_last_pass_computations = computations;

    std::string path;
    const bool same = layout_verify::same_layout(*cached.tree, cached.root, fresh, root, "根", path)
        && layout_verify::same_list(*cached.tree, cached.roots, fresh, roots, path);
    if (!same) {
        layout_verify::count_failure();
        std::fprintf(stderr, "❌ 增量布局与整棵重建不一致：%s\n", path.c_str());
    }
}

namespace relayout {

LayoutOutcome plan_from_diff(WxmlRenderer& renderer, const DiffInput& input)
{
    return damage::plan_from_diff(renderer, input);
}

} // namespace relayout

} // namespace zrv::wxml_renderer
