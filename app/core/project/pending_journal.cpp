#include "app/core/project/pending_journal.h"

#include "app/core/project/project_paths.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace zrv::project {

namespace {

// A project id names the journal file only when it is one plain path segment.
bool is_plain_segment(const QString& id)
{
    if (id.isEmpty() || id.size() > 128 || id == u"." || id == u"..") return false;
    for (QChar c : id)
        if (c == u'/' || c == u'\\' || c == QChar(0) || c.unicode() < 0x20) return false;
    return true;
}

} // namespace

std::unique_ptr<PendingJournal> PendingJournal::create(
    const QString& folder, const QString& project_id)
{
    if (folder.isEmpty() || !is_plain_segment(project_id)) return nullptr;
    return std::unique_ptr<PendingJournal>(
        new PendingJournal(folder + u'/' + project_id + QStringLiteral(".json")));
}

QByteArray PendingJournal::encode(const Contents& contents)
{
    Json edited = Json::array();
    for (const Edit& edit : contents.edited) {
        Json record = edit.file.to_json(edit.path);
        record["base"] = to_std(edit.base);
        edited.push_back(std::move(record));
    }
    Json deleted = Json::array();
    for (const QString& path : contents.deleted)
        deleted.push_back(to_std(path));
    const Json document { { "edited", std::move(edited) }, { "deleted", std::move(deleted) } };
    return QByteArray::fromStdString(document.dump());
}

std::optional<PendingJournal::Contents> PendingJournal::decode(const QByteArray& text)
{
    const Json document = Json::parse(text.toStdString(), nullptr, false);
    if (!document.is_object()) return std::nullopt;
    Contents contents;
    if (document.contains("edited") && document["edited"].is_array()) {
        for (const Json& record : document["edited"]) {
            if (!record.is_object() || !record.contains("path")) continue;
            const QString path = json_as_text(record["path"]);
            if (!is_safe_path(path)) continue;
            const QString base = record.contains("base") ? json_as_text(record["base"]) : QString();
            contents.edited.push_back(Edit { path, FileData::from_json(record), base });
        }
    }
    if (document.contains("deleted") && document["deleted"].is_array()) {
        for (const Json& entry : document["deleted"]) {
            const QString path = json_as_text(entry);
            if (is_safe_path(path)) contents.deleted << path;
        }
    }
    return contents;
}

Result<void> PendingJournal::write(const Contents& contents) const
{
    if (contents.empty()) {
        remove();
        return {};
    }
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder))
        return Error::make(ErrorKind::Io, "cannot make " + folder.toStdString());
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return Error::make(ErrorKind::Io, file.errorString().toStdString());
    // The temporary is the owner's alone before any text reaches it.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(encode(contents));
    if (!file.commit()) return Error::make(ErrorKind::Io, file.errorString().toStdString());
    return {};
}

std::optional<PendingJournal::Contents> PendingJournal::read() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return decode(file.readAll());
}

void PendingJournal::remove() const
{
    QFile::remove(m_path);
}

} // namespace zrv::project
