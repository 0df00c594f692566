#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app/using_components.h"
#include "engine/json/json.h"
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
// `settled`, when given, says whether the loop ended on a round that changed nothing (rather
// than on a failed evaluation or the round limit): only then would running it again at once
// give the same data.
[[nodiscard]] JsonValue render_data(runtime::MiniApp& app, const std::vector<wxml::WxmlNode>& nodes,
    const tmpl::ComponentTable& templates, bool* settled = nullptr);

// The render data of the mount's first render, when its loop settled, with the component tags
// it expanded.
struct Mounted {
    JsonValue data;
    std::vector<std::string> tags;
};
std::optional<Mounted> mount_page_components(runtime::MiniApp& app,
    const std::vector<app::using_components::ComponentSource>& components,
    const std::vector<wxml::WxmlNode>& nodes);

} // namespace zrv::host::component_mount
