#pragma once

#include "app/core/net/api_error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zrv::project {

using Json = cloud::Json;

// A view over one project record of the service. Fields are read from the record on demand,
// so entries this class does not name travel along unchanged. Never changed in place, so
// copies share one record: lists of a few hundred projects are copied freely.
class Project {
public:
    Project();
    // Copies share the record. A move copies too, so that no project is ever left empty.
    Project(const Project&) = default;
    Project& operator=(const Project&) = default;
    // Anything but a JSON object counts as an empty record.
    explicit Project(Json record);

    [[nodiscard]] const Json& json() const { return *m_json; }
    [[nodiscard]] QString id() const;
    [[nodiscard]] QString name() const;
    [[nodiscard]] QString template_id() const;
    // Total bytes of the project's files; fractions cut off, 0 when missing.
    [[nodiscard]] qint64 size() const;
    [[nodiscard]] qint64 files() const;
    // `updated` in local time; none when missing or unreadable.
    [[nodiscard]] std::optional<QDateTime> updated() const;

    // A new project over a copy of the record with these entries added or replaced.
    [[nodiscard]] Project copy_with(const Json& entries) const;

private:
    // Never null.
    std::shared_ptr<const Json> m_json;
};

// The content of one project file: text or bytes, exactly one of them. Its path is the key
// it is stored under.
struct FileData {
    std::optional<QString> text;
    std::optional<QByteArray> bytes;

    [[nodiscard]] static FileData of_text(QString text) { return FileData { std::move(text), {} }; }
    [[nodiscard]] static FileData of_bytes(QByteArray bytes)
    {
        return FileData { {}, std::move(bytes) };
    }

    [[nodiscard]] bool is_binary() const { return bytes.has_value(); }
    // The bytes on disk: the bytes, or the text in UTF-8.
    [[nodiscard]] QByteArray data() const;
    // Length of the bytes, or of the text in UTF-8.
    [[nodiscard]] qint64 size() const;

    // Wire form: {path, text} or {path, bin: true, data: base64}.
    [[nodiscard]] Json to_json(const QString& path) const;
    [[nodiscard]] static FileData from_json(const Json& record);

    bool operator==(const FileData&) const = default;
};

// Files keyed by path in ascending path order.
using FileMap = std::map<QString, FileData>;

// Later change first; a project without a readable time goes last.
[[nodiscard]] bool by_updated(const Project& a, const Project& b);
void sort_by_updated(std::vector<Project>& projects);

// "512 B", "1.5 KB", "3.0 MB".
[[nodiscard]] QString fmt_size(qint64 bytes);

// Text of a JSON entry: the string itself, a number or other value in its JSON text, the
// empty text when missing.
[[nodiscard]] QString json_as_text(const Json& value);
// The entry `key` of a JSON object; null when missing or when `object` is not an object.
[[nodiscard]] const Json* json_entry(const Json& object, const char* key);
[[nodiscard]] QString to_qt(const std::string& text);
[[nodiscard]] std::string to_std(const QString& text);

} // namespace zrv::project
