#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/compiler/app_source.h"
#include "engine/json/json.h"

// The texts of the exported project around each page: the page document with its chrome (tab
// bar, capsule), the custom tab bar's style sheet and the index page. Pure.
namespace zrv::compiler::html {

struct TabBarSettings {
    std::string color { "#999999" };
    std::string selected_color { "#FF6B35" };
    std::string background { "#ffffff" };
    std::vector<std::pair<std::string, std::string>> items;

    [[nodiscard]] static TabBarSettings read(const AppSource& source);
};

// What one page document needs besides its PageSource.
struct PageContext {
    std::string dir;
    std::string base;
    std::string prefix;
    std::optional<size_t> tab_index;
    bool custom_tab_bar { false };
};

[[nodiscard]] PageContext page_context(const AppSource& source, std::string_view page_path);

[[nodiscard]] std::string builtin_tab_bar(
    const TabBarSettings& settings, std::string_view page_path, std::string_view prefix);
[[nodiscard]] std::string custom_tab_bar_markup(
    const TabBarSource& bar, size_t tab_index, const PageContext& context);
[[nodiscard]] std::string capsule_markup(const JsonValue& window);
[[nodiscard]] std::string tabbar_css(const TabBarSource& bar);

[[nodiscard]] std::string page_document(const PageSource& page, const PageContext& context,
    const JsonValue& about, const TabBarSettings& settings,
    const std::optional<TabBarSource>& custom_bar);

// The index's entry for a page, and the index page itself.
[[nodiscard]] std::string index_entry(const PageSource& page, const PageContext& context);
[[nodiscard]] std::string index_page(
    size_t page_count, std::string_view entries, std::string_view first_document);

} // namespace zrv::compiler::html
