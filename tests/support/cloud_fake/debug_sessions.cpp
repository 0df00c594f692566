/*
 * Keeps device-debugging sessions in one in-memory map that two sides work on: the signed-in
 * owner, who opens, polls and ends them, and the phone, which reports through the relay. Requests
 * of both sides enter through handle(), which tries the owner's routes first and the relay's
 * second. Hello, logs and bye change a session, and the owner's next poll reads the result. Ending
 * a session only marks it gone, after which both sides get a 404 for its token.
 */
#include "tests/support/cloud_fake/debug_sessions.h"

#include "tests/support/cloud_fake/project_store.h"

#include <QRandomGenerator>

namespace zrv::cloud_test {

namespace {

// Turns 24 random bytes into 32 characters (24 / 3 * 4). The URL-safe alphabet has no slash, which
// matters because handle() splits relay paths at slashes and expects the token to be one part.
QString new_token()
{
    QByteArray bytes(24, '\0');
    for (char& b : bytes)
        b = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

Json iso(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

} // namespace

// Points into the map itself, so changes through the pointer stick, and adding other sessions
// leaves it valid. Sessions marked gone are found too; handle() checks that flag itself.
FakeDebugSessions::Session* FakeDebugSessions::find(const QString& token)
{
    auto it = m_sessions.find(token);
    return it == m_sessions.end() ? nullptr : &it->second;
}

// Sorted by token text, not by opening time, and ended sessions are included.
std::vector<QString> FakeDebugSessions::tokens() const
{
    std::vector<QString> list;
    for (const auto& [token, session] : m_sessions)
        list.push_back(token);
    return list;
}

void FakeDebugSessions::expire(const QString& token)
{
    if (Session* s = find(token)) s->gone = true;
}

void FakeDebugSessions::relay_log(const QString& token, Json record)
{
    if (Session* s = find(token)) s->logs.push_back(std::move(record));
}

// A device that is not an object is stored as it is, and polls then leave out the device fields.
void FakeDebugSessions::set_device(const QString& token, Json device, bool online)
{
    if (Session* s = find(token)) {
        s->device = std::move(device);
        s->online = online;
        s->connected = online;
        s->last_seen = QDateTime::currentDateTimeUtc();
    }
}

std::optional<FakeResponse> FakeDebugSessions::handle(const FakeRequest& request,
    const std::optional<Json>& user, const QUrl& base, FakeProjectStore& projects)
{
    const QString& path = request.path;
    const QString sessions = QStringLiteral("/api/debug/sessions");
    const QString relay = QStringLiteral("/api/debug/relay/");
    if (path == sessions || path.startsWith(sessions + QLatin1Char('/'))) {
        if (!user) return FakeResponse::json({ { "error", "没有登录" } }, 401);
        // The user record must hold a string under "id"; it becomes the owner that later polls are
        // matched against.
        const QString uid = QString::fromStdString((*user)["id"].get<std::string>());
        if (path == sessions) {
            if (request.method != "POST")
                return FakeResponse::json({ { "error", "not found" } }, 404);
            Session s;
            s.token = new_token();
            s.owner = uid;
            const Json body = request.json();
            if (body.is_object() && body.contains("projectId") && body["projectId"].is_string())
                s.project_id = QString::fromStdString(body["projectId"].get<std::string>());
            Json answer { { "token", s.token.toStdString() },
                { "url",
                    base.resolved(QUrl(QStringLiteral("/debug/") + s.token))
                        .toString()
                        .toStdString() } };
            // Two hours ahead, and only reported: no route here compares it with the clock, so a
            // session ends through DELETE or expire() alone.
            if (!m_omit_expires)
                answer["expires"] = iso(QDateTime::currentDateTimeUtc().addSecs(7200));
            m_sessions[s.token] = std::move(s);
            return FakeResponse::json(answer);
        }
        const QString token = path.mid(sessions.size() + 1);
        Session* s = find(token);
        // Another user's session gets the same answer as an unknown or ended one.
        if (!s || s->gone || s->owner != uid)
            return FakeResponse::json({ { "error", "调试会话不存在" } }, 404);
        if (request.method == "DELETE") {
            s->gone = true;
            return FakeResponse::json({ { "ok", true } });
        }
        if (request.method != "GET") return FakeResponse::json({ { "error", "not found" } }, 404);
        // A missing or unreadable "since" reads as 0, and negative values are raised to 0, so the
        // index below never goes under the first log.
        const qint64 since = std::max<qint64>(
            0, request.query.queryItemValue(QStringLiteral("since")).toLongLong());
        const qint64 total = static_cast<qint64>(s->logs.size());
        const qint64 end = std::min<qint64>(total, since + m_page);
        Json logs = Json::array();
        for (qint64 i = since; i < end; ++i)
            logs.push_back(s->logs[static_cast<size_t>(i)]);
        // With 450 logs and a page of 200, since=0 gives logs 0 to 199, next 200 and more true;
        // since=400 gives the last 50, next 450 and more false. A "since" past the end returns no
        // logs and comes back unchanged as "next".
        Json answer { { "more", end < total }, { "next", std::max(end, since) },
            { "online", s->online }, { "connected", s->connected }, { "pulls", s->pulls },
            { "logs", std::move(logs) } };
        if (s->last_seen) answer["lastSeen"] = iso(*s->last_seen);
        if (s->device.is_object())
            for (const char* key : { "device", "platform", "appVersion", "info" })
                if (s->device.contains(key)) answer[key] = s->device[key];
        return FakeResponse::json(answer);
    }
    if (!path.startsWith(relay)) return std::nullopt;
    const QStringList parts = path.mid(relay.size()).split(QLatin1Char('/'));
    // A non-null session implies exactly two path parts, which is what makes reading parts[1]
    // below valid.
    Session* s = parts.size() == 2 ? find(parts[0]) : nullptr;
    if (!s || s->gone) return FakeResponse::json({ { "error", "调试会话过期了" } }, 404);
    const QString& action = parts[1];
    const Json body = request.json();
    // Any relay call on a live session counts as a sign of life, even one whose action is answered
    // with 404.
    s->last_seen = QDateTime::currentDateTimeUtc();
    if (request.method == "POST" && action == QLatin1String("hello")) {
        s->device = body.is_object() ? body : Json::object();
        s->online = true;
        s->connected = true;
        return FakeResponse::json({ { "ok", true } });
    }
    if (request.method == "POST" && action == QLatin1String("logs")) {
        if (body.is_object() && body.contains("items") && body["items"].is_array())
            for (const Json& item : body["items"])
                s->logs.push_back(item);
        return FakeResponse::json({ { "ok", true } });
    }
    // Only the flags drop: device and logs stay readable by polls, and a later hello brings the
    // session back online.
    if (request.method == "POST" && action == QLatin1String("bye")) {
        s->online = false;
        s->connected = false;
        return FakeResponse::json({ { "ok", true } });
    }
    if (request.method == "GET" && action == QLatin1String("files")) {
        // Counted before the project lookup, so a pull that finds no project still counts and gets
        // an empty list.
        ++s->pulls;
        Json files = Json::array();
        if (FakeProjectStore::Project* p = projects.find(s->owner, s->project_id))
            for (const auto& [file_path, file] : p->files)
                files.push_back(file.bin
                        ? Json { { "path", file_path.toStdString() }, { "bin", true },
                            { "data", file.bytes.toBase64().toStdString() } }
                        : Json { { "path", file_path.toStdString() },
                            { "text", file.bytes.toStdString() } });
        return FakeResponse::json({ { "files", std::move(files) } });
    }
    return FakeResponse::json({ { "error", "not found" } }, 404);
}

} // namespace zrv::cloud_test
