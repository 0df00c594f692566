#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/result.h"
#include "engine/json/json.h"
#include "engine/package/using_components.h"
#include "engine/parser/wxml/wxml_node.h"
#include "engine/parser/wxss/style_sheet.h"

namespace zrv::runtime {
class MiniApp;
}

// Reads a mini-program package from disk: the process-wide application folder, the top-level
// files with their fallbacks, every page of app.json and the custom tab bar. Engine thread,
// except the application folder, which any thread may read.
namespace zrv::host::page_loader {

// One loaded page, owned by the engine's page map.
struct PageInfo {
    std::string path;
    std::string wxml; // expanded; never empty for a loaded page
    std::string wxss;
    std::string js;
    std::vector<package::using_components::ComponentSource> components;
    JsonValue json; // null when missing, empty or not JSON
    bool pull_down_refresh { false };
};

using PageMap = std::unordered_map<std::string, PageInfo>;

// The application folder, behind a reader-writer lock; empty until set.
[[nodiscard]] std::filesystem::path get_app_path();
// Hands the folder to the asset resolver and the layout-profile choice, then stores it.
void set_app_path(const std::filesystem::path& folder);
void open_app(const std::filesystem::path& folder, std::optional<std::string_view> profile);

// app.json as a package load reads it: the file's text, or the default configuration when
// there is no readable file, and its parse (null when it is not JSON).
struct AppJson {
    std::string text;
    JsonValue parsed;
    bool from_file { false };
};

// What set_app_path does, for a package about to be loaded: its app.json is read once here,
// for the layout-profile choice and the caller, and handed on to load_all_pages.
[[nodiscard]] AppJson open_package(const std::filesystem::path& folder);

[[nodiscard]] std::string load_app_json();
[[nodiscard]] std::string load_app_js();
[[nodiscard]] std::string load_app_wxss();
// Every page of app.json. `app_json` is the file's parse when the caller has it (from
// open_package); otherwise the file is read and parsed here.
[[nodiscard]] PageMap load_all_pages(const JsonValue* app_json = nullptr);

// A page route as the package names it, made relative and checked: none (after printing
// "⚠️ 页面路径越出包：<route>") for an absolute route, "..", a backslash, a NUL or a
// route whose files a link would take outside the folder.
[[nodiscard]] std::optional<std::string> safe_route(
    const std::filesystem::path& root, std::string_view route);

// The route's file with the extension of its last segment replaced (or added).
[[nodiscard]] std::filesystem::path with_extension(
    const std::filesystem::path& root, std::string_view route, std::string_view extension);

// The package's own tab bar component in the folder "custom-tab-bar".
struct CustomTabBar {
    wxml::NodeVec nodes;
    wxss::StyleSheet sheet;
    std::string js;
    JsonValue data = JsonValue::object();
    int64_t version { -1 };
};

// None when the folder is missing; an error text when its template or styles are broken.
[[nodiscard]] Result<std::optional<CustomTabBar>> load_custom_tabbar_with_app_wxss(
    std::string_view app_wxss);
[[nodiscard]] Result<std::optional<CustomTabBar>> load_custom_tabbar();
// The app's rules, a line break, the tab bar's rules; none when they do not parse.
[[nodiscard]] std::optional<wxss::StyleSheet> parse_custom_tabbar_stylesheet(
    std::string_view app_wxss);
// The tab bar's nodes inside one box of the given height (logical px) that is the containing
// block of positioned roots, as the bar's area is in the window.
[[nodiscard]] wxml::NodeVec in_tabbar_area(const wxml::NodeVec& nodes, float height);

} // namespace zrv::host::page_loader

// The live tab bar instance in the logic runtime. Engine thread.
namespace zrv::host::custom_tabbar_live {

bool mount(runtime::MiniApp& app, std::string_view js);
// The instance's data when `__tabBarVersion` moved past `version` (which is updated).
[[nodiscard]] std::optional<JsonValue> take_data(runtime::MiniApp& app, int64_t& version);
// A decimal integer with an optional sign, within 64 bits.
[[nodiscard]] std::optional<int64_t> parse_version(std::string_view text);

} // namespace zrv::host::custom_tabbar_live
