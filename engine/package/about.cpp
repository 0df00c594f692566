/*
 * Turns a package folder and its parsed app.json into a flat JSON record, and that record into
 * dialog text. Values are type-checked before they are read, so a missing or wrongly typed field
 * falls back to another source or to an empty value instead of throwing. dialog_text() works from
 * the record alone and touches no disk, so it can run long after about(). No state is kept between
 * calls.
 */
#include "engine/package/about.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "engine/base/ascii.h"

namespace zrv::package::about {

namespace fs = std::filesystem;

namespace {

// Null from a failed project_config() ends at the first check, and a number or array under the key
// counts as absent, so callers need only test for empty.
std::string trimmed_text(const nlohmann::json& object, const char* key)
{
    if (!object.is_object()) return {};
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return std::string(ascii::trim(it->get_ref<const std::string&>()));
}

// Main package pages come first, then those of the subpackages with their root in front, so the
// front of the list is a main page whenever there is one. Duplicates are kept and counted.
std::vector<std::string> page_list(const nlohmann::json& app)
{
    std::vector<std::string> pages;
    if (!app.is_object()) return pages;
    if (auto it = app.find("pages"); it != app.end() && it->is_array())
        for (const auto& p : *it)
            if (p.is_string()) pages.push_back(p.get<std::string>());
    // Both spellings are read, and a file that has both contributes the pages of both.
    for (const char* key : { "subPackages", "subpackages" }) {
        auto subs = app.find(key);
        if (subs == app.end() || !subs->is_array()) continue;
        for (const auto& sub : *subs) {
            if (!sub.is_object()) continue;
            std::string root;
            if (auto r = sub.find("root"); r != sub.end() && r->is_string())
                root = r->get<std::string>();
            // Trailing slashes go so that the join adds exactly one: root "packageA//" and page
            // "pages/x" give "packageA/pages/x".
            while (!root.empty() && root.back() == '/')
                root.pop_back();
            auto list = sub.find("pages");
            if (list == sub.end() || !list->is_array()) continue;
            for (const auto& p : *list)
                if (p.is_string())
                    pages.push_back(
                        root.empty() ? p.get<std::string>() : root + "/" + p.get<std::string>());
        }
    }
    return pages;
}

// The folder's last component as valid UTF-8 (invalid bytes become U+FFFD).
std::string folder_name(const fs::path& folder)
{
    // A path ending in a separator has an empty filename; "apps/demo/" becomes "apps/demo" here,
    // which then yields "demo".
    fs::path trimmed = folder.has_filename() ? folder : folder.parent_path();
    // Written as JSON with invalid bytes replaced, then read back: the text is then valid.
    const std::string quoted = nlohmann::json(trimmed.filename().string())
                                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    nlohmann::json back = nlohmann::json::parse(quoted, nullptr, false);
    return back.is_string() ? back.get<std::string>() : std::string();
}

} // namespace

nlohmann::json project_config(const fs::path& folder)
{
    std::ifstream in(folder / "project.config.json", std::ios::binary);
    if (!in) return nullptr;
    std::ostringstream text;
    text << in.rdbuf();
    const std::string body = std::move(text).str();
    // With exceptions off, a syntax error gives a discarded value, turned into null below so that
    // callers meet one form of failure; an empty file ends the same way.
    nlohmann::json doc = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    return doc.is_discarded() ? nlohmann::json(nullptr) : doc;
}

std::string project_app_id(const fs::path& folder)
{
    std::string id = trimmed_text(project_config(folder), "appid");
    return id == "touristappid" ? std::string() : id;
}

nlohmann::json about(const fs::path& folder, const nlohmann::json& app)
{
    const nlohmann::json cfg = project_config(folder);
    const std::vector<std::string> pages = page_list(app);

    std::string name = trimmed_text(cfg, "projectname");
    // "window" may hold a value of another type; trimmed_text() then answers empty and the folder
    // name is used.
    if (name.empty() && app.is_object())
        name
            = trimmed_text(app.value("window", nlohmann::json::object()), "navigationBarTitleText");
    if (name.empty()) name = folder_name(folder);

    std::string description = trimmed_text(cfg, "description");
    if (description.starts_with("项目配置文件")) description.clear();

    std::string entry;
    if (app.is_object() && app.contains("entryPagePath") && app["entryPagePath"].is_string())
        entry = app["entryPagePath"].get<std::string>();
    else if (!pages.empty())
        entry = pages.front();

    nlohmann::json record = nlohmann::json::object();
    record["appId"] = project_app_id(folder);
    record["description"] = description;
    record["engine"] = kEngine;
    record["entryPage"] = entry;
    record["name"] = name;
    record["pageCount"] = static_cast<uint64_t>(pages.size());
    return record;
}

DialogText dialog_text(const nlohmann::json& record)
{
    auto text = [&](const char* key) {
        if (!record.is_object()) return std::string();
        auto it = record.find(key);
        return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // A count held as a signed integer is accepted when it is zero or more; a negative, fractional
    // or missing one leaves 0.
    uint64_t count = 0;
    if (record.is_object() && record.contains("pageCount")
        && record["pageCount"].is_number_unsigned())
        count = record["pageCount"].get<uint64_t>();
    else if (record.is_object() && record.contains("pageCount")
        && record["pageCount"].is_number_integer() && record["pageCount"].get<int64_t>() >= 0)
        count = static_cast<uint64_t>(record["pageCount"].get<int64_t>());

    std::vector<std::string> lines;
    // An empty description adds no line, so the body has three or four. With no app id, entry
    // "pages/a" and 2 pages, the next two read "AppID：未设置" and "入口：pages/a（共 2 页）".
    if (std::string d = text("description"); !d.empty()) lines.push_back(d);
    std::string app_id = text("appId");
    lines.push_back("AppID：" + (app_id.empty() ? std::string("未设置") : app_id));
    lines.push_back("入口：" + text("entryPage") + "（共 " + std::to_string(count) + " 页）");
    lines.push_back("引擎：" + text("engine"));

    DialogText out;
    std::string name = text("name");
    out.title = name.empty() ? "关于小程序" : "关于" + name;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out.body.push_back('\n');
        out.body += lines[i];
    }
    return out;
}

} // namespace zrv::package::about
