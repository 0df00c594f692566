#include "engine/parser/wxss/style_element.h"

#include <algorithm>

namespace zrv::wxss {

ElementDesc describe(const StyleElement& element)
{
    std::optional<std::string> id;
    if (auto raw = element.id())
        id = std::string(*raw);
    ElementDesc desc = ElementDesc::make(std::string(element.tag()), std::move(id), element.classes(), element.attributes())
                           .with_position(element.index(), element.sibling_count());
    desc.active = element.active();
    desc.in_isolated_component = element.in_isolated_component();
    return desc;
}

std::vector<ElementDesc> chain_of(const StyleElement& element)
{
    std::vector<ElementDesc> chain;
    for (const StyleElement* node = &element; node; node = node->parent())
        chain.push_back(describe(*node));
    std::reverse(chain.begin(), chain.end());
    return chain;
}

} // namespace zrv::wxss
