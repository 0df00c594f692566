#include "engine/parser/expr/wxs_scope.h"

#include "engine/base/unicode.h"
#include "engine/json/json.h"

namespace zrv::expr::wxs_scope {

std::shared_ptr<const WxsScope> scan(const wxml::NodeVec& nodes)
{
    WxsScope map;
    collect(nodes, map);
    if (map.empty()) return nullptr;
    return std::make_shared<const WxsScope>(std::move(map));
}

void collect(const wxml::NodeVec& nodes, WxsScope& map)
{
    for (const auto& node : nodes) {
        if (node.is_text || node.tag == "include" || node.tag == "import") continue;
        if (node.tag != "wxs") {
            collect(node.children, map);
            continue;
        }
        const std::string* module_attr = node.get_attr("module");
        if (!module_attr) continue;
        const std::string name(unicode::trim(*module_attr));
        if (name.empty() || map.find(name) != map.end()) continue;
        std::string code = bundle_of(node, name);
        std::string id = wxs::module_id_of(code);
        wxs::register_module(id, std::move(code));
        map.emplace(name, std::move(id));
    }
}

std::string bundle_of(const wxml::WxmlNode& node, std::string_view name)
{
    std::string body;
    for (const auto& child : node.children) {
        if (child.is_text) body += child.text;
    }
    if (node.get_attr("__wxs_bundle")) return body;
    const std::string key = "inline:" + std::string(name);
    JsonValue doc = JsonValue::object();
    doc["entry"] = key;
    doc["files"] = JsonValue::object();
    doc["files"][key] = std::move(body);
    return json::write(doc);
}

} // namespace zrv::expr::wxs_scope
