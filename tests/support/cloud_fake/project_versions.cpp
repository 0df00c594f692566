/*
 * Keeps a fake project's version history and share links and answers the routes that read or
 * change them. Whatever differs between the project's files and the history's base counts as
 * uncommitted; one comparison feeds the status, the version list, the diffs of version 0 and the
 * recording of new versions. Recording copies the accepted changes into the base, so they stop
 * showing as uncommitted. A commit records the differences as they stand, while a revert first
 * rewrites the project's files and then records just those paths. Share links are JSON objects
 * kept beside the versions.
 */
#include "tests/support/cloud_fake/project_versions.h"

#include "tests/support/cloud_fake/fake_json.h"

#include <QRandomGenerator>
#include <QStringList>

namespace zrv::cloud_test {

namespace {

// In bytes, for each side alone. The test is a strict greater-than, so a file of exactly 1,048,576
// bytes still gets its texts.
constexpr qsizetype kBigDiff = 1 << 20;

QString kind_of(const FakeHistory::Snapshot& before, const FakeHistory::Snapshot& after)
{
    if (!before) return QStringLiteral("add");
    if (!after) return QStringLiteral("del");
    return QStringLiteral("mod");
}

// Two absent files are equal. The bin flag counts too, so a file that turns from text to bytes
// with the same content is still a change.
bool same(const FakeHistory::Snapshot& a, const FakeHistory::Snapshot& b)
{
    if (bool(a) != bool(b)) return false;
    return !a || (a->bin == b->bin && a->bytes == b->bytes);
}

// The working copy's changes: every path whose file differs from the base.
std::map<QString, std::pair<FakeHistory::Snapshot, FakeHistory::Snapshot>> working(
    const FakeProjectStore::Project& project, const FakeHistory& history)
{
    std::map<QString, std::pair<FakeHistory::Snapshot, FakeHistory::Snapshot>> out;
    for (const auto& [path, file] : project.files) {
        auto it = history.base.find(path);
        const FakeHistory::Snapshot before
            = it == history.base.end() ? FakeHistory::Snapshot() : it->second;
        if (!same(before, file)) out[path] = { before, file };
    }
    // The first pass cannot see deletions, as it walks the files that exist now. With base {a:
    // "1", b: "1"} and files {a: "2", c: "1"}, it finds a (mod) and c (add), and this pass adds b
    // (del).
    for (const auto& [path, file] : history.base)
        if (!project.files.count(path)) out[path] = { file, std::nullopt };
    return out;
}

Json changes_json(
    const std::map<QString, std::pair<FakeHistory::Snapshot, FakeHistory::Snapshot>>& files)
{
    // Made an array up front, so that no changes reads as an empty list and not as null.
    Json out = Json::array();
    for (const auto& [path, sides] : files)
        out.push_back(
            { { "kind", utf8(kind_of(sides.first, sides.second)) }, { "path", utf8(path) } });
    return out;
}

Json version_json(const FakeHistory::Version& v)
{
    return { { "seq", v.seq }, { "source", utf8(v.source) }, { "message", utf8(v.message) },
        { "at", utf8(v.at.toUTC().toString(Qt::ISODate)) }, { "changes", changes_json(v.files) } };
}

FakeResponse bad(const char* message, int status = 400)
{
    return FakeResponse::json({ { "error", message } }, status);
}

} // namespace

Json fake_file_diff(const FakeHistory::Snapshot& before, const FakeHistory::Snapshot& after)
{
    Json out { { "hasBefore", bool(before) }, { "hasAfter", bool(after) } };
    const bool bin = (before && before->bin) || (after && after->bin);
    // Checked before the size, so a large byte file answers with bin alone.
    if (bin) {
        out["bin"] = true;
        return out;
    }
    if ((before && before->bytes.size() > kBigDiff) || (after && after->bytes.size() > kBigDiff)) {
        out["big"] = true;
        return out;
    }
    // A missing side becomes an empty text; hasBefore and hasAfter tell it from a file that is
    // really empty.
    out["before"] = before ? before->bytes.toStdString() : std::string();
    out["after"] = after ? after->bytes.toStdString() : std::string();
    return out;
}

qint64 FakeHistory::record(FakeProjectStore::Project& project, const QString& source,
    const QString& message, const std::optional<QStringList>& only)
{
    Version v;
    // Numbers start at 1, which leaves 0 free to mean the working copy in the routes.
    v.seq = next_seq++;
    v.source = source;
    v.message = message;
    v.at = QDateTime::currentDateTimeUtc();
    // The differences come as a map of their own, so changing base inside the loop does not
    // disturb the iteration.
    for (auto& [path, sides] : working(project, *this)) {
        // A path left out keeps its old base and so still shows as a working change afterwards.
        if (only && !only->contains(path)) continue;
        // The base takes its copy before the pair is moved into the version below; after the move
        // the contents would be gone.
        if (sides.second)
            base[path] = *sides.second;
        else
            base.erase(path);
        v.files[path] = std::move(sides);
    }
    // Added even when no file changed, so a commit with nothing to commit still makes a version
    // with an empty change list.
    versions.push_back(std::move(v));
    return versions.back().seq;
}

std::optional<FakeResponse> handle_history(
    FakeProjectStore::Project& project, const FakeRequest& request, const QString& tail)
{
    // The new history has an empty base, so all files the project already holds show as added
    // until a version records them.
    if (!project.history) project.history = std::make_shared<FakeHistory>();
    FakeHistory& history = *project.history;
    const QByteArray& method = request.method;
    const QStringList parts = tail.split(u'/');

    if (tail == QLatin1String("status") && method == "GET") {
        Json files = Json::object();
        for (const auto& [path, sides] : working(project, history))
            files[utf8(path)] = utf8(kind_of(sides.first, sides.second));
        return FakeResponse::json({ { "files", files } });
    }
    if (tail == QLatin1String("versions")) {
        if (method == "GET") {
            Json list = Json::array();
            // Stored oldest first, answered newest first.
            for (auto it = history.versions.rbegin(); it != history.versions.rend(); ++it)
                list.push_back(version_json(*it));
            return FakeResponse::json(
                { { "working", changes_json(working(project, history)) }, { "versions", list } });
        }
        if (method == "POST") {
            const Json body = request.json();
            if (!body.is_object()) return bad("格式不对");
            const QString message = body.contains("message") && body["message"].is_string()
                ? QString::fromStdString(body["message"].get<std::string>())
                : QString();
            history.record(project, QStringLiteral("commit"), message);
            return FakeResponse::json(version_json(history.versions.back()));
        }
        return std::nullopt;
    }
    if (parts.size() >= 3 && parts[0] == QLatin1String("versions")) {
        bool ok = false;
        const qint64 seq = parts[1].toLongLong(&ok);
        if (!ok) return bad("没有这个版本", 404);
        // Version 0 is the working copy.
        std::map<QString, std::pair<FakeHistory::Snapshot, FakeHistory::Snapshot>> files;
        // Stays null for the working copy, which is how the revert route below tells that there is
        // nothing to revert. It points into the versions vector, so it must not be used once a new
        // version is recorded.
        const FakeHistory::Version* version = nullptr;
        if (seq == 0) {
            files = working(project, history);
        } else {
            for (const auto& v : history.versions)
                if (v.seq == seq) version = &v;
            if (!version) return bad("没有这个版本", 404);
            files = version->files;
        }
        if (parts[2] == QLatin1String("diffs") && method == "GET") {
            Json out = Json::object();
            for (const auto& [path, sides] : files)
                out[utf8(path)] = fake_file_diff(sides.first, sides.second);
            return FakeResponse::json({ { "files", out } });
        }
        if (parts[2] == QLatin1String("diff") && method == "GET") {
            auto it = files.find(
                request.query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded));
            if (it == files.end()) return bad("这个版本没改这个文件", 404);
            return FakeResponse::json(fake_file_diff(it->second.first, it->second.second));
        }
        if (parts[2] == QLatin1String("revert") && method == "POST") {
            if (!version) return bad("没有这个版本", 404);
            // Restores every file of the version to its state before it, recorded as a new
            // version of its own; other working changes stay uncommitted.
            QStringList paths;
            // Copied, as is the number, because recording appends to the vector this version lives
            // in and may move its elements. The restore ignores later edits to these paths: if
            // version 3 made a file "y" from "x" and version 4 made it "z", reverting 3 writes "x"
            // and records "z" to "x".
            const auto touched = version->files;
            const qint64 undone = version->seq;
            for (const auto& [path, sides] : touched) {
                if (sides.first)
                    project.files[path] = *sides.first;
                else
                    project.files.erase(path);
                paths.append(path);
            }
            // Limited to the restored paths. One that already had its old content is no difference
            // and is absent from the new version's changes, though the answer's path list still
            // names it.
            history.record(
                project, QStringLiteral("revert"), QStringLiteral("撤销 #%1").arg(undone), paths);
            Json list = Json::array();
            for (const QString& p : paths)
                list.push_back(utf8(p));
            return FakeResponse::json(
                { { "paths", list }, { "version", version_json(history.versions.back()) } });
        }
        return std::nullopt;
    }
    if (parts[0] == QLatin1String("shares")) {
        if (parts.size() == 1 && method == "GET") {
            Json list = Json::array();
            for (const Json& s : history.shares)
                list.push_back(s);
            return FakeResponse::json({ { "shares", list } });
        }
        if (parts.size() == 1 && method == "POST") {
            const Json body = request.json();
            if (!body.is_object() || !body.contains("days") || !body["days"].is_number_integer())
                return bad("格式不对");
            const qint64 days = body["days"].get<qint64>();
            const std::string password = body.contains("password") && body["password"].is_string()
                ? body["password"].get<std::string>()
                : std::string();
            // The counter followed by a random number below 10000: counter 3 and a draw of 417
            // give "t3417".
            const QString token = QStringLiteral("t%1%2")
                                      .arg(history.next_share++)
                                      .arg(QRandomGenerator::global()->generate() % 10000);
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            // Times are milliseconds since the epoch: 7 days add 604,800,000 to now. Zero or
            // negative days give an expiry of 0. Of the password only its presence is kept.
            Json share { { "token", utf8(token) }, { "url", utf8(QStringLiteral("/s/") + token) },
                { "hasPass", !password.empty() }, { "expired", false },
                { "expires", days > 0 ? now + days * 86'400'000 : 0 }, { "views", 0 },
                { "created", now } };
            history.shares.push_back(share);
            return FakeResponse::json(share);
        }
        if (parts.size() == 2 && method == "DELETE") {
            const std::string token = utf8(parts[1]);
            // Comparing the count before and after tells an unknown token from a removed one.
            const auto before = history.shares.size();
            std::erase_if(history.shares,
                [&](const Json& s) { return s.value("token", std::string()) == token; });
            if (history.shares.size() == before) return bad("没有这个链接", 404);
            return FakeResponse::json({ { "ok", true } });
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace zrv::cloud_test
