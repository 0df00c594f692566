#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

// The "about" information of a mini program, from its project.config.json and app.json.
// Reads the disk on the calling thread; nothing fails (missing files give empty values).
namespace zrv::package::about {

inline constexpr const char* kEngine = "zorvane 0.1.0";

// The parsed project.config.json; null when missing, unreadable or not JSON.
[[nodiscard]] nlohmann::json project_config(const std::filesystem::path& folder);

// Its trimmed "appid"; empty when missing, not a text, or the placeholder "touristappid".
[[nodiscard]] std::string project_app_id(const std::filesystem::path& folder);

// {"appId", "description", "engine", "entryPage", "name", "pageCount"} for the folder and its
// parsed app.json (null when it did not parse).
[[nodiscard]] nlohmann::json about(const std::filesystem::path& folder, const nlohmann::json& app);

struct DialogText {
    std::string title;
    std::string body;
};

[[nodiscard]] DialogText dialog_text(const nlohmann::json& record);

} // namespace zrv::package::about
