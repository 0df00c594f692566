#pragma once

#include "engine/parser/wxss/selector.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::wxss {

// What style matching needs of a node in a page tree. The template and render layers adapt
// their own nodes to it; the cascade never holds on to one. Read on the styling thread.
class StyleElement {
public:
    virtual ~StyleElement() = default;

    [[nodiscard]] virtual std::string_view tag() const = 0;
    [[nodiscard]] virtual std::optional<std::string_view> id() const = 0;
    [[nodiscard]] virtual std::vector<std::string> classes() const = 0;
    [[nodiscard]] virtual AttributeMap attributes() const = 0;
    [[nodiscard]] virtual const StyleElement* parent() const = 0;
    // 0-based position among the parent's element children, and how many there are.
    [[nodiscard]] virtual size_t index() const = 0;
    [[nodiscard]] virtual size_t sibling_count() const = 0;
    [[nodiscard]] virtual bool active() const { return false; }
    [[nodiscard]] virtual bool in_isolated_component() const { return false; }
};

[[nodiscard]] ElementDesc describe(const StyleElement&);
// The chain the cascade takes: outermost ancestor first, the element last.
[[nodiscard]] std::vector<ElementDesc> chain_of(const StyleElement&);

} // namespace zrv::wxss
