#pragma once

#include <span>
#include <string_view>

// Tags only a phone's native layer can show (map, camera, live streaming, web view...) and a
// few layout-only tags: the default declarations they are laid out with. Pure; any thread.
namespace zrv::components::native_placeholder {

struct UaDeclaration {
    std::string_view name;
    std::string_view value;
};

// The tag's user-agent declarations, in the order they apply; empty for ordinary tags.
[[nodiscard]] std::span<const UaDeclaration> ua_declarations(std::string_view tag);

} // namespace zrv::components::native_placeholder
