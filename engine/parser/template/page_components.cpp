/*
 * Builds a page's component table: the package loader gathers the component sources, using the
 * callback given here to expand each text, and every expanded source is then parsed into nodes
 * stored under its tag.
 */
#include "engine/parser/template/page_components.h"

#include "engine/parser/template/binding_check.h"

#include "engine/base/log.h"
#include "engine/package/using_components.h"
#include "engine/parser/wxml/wxml_file.h"
#include "engine/parser/wxml/wxml_parser.h"

namespace zrv::tmpl {

ComponentTable load_component_table(const std::filesystem::path& root, std::string_view page)
{
    const auto expand = [](const std::filesystem::path& r, const std::filesystem::path& file,
                            std::string_view text) {
        return wxml::wxml_file::expand_source(r, file, text, warn_unparsable_bindings);
    };
    ComponentTable table;
    for (auto& source : package::using_components::load_page_components(root, page, expand)) {
        auto nodes = wxml::parse(source.wxml);
        if (nodes.is_error()) {
            ZRV_LOG("template", "组件 <{}>（{}）的模板解析失败：{}", source.tag, source.path,
                nodes.error().message);
            // One broken template costs only its own entry; the loop goes on with the other
            // components.
            continue;
        }
        table.emplace(std::move(source.tag), nodes.release_value());
    }
    return table;
}

} // namespace zrv::tmpl
