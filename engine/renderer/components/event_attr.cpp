#include "engine/renderer/components/event_attr.h"

#include "engine/renderer/components/css_text.h"

namespace zrv::components::event_attr {

bool attr_is_true(std::string_view text)
{
    const std::string_view t = css_text::trim(text);
    return !(t.empty() || t == "0" || t == "false" || t == "null" || t == "undefined"
        || t == "{{false}}");
}

std::vector<std::string> get_classes(const wxml::WxmlNode& node)
{
    // Taken as they are found, without a list of views first: every element of a page asks.
    std::vector<std::string> out;
    if (const std::string* c = node.get_attr("class"))
        wxss::text::for_each_word(*c, [&](std::string_view w) { out.emplace_back(w); });
    return out;
}

} // namespace zrv::components::event_attr
