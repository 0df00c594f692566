#pragma once

#include "engine/json/json.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Chooses the layout profile of a mini program from the environment, app.json, the output
// of known framework compilers and the host's default. Engine thread.
namespace zrv::wxml_renderer::detect {

struct DetectContext {
    std::filesystem::path app_dir;
    JsonValue app_json; // null when missing or not valid JSON
};

// A chosen canonical profile name and the label saying where the choice came from.
struct Choice {
    std::string profile;
    std::string label;
};

class ProfileDetector {
public:
    virtual ~ProfileDetector() = default;
    [[nodiscard]] virtual std::optional<Choice> detect(const DetectContext&) const = 0;
};

class EnvOverride final : public ProfileDetector {
public:
    [[nodiscard]] std::optional<Choice> detect(const DetectContext&) const override;
};
class DeclaredRenderer final : public ProfileDetector {
public:
    [[nodiscard]] std::optional<Choice> detect(const DetectContext&) const override;
};
class FrameworkOutput final : public ProfileDetector {
public:
    [[nodiscard]] std::optional<Choice> detect(const DetectContext&) const override;
};
class HostDefault final : public ProfileDetector {
public:
    [[nodiscard]] std::optional<Choice> detect(const DetectContext&) const override;
};

// The host's default renderer option; an unknown or absent name clears it. Any thread.
void set_host_default(std::optional<std::string_view> name);
// The host's default as stored; none when cleared.
[[nodiscard]] std::optional<std::string> host_default();

struct Outcome {
    Choice choice;
    std::optional<std::string> line; // the report line when one was printed
};

// Runs the chain for an app folder, activates its answer and reports it on standard output
// unless the program stays on the default profile.
Outcome configure_for_app(const std::filesystem::path& app_dir);
// The same with app.json as the caller already read and parsed it (null when it is missing or
// not valid JSON), so that a package load reads the file once.
Outcome configure_for_app(const std::filesystem::path& app_dir, JsonValue app_json);

} // namespace zrv::wxml_renderer::detect
