#pragma once

#include "app/core/project/project.h"

#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace zrv::project {

// Generated files in the order they are sent: path and text.
using TemplateFiles = std::vector<std::pair<QString, QString>>;

// One starting point of a new project: a fixed set of text files made from the project's
// name. Title and description are translated on each call.
struct Template {
    QString id;
    const char* title_key { nullptr };
    const char* desc_key { nullptr };
    std::function<TemplateFiles(const QString& name)> files;

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString desc() const;
};

// The three families, in list order; built once, read from any thread.
[[nodiscard]] const std::vector<Template>& app_templates();
[[nodiscard]] const std::vector<Template>& general_templates();
[[nodiscard]] const std::vector<Template>& game_templates();
// Any family's template by id; null when there is none.
[[nodiscard]] const Template* find_template(const QString& id);

// The four files of a template page: .json (title), .wxml, .wxss, .js.
[[nodiscard]] TemplateFiles page_files(const QString& path, const QString& title,
    const QString& wxml, const QString& wxss, const QString& js);

// JSON text of generated files: two-space indentation, keys in insertion order, non-ASCII
// characters as they are, one line break at the end.
[[nodiscard]] QString json_file_text(const Json& value);
// A name for use inside a single-quoted JavaScript string: quotes, backslashes and line
// breaks (CR, LF, U+2028, U+2029) removed.
[[nodiscard]] QString js_quote(const QString& name);

// Whether an idea asks for documents, analysis or automation rather than a mini program.
[[nodiscard]] bool looks_like_general(const QString& idea);
// Whether an idea names a game.
[[nodiscard]] bool looks_like_game(const QString& text);
// "general", "game" or "app".
[[nodiscard]] QString guess_kind(const QString& idea);
// A short project name from an idea: its first clause without the request phrase, at most 16
// user-perceived characters; "新项目" when nothing is left.
[[nodiscard]] QString name_from_idea(const QString& idea);

} // namespace zrv::project
