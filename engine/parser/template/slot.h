#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/json/json.h"
#include "engine/parser/expr/scope.h"
#include "engine/parser/template/scope.h"
#include "engine/parser/wxss/selector.h"

namespace zrv::tmpl {

// The slot content of one component instance while its template renders: the use
// site's children with the scope and frame they render in. Owned by the instance
// expansion; referenced by the component's frame.
struct SlotCx {
    std::vector<Seg> path;
    std::vector<std::string> used;
    std::vector<std::pair<std::string, std::string>> generics;
    NodeList content;
    const expr::Scope* data { nullptr };
    const Frame* frame { nullptr };
    std::string tag;
    bool multiple_slots { false };
    bool dynamic_slots { false };

    // `generics` from the element's "generic:NAME" attributes.
    [[nodiscard]] static SlotCx with_generics(SlotCx cx, const wxml::WxmlNode& element);
    [[nodiscard]] std::optional<std::string> generic_tag(
        std::string_view name, const ComponentTable& components) const;
};

// For a node projected through a slot ("__slot" = T): the ancestor chain to match
// selectors with, in which the innermost host tagged T has an empty tag. None otherwise.
[[nodiscard]] std::optional<std::vector<wxss::ElementDesc>> slot_content_ancestors(
    const wxml::WxmlNode& node, const std::vector<wxss::ElementDesc>& ancestors);

} // namespace zrv::tmpl
