#pragma once

#include "engine/base/result.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace zrv::editor {

// An attribute's entry: a switch written without a value, a list of the values it takes, or a
// description.
struct AttrEntry {
    enum class Kind { Bool, List, Text } kind { Kind::Text };
    QStringList values;
    QString text;
};

using AttrTable = std::vector<std::pair<QString, AttrEntry>>;

struct TagDef {
    QString desc;
    AttrTable attrs;
    QStringList events;
    bool self_closing { false };
};

// One key of a JSON table: its type ("string", "bool", "number", "array", "object"), its
// description and, when it takes only some values, those.
struct JsonKey {
    QString type;
    QString desc;
    std::optional<QStringList> values;
};

using JsonTable = std::vector<std::pair<QString, JsonKey>>;

// A row of a table: label, description, insertion text (or, for `wx`, an argument suffix).
using SchemaRow = QStringList;

// The completion schema: the WXML tags, attributes and events, the `wx` API and the script and
// JSON tables. Loaded once per process from the compiled-in asset and shared read-only.
struct WxSchema {
    std::vector<std::pair<QString, TagDef>> tags;
    AttrTable common;
    QStringList events;
    QStringList js_words;
    std::vector<SchemaRow> wx;
    std::vector<SchemaRow> js_globals;
    std::vector<SchemaRow> js_snippets;
    std::vector<SchemaRow> page_hooks;
    std::vector<SchemaRow> this_members;
    std::vector<SchemaRow> wxml_snippets;
    std::vector<std::pair<QString, JsonTable>> json_tables;

    [[nodiscard]] const TagDef* tag(const QString& name) const;
    [[nodiscard]] const JsonTable* json_table(const QString& name) const;

    // Builds the schema from the asset's text; a text that is not a JSON object, or a required
    // key missing or of the wrong type, is an error.
    [[nodiscard]] static Result<WxSchema> from_json_text(const QByteArray& text);

    // The process's schema, read from the compiled-in asset on the first call; null when the
    // asset cannot be read (then every call tries again). UI thread.
    [[nodiscard]] static const WxSchema* load();
    // The schema once loaded, without loading it.
    [[nodiscard]] static const WxSchema* loaded();
};

} // namespace zrv::editor
