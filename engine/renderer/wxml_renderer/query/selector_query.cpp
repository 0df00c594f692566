/*
 * A selector list is parsed into complexes, which are then matched against the cached layout tree
 * in one pre-order walk. The walk carries each node's painted origin down the tree, taking
 * scrolling, swiper offsets, fixed placement and sticky headers into account, and hands every
 * match to a visitor with its rectangle in unscaled units. query_selector is such a visitor: it
 * copies what a script may ask about a node into a QueryHit, with computed styles on request.
 */
#include "engine/renderer/wxml_renderer/query/selector_query.h"

#include "engine/interaction/scroll_offsets.h"
#include "engine/json/number_text.h"
#include "engine/parser/template/events.h"
#include "engine/parser/wxss/selector.h"
#include "engine/parser/wxss/text_util.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/event_attr.h"
#include "engine/renderer/wxml_renderer/build/scroll_views.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/text/code_points.h"

#include <fmt/format.h>

#include <cmath>
#include <set>
#include <unordered_set>

namespace zrv::wxml_renderer::query {

using components::RenderNode;

namespace {

// Progress depends on decode_utf8 reporting a length of at least 1 for every position.
std::u32string decode(std::string_view text)
{
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const auto d = text::decode_utf8(text, i);
        out.push_back(d.ch);
        i += d.length;
    }
    return out;
}

// One token into a compound; nothing when a character is outside the selector model.
std::optional<Compound> parse_compound(std::string_view token)
{
    const std::u32string chars = decode(token);
    Compound c;
    size_t pos = 0;
    // The tag is optional and comes first: view#a.b gives tag view, id a and class b, while .b
    // leaves the tag empty.
    c.tag = wxss::selector::read_ident(chars, pos);
    while (pos < chars.size()) {
        const char32_t mark = chars[pos++];
        // Anything read_ident leaves over that is neither # nor . fails the whole token, rather
        // than matching more nodes than the selector meant.
        if (mark != '#' && mark != '.') return std::nullopt;
        std::string name = wxss::selector::read_ident(chars, pos);
        // A mark without a name adds nothing, so a token of only such marks ends up empty and is
        // refused below.
        if (name.empty()) continue;
        if (mark == '#')
            c.id = std::move(name);
        else
            c.classes.push_back(std::move(name));
    }
    if (c.tag.empty() && c.id.empty() && c.classes.empty()) return std::nullopt;
    return c;
}

// Combinators are first spaced out so that splitting on blanks is enough: a>b becomes the tokens
// a, > and b. One token that fails to parse discards the whole piece.
std::optional<Complex> parse_piece(std::string_view piece)
{
    std::string text;
    for (size_t i = 0; i < piece.size();) {
        // Tested before the single >, otherwise it would be read as a child combinator. Replaced
        // by a blank, it acts as a plain descendant combinator.
        if (piece.substr(i, 3) == ">>>") {
            text += ' ';
            i += 3;
        } else if (piece[i] == '>') {
            text += " > ";
            ++i;
        } else {
            text += piece[i++];
        }
    }
    Complex complex;
    bool child = false;
    for (std::string_view token : components::css_text::words(text)) {
        if (token == ">") {
            child = true;
            continue;
        }
        auto compound = parse_compound(token);
        if (!compound) return std::nullopt;
        // The flag belongs to the right-hand compound and says that its match must be a direct
        // child of the left-hand one's. A leading > has nothing on its left, so it is dropped.
        compound->child = child && !complex.empty();
        child = false;
        complex.push_back(std::move(*compound));
    }
    if (complex.empty()) return std::nullopt;
    return complex;
}

std::string number(float v)
{
    return json::ecma_number_text_f32(v);
}

// Two decimals: 33.3333 becomes 33.33.
float rounded(float v)
{
    return std::round(v * 100.0f) / 100.0f;
}

std::string px(float v)
{
    return number(rounded(v)) + "px";
}

std::string colour(const Color& c)
{
    // Opaque colours take the rgb form. Otherwise alpha is given to three decimals, so 128 is 128
    // / 255 = 0.50196 and prints as 0.502.
    if (c.a == 255) return fmt::format("rgb({}, {}, {})", c.r, c.g, c.b);
    return fmt::format("rgba({}, {}, {}, {})", c.r, c.g, c.b,
        number(std::round(static_cast<float>(c.a) / 255.0f * 1000.0f) / 1000.0f));
}

// Codes 0 and 1 stand for normal and bold, and codes 2 to 10 for 100 to 900: code 5 gives (5 - 1)
// * 100 = 400. Larger codes are held at 900.
std::string weight_text(std::uint8_t code)
{
    if (code == 0) return "400";
    if (code == 1) return "700";
    return std::to_string((std::min<int>(code, 10) - 1) * 100);
}

} // namespace

// Pieces fail on their own: an empty or unsupported one is left out and the others still apply.
// The result is empty when none parses.
std::vector<Complex> parse(std::string_view list)
{
    std::vector<Complex> out;
    size_t start = 0;
    // The bound includes list.size(), where a trailing comma leaves start; substr accepts that
    // position and yields an empty piece.
    while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        const std::string_view piece = list.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (auto complex = parse_piece(piece)) out.push_back(std::move(*complex));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

// Parts the compound leaves empty do not restrict the match; those present must all hold. Tag and
// id are compared first, so the class words are scanned only when needed.
bool compound_matches(const Compound& compound, const RenderNode& node)
{
    if (!compound.tag.empty() && compound.tag != node.tag) return false;
    if (!compound.id.empty()) {
        auto id = node.attrs.find("id");
        if (id == node.attrs.end() || id->second != compound.id) return false;
    }
    if (compound.classes.empty()) return true;
    auto cls = node.attrs.find("class");
    if (cls == node.attrs.end()) return false;
    // Word by word in place: this runs for every node of the page.
    for (const std::string& wanted : compound.classes) {
        bool found = false;
        // Compares whole words, so the class item does not match a node whose class is item-large.
        wxss::text::for_each_word(cls->second, [&](std::string_view w) { found |= w == wanted; });
        if (!found) return false;
    }
    return true;
}

// Matches from right to left: the last compound against the node itself, the earlier ones against
// its ancestors, which must be ordered from the root down to the direct parent.
bool complex_matches(
    const Complex& complex, const RenderNode& node, std::span<const RenderNode* const> ancestors)
{
    if (complex.empty() || !compound_matches(complex.back(), node)) return false;
    // Ancestors from this index upwards are used up, so each compound further left can only match
    // a node nearer the root.
    size_t above = ancestors.size(); // ancestors[above - 1] is the next candidate
    for (size_t k = complex.size() - 1; k-- > 0;) {
        const bool direct = complex[k + 1].child;
        // A child combinator allows just the next ancestor up, and there is no match when none is
        // left.
        if (direct) {
            if (above == 0 || !compound_matches(complex[k], *ancestors[above - 1])) return false;
            --above;
            continue;
        }
        bool found = false;
        while (above > 0) {
            --above;
            if (compound_matches(complex[k], *ancestors[above])) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

// Styles the node does not set are reported with a default such as normal or rgb(0, 0, 0), so the
// same properties come back for every node.
std::vector<std::pair<std::string, std::string>> computed_style(const RenderNode& node, float scale)
{
    const components::NodeStyle& s = node.style;
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(18);
    out.emplace_back("color", s.color ? colour(*s.color) : "rgb(0, 0, 0)");
    out.emplace_back(
        "background-color", s.background_color ? colour(*s.background_color) : "rgba(0, 0, 0, 0)");
    out.emplace_back("border-color", s.border_color ? colour(*s.border_color) : "rgb(0, 0, 0)");
    out.emplace_back("font-size", px(s.font_size));
    out.emplace_back("font-weight", weight_text(s.font_weight));
    out.emplace_back("line-height", s.line_height ? px(*s.line_height) : "normal");
    out.emplace_back("letter-spacing", s.letter_spacing == 0 ? "normal" : px(s.letter_spacing));
    const char* align = s.text_align == 1 ? "center"
        : s.text_align == 2               ? "right"
        : s.text_align == 3               ? "justify"
        : s.rtl                           ? "left"
                                          : "start";
    out.emplace_back("text-align", align);
    out.emplace_back("opacity", number(s.opacity));
    // Border radius and width are divided by the scale because the node style holds them in layout
    // units; font size and padding are printed as they are.
    out.emplace_back("border-radius", px(s.border_radius / scale));
    out.emplace_back("border-width", px(s.border_width / scale));
    out.emplace_back("padding-top", px(s.padding_top));
    out.emplace_back("padding-right", px(s.padding_right));
    out.emplace_back("padding-bottom", px(s.padding_bottom));
    out.emplace_back("padding-left", px(s.padding_left));
    out.emplace_back("visibility", s.visibility_hidden ? "hidden" : "visible");
    out.emplace_back("direction", s.rtl ? "rtl" : "ltr");
    out.emplace_back("z-index", s.z_index == 0 ? "auto" : std::to_string(s.z_index));
    return out;
}

// Keys are formed from the part after data-, and attributes whose key comes out empty are skipped.
// Should two names give the same key, the later one in attribute order wins.
std::map<std::string, std::string> dataset_of(const RenderNode& node)
{
    std::map<std::string, std::string> out;
    for (const auto& [name, value] : node.attrs) {
        if (!name.starts_with("data-")) continue;
        std::string key = event_attr::dataset_key(std::string_view(name).substr(5));
        if (!key.empty()) out.insert_or_assign(std::move(key), value);
    }
    // Written after the loop, so these two replace any data- attribute that produced the same key.
    if (auto it = node.attrs.find("__ds_s"); it != node.attrs.end())
        out.insert_or_assign("__str", it->second);
    if (auto it = node.attrs.find("__ds_j"); it != node.attrs.end())
        out.insert_or_assign("__json", it->second);
    return out;
}

// A node with event bindings reports the dataset stored with its first binding; only a node
// without any has it built from its attributes.
std::map<std::string, std::string> hit_dataset(const RenderNode& node)
{
    return node.events.empty() ? dataset_of(node) : node.events.front().dataset;
}

// Visits matches in document order, each node at most once. The walk holds spans and pointers into
// the cached layout, so visit must not cause that layout to be replaced.
void for_each_match(const WxmlRenderer& renderer, std::string_view list, bool all,
    const interaction::ScrollOffsets* offsets, const std::function<void(const Match&)>& visit)
{
    const auto& cached = renderer.cached_layout();
    if (!cached) return;
    const std::vector<Complex> complexes = parse(list);
    if (complexes.empty()) return;
    // Views into the strings of complexes, which therefore has to outlive this set and stay
    // unchanged.
    std::unordered_set<std::string_view> ids;
    bool only_ids = true;
    for (const Complex& c : complexes) {
        // True for anything other than a lone id such as #a. A single selector of that kind sends
        // the whole list down the general path, and ids is then not read.
        if (c.size() != 1 || !c[0].tag.empty() || !c[0].classes.empty() || c[0].id.empty()) {
            only_ids = false;
            break;
        }
        ids.insert(c[0].id);
    }
    const layout::LayoutTree& tree = *cached->tree;
    const float scale = renderer.scale();
    const PaintState& paint = renderer.paint_state();
    // Fixed positions recorded for another layout generation are ignored; a fixed node then keeps
    // the origin inherited from its parent.
    const bool positions_current = paint.fixed_positions_generation == renderer.layout_generation();

    // Iterative pre-order walk; each frame is one child list with the origin and fixed flag
    // its nodes share.
    struct Frame {
        std::span<const RenderNode> list;
        size_t next;
        float ox, oy;
        bool inside_fixed;
        bool swiper; // children of a swiper take their item offset
        std::string swiper_id;
    };
    std::vector<Frame> stack { { cached->roots, 0, 0, 0, false, false, {} } };
    std::vector<const RenderNode*> ancestors;
    while (!stack.empty()) {
        Frame& top = stack.back();
        // ancestors holds one node for each frame above the first, so both shrink together, and
        // finishing the root list finds ancestors already empty.
        if (top.next == top.list.size()) {
            stack.pop_back();
            if (!ancestors.empty()) ancestors.pop_back();
            continue;
        }
        // Advanced before the push at the end of the loop, which may reallocate the stack and
        // invalidate top.
        const size_t index = top.next++;
        const RenderNode& node = top.list[index];
        // A leaf no id of the list names is passed by without reading its box.
        bool id_hit = false;
        if (only_ids) {
            auto id = node.attrs.find("id");
            id_hit = id != node.attrs.end() && ids.contains(id->second);
            // Only leaves can be skipped: a node with children still needs its origin worked out
            // for them, even when it does not match.
            if (!id_hit && node.children.empty()) continue;
        }
        const layout::Layout& box = tree.layout(node.layout);
        float ox = top.ox, oy = top.oy;
        // The offset depends on the child's index within the swiper, so it is added per child here
        // instead of once to the shared origin.
        if (top.swiper && offsets) {
            const auto [dx, dy] = offsets->swiper_item_offset(top.swiper_id, index);
            ox += dx;
            oy += dy;
        }
        // Applies to the outermost fixed node only. The recorded pair replaces the inherited
        // origin, which drops the scrolling of the ancestors, and anything fixed inside it is then
        // placed relative to that node.
        if (node.style.fixed && !top.inside_fixed && positions_current) {
            auto it = paint.fixed_root_positions.find(node_key(node.layout));
            if (it != paint.fixed_root_positions.end()) {
                ox = it->second.first;
                oy = it->second.second;
            }
        }
        const float px = ox + box.location.x;
        float py = oy + box.location.y;
        // A stuck header is where the sticky pass painted it, not where the flow put it.
        if (node.style.sticky) {
            const auto& stuck = renderer.sticky_index().stuck_offsets();
            // Changes py before the children's origin is taken from it, so the content of a stuck
            // header moves along with it.
            if (auto it = stuck.find(node_key(node.layout)); it != stuck.end()) py += it->second;
        }
        const bool inside_fixed = top.inside_fixed || node.style.fixed;

        // A list of plain ids (what observers and anchors mostly ask for) is one id lookup
        // per node instead of one per selector.
        for (const Complex& complex : complexes) {
            if (only_ids ? !id_hit : !complex_matches(complex, node, ancestors)) continue;
            visit(
                { node, { px / scale, py / scale, box.size.width / scale, box.size.height / scale },
                    inside_fixed });
            if (!all) return;
            // Stops at the first complex that matches, so a node fitting both parts of a list like
            // view, .a is visited once.
            break;
        }

        if (node.children.empty()) continue;
        float cx = px, cy = py;
        std::string id;
        // Looked up at the node's own unscaled position, before its scrolling is applied. For a
        // swiper the id is passed on in the frame for its children.
        if ((node.tag == "scroll-view" || node.tag == "swiper") && offsets)
            id = offsets->component_id_at(px / scale, py / scale);
        if (node.tag == "scroll-view" && offsets) {
            if (auto scrolled = offsets->scroll_offset(id)) {
                // Only the children's origin is shifted; the scroll-view's rectangle stays put. At
                // scale 2 an offset of 50 gives s = 100, so children of a view at 300 start from
                // 200.
                const float s = *scrolled * scale;
                const scroll_views::Axes axes = scroll_views::scroll_axes(node.attrs);
                if (axes.horizontal) {
                    cx = px - s;
                } else {
                    cy = py - s;
                    auto x = node.attrs.find("scroll-x");
                    if (x != node.attrs.end() && components::event_attr::attr_is_true(x->second))
                        cx = px - offsets->scroll_x_of(id) * scale;
                }
            }
        }
        ancestors.push_back(&node);
        // After this push top may dangle, so nothing may read it until the next turn of the loop
        // fetches it again.
        stack.push_back(
            { node.children, 0, cx, cy, inside_fixed, node.tag == "swiper", std::move(id) });
    }
}

// Copies everything out of the tree, so the hits do not refer to the layout. With all false there
// is at most one.
std::vector<QueryHit> query_selector(const WxmlRenderer& renderer, std::string_view list, bool all,
    const interaction::ScrollOffsets* offsets, HitStyle style)
{
    std::vector<QueryHit> hits;
    const float scale = renderer.scale();
    for_each_match(renderer, list, all, offsets, [&](const Match& m) {
        const RenderNode& node = m.node;
        QueryHit hit;
        if (auto id = node.attrs.find("id"); id != node.attrs.end()) hit.id = id->second;
        hit.dataset = hit_dataset(node);
        hit.tag = node.tag;
        // Found from the top-left corner of the rectangle, which is already in the unscaled units
        // component_id_at is given elsewhere. Without offsets the key keeps its default.
        if (offsets) hit.key = offsets->component_id_at(m.rect.x, m.rect.y);
        hit.attrs = { node.attrs.begin(), node.attrs.end() };
        // Built only on request, since it formats 18 strings for each hit.
        if (style == HitStyle::Computed) hit.computed = computed_style(node, scale);
        hit.rect = m.rect;
        hit.fixed = m.fixed;
        hits.push_back(std::move(hit));
    });
    return hits;
}

} // namespace zrv::wxml_renderer::query
