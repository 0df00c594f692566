#pragma once

#include "app/core/project/templates.h"

#include <QString>

#include <functional>
#include <optional>

namespace zrv::project {

class Workspace;

// The plan of one new page or component: four files and, for a page, the new app.json.
struct PagePlan {
    QString path;
    TemplateFiles files;
    std::optional<QString> app_json;
};

enum class PageKind { Page, Component };

// The folder proposed when the new-page action starts from the tree's toolbar.
[[nodiscard]] QString default_page_dir(
    const std::optional<QString>& current, const std::function<bool(const QString&)>& is_file);
// The new item's path without extension, or the empty text for an empty name.
[[nodiscard]] QString page_target(
    const QString& folder, const QString& typed, const std::optional<QString>& app_json);
// Letters, digits, "_", "-" and "/" only, no empty or ".." segment.
[[nodiscard]] bool valid_page_path(const QString& path);
[[nodiscard]] PagePlan plan_page(
    const QString& path, const std::optional<QString>& app_json, PageKind kind);
// Creates the files, registers a page in app.json and opens the page's .wxml. False for a page
// that could not be registered (app.json missing or not an object).
bool add_page(Workspace& workspace, const PagePlan& plan);

} // namespace zrv::project
