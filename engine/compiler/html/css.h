#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// WXSS rewritten for a browser page 375 px wide: rpx lengths become px, WXML tag selectors the
// "wx-" classes every exported element carries, "page" the page container "#app"; at-rules the
// engine does not apply are left out. Pure; any thread.
namespace zrv::compiler::html::css {

// Every rpx length that starts a token becomes px at 0.5 px per rpx. Lengths inside quoted
// texts, url(…) and comments, and digits glued to a name (".h-100rpx") stay as written.
[[nodiscard]] std::string convert_rpx(std::string_view text);

[[nodiscard]] std::string wxss_to_css(std::string_view wxss);

// The shared base sheet with the icons' default colours appended.
[[nodiscard]] std::string base_css();

// One self-contained document: the base sheet, the page container and `css` inline.
[[nodiscard]] std::string make_html_doc(
    std::string_view title, std::string_view css, std::string_view body, uint32_t width);

} // namespace zrv::compiler::html::css
