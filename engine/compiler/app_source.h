#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/result.h"
#include "engine/json/json.h"
#include "engine/parser/wxml/wxml_node.h"

// A mini-program package read for the HTML export: app files, each page of app.json's "pages"
// with its expanded WXML, style sheet, script, initial data and window options, and the custom
// tab bar. Reading runs the package's scripts in throw-away runtimes on the calling thread.
namespace zrv::compiler {

struct PageSource {
    std::string path;
    wxml::NodeVec nodes;
    std::string wxss;
    std::string js;
    JsonValue data = JsonValue::object();
    JsonValue window = JsonValue::object();
    bool pull_down_refresh { false };
};

struct TabBarSource {
    wxml::NodeVec nodes;
    std::string wxss;
    std::string js;
    JsonValue data = JsonValue::object();
};

struct AppSource {
    std::string root;
    std::string app_wxss;
    std::string app_js;
    std::vector<PageSource> pages;
    std::optional<TabBarSource> custom_tab_bar;
    JsonValue app_json = JsonValue::object();

    // (page path, text) of each tab bar item with a text "pagePath".
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> tab_list() const;
    [[nodiscard]] std::optional<size_t> tab_index_of(std::string_view page_path) const;
    [[nodiscard]] bool uses_custom_tab_bar() const;
};

// A page path as app.json may name it for the export: relative, "/"-separated, with no empty,
// "." or ".." segment and no backslash.
[[nodiscard]] bool is_safe_page_path(std::string_view path);

// Whether reading a package runs its scripts for the initial data of its pages and custom tab
// bar.
enum class PageData : uint8_t {
    Snapshot,
    // No script runs and every data stays {}: what the rest of a read costs, timed alone.
    Skip,
};

[[nodiscard]] Result<AppSource> load_app_source(
    const std::filesystem::path& root, PageData data = PageData::Snapshot);

} // namespace zrv::compiler
