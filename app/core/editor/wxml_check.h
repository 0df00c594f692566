#pragma once

#include <QString>

#include <map>
#include <optional>

namespace zrv::editor {

// The quick textual check run before the preview compiles: WXML templates well formed, JSON
// configuration parses. Messages are Chinese as built here (not translated). Pure; any thread.

struct CheckFailure {
    QString path;
    QString message;

    bool operator==(const CheckFailure&) const = default;
};

// Walks the paths in UTF-16 order: ".wxml" through check_wxml, ".json" through check_json
// (case-sensitive); the first message stops the walk.
[[nodiscard]] std::optional<CheckFailure> check_project(const std::map<QString, QString>& texts);

// Nothing when the template is well formed, otherwise one message with the line of the fault.
[[nodiscard]] std::optional<QString> check_wxml(const QString& text);

// Nothing when the text is blank or parses as one strict JSON value.
[[nodiscard]] std::optional<QString> check_json(const QString& text);

} // namespace zrv::editor
