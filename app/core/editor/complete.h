#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zrv::editor {

struct WxSchema;

// The kinds of suggestion, in the order of the popup's badge table.
enum class SugKind {
    Tag,
    Attr,
    Event,
    Value,
    Method,
    Field,
    Keyword,
    Snippet,
    Variable,
    Prop,
    Cls,
    Module
};

// One candidate: shown by `label`, inserts `insert` (which may hold "${…}" placeholders, tabs
// and line feeds), described by `detail`.
struct Suggestion {
    QString label;
    QString insert;
    QString detail;
    SugKind kind { SugKind::Variable };

    bool operator==(const Suggestion&) const = default;
};

// One request's answer: the typed text the chosen suggestion replaces and the ranked items,
// never empty.
struct Completions {
    QString prefix;
    QList<Suggestion> items;
};

// Reads another project file's text; none when it does not exist.
using FileReader = std::function<std::optional<QString>(const QString& path)>;

// Completion without a language server: pure functions over texts, UI thread (they read the
// extension language registry only in plugin_snippets).

// The suggestions for the text before the caret in the file at `path`; none when there is
// nothing to offer. `snippets` are the extension snippets of the path.
[[nodiscard]] std::optional<Completions> complete(const WxSchema& schema, const QString& before,
    const QString& file_text, const QList<Suggestion>& snippets, const QString& path,
    const FileReader& reader);

// Filters and orders by the prefix: exact labels and repeated labels dropped, prefix matches
// first, then case-insensitive ones, then (from two characters) labels containing it; at most 60.
[[nodiscard]] QList<Suggestion> rank(const QList<Suggestion>& items, const QString& prefix);
[[nodiscard]] std::optional<Completions> done(
    const QString& prefix, const QList<Suggestion>& items);

// The longest run at the end of the text of ASCII letters, digits and the `extra` characters.
[[nodiscard]] QString word_at_end(QStringView text, QStringView extra = u"_$");

// The path with its extension replaced ("a/b.wxml", "js" gives "a/b.js").
[[nodiscard]] QString sibling(const QString& path, const QString& extension);

// An insertion text made ready for the file: placeholders written out (the first one
// selected), tabs as two spaces, each line feed followed by the caret line's indent.
struct Expansion {
    QString text;
    int start { 0 };
    int end { 0 };
    bool operator==(const Expansion&) const = default;
};
[[nodiscard]] Expansion expand_snippet(const QString& insert, const QString& indent);

// The extension snippets for a file, as suggestions. UI thread.
[[nodiscard]] QList<Suggestion> plugin_snippets(const QString& path);

// Script scanners shared by the completers.
[[nodiscard]] QStringList data_keys(const QString& script);
[[nodiscard]] QStringList method_names(const QString& script);
[[nodiscard]] bool in_string_or_comment(QStringView line);
[[nodiscard]] QStringList class_names(const QString& wxml);
// The class names ranking would keep for `typed` (the first 60 when it is empty), in the order
// class_names gives them: what the completer after "." offers before ranking.
[[nodiscard]] QStringList class_names_for(const QString& wxml, const QString& typed);

// The "/"-joined keys of the containers that hold the end of a JSON text ("tabBar/list[]").
[[nodiscard]] QString json_path(QStringView text);

// The per-language completers behind complete().
[[nodiscard]] std::optional<Completions> complete_wxml(
    const WxSchema& schema, const QString& path, const QString& before, const FileReader& reader);
[[nodiscard]] std::optional<Completions> complete_wxss(
    const QString& path, const QString& before, const FileReader& reader);
[[nodiscard]] std::optional<Completions> complete_js(const WxSchema& schema, const QString& path,
    const QString& before, const QString& file_text, const FileReader& reader);
[[nodiscard]] std::optional<Completions> complete_json(
    const WxSchema& schema, const QString& path, const QString& before);

} // namespace zrv::editor
