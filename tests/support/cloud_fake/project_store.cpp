/*
 * Holds each user's projects in memory and serves the project, file and folder routes from them.
 * Requests find the project by user and id, change its file map or record, and then call touch(),
 * which refreshes the derived size, file count and time. Those values feed the ETag, so clients
 * can tell that something changed. Versions are recorded by add() and record_version(), whereas a
 * plain file upload changes the files without a history entry; subroutes not matched here go on to
 * handle_history().
 */
#include "tests/support/cloud_fake/project_store.h"

#include "tests/support/cloud_fake/fake_json.h"

#include "tests/support/cloud_fake/project_versions.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QStringList>

#include <algorithm>

namespace zrv::cloud_test {

namespace {

FakeResponse missing()
{
    return FakeResponse::json({ { "error", "没有这个项目" } }, 404);
}

} // namespace

// Keeps 16 hex digits, the first 64 bits of the SHA-1, as a short content mark for the manifest
// and the ETag.
QString FakeProjectStore::hash(const QByteArray& bytes)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(16));
}

// Covers the record as well as the files, so a rename or a new "updated" time changes the tag even
// when no file did.
QByteArray FakeProjectStore::etag(const Project& project)
{
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(QByteArray::fromStdString(project.record.dump()));
    for (const auto& [path, file] : project.files) {
        h.addData(path.toUtf8());
        // The zero byte ends the path and the hash has a fixed 16 characters, so two different
        // file lists cannot run together into the same input.
        h.addData(QByteArray(1, '\0'));
        h.addData(hash(file.bytes).toLatin1());
    }
    // The quotes are part of the value, as HTTP requires for an ETag, and If-None-Match is
    // compared with them included.
    return '"' + h.result().toHex().left(20) + '"';
}

Json FakeProjectStore::file_json(const QString& path, const File& file)
{
    if (file.bin)
        return Json { { "path", utf8(path) }, { "bin", true },
            { "data", file.bytes.toBase64().toStdString() } };
    return Json { { "path", utf8(path) }, { "text", file.bytes.toStdString() } };
}

// The reverse of file_json(). A record without a path gives none, which callers skip; missing
// "text" or "data" gives an empty file, not a failure. Only a boolean true in "bin" selects base64
// decoding.
std::optional<FakeProjectStore::File> FakeProjectStore::file_of(const Json& record)
{
    if (!record.is_object() || text_of(record, "path").isEmpty()) return std::nullopt;
    auto bin = record.find("bin");
    if (bin != record.end() && bin->is_boolean() && bin->get<bool>())
        return File { true, QByteArray::fromBase64(text_of(record, "data").toLatin1()) };
    return File { false, text_of(record, "text").toUtf8() };
}

// Must run after each change to files or name, since size, file count and time are stored in the
// record and not computed on reading.
void FakeProjectStore::touch(Project& project)
{
    qint64 size = 0;
    for (const auto& entry : project.files)
        size += entry.second.bytes.size();
    project.record["size"] = size;
    project.record["files"] = project.files.size();
    // The real time, moved on by at least a second per change so that the order of changes
    // stays exact when several land within one second.
    m_clock = std::max(QDateTime::currentSecsSinceEpoch(), m_clock + 1);
    // With the clock at 1000 and the real time still 1000, the next change is stamped 1001. The
    // step is a whole second because this ISO format carries no fractions.
    const QDateTime time = QDateTime::fromSecsSinceEpoch(m_clock, Qt::UTC);
    project.record["updated"] = utf8(time.toString(Qt::ISODate));
}

// Ids come from one counter for all users, so no two projects share one.
QString FakeProjectStore::add(const QString& user_id, const QString& name,
    const QString& template_id, const std::map<QString, File>& files)
{
    UserData& user = m_users[user_id];
    const QString id = QStringLiteral("p%1").arg(m_next_id++);
    Project project;
    project.record
        = Json { { "id", utf8(id) }, { "name", utf8(name) }, { "template", utf8(template_id) } };
    project.files = files;
    // Comes before the first history entry, so the project handed to it already has its size, file
    // count and time.
    touch(project);
    project.history = std::make_shared<FakeHistory>();
    project.history->record(project, QStringLiteral("init"), QStringLiteral("创建项目"));
    user.projects[id] = std::move(project);
    // Keeps creation order for ids() and the project list; it must name the same projects as the
    // map.
    user.order.push_back(id);
    return id;
}

// The project stays owned by the store; the pointer must not be used after the project is deleted.
// Null for an unknown user or id, and looking up does not create the user.
FakeProjectStore::Project* FakeProjectStore::find(const QString& user_id, const QString& id)
{
    auto user = m_users.find(user_id);
    if (user == m_users.end()) return nullptr;
    auto it = user->second.projects.find(id);
    return it == user->second.projects.end() ? nullptr : &it->second;
}

// Searches the projects of every user, as a token alone identifies a share. The result points into
// the project's history, so changes through it take effect there.
Json* FakeProjectStore::find_share(const QString& token)
{
    const std::string wanted = token.toStdString();
    for (auto& [user, data] : m_users)
        for (auto& [id, project] : data.projects) {
            if (!project.history) continue;
            for (Json& share : project.history->shares)
                if (share.value("token", std::string()) == wanted) return &share;
        }
    return nullptr;
}

// Applies the changes and records the result as one version: a file value writes the path, an
// empty optional deletes it. Deleted paths are passed to the history too. Returns 0 when the
// project does not exist, otherwise what the history's record() returns.
qint64 FakeProjectStore::record_version(const QString& user_id, const QString& id,
    const QString& source, const QString& message,
    const std::map<QString, std::optional<File>>& changes)
{
    Project* project = find(user_id, id);
    if (!project) return 0;
    if (!project->history) project->history = std::make_shared<FakeHistory>();
    QStringList paths;
    for (const auto& [path, file] : changes) {
        if (file)
            project->files[path] = *file;
        else
            project->files.erase(path);
        paths.append(path);
    }
    // The record has to be current before the history receives the project.
    touch(*project);
    return project->history->record(*project, source, message, paths);
}

std::vector<QString> FakeProjectStore::ids(const QString& user_id) const
{
    auto user = m_users.find(user_id);
    return user == m_users.end() ? std::vector<QString>() : user->second.order;
}

std::optional<FakeResponse> FakeProjectStore::handle(
    const FakeRequest& request, const Json& user_record)
{
    const QString& path = request.path;
    const QByteArray& method = request.method;
    const QString uid = text_of(user_record, "id");
    // Creates the user's entry on first contact, so a new user gets empty lists and not an error.
    UserData& user = m_users[uid];

    if (path == QLatin1String("/api/me/folders")) {
        if (method == "GET") return FakeResponse::json(user.folders);
        if (method == "PUT") {
            const Json body = request.json();
            if (!body.is_object()) return FakeResponse::json({ { "error", "格式不对" } }, 400);
            user.folders = body;
            return FakeResponse::json({ { "ok", true } });
        }
        return std::nullopt;
    }
    if (path == QLatin1String("/api/chats") && method == "GET")
        return FakeResponse::json({ { "chats", Json::array() } });
    if (path == QLatin1String("/api/projects")) {
        if (method == "GET") {
            Json list = Json::array();
            for (const QString& id : user.order)
                list.push_back(user.projects[id].record);
            return FakeResponse::json({ { "projects", list } });
        }
        if (method == "POST") {
            const Json body = request.json();
            if (!body.is_object()) return FakeResponse::json({ { "error", "格式不对" } }, 400);
            // A retried create carries the same origin and gets the same project.
            const QString origin = text_of(body, "origin");
            if (!origin.isEmpty()) {
                auto known = user.origins.find(origin);
                // An origin outlives its project, hence the second test: if "a" led to p1 and p1
                // was deleted, the retry creates p2 and "a" then points to it.
                if (known != user.origins.end() && user.projects.count(known->second))
                    return FakeResponse::json(user.projects[known->second].record);
            }
            std::map<QString, File> files;
            // Entries that file_of() rejects are left out without failing the request; for a
            // repeated path the last entry wins.
            if (body.contains("files") && body["files"].is_array())
                for (const Json& entry : body["files"])
                    if (auto file = file_of(entry)) files[text_of(entry, "path")] = *file;
            const QString id = add(uid, text_of(body, "name"), text_of(body, "template"), files);
            // add() has moved the project into the map, so the fields below must be set on the
            // stored one to last.
            Project& project = user.projects[id];
            if (!origin.isEmpty()) {
                user.origins[origin] = id;
                project.record["origin"] = utf8(origin);
            }
            if (body.contains("importing") && body["importing"] == true)
                project.record["importing"] = true;
            return FakeResponse::json(project.record);
        }
        return std::nullopt;
    }
    if (!path.startsWith(QLatin1String("/api/projects/"))) return std::nullopt;

    // "", api, projects, <id>[, manifest | files | import-done [, get]]
    const QStringList parts = path.split(u'/');
    // For "/api/projects/p1/files/get" the id is "p1" and the tail "files/get". The project is
    // looked up before the tail is examined, so an unknown project, or one of another user, is a
    // 404 on every subroute.
    const QString id = parts.value(3);
    Project* project = find(uid, id);
    if (!project) return missing();
    const QString tail = parts.mid(4).join(u'/');

    if (tail.isEmpty()) {
        if (method == "GET") {
            Json files = Json::array();
            for (const auto& [file_path, file] : project->files)
                files.push_back(file_json(file_path, file));
            return FakeResponse::json({ { "project", project->record }, { "files", files } })
                .with_header("ETag", etag(*project));
        }
        if (method == "PATCH") {
            const QString name = text_of(request.json(), "name");
            // Also catches a body that is no object or has no string name. The trimming is for the
            // test alone; the name is stored with its spaces.
            if (name.trimmed().isEmpty())
                return FakeResponse::json({ { "error", "名字不能为空" } }, 400);
            project->record["name"] = utf8(name);
            touch(*project);
            return FakeResponse::json(project->record);
        }
        if (method == "DELETE") {
            user.projects.erase(id);
            // Both containers must lose the id: listing uses operator[] on the map, which would
            // create a blank project for an id left in the order. From here on the project pointer
            // is dangling.
            std::erase(user.order, id);
            return FakeResponse::json({ { "ok", true } });
        }
        return std::nullopt;
    }
    if (tail == QLatin1String("manifest") && method == "GET") {
        const QByteArray tag = etag(*project);
        // A client whose tag still matches gets a bare 304. Otherwise it receives hashes in place
        // of contents, can compare them with its own copies and fetch what differs through
        // "files/get".
        if (request.header("if-none-match") == tag) {
            FakeResponse r;
            r.status = 304;
            return r;
        }
        Json files = Json::array();
        for (const auto& [file_path, file] : project->files)
            files.push_back(
                Json { { "path", utf8(file_path) }, { "hash", utf8(hash(file.bytes)) } });
        return FakeResponse::json(
            { { "project", project->record }, { "files", files }, { "etag", tag.toStdString() } })
            .with_header("ETag", tag);
    }
    if (tail == QLatin1String("files/get") && method == "POST") {
        const Json body = request.json();
        // Exactly 40 paths pass; 41 refuse the whole request, not just the surplus.
        if (!body.is_object() || !body.contains("paths") || !body["paths"].is_array()
            || body["paths"].size() > 40)
            return FakeResponse::json({ { "error", "一次最多 40 个文件" } }, 400);
        Json files = Json::array();
        for (const Json& p : body["paths"]) {
            if (!p.is_string()) continue;
            auto it = project->files.find(QString::fromStdString(p.get<std::string>()));
            // A path the project does not have is left out of the answer, so the caller must
            // compare what came back with what it asked for.
            if (it != project->files.end()) files.push_back(file_json(it->first, it->second));
        }
        return FakeResponse::json({ { "files", files } });
    }
    if (tail == QLatin1String("files") && method == "PUT") {
        const Json body = request.json();
        if (!body.is_object()) return FakeResponse::json({ { "error", "格式不对" } }, 400);
        // Writes come before deletions, so a path named in both lists ends up deleted. Files in
        // neither list stay untouched.
        if (body.contains("files") && body["files"].is_array())
            for (const Json& entry : body["files"])
                if (auto file = file_of(entry)) project->files[text_of(entry, "path")] = *file;
        if (body.contains("delete") && body["delete"].is_array())
            for (const Json& p : body["delete"])
                if (p.is_string())
                    project->files.erase(QString::fromStdString(p.get<std::string>()));
        // Runs even when neither list changed anything, so each accepted upload gives a new time
        // and a new ETag.
        touch(*project);
        return FakeResponse::json(project->record);
    }
    if (tail == QLatin1String("import-done") && method == "POST") {
        // Erasing an absent key does nothing, so a repeated call succeeds as well.
        project->record.erase("importing");
        touch(*project);
        return FakeResponse::json(project->record);
    }
    return handle_history(*project, request, tail);
}

} // namespace zrv::cloud_test
