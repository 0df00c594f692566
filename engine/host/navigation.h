#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/host/component_mount.h"
#include "engine/interaction/scroll_controller.h"
#include "engine/parser/template/scope.h"
#include "engine/parser/wxml/wxml_node.h"
#include "engine/parser/wxss/style_sheet.h"

namespace zrv::runtime {
class MiniApp;
}

// The page record of the stack and the navigation URL parser. Engine thread.
namespace zrv::host::navigation {

using Query = std::map<std::string, std::string>;

struct ParsedUrl {
    std::string route;
    Query query;
    bool operator==(const ParsedUrl&) const = default;
};

// Leading "/" skipped; route before the first "?"; "k=v" pieces split at "&" (pieces without
// "=" ignored, values may hold "=", no percent-decoding, later keys win).
[[nodiscard]] ParsedUrl parse_url(std::string_view url);

// The route without its leading "/" characters.
[[nodiscard]] std::string strip_slashes(std::string_view route);

// One entry of the page stack.
struct PageInstance {
    std::string route;
    wxml::NodeVec nodes;
    wxss::StyleSheet style;
    Query query;
    tmpl::ComponentTable templates;
    std::optional<std::pair<float, float>> kept_scroll; // offset, content height
    // The use-site lists of its components, reused when they are mounted again on return.
    component_mount::SiteLists site_lists;

    [[nodiscard]] interaction::ScrollController restored_scroll(float viewport_height) const;
};

// Pages `wx.navigateBack` already removed from the script's stack that the engine has not
// followed yet (read and reset).
[[nodiscard]] uint32_t take_logic_popped(runtime::MiniApp& app);
// Dispatches onUnload to the script's current page and pops it, never the last one.
void pop_logic_page(runtime::MiniApp& app);
// A copy of the node list with every node in it.
[[nodiscard]] wxml::NodeVec remove_manual_tabbar(const wxml::NodeVec& nodes);

} // namespace zrv::host::navigation
