#pragma once

#include <span>
#include <string>
#include <string_view>

// The user-agent styles of the "rt-" nodes that rich-text builds from HTML (headings,
// paragraphs, lists, tables, inline emphasis). Pure; any thread.
namespace zrv::components::rich_text::ua {

struct Declaration {
    std::string_view name;
    std::string_view value;
};

// The declarations of an "rt-" tag in the order they apply; empty for any other tag.
[[nodiscard]] std::span<const Declaration> declarations(std::string_view tag);

// The value with an em length turned into px: against the parent's font size for
// "font-size", the element's own otherwise. Other values come back unchanged.
[[nodiscard]] std::string resolve(
    std::string_view name, std::string_view value, float inherited_font_size, float own_font_size);

} // namespace zrv::components::rich_text::ua
