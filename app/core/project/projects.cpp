/*
 * Sends project requests to the cloud API and turns the JSON answers into typed records. Each call
 * builds a path under /api/projects and hands its answer to a callback: a failed request passes
 * its error on, and an answer of the wrong shape becomes an error in list, open, create and
 * rename. A whole project can be read from parsed JSON or from raw bytes; the byte route lets Qt
 * parse the files while a scan finds the project record for the other parser. The calls share no
 * state but the API reference.
 */
#include "app/core/project/projects.h"

#include "app/core/net/api.h"
#include "app/core/net/json_reader.h"
#include "app/core/net/user.h"
#include "app/l10n/l10n.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cstring>
#include <string_view>

namespace zrv::project {

namespace {

// For a request that succeeded but whose JSON lacks the expected object or list.
ServiceError shape_error()
{
    return ServiceError { 0, app::t("服务器的回答看不懂"), std::nullopt };
}

// What one pass over a JSON text's structure tells: how deep it nests, and where the value of
// the last top-level member with a given name lies. Strings are skipped whole, so the pass
// costs little more than reading the bytes; the text is taken to be valid JSON.
struct TextShape {
    // Most brackets open at once: {"a":[1]} gives 2, a bare scalar 0.
    int depth { 0 };
    // A view into the scanned text, so it must not outlive it; whitespace around the value may be
    // included.
    std::optional<std::string_view> member;
};

bool key_is(std::string_view token, std::string_view name)
{
    // The token carries its two quotes, so the name project matches a token of 7 + 2 = 9 bytes.
    if (token.size() == name.size() + 2 && token.substr(1, name.size()) == name) return true;
    if (token.find('\\') == std::string_view::npos) return false;
    // A name written with escapes: decode it to compare.
    const Json key = Json::parse(token.begin(), token.end(), nullptr, false);
    // A failed parse yields a discarded value, which is not a string, so it counts as no match.
    return key.is_string() && key.get_ref<const std::string&>() == name;
}

TextShape shape_of(std::string_view text, std::string_view name)
{
    TextShape shape;
    int depth = 0;
    // Set after { or a comma at depth 1 and cleared by the next string, which tells a key from a
    // string value.
    bool expect_key = false;
    bool named = false;
    size_t value_from = std::string_view::npos;
    // Does nothing unless a wanted value is open; a repeated name overwrites the earlier view, so
    // the last one wins.
    auto close_value = [&](size_t end) {
        if (value_from == std::string_view::npos) return;
        shape.member = text.substr(value_from, end - value_from);
        value_from = std::string_view::npos;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // The closing quote is the first one not escaped by an odd run of backslashes.
            size_t end = i + 1;
            for (;;) {
                const void* quote = std::memchr(text.data() + end, '"', text.size() - end);
                if (!quote) return shape;
                end = static_cast<size_t>(static_cast<const char*>(quote) - text.data());
                size_t slashes = 0;
                // In "a\"b" one backslash precedes the second quote, so the search goes on; two
                // backslashes would escape each other and the quote would close the string.
                while (end - slashes > i + 1 && text[end - slashes - 1] == '\\')
                    ++slashes;
                if (slashes % 2 == 0) break;
                ++end;
            }
            if (depth == 1 && expect_key) named = key_is(text.substr(i, end + 1 - i), name);
            expect_key = false;
            // Jumping to the closing quote keeps brackets, commas and colons inside strings away
            // from the switch.
            i = end;
            continue;
        }
        switch (c) {
        case '{':
        case '[':
            if (++depth > shape.depth) shape.depth = depth;
            expect_key = c == '{' && depth == 1;
            break;
        case '}':
        case ']':
            --depth;
            // A nested value ends with its own bracket, hence i + 1, while a scalar stops before
            // the outer brace. In {"project":{"x":1}} the inner } takes depth from 2 to 1 and the
            // view is {"x":1}; the outer } then finds nothing open.
            if (depth == 1) close_value(i + 1);
            if (depth == 0) close_value(i);
            break;
        case ',':
            if (depth == 1) {
                close_value(i);
                expect_key = true;
            }
            break;
        case ':':
            if (depth == 1 && named) value_from = i + 1;
            named = false;
            break;
        default:
            break;
        }
    }
    return shape;
}

} // namespace

// Encoding the slash as well keeps an id within one path segment: a/b becomes a%2Fb. The encoded
// bytes are ASCII, so fromLatin1 loses nothing.
QString id_component(const QString& id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

std::optional<OpenedProject> decode_project(const Json& document)
{
    if (!document.is_object()) return std::nullopt;
    auto project = document.find("project");
    if (project == document.end() || !project->is_object()) return std::nullopt;
    OpenedProject out { Project(*project), {} };
    auto files = document.find("files");
    // A missing or non-array files member still opens the project, with an empty map.
    if (files != document.end() && files->is_array()) {
        for (const Json& entry : *files) {
            if (!entry.is_object()) continue;
            const QString path = cloud::json_text(entry, "path");
            if (path.isEmpty()) continue;
            out.files[path] = FileData::from_json(entry);
        }
    }
    return out;
}

std::optional<OpenedProject> decode_project_text(const QByteArray& text)
{
    // A whole project is mostly file texts, which Qt's reader takes several times faster than
    // ours; the project record alone goes through ours, which keeps its keys in their order.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    // Must follow Qt's parse, which proves the text valid as shape_of requires, and come before
    // Json::parse, so that the depth is bounded first.
    const TextShape shape
        = shape_of(std::string_view(text.constData(), static_cast<size_t>(text.size())), "project");
    // The depth is that of the whole document, files included, not just of the project record.
    if (shape.depth > cloud::kMaxJsonDepth || !shape.member) return std::nullopt;
    Json record = Json::parse(shape.member->begin(), shape.member->end(), nullptr, false);
    if (!record.is_object()) return std::nullopt;

    OpenedProject out { Project(std::move(record)), {} };
    const QJsonValue files = document.object().value(QLatin1String("files"));
    for (const QJsonValue& value : files.toArray()) {
        if (!value.isObject()) continue;
        const QJsonObject entry = value.toObject();
        const QString path = entry.value(QLatin1String("path")).toString();
        if (path.isEmpty()) continue;
        // A missing or non-boolean bin reads as false, so the entry is taken as text.
        if (entry.value(QLatin1String("bin")).toBool(false)) {
            out.files[path] = FileData::of_bytes(
                QByteArray::fromBase64(entry.value(QLatin1String("data")).toString().toLatin1()));
        } else {
            out.files[path] = FileData::of_text(entry.value(QLatin1String("text")).toString());
        }
    }
    return out;
}

std::optional<std::vector<Project>> Projects::read_list(const Json& answer)
{
    if (!answer.is_object()) return std::nullopt;
    auto list = answer.find("projects");
    if (list == answer.end() || !list->is_array()) return std::nullopt;
    std::vector<Project> out;
    for (const Json& entry : *list)
        if (entry.is_object()) out.emplace_back(entry);
    sort_by_updated(out);
    return out;
}

void Projects::list(QObject* context, Done<std::vector<Project>> done)
{
    m_api.get(QStringLiteral("/api/projects"), context, [done](auto answer) {
        if (answer.is_error()) return done(answer.error());
        auto list = read_list(answer.value());
        if (!list) return done(shape_error());
        done(std::move(*list));
    });
}

void Projects::open(const QString& id, QObject* context, Done<OpenedProject> done)
{
    m_api.get(QStringLiteral("/api/projects/") + id_component(id), context, [done](auto answer) {
        if (answer.is_error()) return done(answer.error());
        auto opened = decode_project(answer.value());
        if (!opened) return done(shape_error());
        done(std::move(*opened));
    });
}

void Projects::create(const QString& name, const QString& template_id,
    const std::vector<std::pair<QString, QString>>& files, QObject* context, Done<Project> done)
{
    // Json::array() sends [] when there are no files; a default Json would send null.
    Json list = Json::array();
    for (const auto& [path, text] : files)
        list.push_back(Json { { "path", to_std(path) }, { "text", to_std(text) } });
    Json body { { "name", to_std(name) }, { "template", to_std(template_id) },
        { "files", std::move(list) } };
    m_api.post(QStringLiteral("/api/projects"), std::move(body), context, [done](auto answer) {
        if (answer.is_error()) return done(answer.error());
        if (!answer.value().is_object()) return done(shape_error());
        done(Project(answer.value()));
    });
}

void Projects::rename(const QString& id, const QString& name, QObject* context, Done<Project> done)
{
    m_api.patch(QStringLiteral("/api/projects/") + id_component(id),
        Json { { "name", to_std(name) } }, context, [done](auto answer) {
            if (answer.is_error()) return done(answer.error());
            if (!answer.value().is_object()) return done(shape_error());
            done(Project(answer.value()));
        });
}

void Projects::remove(const QString& id, QObject* context, Done<void> done)
{
    m_api.del(QStringLiteral("/api/projects/") + id_component(id), context, [done](auto answer) {
        if (answer.is_error()) return done(answer.error());
        // The answer's body is ignored; the absence of an error is the success.
        done(ServiceResult<void> {});
    });
}

void Projects::save_files(const QString& id, const FileMap& files, const QStringList& deleted,
    QObject* context, Done<Json> done)
{
    Json list = Json::array();
    for (const auto& [path, file] : files)
        list.push_back(file.to_json(path));
    Json removed = Json::array();
    for (const QString& path : deleted)
        removed.push_back(to_std(path));
    m_api.put(QStringLiteral("/api/projects/") + id_component(id) + QStringLiteral("/files"),
        Json { { "files", std::move(list) }, { "delete", std::move(removed) } }, context,
        [done](auto answer) {
            if (answer.is_error()) return done(answer.error());
            // A save that succeeded without an object in its answer reports no updated fields
            // instead of an error.
            done(answer.value().is_object() ? answer.value() : Json::object());
        });
}

} // namespace zrv::project
