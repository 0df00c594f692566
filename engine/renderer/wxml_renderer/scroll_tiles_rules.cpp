/*
 * Walks a built render tree with explicit stacks and answers questions about a subtree without
 * changing it. The yes/no walks stop at the first node that settles the answer, while the
 * signature walk visits every node and feeds one running hash. That hash depends on visiting
 * order, so its walk must keep document order.
 */
#include "engine/base/siphash.h"
#include "engine/layout/tree/layout_tree.h"
#include "engine/renderer/wxml_renderer/scroll_tiles.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <vector>

namespace zrv::wxml_renderer::scroll_tiles {

using components::RenderNode;

namespace {

// One of these tags anywhere in a subtree makes it non-static. The match is exact. Keep the array
// size equal to the list, since a larger size would add empty entries that match an empty tag.
constexpr std::array<std::string_view, 22> kLiveTags = { "map", "video", "input", "radio", "swiper",
    "canvas", "editor", "switch", "slider", "camera", "textarea", "checkbox", "progress",
    "web-view", "voip-room", "rich-text", "scroll-view", "picker-view", "live-player",
    "live-pusher", "movable-area", "movable-view" };

// Only the text is lowered, so the suffix must be given in lower case: "A.GIF" ends with ".gif",
// but nothing would end with ".GIF".
bool ends_with_ci(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (size_t i = 0; i < tail.size(); ++i) {
        // The cast keeps bytes above 0x7f, as in UTF-8 names, from reaching tolower as negative
        // values, which is undefined.
        if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) return false;
    }
    return true;
}

bool node_is_static(const RenderNode& node, bool allow_transform)
{
    if (std::find(kLiveTags.begin(), kLiveTags.end(), node.tag) != kLiveTags.end()) return false;
    if (node.tag == "image") {
        const auto src = node.attrs.find("src");
        if (src != node.attrs.end()) {
            const std::string_view s = src->second;
            if (ends_with_ci(s, ".gif") || ends_with_ci(s, ".webp") || ends_with_ci(s, ".apng"))
                return false;
        }
    }
    const components::NodeStyle& st = node.style;
    if (st.animation || !st.more_animations.empty()) return false;
    if (st.transform && !allow_transform) return false;
    if (st.transition || !st.more_transitions.empty()) return false;
    if (st.fixed) return false;
    // A hover style that leaves the transform alone still counts as static.
    if (st.hover && st.hover->transform) return false;
    return true;
}

} // namespace

bool static_node_with(const RenderNode& node, bool allow_transform)
{
    std::vector<const RenderNode*> stack { &node };
    while (!stack.empty()) {
        const RenderNode* n = stack.back();
        stack.pop_back();
        // One failing node decides for the whole subtree, so the visiting order does not matter
        // here.
        if (!node_is_static(*n, allow_transform)) return false;
        for (const RenderNode& c : n->children)
            stack.push_back(&c);
    }
    return true;
}

bool subtree_has_tag(const RenderNode& node, std::string_view tag)
{
    std::vector<const RenderNode*> stack { &node };
    while (!stack.empty()) {
        const RenderNode* n = stack.back();
        stack.pop_back();
        if (n->tag == tag) return true;
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
            stack.push_back(&*it);
    }
    return false;
}

std::uint64_t subtree_sig(
    const layout::LayoutTree& tree, std::span<const RenderNode> nodes, Color inherited)
{
    if (nodes.empty()) return kEmptySubtreeSig;
    SipHasher13 h;
    struct Frame {
        const RenderNode* node;
        std::uint32_t colour;
    };
    // Document order: children pushed in reverse so the first is hashed first.
    std::vector<Frame> stack;
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        stack.push_back({ &*it, inherited.word() });
    while (!stack.empty()) {
        const Frame f = stack.back();
        stack.pop_back();
        const RenderNode& n = *f.node;
        h.write(n.tag);
        // The 0xff byte cannot occur in UTF-8, so it marks where a string ends: tag "ab" with text
        // "c" hashes differently from "a" with "bc".
        h.write_u8(0xff);
        h.write(n.text);
        h.write_u8(0xff);
        // Each attribute is hashed by itself and the results are summed with wraparound, so the
        // map's iteration order cannot change the signature.
        std::uint64_t attrs = 0;
        for (const auto& [name, value] : n.attrs) {
            SipHasher13 a;
            a.write(name);
            a.write_u8(0xff);
            a.write(value);
            a.write_u8(0xff);
            attrs += a.finish();
        }
        h.write_u64(attrs);
        // Layout ids are left out: a relayout builds new nodes for content that paints as it
        // did, and rasters keyed by what they show outlive it.
        const layout::Layout& l = tree.layout(n.layout);
        // Floats are hashed by their exact bits, so any change in a box counts, and even 0.0 and
        // -0.0 differ.
        h.write_u32(std::bit_cast<std::uint32_t>(l.location.x));
        h.write_u32(std::bit_cast<std::uint32_t>(l.location.y));
        h.write_u32(std::bit_cast<std::uint32_t>(l.size.width));
        h.write_u32(std::bit_cast<std::uint32_t>(l.size.height));
        h.write_u64(n.style_digest);
        const std::uint32_t colour = n.style.color ? n.style.color->word() : f.colour;
        h.write_u32(colour);
        // The count fixes the tree's shape: a parent with one child gives counts 1, 0, while the
        // same two nodes as siblings give 0, 0.
        h.write_u64(n.children.size());
        for (auto it = n.children.rbegin(); it != n.children.rend(); ++it)
            stack.push_back({ &*it, colour });
    }
    return h.finish();
}

} // namespace zrv::wxml_renderer::scroll_tiles
