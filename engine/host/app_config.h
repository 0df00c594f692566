#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/result.h"
#include "engine/host/chrome/tabbar.h"

// The typed app.json of a mini program: its pages, app-wide window texts and tab bar. Read
// once at engine creation by a strict reader; plain values afterwards, any thread.
namespace zrv::host::config {

[[nodiscard]] std::string default_tab_bg();
[[nodiscard]] std::string default_nav_bg();
[[nodiscard]] std::string default_nav_title();
[[nodiscard]] std::string default_tab_color();
[[nodiscard]] std::string default_tab_selected();

// The app-wide window texts. Without a "window" key all four are empty; the defaults fill in
// only keys missing from a "window" object that is present.
struct WindowConfig {
    std::string navigation_bar_title_text;
    std::string navigation_bar_background_color;
    std::string navigation_bar_text_style;
    std::string background_color;
    bool operator==(const WindowConfig&) const = default;
};

struct AppConfig {
    std::vector<std::string> pages;
    WindowConfig window;
    std::optional<chrome::TabBarConfig> tab_bar;
    // "entryPagePath" as written; empty when absent or not a text.
    std::string entry_page_path;

    // The route "entryPagePath" names: one leading "/" and any query removed.
    [[nodiscard]] std::string entry_route() const;
    // Whether "entryPagePath" is given but names none of the pages.
    [[nodiscard]] bool entry_names_no_page() const;
    // The entry page when "entryPagePath" names one of the pages, else the first page, else
    // "pages/index/index".
    [[nodiscard]] std::string home_route() const;
    // The "pagePath" of every tab item in list order; empty without a tab bar.
    [[nodiscard]] std::vector<std::string> tab_routes() const;
    [[nodiscard]] bool is_tab_route(std::string_view route) const;
    [[nodiscard]] bool wants_custom_tab_bar() const { return tab_bar && tab_bar->custom; }
};

// One JSON object (white space may follow). Unknown keys are skipped at every level; a known
// key twice, a known key of the wrong type, a missing required key or bad JSON is an error
// naming the fault with its line and column ("missing field `pages` at line 1 column 2").
[[nodiscard]] Result<AppConfig> read_app_config(std::string_view text);

} // namespace zrv::host::config
