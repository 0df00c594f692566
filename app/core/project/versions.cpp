/*
 * Asks the service for one project's versions, diffs, undo and commits, and turns the JSON answers
 * into plain structs that tolerate missing fields. Diffs land in a bounded cache through store,
 * both from the fetch of a whole version and from the request for a single file. A diff is looked
 * up in the cache, then after the shared fetch, then asked for alone. Version 0 changes under the
 * user's hands, so list first forgets what is cached for it.
 */
#include "app/core/project/versions.h"

#include "app/core/net/api.h"
#include "app/core/net/cloud_replies.h"

#include <QPointer>
#include <QUrl>

namespace zrv::project {

using cloud::Json;

namespace {

QString text_entry(const Json& object, const char* key)
{
    const Json* value = json_entry(object, key);
    return value ? json_as_text(*value) : QString();
}

// Only a JSON true counts; a number, a string or a missing key reads as false.
bool flag(const Json& object, const char* key)
{
    const Json* value = json_entry(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

// A null or non-array value gives an empty list, so the result of json_entry can be passed in
// unchecked.
std::vector<VChange> changes_of(const Json* list)
{
    std::vector<VChange> out;
    if (!list || !list->is_array()) return out;
    for (const Json& item : *list)
        out.push_back(VChange::of(item));
    return out;
}

// Version 12 and "pages/a.js" give "12:pages/a.js". The colon matters to drop_working: "10:x" does
// not start with "0:", so only version 0 matches there.
QString key_of(qint64 seq, const QString& path)
{
    return QString::number(seq) + u':' + path;
}

} // namespace

VChange VChange::of(const Json& entry)
{
    return { text_entry(entry, "kind"), text_entry(entry, "path") };
}

Version Version::of(const Json& object)
{
    Version v;
    v.seq = cloud::json_integer(object, "seq").value_or(0);
    v.source = text_entry(object, "source");
    v.message = text_entry(object, "message");
    const QDateTime at = QDateTime::fromString(text_entry(object, "at"), Qt::ISODateWithMs);
    // A missing or unreadable time becomes the present moment, so a listed version carries a valid
    // local time.
    v.at = at.isValid() ? at.toLocalTime() : QDateTime::currentDateTime();
    v.changes = changes_of(json_entry(object, "changes"));
    return v;
}

FileDiff FileDiff::of(const Json& object)
{
    FileDiff d;
    d.before = text_entry(object, "before");
    d.after = text_entry(object, "after");
    d.has_before = flag(object, "hasBefore");
    d.has_after = flag(object, "hasAfter");
    d.bin = flag(object, "bin");
    d.big = flag(object, "big");
    return d;
}

Versions::Versions(cloud::Api& api, QString project_id, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_id(std::move(project_id))
{
}

Versions::~Versions() = default;

QString Versions::base() const
{
    return QStringLiteral("/api/projects/") + id_component(m_id);
}

// The fetch record goes together with the diffs. If it stayed, the next prefetch of version 0
// would find a finished fetch and answer at once with nothing in the cache.
void Versions::drop_working()
{
    m_prefetches.erase(0);
    for (auto it = m_order.begin(); it != m_order.end();) {
        if (it->first.startsWith(QLatin1String("0:"))) {
            // The index entry is removed first because its key is read from the list node erased
            // next.
            m_index.remove(it->first);
            it = m_order.erase(it);
        } else {
            ++it;
        }
    }
}

void Versions::store(qint64 seq, const QString& path, FileDiff diff)
{
    const QString key = key_of(seq, path);
    // Replacing a diff keeps its place in the list, so eviction follows first insertion and not
    // last use.
    if (auto it = m_index.find(key); it != m_index.end()) {
        (*it)->second = std::move(diff);
        return;
    }
    m_order.emplace_back(key, std::move(diff));
    m_index.insert(key, std::prev(m_order.end()));
    // The 601st entry pushes out the oldest. A file evicted this way is asked for singly by diff,
    // since its version's fetch still counts as finished.
    while (int(m_order.size()) > kCacheLimit) {
        m_index.remove(m_order.front().first);
        m_order.pop_front();
    }
}

std::optional<FileDiff> Versions::cached(qint64 seq, const QString& path) const
{
    auto it = m_index.constFind(key_of(seq, path));
    if (it == m_index.constEnd()) return std::nullopt;
    return (*it)->second;
}

void Versions::list(std::function<void(ServiceResult<VersionList>)> done)
{
    drop_working();
    // Both answers are waited for; the versions decide the outcome.
    struct Pending {
        std::optional<ServiceResult<Json>> versions;
        std::optional<int> count;
        std::function<void(ServiceResult<VersionList>)> done;
    };
    // Both callbacks share this record, and whichever answer comes second passes the check in
    // finish. The count is optional so that "not answered yet" differs from zero files.
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    auto finish = [pending] {
        if (!pending->versions || !pending->count) return;
        if (pending->versions->is_error()) {
            pending->done(pending->versions->error());
            return;
        }
        const Json& answer = pending->versions->value();
        VersionList out;
        out.working = changes_of(json_entry(answer, "working"));
        if (const Json* list = json_entry(answer, "versions"); list && list->is_array())
            for (const Json& item : *list)
                out.versions.push_back(Version::of(item));
        out.count = *pending->count;
        pending->done(std::move(out));
    };
    m_api.get(base() + QStringLiteral("/versions"), this, [pending, finish](auto result) {
        pending->versions = std::move(result);
        finish();
    });
    m_api.get(base() + QStringLiteral("/status"), this, [pending, finish](auto result) {
        int count = 0;
        if (result) {
            if (const Json* files = json_entry(result.value(), "files");
                files && (files->is_object() || files->is_array()))
                count = int(files->size());
        }
        pending->count = count;
        finish();
    });
}

void Versions::prefetch(qint64 seq, std::function<void()> done)
{
    if (auto it = m_prefetches.find(seq); it != m_prefetches.end()) {
        if (!done) return;
        // After a finished fetch the callback runs before prefetch returns; during one it joins
        // the queue.
        if (it->second->done)
            done();
        else
            it->second->waiting.push_back(std::move(done));
        return;
    }
    auto fetch = std::make_shared<Prefetch>();
    if (done) fetch->waiting.push_back(std::move(done));
    m_prefetches[seq] = fetch;
    m_api.get(
        base() + QStringLiteral("/versions/%1/diffs").arg(seq), this,
        [this, seq, fetch](ServiceResult<Json> result) {
            const Json* files = result ? json_entry(result.value(), "files") : nullptr;
            if (files && files->is_object()) {
                for (auto it = files->begin(); it != files->end(); ++it) {
                    FileDiff diff = FileDiff::of(it.value());
                    // A diff marked too large is left out of the cache, so diff misses it and asks
                    // for that file alone.
                    if (diff.big) continue;
                    store(seq, QString::fromStdString(it.key()), std::move(diff));
                }
                // Set before the waiting callers run, so one that calls prefetch again is answered
                // at once.
                fetch->done = true;
            } else {
                // Forgotten, so the next caller starts again; this fetch still completes.
                auto it = m_prefetches.find(seq);
                // drop_working may have removed this record and a newer fetch of version 0 may
                // have taken its place; the pointer comparison leaves that newer one alone.
                if (it != m_prefetches.end() && it->second == fetch) m_prefetches.erase(it);
            }
            finish_prefetch(seq, fetch);
        },
        std::chrono::seconds(40));
}

void Versions::finish_prefetch(qint64, const std::shared_ptr<Prefetch>& fetch)
{
    // The queue is moved out first because a callback may call prefetch or diff and so add to it
    // during the loop.
    auto waiting = std::move(fetch->waiting);
    fetch->waiting.clear();
    for (auto& w : waiting)
        w();
}

void Versions::diff(
    qint64 seq, const QString& path, std::function<void(ServiceResult<FileDiff>)> done)
{
    if (auto hit = cached(seq, path)) {
        // A hit is answered before diff returns, so callers must be ready for their callback at
        // once.
        done(std::move(*hit));
        return;
    }
    QPointer<Versions> self(this);
    prefetch(seq, [self, seq, path, done = std::move(done)]() mutable {
        // An earlier callback in the same queue may have destroyed the client; this one then ends
        // without an answer.
        if (!self) return;
        // Still a miss when the fetch failed, the file was too large or not in the answer, or the
        // entry has been evicted.
        if (auto hit = self->cached(seq, path)) {
            done(std::move(*hit));
            return;
        }
        // The path has to be filled in last: "a/b" encodes to "a%2Fb", whose "%2" a later arg call
        // would take for a place marker.
        const QString url = self->base()
            + QStringLiteral("/versions/%1/diff?path=%2")
                  .arg(seq)
                  .arg(QString::fromLatin1(QUrl::toPercentEncoding(path)));
        self->m_api.get(url, self, [self, seq, path, done = std::move(done)](auto result) {
            if (!result) {
                done(result.error());
                return;
            }
            FileDiff diff = FileDiff::of(result.value());
            // Kept even when marked too large, so the same file is not asked for twice while it
            // stays cached.
            self->store(seq, path, diff);
            done(std::move(diff));
        });
    });
}

// No cached diff is dropped here; those of the working copy go only with the next list call.
void Versions::revert(qint64 seq, std::function<void(ServiceResult<QStringList>)> done)
{
    m_api.post(base() + QStringLiteral("/versions/%1/revert").arg(seq), Json::object(), this,
        [done = std::move(done)](ServiceResult<Json> result) {
            if (!result) {
                done(result.error());
                return;
            }
            QStringList paths;
            // An answer without a path list still counts as success and gives an empty list.
            if (const Json* list = json_entry(result.value(), "paths"); list && list->is_array())
                for (const Json& item : *list)
                    paths.append(json_as_text(item));
            done(std::move(paths));
        });
}

// The answer's content is ignored, so a caller that needs the new version has to call list.
void Versions::commit(const QString& message, std::function<void(ServiceResult<void>)> done)
{
    m_api.post(base() + QStringLiteral("/versions"),
        Json { { "message", to_std(message.trimmed()) } }, this,
        [done = std::move(done)](ServiceResult<Json> result) {
            if (!result) {
                done(result.error());
                return;
            }
            done({});
        });
}

} // namespace zrv::project
