#include "engine/host/component_mount.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/parser/template/component.h"
#include "engine/parser/template/template_engine.h"
#include "engine/parser/wxml/wxml_parser.h"
#include "engine/runtime/app.h"

namespace zrv::host::component_mount {

std::string js_str(std::string_view text)
{
    std::string out;
    json::write_string(text, out);
    return out;
}

namespace {

// `__getRenderData()`'s text; "{}" on failure.
std::string fetch_text(runtime::MiniApp& app)
{
    auto text = app.call_function("__getRenderData");
    return text.is_ok() ? text.release_value() : std::string("{}");
}

// The render data text of a reconciliation loop, fetched with the page's data apart from the
// instances' members: a fetch after a round that only changed instances is answered with the
// members alone, and the page's data text of the fetch before serves again.
class SplitFetch {
public:
    explicit SplitFetch(runtime::MiniApp& app)
        : m_app(app)
    {
    }

    // The whole render data text, as `__getRenderData()` would give it; "{}" on failure.
    std::string next()
    {
        const std::string part[] = { m_have_page ? "instances" : "split" };
        auto answer = m_app.call_function("__getRenderData", part);
        if (answer.is_error()) {
            m_have_page = false;
            return "{}";
        }
        std::string& text = answer.value();
        const size_t cut = text.find('\n');
        // A whole text (JSON text holds no raw line break): taken as it is, and the next fetch
        // asks for the split form again.
        if (cut == std::string::npos) {
            m_have_page = false;
            return std::move(text);
        }
        if (cut > 0 || !m_have_page) {
            m_page.assign(text, 0, cut);
            m_have_page = true;
        }
        return joined(std::string_view(text).substr(cut + 1));
    }

private:
    std::string joined(std::string_view members) const
    {
        if (members.empty()) return m_page;
        std::string out;
        out.reserve(m_page.size() + members.size() + 2);
        if (m_page == "{}") {
            out += '{';
        } else {
            out.append(m_page, 0, m_page.size() - 1);
            out += ',';
        }
        out += members;
        out += '}';
        return out;
    }

    runtime::MiniApp& m_app;
    std::string m_page;
    bool m_have_page = false;
};

JsonValue parse_or_empty(std::string_view text)
{
    auto parsed = json::parse(text);
    return parsed.is_ok() ? parsed.release_value() : JsonValue::object();
}

// A WXS module, or an imported or included file: script or templates from outside the tree.
bool brings_outside(const wxml::WxmlNode& node)
{
    return !node.is_text && (node.tag == "wxs" || node.tag == "import" || node.tag == "include");
}

// Whether a tree brings in script or templates from outside itself.
bool reaches_outside(const wxml::WxmlNode& node)
{
    if (brings_outside(node)) return true;
    for (const auto& child : node.children)
        if (reaches_outside(child)) return true;
    return false;
}

} // namespace

JsonValue fetch(runtime::MiniApp& app)
{
    return parse_or_empty(fetch_text(app));
}

bool SiteLists::may_keep(
    const wxml::NodeVec& nodes, const tmpl::ComponentTable& templates, const std::string& tags)
{
    if (m_checked && m_checked_tags == tags) return m_pure;
    m_pure = true;
    for (const auto& node : nodes)
        if (reaches_outside(node)) m_pure = false;
    for (const auto& [tag, tree] : templates)
        for (const auto& node : tree)
            if (reaches_outside(node)) m_pure = false;
    m_checked = true;
    m_checked_tags = tags;
    return m_pure;
}

const SiteLists::Entry* SiteLists::find(std::string_view data_text, std::string_view tags) const
{
    for (const auto& entry : m_entries)
        if (entry.data_text == data_text && entry.tags == tags) return &entry;
    return nullptr;
}

void SiteLists::put(Entry entry)
{
    if (m_entries.size() == kEntries) m_entries.erase(m_entries.begin());
    m_entries.push_back(std::move(entry));
}

const JsonValue* SiteLists::added_members(std::string_view text) const
{
    return !m_added_text.empty() && m_added_text == text ? &m_added : nullptr;
}

void SiteLists::keep_added_members(std::string_view text, const JsonValue& members)
{
    m_added_text.assign(text);
    m_added = members;
}

std::string SiteLists::tag_key(const tmpl::ComponentTable& templates)
{
    std::string key;
    for (const auto& [tag, tree] : templates) {
        key += tag;
        key += '\n';
    }
    return key;
}

namespace {

bool answered_changed(std::string_view answer)
{
    auto strip = [](char c) { return c == '"' || c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!answer.empty() && strip(answer.front()))
        answer.remove_prefix(1);
    while (!answer.empty() && strip(answer.back()))
        answer.remove_suffix(1);
    return answer == "1";
}

// Whether a node or anything below it could yield a use site, or run script, once a
// component's instance data is there: a component tag, a template or include whose expansion
// is not known here, or a WXS module.
bool may_yield_sites(const wxml::WxmlNode& node, const tmpl::ComponentTable& templates)
{
    if (node.is_text) return false;
    if (templates.contains(node.tag) || node.tag == "template" || node.tag == "include"
        || node.tag == "import" || node.tag == "wxs")
        return true;
    for (const auto& child : node.children)
        if (may_yield_sites(child, templates)) return true;
    return false;
}

// Whether the use sites of the page depend on nothing but the page's own data: no component's
// template holds a use site, a generic or a WXS module, no use site of the page is given
// content that could hold one (its template may show or hide its slot), and the page runs no
// WXS. The list made for the page's data then stays the same while that data does, whatever
// the instances' data.
bool sites_follow_page_data_only(const wxml::NodeVec& nodes, const tmpl::ComponentTable& templates)
{
    auto has_generic = [](const wxml::WxmlNode& node) {
        for (const auto& [name, value] : node.attrs)
            if (std::string_view(name).starts_with("generic:")) return true;
        return false;
    };
    auto page_ok = [&](auto& self, const wxml::WxmlNode& node) -> bool {
        if (node.is_text) return true;
        // An imported or included file's templates are not in the tree to be looked at.
        if (brings_outside(node) || has_generic(node)) return false;
        if (templates.contains(node.tag)) {
            for (const auto& child : node.children)
                if (may_yield_sites(child, templates)) return false;
        }
        for (const auto& child : node.children)
            if (!self(self, child)) return false;
        return true;
    };
    auto template_ok = [&](auto& self, const wxml::WxmlNode& node) -> bool {
        if (node.is_text) return true;
        if (brings_outside(node) || has_generic(node) || templates.contains(node.tag)
            || node.tag == "template")
            return false;
        for (const auto& child : node.children)
            if (!self(self, child)) return false;
        return true;
    };
    for (const auto& node : nodes)
        if (!page_ok(page_ok, node)) return false;
    for (const auto& [tag, tree] : templates)
        for (const auto& node : tree)
            if (!template_ok(template_ok, node)) return false;
    return true;
}

// The render data of `text` when it is `base_text` with members added at its end, as the
// framework writes a page's data followed by its instances': `base` (parsed from `base_text`)
// with the added members parsed alone, the later of two equal keys winning as in a parse of the
// whole. None when the text is not such an extension or the added part does not parse. `kept`,
// when given, keeps the added part last parsed, which serves again while its text is the same.
std::optional<JsonValue> extended(
    const JsonValue& base, std::string_view base_text, std::string_view text, SiteLists* kept)
{
    // An empty object may stand for a text that did not parse.
    if (!base.is_object() || base.empty() || !base_text.ends_with('}')) return std::nullopt;
    const std::string_view head = base_text.substr(0, base_text.size() - 1);
    if (text.size() <= base_text.size() || !text.starts_with(head) || text[head.size()] != ',')
        return std::nullopt;
    std::string rest = "{";
    rest += text.substr(head.size() + 1);
    if (const JsonValue* same = kept ? kept->added_members(rest) : nullptr) {
        JsonValue out = base;
        for (const auto& [key, value] : same->items())
            out[key] = value;
        return out;
    }
    auto added = json::parse(rest);
    if (added.is_error() || !added.value().is_object()) return std::nullopt;
    if (kept) kept->keep_added_members(rest, added.value());
    JsonValue out = base;
    for (auto& [key, value] : added.value().items())
        out[key] = std::move(value);
    return out;
}

// The two render data are the same but for the instances' own data.
bool same_but_instances(const JsonValue& a, const JsonValue& b)
{
    if (!a.is_object() || !b.is_object()) return false;
    size_t counted = 0;
    for (const auto& [key, value] : a.items()) {
        if (key == "$comp") continue;
        auto it = b.find(key);
        if (it == b.end() || *it != value) return false;
        ++counted;
    }
    return counted == b.size() - (b.contains("$comp") ? 1 : 0);
}

} // namespace

JsonValue render_data(runtime::MiniApp& app, const wxml::NodeVec& nodes,
    const tmpl::ComponentTable& templates, bool* settled, SiteLists* lists)
{
    if (settled) *settled = false;
    if (templates.empty()) {
        if (settled) *settled = true;
        return parse_or_empty(fetch_text(app));
    }
    SplitFetch fetcher(app);
    std::string text = fetcher.next();
    const std::string tags = lists ? SiteLists::tag_key(templates) : std::string();
    // The parse of the instances' members serves whatever the page's template holds.
    SiteLists* const kept_members = lists;
    if (lists && !lists->may_keep(nodes, templates, tags)) lists = nullptr;
    // The data parsed from `text`; shared with a kept list made for the same text, and parsed
    // only once something reads it.
    std::shared_ptr<const JsonValue> data;
    // The data that the last round's list was made for, and its text.
    std::shared_ptr<const JsonValue> listed_for;
    std::string listed_text;
    auto parsed = [&]() -> const JsonValue& {
        if (data) return *data;
        // Data fetched after a changed round is mostly the data the round began with and the
        // instances' added to it: only the added part is parsed.
        std::optional<JsonValue> out;
        if (listed_for) out = extended(*listed_for, listed_text, text, kept_members);
        data = std::make_shared<const JsonValue>(out ? std::move(*out) : parse_or_empty(text));
        return *data;
    };
    auto release = [&]() -> JsonValue {
        parsed();
        // Made here and not kept: moved out; otherwise a kept list still reads it.
        if (data.use_count() == 1) return std::move(const_cast<JsonValue&>(*data));
        return *data;
    };
    int changed = 0;
    std::string occurrences[1];
    std::optional<bool> page_data_only;
    while (true) {
        // After a changed round the use sites are listed again for the new data, unless only
        // the instances' data changed and the use sites cannot depend on it.
        bool same_list = false;
        if (changed > 0 && same_but_instances(parsed(), *listed_for)) {
            if (!page_data_only) page_data_only = sites_follow_page_data_only(nodes, templates);
            same_list = *page_data_only;
        }
        if (!same_list) {
            const SiteLists::Entry* kept = lists ? lists->find(text, tags) : nullptr;
            if (kept) {
                occurrences[0] = kept->occurrences;
                data = kept->data;
            } else {
                const auto list
                    = tmpl::TemplateEngine::collect_components(nodes, parsed(), templates);
                // The occurrences go over as JSON text, which the framework parses: several
                // times cheaper than compiling the same object as a script.
                occurrences[0] = "{\"list\":" + tmpl::occurrences_json(list) + "}";
                if (lists) lists->put({ text, tags, data, occurrences[0] });
            }
        }
        auto answer = app.call_function("__reconcileComponents", occurrences);
        if (answer.is_error()) break;
        if (!answered_changed(answer.value())) {
            if (settled) *settled = true;
            break;
        }
        app.pump_jobs();
        // This round's list was made for this data, or for data the same but for the
        // instances'.
        parsed();
        listed_for = std::move(data);
        data = nullptr;
        listed_text = std::exchange(text, fetcher.next());
        if (++changed == kMaxRounds) {
            std::fprintf(stderr,
                "⚠️  组件对账 %d "
                "轮仍未稳定（属性来回变化？），按最后一轮的数据渲染\n",
                kMaxRounds);
            return release();
        }
    }
    // The instances' own setData calls during the rounds are already in `data`.
    if (changed > 0) (void)app.bridge().take_page_dirty();
    return release();
}

std::optional<Mounted> mount_page_components(runtime::MiniApp& app,
    const std::vector<package::using_components::ComponentSource>& components,
    const wxml::NodeVec& nodes, SiteLists* lists)
{
    tmpl::ComponentTable templates;
    // The framework's functions are called directly: a script spelling the same call would be
    // compiled anew on every mount.
    for (const auto& source : components) {
        const std::string path[] = { source.path };
        (void)app.call_function("__setPendingComponentPath", path);
        auto loaded = app.load_module_script(source.path, source.js);
        const std::string none[] = { std::string() };
        (void)app.call_function("__setPendingComponentPath", none);
        if (loaded.is_error()) {
            std::fprintf(stderr, "⚠️  组件 %s 的 js 执行失败: %s\n", source.tag.c_str(),
                loaded.error().message.c_str());
            continue;
        }
        const std::string tag_and_path[] = { source.tag, source.path };
        (void)app.call_function("__registerPageComponent", tag_and_path);
        if (auto parsed = wxml::parse(source.wxml); parsed.is_ok())
            templates.insert_or_assign(source.tag, parsed.release_value());
    }
    bool settled = false;
    Mounted mounted { render_data(app, nodes, templates, &settled, lists), {} };
    if (!settled) return std::nullopt;
    for (const auto& [tag, tree] : templates)
        mounted.tags.push_back(tag);
    return mounted;
}

} // namespace zrv::host::component_mount
