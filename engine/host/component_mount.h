#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/json.h"
#include "engine/package/using_components.h"
#include "engine/parser/template/scope.h"
#include "engine/parser/wxml/wxml_node.h"

namespace zrv::runtime {
class MiniApp;
}

// Connects a page's custom components with their instances in the logic runtime: loads their
// scripts, and before each render reconciles the instances with the use sites the template
// yields for the current data. Stateless; engine thread.
namespace zrv::host::component_mount {

inline constexpr int kMaxRounds = 8;

// The text as a JSON string literal; '' should that fail.
[[nodiscard]] std::string js_str(std::string_view text);
// `__getRenderData()` parsed; an empty object on any failure.
[[nodiscard]] JsonValue fetch(runtime::MiniApp& app);

// The use-site lists last made for one page's template, each with the render data text it was
// made for. A list follows from the page's nodes, the component templates and that data alone
// unless a WXS module or an imported or included file takes part; such pages keep nothing.
// Kept with the page it belongs to (its nodes never change); engine thread.
class SiteLists {
public:
    struct Entry {
        std::string data_text;
        std::string tags;
        std::shared_ptr<const JsonValue> data;
        std::string occurrences;
    };

    // Whether lists for these nodes under these templates may be kept.
    [[nodiscard]] bool may_keep(
        const wxml::NodeVec& nodes, const tmpl::ComponentTable& templates, const std::string& tags);
    [[nodiscard]] const Entry* find(std::string_view data_text, std::string_view tags) const;
    void put(Entry entry);

    // The component tags of a table, as one key.
    [[nodiscard]] static std::string tag_key(const tmpl::ComponentTable& templates);

    // The members that the page's instances last added after the page's own data, as the
    // object they parse to, when `text` (written as an object) is the text they were parsed
    // from: instances mounted again with the data they had write the same text. None otherwise.
    [[nodiscard]] const JsonValue* added_members(std::string_view text) const;
    void keep_added_members(std::string_view text, const JsonValue& members);

private:
    // The newest last; two, so that a page re-rendered with its instances' data still finds the
    // list made for its own data when its components are mounted again.
    static constexpr size_t kEntries = 2;
    std::vector<Entry> m_entries;
    std::string m_checked_tags;
    bool m_checked = false;
    bool m_pure = false;
    std::string m_added_text;
    JsonValue m_added;
};

// `settled`, when given, says whether the loop ended on a round that changed nothing (rather
// than on a failed evaluation or the round limit): only then would running it again at once
// give the same data. `lists`, when given, keeps and reuses the use-site lists of the page.
[[nodiscard]] JsonValue render_data(runtime::MiniApp& app, const wxml::NodeVec& nodes,
    const tmpl::ComponentTable& templates, bool* settled = nullptr, SiteLists* lists = nullptr);

// The render data of the mount's first render, when its loop settled, with the component tags
// it expanded.
struct Mounted {
    JsonValue data;
    std::vector<std::string> tags;
};
std::optional<Mounted> mount_page_components(runtime::MiniApp& app,
    const std::vector<package::using_components::ComponentSource>& components,
    const wxml::NodeVec& nodes, SiteLists* lists = nullptr);

} // namespace zrv::host::component_mount
