#include "app/core/project/project.h"

#include "app/core/net/user.h"

#include <algorithm>
#include <cmath>

namespace zrv::project {

namespace {

qint64 json_int(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return 0;
    if (it->is_number_integer()) return it->get<qint64>();
    const double value = it->get<double>();
    if (!std::isfinite(value)) return 0;
    // Fractions are cut off; the range guard keeps the conversion defined.
    if (value >= 9.2e18 || value <= -9.2e18) return 0;
    return static_cast<qint64>(value);
}

} // namespace

QString to_qt(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string to_std(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

QString json_as_text(const Json& value)
{
    if (value.is_string()) return to_qt(value.get<std::string>());
    if (value.is_null()) return {};
    return to_qt(value.dump());
}

const Json* json_entry(const Json& object, const char* key)
{
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

namespace {

const std::shared_ptr<const Json>& empty_record()
{
    static const auto empty = std::make_shared<const Json>(Json::object());
    return empty;
}

} // namespace

Project::Project()
    : m_json(empty_record())
{
}

Project::Project(Json record)
    : m_json(record.is_object() ? std::make_shared<const Json>(std::move(record)) : empty_record())
{
}

QString Project::id() const
{
    return cloud::json_text(*m_json, "id");
}
QString Project::name() const
{
    return cloud::json_text(*m_json, "name");
}
QString Project::template_id() const
{
    return cloud::json_text(*m_json, "template");
}
qint64 Project::size() const
{
    return json_int(*m_json, "size");
}
qint64 Project::files() const
{
    return json_int(*m_json, "files");
}

std::optional<QDateTime> Project::updated() const
{
    const QString text = cloud::json_text(*m_json, "updated");
    if (text.isEmpty()) return std::nullopt;
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid()) return std::nullopt;
    return time.toLocalTime();
}

Project Project::copy_with(const Json& entries) const
{
    Json copy = *m_json;
    if (entries.is_object())
        for (auto it = entries.begin(); it != entries.end(); ++it)
            copy[it.key()] = it.value();
    return Project(std::move(copy));
}

QByteArray FileData::data() const
{
    if (bytes) return *bytes;
    return text ? text->toUtf8() : QByteArray();
}

qint64 FileData::size() const
{
    if (bytes) return bytes->size();
    return text ? text->toUtf8().size() : 0;
}

Json FileData::to_json(const QString& path) const
{
    Json out = Json::object();
    out["path"] = to_std(path);
    if (bytes) {
        out["bin"] = true;
        const QByteArray base64 = bytes->toBase64();
        out["data"] = std::string(base64.constData(), static_cast<size_t>(base64.size()));
    } else {
        out["text"] = text ? to_std(*text) : std::string();
    }
    return out;
}

FileData FileData::from_json(const Json& record)
{
    if (!record.is_object()) return of_text({});
    auto bin = record.find("bin");
    if (bin != record.end() && bin->is_boolean() && bin->get<bool>()) {
        auto data = record.find("data");
        if (data == record.end() || !data->is_string()) return of_bytes({});
        const std::string& text = data->get_ref<const std::string&>();
        return of_bytes(QByteArray::fromBase64(
            QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size()))));
    }
    return of_text(cloud::json_text(record, "text"));
}

bool by_updated(const Project& a, const Project& b)
{
    const auto ta = a.updated();
    const auto tb = b.updated();
    if (!tb) return ta.has_value();
    if (!ta) return false;
    return *ta > *tb;
}

void sort_by_updated(std::vector<Project>& projects)
{
    std::stable_sort(projects.begin(), projects.end(), by_updated);
}

QString fmt_size(qint64 bytes)
{
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576)
        return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

} // namespace zrv::project
