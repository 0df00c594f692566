/*
 * Computes the style and layout values a node starts from, before its children are built. The node
 * is described as a selector target and pushed on ctx.ancestors, the sheet answers with the
 * matching declarations, and these are sorted so that shorthands come before the longhands they
 * cover. build_from_cascade then layers inherited text values, tag defaults, sheet and inline
 * declarations, and settles whatever depends on several properties at once. The pressed style
 * comes last, as a copy of the finished one with a second cascade on top. Each push on
 * ctx.ancestors is matched by a pop, so callers find the chain as they left it.
 */
#include "engine/renderer/components/base_style.h"

#include "engine/parser/wxss/parser.h"
#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/event_attr.h"
#include "engine/renderer/components/layout_profile.h"
#include "engine/renderer/components/native_placeholder.h"
#include "engine/renderer/components/property.h"
#include "engine/renderer/components/rich_text/ua.h"
#include "engine/renderer/components/units.h"

#include <algorithm>

namespace zrv::components {

using wxss::StyleValue;

namespace order {

int declaration_order(std::string_view name)
{
    // Shorthands that cover other shorthands rank 0, the narrower ones rank 1 and all other names
    // 2: "border" is applied before "border-top", and that before "border-top-width". A name added
    // to either list must fit the length test below or it will not be found.
    static constexpr std::string_view kRank0[] = { "font", "flex", "inset", "border", "margin",
        "padding", "animation", "grid-area", "background", "transition", "border-radius" };
    static constexpr std::string_view kRank1[]
        = { "flex-flow", "border-top", "border-left", "border-right", "border-width",
              "border-color", "border-style", "margin-block", "border-bottom", "margin-inline",
              "padding-block", "padding-inline", "background-size", "background-position" };
    // Every declaration of every element asks: most names are neither, and their length
    // alone tells (the lists run from 4 to 19 letters).
    if (name.size() < 4 || name.size() > 19) return 2;
    for (std::string_view n : kRank0)
        if (name.size() == n.size() && name == n) return 0;
    for (std::string_view n : kRank1)
        if (name.size() == n.size() && name == n) return 1;
    return 2;
}

// Orders declarations by rank and then by name, and keeps the last of each name. The input must
// run from weakest to strongest, because position is what decides between equal names: color red,
// border-top, border, color blue comes out as border, border-top, color blue.
std::vector<Declaration> sorted_cascade(std::vector<Declaration> d)
{
    if (d.empty()) return d;
    struct Ranked {
        int rank;
        Declaration decl;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(d.size());
    for (const Declaration& x : d)
        ranked.push_back({ declaration_order(x.name), x });
    const auto before = [](const Ranked& a, const Ranked& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.decl.name < b.decl.name;
    };
    // An element takes a handful of declarations: an insertion sort (stable, like the
    // library's, which would allocate a buffer) is the fastest for them.
    if (ranked.size() <= 32) {
        for (size_t i = 1; i < ranked.size(); ++i) {
            const Ranked x = ranked[i];
            size_t j = i;
            // Moves past strictly greater entries only, so equal names keep their input order.
            for (; j > 0 && before(x, ranked[j - 1]); --j)
                ranked[j] = ranked[j - 1];
            ranked[j] = x;
        }
    } else {
        // An unstable sort here could put a weaker declaration of the same name last and let it
        // win.
        std::stable_sort(ranked.begin(), ranked.end(), before);
    }
    d.clear();
    for (const Ranked& r : ranked) {
        // Equal names have equal rank and so stand side by side after the sort; comparing with the
        // last kept entry finds every duplicate.
        if (!d.empty() && d.back().name == r.decl.name)
            d.back() = r.decl;
        else
            d.push_back(r.decl);
    }
    return d;
}

} // namespace order

namespace base_style {

SheetFacts sheet_facts(const wxss::StyleSheet& sheet)
{
    // The two scans walk every rule's selector text; a page asks once per element, so the
    // answers are kept per sheet identity (sheets are read-only once built).
    struct Entry {
        std::uint64_t id;
        SheetFacts facts;
    };
    thread_local std::vector<Entry> t_recent;
    const std::uint64_t id = sheet.id().value;
    // A sheet with id 0 is scanned on each call, as that id does not tell sheets apart. For other
    // ids the first answer stands, so a sheet that gained rules under the same id would still get
    // the old one.
    for (const Entry& e : t_recent)
        if (e.id == id && id != 0) return e.facts;
    const SheetFacts facts { sheet.has_attr_selectors(), sheet.has_active_rules() };
    // Drops the entry that was added first, however recently it was used, which bounds the list at
    // eight per thread.
    if (t_recent.size() >= 8) t_recent.erase(t_recent.begin());
    t_recent.push_back({ id, facts });
    return facts;
}

namespace {

const wxss::AttributeMap& empty_attrs()
{
    static const wxss::AttributeMap kEmpty;
    return kEmpty;
}

bool ascii_space(char c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// The element's classes, as event_attr::get_classes reads them; a list in ASCII (nearly
// every one) is split here without decoding it a code point at a time.
std::vector<std::string> classes_of(const wxml::WxmlNode& node)
{
    std::vector<std::string> out;
    const std::string* text = node.get_attr("class");
    if (!text) return out;
    const std::string_view t = *text;
    if (std::any_of(
            t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return event_attr::get_classes(node);
    // Counts the characters that begin a word, so the vector is allocated once: "a  bc" gives 2.
    size_t words = 0;
    for (size_t i = 0; i < t.size(); ++i)
        words += !ascii_space(t[i]) && (i == 0 || ascii_space(t[i - 1])) ? 1 : 0;
    out.reserve(words);
    for (size_t i = 0; i < t.size();) {
        if (ascii_space(t[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < t.size() && !ascii_space(t[i]))
            ++i;
        out.emplace_back(t.substr(start, i - start));
    }
    return out;
}

} // namespace

wxss::ElementDesc describe(
    const wxml::WxmlNode& node, const ComponentContext& ctx, const wxss::StyleSheet& sheet)
{
    wxss::ElementDesc d;
    d.tag = node.tag;
    if (const std::string* id = node.get_attr("id")) d.id = *id;
    d.classes = classes_of(node);
    // Attributes matter to matching only when the sheet has attribute selectors; without them the
    // copy for each element is saved.
    if (sheet_facts(sheet).attr_selectors) {
        for (const auto& [k, v] : node.attrs)
            d.attrs.emplace(k, v);
    } else {
        d.attrs = empty_attrs();
    }
    d.index = ctx.index;
    d.sibling_count = std::max<std::uint32_t>(ctx.sibling_count, 1);
    d.in_isolated_component = isolated_owner(node, sheet);
    d.active = false;
    return d;
}

namespace {

std::vector<Declaration> to_decls(const std::vector<wxss::DeclarationRef>& refs)
{
    std::vector<Declaration> out;
    out.reserve(refs.size());
    for (const auto& r : refs)
        out.push_back({ r.name, r.value });
    return out;
}

struct InlinePiece {
    std::string name;
    StyleValue value;
    bool important = false;
};

// The pieces of an inline style; var() in a value reads the sheet's custom properties.
std::vector<InlinePiece> inline_pieces(
    std::string_view style_text, bool separate_important, const wxss::StyleSheet& sheet)
{
    std::vector<InlinePiece> out;
    size_t start = 0;
    // The bound includes the end of the text: after a trailing semicolon one more empty piece is
    // read and skipped.
    while (start <= style_text.size()) {
        const size_t semi = style_text.find(';', start);
        const std::string_view piece = css_text::trim(style_text.substr(
            start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
        if (!piece.empty()) {
            const size_t colon = piece.find(':');
            // The first colon ends the name and later ones stay in the value. A piece without a
            // colon is dropped.
            if (colon != std::string_view::npos) {
                InlinePiece p;
                p.name = std::string(css_text::trim(piece.substr(0, colon)));
                std::string_view value = css_text::trim(piece.substr(colon + 1));
                if (separate_important) {
                    auto [rest, important] = wxss::split_important(value);
                    value = rest;
                    p.important = important;
                }
                if (value.find("var(") == std::string_view::npos)
                    p.value = units::parse_inline_value(value);
                else
                    p.value = units::parse_inline_value(
                        sheet.substitute_variables(p.name, std::string(value)));
                out.push_back(std::move(p));
            }
        }
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    return out;
}

// A percentage line height is of the element's own font size, which a later declaration
// may still set: the last line height that takes effect is kept and resolved once every
// declaration is applied, then inherited as px.
struct PercentLineHeight {
    bool declared = false;
    float percent = 0;

    void see(std::string_view name, const StyleValue& v)
    {
        if (name != "line-height") return;
        if (v.kind() == StyleValue::Kind::Length && v.unit() == wxss::LengthUnit::Percent) {
            declared = true;
            percent = v.number_value();
        } else if (v.kind() == StyleValue::Kind::Number || v.kind() == StyleValue::Kind::Length) {
            declared = false;
        }
    }
    void finish(NodeStyle& s) const
    {
        // A line height of 150% on a font size of 20 gives 30. The factor is cleared because
        // finish_line_height would otherwise overwrite this result with it.
        if (!declared) return;
        s.line_height = percent / 100.0f * s.font_size;
        s.line_height_factor.reset();
    }
};

void finish_line_height(NodeStyle& s)
{
    // An inherited factor is multiplied by this element's own font size: 1.5 gives 30 at size 20,
    // even if the parent's lines were 15 high at size 10.
    if (s.line_height_factor) s.line_height = *s.line_height_factor * s.font_size;
}

// The classes an element takes while pressed: its hover-class, else the built-in one of
// buttons and navigators; none for hover-class="none".
std::string_view hover_class_of(const std::string* attr, std::string_view tag)
{
    // A missing or blank attribute falls through to the tag's built-in class, while "none"
    // switches that off too. The result may be a view into the attribute's text, so the node must
    // outlive it.
    if (attr) {
        const std::string_view t = css_text::trim(*attr);
        if (t == "none") return {};
        if (!t.empty()) return t;
    }
    if (tag == "button") return "button-hover";
    if (tag == "navigator") return "navigator-hover";
    return {};
}

void build_hover(const wxml::WxmlNode& node, ComponentContext& ctx, const wxss::StyleSheet& sheet,
    BaseStyle& result)
{
    const std::string_view hover_class = hover_class_of(node.get_attr("hover-class"), node.tag);
    // With no class to add and no rule for the active state, pressing cannot change the style, so
    // the hover slot stays as it is and the second cascade is saved.
    if (hover_class.empty() && !sheet_facts(sheet).active_rules) return;
    wxss::ElementDesc d = describe(node, ctx, sheet);
    d.active = true;
    for (std::string_view w : css_text::words(hover_class))
        d.classes.emplace_back(w);
    // The sheet matches the last entry of the chain against the entries before it, so the pressed
    // description stands there just for this query.
    ctx.ancestors.push_back(std::move(d));
    const auto decls = order::sorted_cascade(to_decls(sheet.cascade_chain(ctx.ancestors)));
    ctx.ancestors.pop_back();

    // Starts from the finished style, so the pressed state differs only by what the declarations
    // below set again. The layout copy is there because apply_style_property writes to one; it is
    // discarded, and pressing does not change the layout.
    NodeStyle hover = result.style;
    layout::LayoutStyle hover_layout = result.layout;
    PercentLineHeight percent;
    for (const Declaration& decl : decls) {
        apply_style_property(decl.name, *decl.value, hover_layout, hover, ctx);
        percent.see(decl.name, *decl.value);
    }
    if (const std::string* inline_style = node.get_attr("style"))
        for (const InlinePiece& p : inline_pieces(*inline_style, false, sheet)) {
            apply_style_property(p.name, p.value, hover_layout, hover, ctx);
            percent.see(p.name, p.value);
        }
    percent.finish(hover);
    finish_line_height(hover);
    // A pressed style carries no pressed style of its own.
    hover.hover.reset();
    result.style.hover = DeepBox<NodeStyle>(std::move(hover));
}

} // namespace

bool isolated_owner(const wxml::WxmlNode& node, const wxss::StyleSheet& sheet)
{
    if (sheet.isolated_components.empty() || node.attrs.empty()) return false;
    return isolated_owner(node.get_attr("__comp"), sheet);
}

bool isolated_owner(const std::string* owner, const wxss::StyleSheet& sheet)
{
    return owner && !sheet.isolated_components.empty() && sheet.owner_isolated(*owner);
}

// Must stay the same condition as the early return in build_hover, or callers would expect a
// pressed style that is not built, or miss one that is.
bool builds_pressed_style(
    const std::string* hover_class_attr, std::string_view tag, const wxss::StyleSheet& sheet)
{
    return !hover_class_of(hover_class_attr, tag).empty() || sheet_facts(sheet).active_rules;
}

wxss::CascadeResult matched_declarations(
    const wxml::WxmlNode& node, ComponentContext& ctx, const wxss::StyleSheet& sheet)
{
    // The chain ends with the node itself during the query and is restored afterwards, as children
    // are built against the same ctx.
    ctx.ancestors.push_back(describe(node, ctx, sheet));
    wxss::CascadeResult cascade = sheet.cascade_split(ctx.ancestors);
    ctx.ancestors.pop_back();
    return cascade;
}

// The two groups are sorted apart because the inline style is applied between them.
Cascaded sorted_for_applying(const wxss::CascadeResult& cascade)
{
    return { order::sorted_cascade(to_decls(cascade.normal)),
        order::sorted_cascade(to_decls(cascade.important)) };
}

Cascaded cascade_of(
    const wxml::WxmlNode& node, ComponentContext& ctx, const wxss::StyleSheet& sheet)
{
    return sorted_for_applying(matched_declarations(node, ctx, sheet));
}

BaseStyle build_base_style_uncached(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    static const wxss::StyleSheet kEmptySheet;
    const wxss::StyleSheet& sheet = ctx.sheet ? *ctx.sheet : kEmptySheet;
    // 1-2: the cascade.
    return build_from_cascade(node, ctx, sheet, cascade_of(node, ctx, sheet));
}

// Expects lists already sorted by sorted_for_applying, and the sheet they came from, which is used
// again for var() and the pressed state. Each later layer overwrites what an earlier one set, so
// the order of the numbered steps is the order of precedence.
BaseStyle build_from_cascade(const wxml::WxmlNode& node, ComponentContext& ctx,
    const wxss::StyleSheet& sheet, const Cascaded& cascaded)
{
    const std::vector<Declaration>& normal = cascaded.normal;
    const std::vector<Declaration>& important = cascaded.important;

    // 3-4: starting values.
    BaseStyle result;
    NodeStyle& s = result.style;
    const InheritedText& inh = ctx.inherited;
    s.color = inh.color;
    s.font_size = inh.font_size;
    s.font_weight = inh.font_weight;
    s.font_family = inh.font_family;
    s.line_height = inh.line_height;
    s.line_height_factor = inh.line_height_factor;
    s.letter_spacing = inh.letter_spacing;
    s.text_align = inh.text_align;
    s.rtl = inh.rtl;
    s.visibility_hidden = inh.visibility_hidden;
    s.writing_mode = inh.writing_mode;
    s.white_space = inh.white_space == 255 ? 0 : inh.white_space;
    // Inherited as in browsers: "word-break" on a view reaches the text inside it.
    s.word_break = inh.word_break;
    result.layout = layout_profile::active().initial_style(node.tag);
    layout::LayoutStyle& l = result.layout;

    // 5: defaults of the tags the engine draws as native placeholders.
    for (const auto& d : native_placeholder::ua_declarations(node.tag))
        apply_style_property(d.name, units::parse_inline_value(d.value), l, s, ctx);
    // 6: defaults of the nodes rich-text builds; only a first child keeps its top margin.
    for (const auto& d : rich_text::ua::declarations(node.tag)) {
        if (d.name == "margin-top" && ctx.index != 0) continue;
        // Takes both the inherited font size and the one set so far, so a font size default
        // earlier in this loop affects the values resolved after it.
        const std::string value
            = rich_text::ua::resolve(d.name, d.value, inh.font_size, s.font_size);
        apply_style_property(d.name, units::parse_inline_value(value), l, s, ctx);
    }

    // 7-10: sheet, inline style, !important sheet, !important inline.
    PercentLineHeight percent;
    for (const Declaration& d : normal) {
        apply_style_property(d.name, *d.value, l, s, ctx);
        percent.see(d.name, *d.value);
    }
    // Important inline pieces wait here until the sheet's important declarations are applied, so
    // that they win. Against a sheet's "width: 10px !important", an inline "width: 20px" loses and
    // an inline "width: 20px !important" gives 20.
    std::vector<InlinePiece> held;
    if (const std::string* inline_style = node.get_attr("style")) {
        for (InlinePiece& p : inline_pieces(*inline_style, true, sheet)) {
            if (p.important) {
                held.push_back(std::move(p));
            } else {
                apply_style_property(p.name, p.value, l, s, ctx);
                percent.see(p.name, p.value);
            }
        }
    }
    for (const Declaration& d : important) {
        apply_style_property(d.name, *d.value, l, s, ctx);
        percent.see(d.name, *d.value);
    }
    for (const InlinePiece& p : held) {
        apply_style_property(p.name, p.value, l, s, ctx);
        percent.see(p.name, p.value);
    }

    // 11-20: finishing rules.
    if (const std::string* hidden = node.get_attr("hidden");
        hidden && event_attr::attr_is_true(*hidden))
        l.display = layout::Display::None;
    for (const Declaration& d : important) {
        s.important_width = s.important_width || d.name == "width";
        s.important_height = s.important_height || d.name == "height";
    }
    for (const InlinePiece& p : held) {
        s.important_width = s.important_width || p.name == "width";
        s.important_height = s.important_height || p.name == "height";
    }
    // Keeps such a box from being stretched across its parent; a width or align_self that was set
    // explicitly is respected.
    if (s.writing_mode != 0 && node.tag != "text" && l.size.width.is_auto() && !l.align_self)
        l.align_self = layout::AlignItems::FlexStart;
    // Waits until every declaration is in, because any of them may change rtl. A logical value
    // equal to rtl gives 0 and one that differs gives 2, so the same declaration flips with the
    // direction.
    if (s.text_align_logical) s.text_align = *s.text_align_logical == s.rtl ? 0 : 2;
    if (s.rtl) l.direction = layout::Direction::Rtl;
    // The percentage goes first because it clears the factor that the next call would apply. Both
    // need the final font size.
    percent.finish(s);
    finish_line_height(s);
    // A side without a positive width of its own takes the uniform one: a border width of 2 with a
    // top width of 5 gives 5 at the top and 2 elsewhere.
    if (s.border_width > 0 || s.border_top_width > 0 || s.border_right_width > 0
        || s.border_bottom_width > 0 || s.border_left_width > 0) {
        const float uniform = std::max(s.border_width, 0.0f);
        auto side = [&](float w) { return layout::Dimension::length(w > 0 ? w : uniform); };
        l.border.top = side(s.border_top_width);
        l.border.right = side(s.border_right_width);
        l.border.bottom = side(s.border_bottom_width);
        l.border.left = side(s.border_left_width);
    }
    // The layout must not shift a sticky element by its insets, so they are removed there, while
    // inset_top and inset_bottom remain in the style. With neither of them there is nothing to
    // stick to and the flag is dropped.
    if (s.sticky) {
        l.inset.top = layout::Dimension::automatic();
        l.inset.bottom = layout::Dimension::automatic();
        if (!s.inset_top && !s.inset_bottom) s.sticky = false;
    }
    // Without a positioned ancestor the percentage is of the viewport: half of a viewport 600 high
    // at scale 2 becomes 600 device px.
    if (l.position == layout::Position::Absolute && !ctx.in_positioned
        && l.size.height.is_percent())
        l.size.height
            = layout::Dimension::length(l.size.height.value() * ctx.viewport_height * ctx.scale);
    if (s.fixed) {
        if (l.size.width.is_percent())
            l.size.width
                = layout::Dimension::length(l.size.width.value() * ctx.viewport_width * ctx.scale);
        // If the absolute case above has already turned the height into a length, this test fails
        // and the height is not converted twice.
        if (l.size.height.is_percent())
            l.size.height = layout::Dimension::length(
                l.size.height.value() * ctx.viewport_height * ctx.scale);
    }

    // 21: the pressed state.
    build_hover(node, ctx, sheet, result);
    return result;
}

// Callers come in through the memo; build_base_style_uncached does the computation without it.
BaseStyle build_base_style(const wxml::WxmlNode& node, ComponentContext& ctx)
{
    return memo::cached(node, ctx);
}

} // namespace base_style

} // namespace zrv::components
