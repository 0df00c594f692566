/*
 * Answers the selector queries and carries out the scroll-view commands that a page's script has
 * queued. Once a frame `tick` takes both lists, writes the answers as JSON straight into a script
 * call, evaluates it, and then applies the commands to the scroll controllers and states held by
 * the InteractionManager. `write_answer` reads a query's wanted fields once and walks the matching
 * nodes, and `write_node_answer` builds one object per node in a shared `AnswerObject`.
 * `node_fields` runs the same writer for a hit the caller already holds, with `NodeFacts` hiding
 * the difference. Queries are answered before commands run, so answers show the offsets from
 * before this tick's scrolls.
 */
#include "engine/host/services/selector_query.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "engine/host/services/scroll_view.h"
#include "engine/interaction/interaction_manager.h"
#include "engine/json/number_text.h"
#include "engine/parser/template/events.h"
#include "engine/renderer/wxml_renderer/query/selector_query.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"

namespace zrv::host::selector_query {

using wxml_renderer::ScrollViewInfo;
using wxml_renderer::query::QueryHit;

namespace {

// A member of `fields` asks for its field unless it is absent, null or false.
bool wants(const JsonValue& fields, const char* name)
{
    if (!fields.is_object()) return false;
    auto it = fields.find(name);
    if (it == fields.end() || it->is_null()) return false;
    // Only a literal false declines a field here: { "rect": 0 } still counts as asking for it.
    return !(it->is_boolean() && !it->get<bool>());
}

// A 32-bit engine value as the JSON number the page sees; not finite values become null.
JsonValue num(float v)
{
    // JSON has no text for NaN or infinity.
    if (!std::isfinite(v)) return nullptr;
    return double(v);
}

std::string trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n\f\v");
    // `last` is inclusive, hence the + 1: for "  2d " first is 2 and last is 3, so two characters
    // are kept.
    return std::string(s.substr(first, last - first + 1));
}

// Null means the attribute is absent, which callers keep apart from an empty value. The pointer is
// into the hit's own map, so it lives no longer than the hit.
const std::string* attr(const QueryHit& hit, std::string_view name)
{
    auto it = hit.attrs.find(name);
    return it == hit.attrs.end() ? nullptr : &it->second;
}

// The pointer is into the renderer's paint state and holds only while that list is unchanged. Null
// means the last paint left no scroll-view with this key, even if the page contains one.
const ScrollViewInfo* painted_view(const wxml_renderer::WxmlRenderer& renderer, std::string_view id)
{
    for (const ScrollViewInfo& view : renderer.paint_state().reg.scroll_views)
        if (view.key == id) return &view;
    return nullptr;
}

std::string js_quoted(std::string_view text)
{
    std::string out;
    json::write_string(text, out);
    return out;
}

// "view .a>.b" counts 3, while ".a.b" counts 1. Separators inside brackets split too, so an
// attribute value with a blank in it adds to the count.
size_t compound_count(std::string_view selector)
{
    // Every run of characters between blanks, commas and combinators is one compound.
    size_t count = 0;
    bool in_word = false;
    for (const char c : selector) {
        const bool sep = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == '>'
            || c == '+' || c == '~';
        if (!sep && !in_word) ++count;
        in_word = !sep;
    }
    return count;
}

} // namespace

// "scrollTop" becomes "scroll-top". A leading capital yields a leading dash, and text already in
// kebab form passes unchanged.
std::string kebab(std::string_view name)
{
    std::string out;
    out.reserve(name.size() + 4);
    for (const char c : name) {
        if (c >= 'A' && c <= 'Z') {
            out += '-';
            out += char(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

// "color: red; WIDTH:10px" gives {color, red} and {width, 10px}. Pieces without a colon are
// dropped, and a name given twice stays in the list twice, in source order.
std::vector<std::pair<std::string, std::string>> inline_style(std::string_view text)
{
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    // `<=` is deliberate: after a trailing ';' start equals the size, where substr still returns
    // an empty piece, and the search for the next ';' then ends the loop.
    while (start <= text.size()) {
        const size_t semi = text.find(';', start);
        const std::string_view piece = text.substr(
            start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
        // The first colon splits name from value, so further colons stay part of the value.
        if (const size_t colon = piece.find(':'); colon != std::string_view::npos) {
            std::string name = trimmed(piece.substr(0, colon));
            // Names are lowered because they are compared with kebab names later; values keep
            // their case.
            for (char& c : name)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            out.emplace_back(std::move(name), trimmed(piece.substr(colon + 1)));
        }
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    return out;
}

// The result is the key for scroll controllers and painted scroll-views, so the order of
// preference matters: the id, then tag and `__key` (a scroll-view with `__key` 7 gives
// "scroll-view#7"), then the hit's own key. `NodeFacts::component_id` must follow the same order.
std::string component_id_of(const QueryHit& hit)
{
    if (!hit.id.empty()) return hit.id;
    if (const std::string* key = attr(hit, "__key")) return hit.tag + "#" + *key;
    return hit.key;
}

namespace {

// The byte limit is tested first, so an overlong selector is turned away without being scanned.
bool within_limits(std::string_view selector)
{
    return selector.size() <= kMaxSelectorBytes
        && compound_count(selector) <= kMaxSelectorCompounds;
}

} // namespace

std::vector<QueryHit> query(const wxml_renderer::WxmlRenderer& renderer,
    interaction::InteractionManager& interaction, std::string_view selector, bool all,
    bool computed)
{
    // A selector over the limits looks to the caller just like one that matched nothing.
    if (!within_limits(selector)) return {};
    const services::PageOffsets offsets(renderer, interaction);
    return wxml_renderer::query::query_selector(renderer, selector, all, &offsets,
        computed ? wxml_renderer::query::HitStyle::Computed
                 : wxml_renderer::query::HitStyle::Skipped);
}

namespace {

using wxml_renderer::query::Match;

// What the answer of one node reads: a hit a caller keeps, or a node the page walk is
// visiting, whose attributes are read in place and whose identity is looked up only when a
// field needs it.
class NodeFacts {
public:
    // Keeps a pointer to the hit, which must outlive this object.
    explicit NodeFacts(const QueryHit& hit)
        : m_hit(&hit)
        , m_rect(hit.rect)
        , m_fixed(hit.fixed)
    {
    }
    // Keeps pointers to the matched node and to `offsets`, so it is meant to live no longer than
    // the visit of that match.
    NodeFacts(const Match& match, const services::PageOffsets& offsets, float scale)
        : m_node(&match.node)
        , m_offsets(&offsets)
        , m_scale(scale)
        , m_rect(match.rect)
        , m_fixed(match.fixed)
    {
    }

    const wxml_renderer::query::QueryRect& rect() const { return m_rect; }
    bool fixed() const { return m_fixed; }
    const std::string& tag() const { return m_hit ? m_hit->tag : m_node->tag; }
    const std::string* attr(std::string_view name) const
    {
        if (m_hit) return selector_query::attr(*m_hit, name);
        auto it = m_node->attrs.find(name);
        return it == m_node->attrs.end() ? nullptr : &it->second;
    }
    // The view points into the hit or the node's attributes. An absent id and an empty one both
    // come back empty.
    std::string_view id() const
    {
        if (m_hit) return m_hit->id;
        const std::string* id = attr("id");
        return id ? std::string_view(*id) : std::string_view();
    }
    // A node with events takes the dataset stored with its first event; otherwise it is worked out
    // from the node on the first call and kept. Not const, because of that cache.
    const std::map<std::string, std::string>& dataset()
    {
        if (m_hit) return m_hit->dataset;
        if (!m_node->events.empty()) return m_node->events.front().dataset;
        if (!m_dataset) m_dataset = wxml_renderer::query::dataset_of(*m_node);
        return *m_dataset;
    }
    // As component_id_of.
    std::string component_id() const
    {
        if (m_hit) return component_id_of(*m_hit);
        if (const std::string_view own = id(); !own.empty()) return std::string(own);
        if (const std::string* key = attr("__key")) return m_node->tag + "#" + *key;
        // The lookup by the box's top-left corner comes last, so nodes with an id or a `__key`
        // never need it.
        return m_offsets->component_id_at(m_rect.x, m_rect.y);
    }
    // Worked out once per node and kept, so asking for five style names costs one computation.
    const std::vector<std::pair<std::string, std::string>>& computed()
    {
        if (m_hit) return m_hit->computed;
        if (!m_computed) m_computed = wxml_renderer::query::computed_style(*m_node, m_scale);
        return *m_computed;
    }

private:
    // One of `m_hit` and `m_node` is set, by whichever constructor ran. Accessors test `m_hit`
    // first; `m_node` and `m_offsets` may be followed only when it is null.
    const QueryHit* m_hit = nullptr;
    const components::RenderNode* m_node = nullptr;
    const services::PageOffsets* m_offsets = nullptr;
    float m_scale = 1;
    wxml_renderer::query::QueryRect m_rect;
    bool m_fixed = false;
    std::optional<std::map<std::string, std::string>> m_dataset;
    std::optional<std::vector<std::pair<std::string, std::string>>> m_computed;
};

} // namespace

// 12 becomes "12.0" by the short path, while 12.5 goes to the float writer. Zero goes there as
// well, since the cast to an integer would drop the sign of -0. NaN fails the trunc comparison and
// infinity fails the size bound, so neither reaches the cast, which would be undefined for them.
void write_number(float v, std::string& out)
{
    // Most boxes sit on whole pixels: their text is the integer and ".0", as the float writer
    // puts it, without working out the shortest digits.
    if (v != 0 && std::trunc(v) == v && std::fabs(v) < 1e15f) {
        // Below 1e15 there are at most 15 digits and a sign, so the buffer cannot run out and the
        // error code need not be looked at.
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(v));
        out.append(buf, r.ptr);
        out += ".0";
        return;
    }
    json::write_float(double(v), out);
}

namespace {

// One JSON object written member by member into a scratch text, then put out with its
// members in ascending byte order of name, as a JSON document value orders them; a name set
// twice keeps the value set last. The scratch is reused from node to node, so a node's
// answer allocates nothing once the first few have grown it.
class AnswerObject {
public:
    // Starts the member `name` (which must outlive `finish`) and returns the text to append
    // its value to.
    std::string& member(std::string_view name)
    {
        // The previous value ends where the new one begins, so it has to be closed before anything
        // is appended.
        close();
        // An end of 0 marks the member as still open. If the first value is "1.0", the second
        // member begins at 3.
        m_members.push_back({ name, m_values.size(), 0 });
        // This is the scratch shared by all members: append to it only, and finish one value
        // before starting the next.
        return m_values;
    }
    void number(std::string_view name, float v) { write_number(v, member(name)); }
    void string(std::string_view name, std::string_view v) { json::write_string(v, member(name)); }
    void value(std::string_view name, const JsonValue& v) { json::write_to(v, member(name)); }

    void finish(std::string& out)
    {
        // The last member has no successor to close it.
        close();
        // An insertion sort: a node answers a dozen members at most, mostly in order
        // already, and it is stable and allocates nothing.
        for (size_t i = 1; i < m_members.size(); ++i)
            for (size_t j = i; j > 0 && m_members[j].name < m_members[j - 1].name; --j)
                std::swap(m_members[j], m_members[j - 1]);
        out += '{';
        bool first = true;
        for (size_t i = 0; i < m_members.size(); ++i) {
            const Member& m = m_members[i];
            // After the stable sort equal names sit together in the order they were set, so
            // skipping all but the last of a run keeps the latest value. With `id` wanted and "id"
            // also among the properties, the property's value wins.
            if (i + 1 < m_members.size() && m_members[i + 1].name == m.name) continue;
            if (!first) out += ',';
            first = false;
            write_name(m.name, out);
            out += ':';
            out.append(m_values, m.begin, m.end - m.begin);
        }
        out += '}';
        // The members hold offsets into `m_values`, so both are cleared together; the object is
        // then ready for the next node.
        m_members.clear();
        m_values.clear();
    }

private:
    // The cast to unsigned matters for names beyond ASCII: their bytes can be negative as plain
    // char and would then count as control characters.
    static void write_name(std::string_view name, std::string& out)
    {
        // The field names are plain words: written as they are unless one needs escaping.
        const bool plain = std::none_of(name.begin(), name.end(),
            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\'; });
        if (!plain) {
            json::write_string(name, out);
            return;
        }
        out += '"';
        out += name;
        out += '"';
    }
    // Offsets rather than pointers, because `m_values` may move as it grows. The name is a view
    // that owns nothing.
    struct Member {
        std::string_view name;
        size_t begin, end;
    };
    // Relies on every member having been given at least one byte of value, so that a closed end is
    // never 0. Under that rule a second call changes nothing.
    void close()
    {
        if (!m_members.empty() && m_members.back().end == 0) m_members.back().end = m_values.size();
    }
    std::vector<Member> m_members;
    std::string m_values;
};

// The flags of `fields` read once per query rather than once per node.
struct WantedFields {
    bool id, dataset, mark, rect, size, scroll_offset, node, context;
    // Both pointers are into the query's own JSON, which must outlive this struct. They stay null
    // when the entry is absent or not an array.
    const JsonValue* properties = nullptr;
    const JsonValue* computed_style = nullptr;

    explicit WantedFields(const JsonValue& fields)
        : id(wants(fields, "id"))
        , dataset(wants(fields, "dataset"))
        , mark(wants(fields, "mark"))
        , rect(wants(fields, "rect"))
        , size(wants(fields, "size"))
        , scroll_offset(wants(fields, "scrollOffset"))
        , node(wants(fields, "node"))
        , context(wants(fields, "context"))
    {
        // For null `fields` the flags are all false and the pointers null, so a matched node
        // answers "{}".
        if (!fields.is_object()) return;
        if (auto p = fields.find("properties"); p != fields.end() && p->is_array())
            properties = &*p;
        if (auto c = fields.find("computedStyle"); c != fields.end() && c->is_array())
            computed_style = &*c;
    }
};

// `o` must arrive without members; `finish` leaves it that way for the next node. Appends exactly
// one object to `out`.
void write_node_answer(std::string& out, AnswerObject& o,
    const wxml_renderer::WxmlRenderer& renderer, interaction::InteractionManager& interaction,
    const PageViewport& viewport, NodeFacts& hit, const WantedFields& want)
{
    const auto& r = hit.rect();
    // The built-in members in the order the answer lists them, which leaves the sort nothing
    // to move.
    const float top = hit.fixed() ? r.y : r.y - viewport.scroll_top;
    // A box at y 500 and 50 high, on a page scrolled by 120, answers top 380 and bottom 430; a
    // fixed one answers 500 and 550. Horizontal positions are not shifted.
    if (want.rect) o.number("bottom", top + r.height);
    if (want.dataset) o.value("dataset", event_attr::coerce_dataset(hit.dataset()));
    if (want.size) o.number("height", r.height);
    if (want.id) o.string("id", hit.id());
    if (want.rect) o.number("left", r.x);
    if (want.mark) o.member("mark") += "{}";
    if (want.rect) o.number("right", r.x + r.width);
    if (want.scroll_offset) {
        // Finding the component id may need a lookup by position, so it is done only when a field
        // asks for it.
        const std::string cid = hit.component_id();
        const interaction::ScrollController* c = interaction.scroll_controller(cid);
        // The controller under the plain id holds the main axis; the x offset is read separately
        // and is used when the main axis is vertical.
        const float main = c ? c->offset : 0.0f;
        const float x = interaction.scroll_x_of(cid);
        if (const ScrollViewInfo* view = painted_view(renderer, cid)) {
            // Content smaller than the box answers the box: 90 of content in a box 200 high gives
            // 200. The two scroll sizes both follow this rule.
            o.number("scrollHeight", std::max(view->content_height, r.height));
            o.number("scrollLeft", view->horizontal ? main : x);
            o.number("scrollTop", view->horizontal ? 0.0f : main);
            o.number("scrollWidth", std::max(view->content_width, r.width));
        } else {
            // A scroll-view scrolled out of sight was not painted: its axis comes from its
            // attributes, so a tabs strip above the screen still answers with its scrollLeft.
            // A plain node has no controller and answers its box with 0 offsets.
            const auto truthy = [&](std::string_view name) {
                const std::string* v = hit.attr(name);
                return v && event_attr::attr_is_true(*v);
            };
            const bool across
                = hit.tag() == "scroll-view" && truthy("scroll-x") && !truthy("scroll-y");
            // Its controller still knows the content's length on its axis.
            const float length = c ? c->content_size : 0.0f;
            // One controller knows one axis, so the other answers the box's size. A horizontal
            // strip 375 wide with 900 of content gives scrollWidth 900 and its own height as
            // scrollHeight.
            o.number("scrollHeight", across ? r.height : std::max(length, r.height));
            o.number("scrollLeft", across ? main : x);
            o.number("scrollTop", across ? 0.0f : main);
            o.number("scrollWidth", across ? std::max(length, r.width) : r.width);
        }
    }
    if (want.rect) o.number("top", top);
    if (want.size) o.number("width", r.width);
    if (want.properties)
        for (const JsonValue& name : *want.properties) {
            if (!name.is_string()) continue;
            // Has to stay a reference into the query: `o` keeps a view of the name until `finish`,
            // and a copy local to this loop would be gone by then.
            const std::string& n = name.get_ref<const std::string&>();
            const std::string* text = hit.attr(n);
            // The name is tried as written first, then in kebab form, so "scrollTop" finds a
            // `scroll-top` attribute.
            if (!text) text = hit.attr(kebab(n));
            if (!text) {
                o.member(n) += "null";
                continue;
            }
            // Attributes are text, so the value is read as JSON where it can be: "12" answers the
            // number 12 and "true" a boolean. Text that does not parse, such as hello, answers as
            // a string with its blanks kept.
            auto parsed = json::parse(trimmed(*text));
            if (parsed.is_ok())
                o.value(n, parsed.value());
            else
                o.string(n, *text);
        }
    if (want.computed_style) {
        const std::string* style = hit.attr("style");
        // Split once per node, ahead of the loop, for the names the computed style does not have.
        const auto pairs = inline_style(style ? *style : std::string_view {});
        for (const JsonValue& name : *want.computed_style) {
            if (!name.is_string()) continue;
            const std::string& n = name.get_ref<const std::string&>();
            const std::string k = kebab(n);
            std::string value;
            if (k == "width" || k == "height") {
                // These two come from the laid-out box whatever the style says: a box 100 wide
                // answers "100px".
                value = json::ecma_number_text_f32(k == "width" ? r.width : r.height) + "px";
            } else {
                // Tells a computed value that is empty from one that is missing; only a missing
                // one falls back to the inline style.
                bool found = false;
                for (const auto& [cn, cv] : hit.computed())
                    if (cn == k) {
                        value = cv;
                        found = true;
                        break;
                    }
                if (!found)
                    for (const auto& [sn, sv] : pairs)
                        if (sn == k) {
                            value = sv;
                            break;
                        }
            }
            // Answered under the name as asked, not the kebab form, which would also not live
            // until `finish`. A property found nowhere answers an empty string.
            o.string(n, value);
        }
    }
    if (want.node) {
        const std::string* type = hit.attr("type");
        const std::string& tag = hit.tag();
        // A canvas of another type, or with none, falls through to the null answer below.
        if (tag == "canvas" && type && trimmed(*type) == "2d") {
            // A describable node answers under `__node` and has no `node` member. The sort moves
            // this name to the front, since '_' comes before the lowercase letters.
            o.value("__node",
                { { "kind", "canvas" }, { "id", hit.id() }, { "width", num(r.width) },
                    { "height", num(r.height) } });
        } else if (tag == "scroll-view") {
            // Uses the component id rather than the plain id, so a scroll-view without an id can
            // still be found among the painted ones.
            o.value("__node", { { "kind", "scroll-view" }, { "id", hit.component_id() } });
        } else if (tag == "snapshot" || tag == "draggable-sheet" || tag == "open-container") {
            const std::string* inst = hit.attr("__inst");
            o.value("__node",
                { { "kind", tag }, { "id", hit.id() }, { "cid", hit.component_id() },
                    { "inst", inst ? JsonValue(*inst) : JsonValue(nullptr) } });
        } else {
            // Written under the plain name, so the member is present even though there is nothing
            // to describe.
            o.member("node") += "null";
        }
    }
    if (want.context) {
        static constexpr std::string_view kContextTags[]
            = { "video", "map", "editor", "camera", "live-player", "live-pusher" };
        const std::string& tag = hit.tag();
        if (std::find(std::begin(kContextTags), std::end(kContextTags), tag)
            != std::end(kContextTags)) {
            o.value("__ctx", { { "kind", tag }, { "id", hit.id() } });
        } else if (tag == "canvas") {
            // A canvas context goes by the `canvas-id` attribute, not `id`; without one the id is
            // an empty string.
            const std::string* canvas_id = hit.attr("canvas-id");
            o.value("__ctx", { { "kind", "canvas" }, { "id", canvas_id ? *canvas_id : "" } });
        } else {
            o.member("context") += "null";
        }
    }
    o.finish(out);
}

void write_viewport_answer(std::string& out, const PageViewport& vp, const WantedFields& want)
{
    // The members below are not in name order; `finish` sorts them. The viewport has no node
    // behind it, so mark, properties, computedStyle, node and context are left out even when asked
    // for.
    AnswerObject o;
    if (want.id) o.string("id", "");
    if (want.dataset) o.member("dataset") += "{}";
    if (want.rect) {
        // The viewport is its own origin, so right and bottom equal its width and height.
        o.number("left", 0);
        o.number("top", 0);
        o.number("right", vp.width);
        o.number("bottom", vp.height);
    }
    if (want.size) {
        o.number("width", vp.width);
        o.number("height", vp.height);
    }
    if (want.scroll_offset) {
        o.number("scrollLeft", 0);
        o.number("scrollTop", vp.scroll_top);
        o.number("scrollWidth", vp.width);
        // A page with 300 of content in a viewport 700 high answers 700.
        o.number("scrollHeight", std::max(vp.content_height, vp.height));
    }
    o.finish(out);
}

} // namespace

// Computed styles are those the hit carries; a name missing there is looked up in the inline
// style.
std::string node_fields(const wxml_renderer::WxmlRenderer& renderer,
    interaction::InteractionManager& interaction, const PageViewport& viewport, const QueryHit& hit,
    const JsonValue& fields)
{
    std::string out;
    AnswerObject o;
    NodeFacts facts(hit);
    write_node_answer(out, o, renderer, interaction, viewport, facts, WantedFields(fields));
    return out;
}

// Appends exactly one JSON value in each case, which `tick` depends on when it joins answers with
// commas: an object for the viewport, an array with `all`, and otherwise an object or null.
void write_answer(std::string& out, const wxml_renderer::WxmlRenderer& renderer,
    interaction::InteractionManager& interaction, const PageViewport& viewport, const JsonValue& q)
{
    // Static, so that `fields` has something lasting to point at when the query names none.
    static const JsonValue kNull;
    const JsonValue* fields = &kNull;
    if (q.is_object())
        if (auto it = q.find("fields"); it != q.end()) fields = &*it;
    auto member = [&](const char* name) -> const JsonValue* {
        if (!q.is_object()) return nullptr;
        auto it = q.find(name);
        return it == q.end() ? nullptr : &*it;
    };
    const WantedFields want(*fields);
    // Only a literal true selects the viewport, and it takes precedence over any selector.
    if (const JsonValue* vp = member("viewport"); vp && vp->is_boolean() && vp->get<bool>()) {
        write_viewport_answer(out, viewport, want);
        return;
    }
    const JsonValue* sel = member("selector");
    const std::string selector = sel && sel->is_string() ? sel->get<std::string>() : std::string();
    const JsonValue* all_member = member("all");
    const bool all = all_member && all_member->is_boolean() && all_member->get<bool>();
    if (all) out += '[';
    // Places the commas and decides the empty answer. No match, or a selector over the limits,
    // gives [] with `all` and null without it.
    bool any = false;
    if (within_limits(selector)) {
        const services::PageOffsets offsets(renderer, interaction);
        const float scale = renderer.scale();
        // Shared by all matches of this query so its buffers are reused.
        AnswerObject o;
        wxml_renderer::query::for_each_match(
            renderer, selector, all, &offsets, [&](const Match& m) {
                if (any) out += ',';
                any = true;
                NodeFacts facts(m, offsets, scale);
                write_node_answer(out, o, renderer, interaction, viewport, facts, want);
            });
    }
    if (all)
        out += ']';
    else if (!any)
        out += "null";
}

std::string answer(const wxml_renderer::WxmlRenderer& renderer,
    interaction::InteractionManager& interaction, const PageViewport& viewport,
    const JsonValue& query)
{
    std::string out;
    write_answer(out, renderer, interaction, viewport, query);
    return out;
}

namespace {

uint64_t batch_id(const JsonValue& request)
{
    if (!request.is_object()) return 0;
    auto it = request.find("id");
    if (it == request.end()) return 0;
    // Tested before the signed case because ids above the int64 range fit only here.
    if (it->is_number_unsigned()) return it->get<uint64_t>();
    // A negative id becomes 0, as do a missing one and a fractional number.
    if (it->is_number_integer()) return it->get<int64_t>() >= 0 ? uint64_t(it->get<int64_t>()) : 0;
    return 0;
}

} // namespace

// True only when a scroll-view command took effect; a tick that just answers queries returns
// false.
bool tick(runtime::MiniApp& app, const wxml_renderer::WxmlRenderer* renderer,
    interaction::InteractionManager& interaction, const PageViewport& viewport)
{
    // Both lists are taken before any answer runs script, so requests made by the callbacks
    // wait for the next frame.
    std::vector<JsonValue> batches = app.take_host_requests("selectorQuery");
    std::vector<JsonValue> commands = app.take_host_requests("scrollView");
    if (batches.empty() && commands.empty()) return false;
    // Without a layout there is nothing to measure, so both lists go back on their queues in the
    // same order and wait for a later tick.
    if (!renderer || !renderer->cached_layout()) {
        for (JsonValue& b : batches)
            app.push_host_request("selectorQuery", std::move(b));
        for (JsonValue& c : commands)
            app.push_host_request("scrollView", std::move(c));
        return false;
    }
    // Batch 3 with two queries, the second unmatched, becomes __resolveSelectorQuery(3,
    // [{...},null]). Answers are told apart by position alone, so an unmatched query still has to
    // fill its place.
    for (const JsonValue& batch : batches) {
        // The answers go straight into the script's text: no document value in between.
        std::string call = "__resolveSelectorQuery(" + std::to_string(batch_id(batch)) + ", [";
        bool first = true;
        if (batch.is_object())
            if (auto qs = batch.find("queries"); qs != batch.end() && qs->is_array())
                for (const JsonValue& q : *qs) {
                    if (!first) call += ',';
                    first = false;
                    write_answer(call, *renderer, interaction, viewport, q);
                }
        call += "])";
        auto r = app.eval(call);
        // A failing callback is reported and the remaining batches still run.
        if (r.is_error())
            std::fprintf(
                stderr, "⚠️ SelectorQuery 回调失败：%s\n", r.error().message.c_str());
    }
    bool applied = false;
    // `|=` does not short-circuit, so later commands run even after one has applied.
    for (const JsonValue& command : commands)
        applied |= apply_scroll_view(*renderer, interaction, command);
    return applied;
}

bool apply_scroll_view(const wxml_renderer::WxmlRenderer& renderer,
    interaction::InteractionManager& interaction, const JsonValue& request)
{
    auto str = [&](const char* name) -> std::optional<std::string> {
        if (!request.is_object()) return std::nullopt;
        auto it = request.find(name);
        if (it == request.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto number = [&](const char* name) -> std::optional<float> {
        if (!request.is_object()) return std::nullopt;
        auto it = request.find(name);
        if (it == request.end() || !it->is_number()) return std::nullopt;
        // Takes integers and fractions alike; a number sent as a string counts as absent.
        return float(it->get<double>());
    };
    const std::string id = str("id").value_or("");
    const ScrollViewInfo* view = painted_view(renderer, id);
    // Commands need the view's painted rect and axes, so one that was not painted is refused here.
    if (!view) {
        std::fprintf(stderr, "⚠️ ScrollViewContext：scroll-view %s 不在当前画面里\n",
            js_quoted(id).c_str());
        return false;
    }
    bool animated = true;
    if (request.is_object())
        if (auto it = request.find("animated"); it != request.end() && it->is_boolean())
            animated = it->get<bool>();
    // Durations arrive in milliseconds: the default 300 becomes 0.3 seconds, and animated false
    // gives 0.
    const float seconds = animated ? number("duration").value_or(300.0f) / 1000.0f : 0.0f;
    const std::string op = str("op").value_or("");
    interaction::ScrollController* main = interaction.get_scroll_controller_mut(id);
    // The horizontal axis of a view that scrolls both ways has its own controller under a derived
    // key. Either pointer may be null and is tested before use.
    interaction::ScrollController* across
        = interaction.get_scroll_controller_mut(interaction::scroll_x_key(id));

    if (op == "scrollTo") {
        std::optional<float> v, h;
        // With both axes, a missing "top" or "left" leaves that axis where it is. With one axis,
        // just the coordinate that belongs to it is read.
        if (view->both) {
            v = number("top");
            h = number("left");
        } else {
            v = number(view->horizontal ? "left" : "top");
        }
        bool moved = false;
        if (v && main) moved |= scroll_view::animate_to(*main, *v, seconds);
        if (h && across) moved |= scroll_view::animate_to(*across, *h, seconds);
        return moved;
    }
    if (op == "scrollIntoView") {
        const std::string selector = str("selector").value_or("");
        // The search covers the whole page rather than the scroll-view's own content, and the
        // first hit is the target.
        const auto hits = query(renderer, interaction, selector, false);
        if (hits.empty()) {
            std::fprintf(stderr, "⚠️ ScrollViewContext.scrollIntoView：%s 没找到\n",
                js_quoted(selector).c_str());
            return false;
        }
        const auto& t = hits.front().rect;
        const float offset = number("offset").value_or(0.0f);
        const std::string alignment = str("alignment").value_or("start");
        const auto& vr = view->rect;
        const bool x_axis = view->horizontal;
        // Positions are passed relative to the view's box: a target at y 640 in a view at y 100
        // gives 540. No result means the target is already fully visible, and then the view does
        // not move, not even by `offset`.
        const auto target = scroll_view::into_view_offset(main ? main->offset : 0.0f,
            x_axis ? t.x - vr.x : t.y - vr.y, x_axis ? t.width : t.height,
            x_axis ? vr.width : vr.height, alignment);
        bool moved = false;
        if (target && main) moved |= scroll_view::animate_to(*main, *target + offset, seconds);
        // The second axis is worked out on its own, from the horizontal offset, and does not take
        // the caller's `offset`.
        if (view->both && across) {
            if (auto tx = scroll_view::into_view_offset(
                    interaction.scroll_x_of(id), t.x - vr.x, t.width, vr.width, alignment))
                moved |= scroll_view::animate_to(*across, *tx, seconds);
        }
        return moved;
    }
    const bool refresh_op = op == "triggerRefresh" || op == "closeRefresh";
    const bool two_level_op = op == "triggerTwoLevel" || op == "closeTwoLevel";
    if (refresh_op || two_level_op) {
        if (!view->refresher) {
            if (refresh_op)
                std::fprintf(stderr,
                    "⚠️ ScrollViewContext 下拉刷新：scroll-view %s 没开 "
                    "refresher-enabled\n",
                    js_quoted(id).c_str());
            else
                std::fprintf(stderr,
                    "⚠️ ScrollViewContext 下拉二级：scroll-view %s 没开 "
                    "refresher-enabled "
                    "+ "
                    "refresher-two-level-enabled\n",
                    js_quoted(id).c_str());
            return false;
        }
        if (two_level_op && !view->refresher->two_level) {
            std::fprintf(stderr,
                "⚠️ ScrollViewContext 下拉二级：scroll-view %s 没开 refresher-enabled + "
                "refresher-two-level-enabled\n",
                js_quoted(id).c_str());
            return false;
        }
        // Reached after the refresher checks, so a refused command creates no state.
        interaction::ScrollViewState& state = interaction.ensure_scroll_view_state(id);
        const auto command = op.starts_with("trigger") ? interaction::RefresherCommand::Trigger
                                                       : interaction::RefresherCommand::Close;
        (refresh_op ? state.pending_refresh : state.pending_two_level) = command;
        // Nothing has moved yet: the command is only recorded in the state, and another of the
        // same kind given before it is picked up replaces it.
        return true;
    }
    if (op == "set") {
        const std::string key = str("key").value_or("");
        // A missing or non-boolean value switches the property on.
        bool value = true;
        if (request.is_object())
            if (auto it = request.find("value"); it != request.end() && it->is_boolean())
                value = it->get<bool>();
        interaction::ScrollViewState& state = interaction.ensure_scroll_view_state(id);
        // Maps script names to members of the state. The members are optional, so a property set
        // to false stays distinct from one never set.
        static const std::pair<std::string_view,
            std::optional<bool> interaction::ScrollViewState::*>
            kProperties[] = { { "scrollEnabled", &interaction::ScrollViewState::scroll_enabled },
                { "bounces", &interaction::ScrollViewState::bounces },
                { "showScrollbar", &interaction::ScrollViewState::show_scrollbar },
                { "pagingEnabled", &interaction::ScrollViewState::paging_enabled },
                { "fastDeceleration", &interaction::ScrollViewState::fast_deceleration },
                { "decelerationDisabled", &interaction::ScrollViewState::deceleration_disabled } };
        bool known = false;
        for (const auto& [name, field] : kProperties)
            if (name == key) {
                state.*field = value;
                known = true;
            }
        if (!known) std::fprintf(stderr, "⚠️ ScrollViewContext.%s 不认识\n", key.c_str());
        return true;
    }
    std::fprintf(stderr, "⚠️ ScrollViewContext.%s 不认识\n", op.c_str());
    return false;
}

} // namespace zrv::host::selector_query
