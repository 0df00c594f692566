#pragma once

#include <QString>

#include <map>
#include <optional>

namespace zrv::preview {

struct CheckFailure {
    QString path;
    QString message;

    bool operator==(const CheckFailure&) const = default;
};

// The project check run before a preview reload: in path order, ".json" files must parse and
// ".wxml" files must close every tag they open, in order. Answers the first failing file.
// Stands in until the editor's language services bring their full checks.
[[nodiscard]] std::optional<CheckFailure> check_project(const std::map<QString, QString>& texts);

// The WXML check alone: none when every opened tag is closed in order.
[[nodiscard]] std::optional<QString> check_wxml(const QString& text);

} // namespace zrv::preview
