/*
 * Splits navigation URLs, rebuilds the scroll of a page being returned to, and follows the
 * script's own page stack through two script functions.
 */
#include "engine/host/navigation.h"

#include <algorithm>

#include "engine/base/ascii.h"
#include "engine/runtime/app.h"

namespace zrv::host::navigation {

std::string strip_slashes(std::string_view route)
{
    while (route.starts_with('/'))
        route.remove_prefix(1);
    return std::string(route);
}

ParsedUrl parse_url(std::string_view url)
{
    while (url.starts_with('/'))
        url.remove_prefix(1);
    ParsedUrl out;
    const size_t q = url.find('?');
    out.route = std::string(url.substr(0, q));
    if (q == url.npos) return out;
    std::string_view rest = url.substr(q + 1);
    // "a?x=1&y&z=b=c" gives x as "1" and z as "b=c". The last piece has no "&" after it and ends
    // the loop; an empty piece is ignored.
    while (true) {
        const size_t amp = rest.find('&');
        const std::string_view piece = rest.substr(0, amp);
        if (const size_t eq = piece.find('='); eq != piece.npos)
            out.query[std::string(piece.substr(0, eq))] = std::string(piece.substr(eq + 1));
        if (amp == rest.npos) break;
        rest.remove_prefix(amp + 1);
    }
    return out;
}

interaction::ScrollController PageInstance::restored_scroll(float viewport_height) const
{
    if (!kept_scroll) return interaction::ScrollController::make(viewport_height, viewport_height);
    // The viewport may differ from the one the scroll was kept at, so the content height is raised
    // to at least its height before the jump.
    auto scroll = interaction::ScrollController::make(
        viewport_height, std::max(kept_scroll->second, viewport_height));
    scroll.jump_to(kept_scroll->first);
    return scroll;
}

uint32_t take_logic_popped(runtime::MiniApp& app)
{
    // Called directly, not through a script compiled on every navigation: a missing function
    // fails the call, which counts as 0 like the script's own check.
    auto result = app.call_function("__takeLogicPopped");
    if (result.is_error()) return 0;
    std::string_view text = ascii::trim(result.value());
    if (text.starts_with('+')) text.remove_prefix(1);
    // Nine digits stay below 10^9, so the sum below cannot overflow 32 bits. "+3" gives 3; "-1"
    // and "2.0" give 0.
    if (text.empty() || text.size() > 9) return 0;
    uint32_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + uint32_t(c - '0');
    }
    return n;
}

void pop_logic_page(runtime::MiniApp& app)
{
    (void)app.call_function("__popLogicPage");
}

wxml::NodeVec remove_manual_tabbar(const wxml::NodeVec& nodes)
{
    return nodes;
}

} // namespace zrv::host::navigation
