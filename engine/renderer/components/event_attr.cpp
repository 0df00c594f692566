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
    // The words of css_text::words (split at Unicode white space), taken as they are found:
    // every element of a page asks, and most have one or two classes.
    std::vector<std::string> out;
    const std::string* c = node.get_attr("class");
    if (!c) return out;
    const std::string_view text = *c;
    size_t start = 0;
    for (size_t pos = 0; pos < text.size();) {
        char32_t ch;
        const size_t next = wxss::text::next_code_point(text, pos, ch);
        if (wxss::text::is_white_space(ch)) {
            if (pos > start) out.emplace_back(text.substr(start, pos - start));
            start = next;
        }
        pos = next;
    }
    if (text.size() > start) out.emplace_back(text.substr(start));
    return out;
}

} // namespace zrv::components::event_attr
