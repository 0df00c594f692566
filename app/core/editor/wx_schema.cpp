/*
 * Reads the editor's schema from a JSON resource into typed tables of tags, attributes, events,
 * snippets and configuration keys. Parsing first checks that the required tables exist with the
 * right shape, then copies them one by one; smaller irregularities inside a table give empty
 * fields instead of an error. The parsed schema is kept in one process-wide cache, which load
 * fills and loaded merely reads. JSON objects are held in an order-keeping type, so tags and keys
 * stay in the order of the source.
 */
#include "app/core/editor/wx_schema.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <memory>

// The schema asset is compiled into this static library; registering it here keeps the linker
// from dropping it.
static void init_editor_assets()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this function sits at global
    // scope.
    Q_INIT_RESOURCE(editor_assets);
}

namespace zrv::editor {

namespace {

using Json = nlohmann::ordered_json;

QString text_of(const Json& value)
{
    // A string comes back without its JSON quotes; numbers, booleans and nested values come back
    // as JSON text, such as 12 or true.
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return {};
    return QString::fromStdString(value.dump());
}

QStringList texts_of(const Json& value)
{
    QStringList out;
    if (!value.is_array()) return out;
    // A null item still adds an empty text, so the later columns of a row keep their positions.
    for (const Json& item : value)
        out.append(text_of(item));
    return out;
}

AttrEntry attr_entry(const Json& value)
{
    AttrEntry entry;
    // The JSON shape picks the kind: "bool" gives Bool, ["a","b"] gives List with two values, and
    // anything else keeps the default kind with its text. A JSON true is therefore the text
    // "true", not Bool.
    if (value.is_string() && value.get<std::string>() == "bool") {
        entry.kind = AttrEntry::Kind::Bool;
    } else if (value.is_array()) {
        entry.kind = AttrEntry::Kind::List;
        entry.values = texts_of(value);
    } else {
        entry.text = text_of(value);
    }
    return entry;
}

AttrTable attr_table(const Json& value)
{
    AttrTable out;
    if (!value.is_object()) return out;
    for (auto it = value.begin(); it != value.end(); ++it)
        out.emplace_back(QString::fromStdString(it.key()), attr_entry(it.value()));
    return out;
}

std::vector<SchemaRow> rows(const Json& root, const char* key)
{
    std::vector<SchemaRow> out;
    const auto it = root.find(key);
    // Tables read through here are optional: a missing or misshapen one is just empty.
    if (it == root.end() || !it->is_array()) return out;
    for (const Json& row : *it)
        out.push_back(texts_of(row));
    return out;
}

std::shared_ptr<const WxSchema>& cached()
{
    static std::shared_ptr<const WxSchema> schema;
    return schema;
}

} // namespace

const TagDef* WxSchema::tag(const QString& name) const
{
    // A linear search; the returned pointer leads into this schema and is valid as long as its
    // tags are not changed.
    for (const auto& [tag_name, def] : tags)
        if (tag_name == name) return &def;
    return nullptr;
}

const JsonTable* WxSchema::json_table(const QString& name) const
{
    for (const auto& [table_name, table] : json_tables)
        if (table_name == name) return &table;
    return nullptr;
}

Result<WxSchema> WxSchema::from_json_text(const QByteArray& text)
{
    // With exceptions turned off, malformed input yields a discarded value, which the next check
    // turns into an error.
    const Json root = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return Error::make(ErrorKind::Parse, "wxschema: not a JSON object");
    auto require = [&root](const char* key, bool object) {
        const auto it = root.find(key);
        return it != root.end() && (object ? it->is_object() : it->is_array());
    };
    static const char* const kTables[]
        = { "APP_JSON", "WINDOW_JSON", "PAGE_JSON", "TABBAR_JSON", "TABBAR_ITEM", "SUBPKG_JSON" };
    // These checks must precede the lookups below: root is const, and operator[] on a const object
    // has undefined behaviour for a missing key.
    if (!require("TAGS", true) || !require("COMMON", true) || !require("EVENTS", false)
        || !require("JS_WORDS", false))
        return Error::make(ErrorKind::Parse, "wxschema: a required table is missing");
    for (const char* table : kTables)
        if (!require(table, true))
            return Error::make(ErrorKind::Parse, std::string("wxschema: missing ") + table);

    WxSchema schema;
    const Json& tags = root["TAGS"];
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        TagDef def;
        const Json& body = it.value();
        // A tag whose body is not an object is still listed, with an empty definition.
        if (body.is_object()) {
            if (body.contains("d")) def.desc = text_of(body["d"]);
            if (body.contains("a")) def.attrs = attr_table(body["a"]);
            if (body.contains("e")) def.events = texts_of(body["e"]);
            def.self_closing
                = body.contains("self") && body["self"].is_boolean() && body["self"].get<bool>();
        }
        schema.tags.emplace_back(QString::fromStdString(it.key()), std::move(def));
    }
    schema.common = attr_table(root["COMMON"]);
    schema.events = texts_of(root["EVENTS"]);
    schema.js_words = texts_of(root["JS_WORDS"]);
    schema.wx = rows(root, "WX");
    schema.js_globals = rows(root, "JS_GLOBALS");
    schema.js_snippets = rows(root, "JS_SNIPPETS");
    schema.page_hooks = rows(root, "PAGE_HOOKS");
    schema.this_members = rows(root, "THIS_MEMBERS");
    schema.wxml_snippets = rows(root, "WXML_SNIPPETS");
    for (const char* name : kTables) {
        JsonTable table;
        const Json& body = root[name];
        for (auto it = body.begin(); it != body.end(); ++it) {
            const Json& entry = it.value();
            JsonKey key;
            if (entry.is_array()) {
                // An entry reads as type, description, allowed values: ["string","Title"] fills
                // the first two and leaves values empty. An entry that is not an array keeps just
                // its key name.
                if (entry.size() > 0) key.type = text_of(entry[0]);
                if (entry.size() > 1) key.desc = text_of(entry[1]);
                if (entry.size() > 2 && entry[2].is_array()) key.values = texts_of(entry[2]);
            }
            table.emplace_back(QString::fromStdString(it.key()), std::move(key));
        }
        schema.json_tables.emplace_back(QString::fromLatin1(name), std::move(table));
    }
    return schema;
}

const WxSchema* WxSchema::load()
{
    if (cached()) return cached().get();
    init_editor_assets();
    QFile file(QStringLiteral(":/editor/wxschema.json"));
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    Result<WxSchema> schema = from_json_text(file.readAll());
    // A failure is not cached, so the next call tries again. Once a schema is stored it is not
    // replaced, and earlier pointers stay good.
    if (schema.is_error()) return nullptr;
    cached() = std::make_shared<const WxSchema>(std::move(schema.value()));
    return cached().get();
}

const WxSchema* WxSchema::loaded()
{
    // Null until load has succeeded; this call does not start a load itself.
    return cached().get();
}

} // namespace zrv::editor
