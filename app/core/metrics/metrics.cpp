/*
 * Records usage events in a capped queue, keeps that queue in a preference store and uploads it in
 * batches. Once init() has run, track() schedules a delayed save and calls flush() when enough
 * events have gathered; a repeating timer, a crash and a move to the background call it too.
 * flush() moves the oldest events to m_in_flight until the answer comes: success drops them,
 * failure puts them back in front. Events tracked before init() wait in memory, and init() places
 * the stored ones ahead of them.
 */
#include "app/core/metrics/metrics.h"
#include "app/core/metrics/key_value_store.h"
#include "app/core/metrics/metrics_constants.h"

#include "app/core/net/api.h"
#include "app/core/net/json_reader.h"
#include "app/core/net/net_constants.h"

#include "engine/base/log.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSysInfo>

namespace zrv::metrics {

namespace {

Metrics* s_instance = nullptr;

std::string utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace

Metrics::Metrics(cloud::Api& api, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    m_save_timer.setSingleShot(true);
    connect(&m_save_timer, &QTimer::timeout, this, [this] { save_now(); });
    connect(&m_flush_timer, &QTimer::timeout, this, [this] { flush(); });
    // The first object stays the shared one while it lives; the destructor clears the pointer only
    // if it is its own.
    if (!s_instance) s_instance = this;
}

Metrics::~Metrics()
{
    if (s_instance == this) s_instance = nullptr;
}

Metrics* Metrics::instance()
{
    return s_instance;
}

QString Metrics::random_text(int n)
{
    // 36 characters, matching bounded(36), which gives 0 to 35 and so does not pick the
    // terminating null.
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    out.reserve(n);
    // QRandomGenerator::system() reads the operating system's secure source.
    for (int i = 0; i < n; ++i)
        out.append(QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(36)]));
    return out;
}

void Metrics::init(KeyValueStore& store)
{
    // Only the address is kept, so the store must outlive its use here.
    m_store = &store;

    m_device_id = m_store->value(QString::fromLatin1(kKeyDeviceId)).value_or(QString());
    // The id is made once and read back on later runs; an empty stored value counts as missing.
    if (m_device_id.isEmpty()) {
        m_device_id = random_text(24);
        m_store->set_value(QString::fromLatin1(kKeyDeviceId), m_device_id);
    }

    // Events stored by an earlier run go before those recorded in this one so far.
    if (auto stored = m_store->value(QString::fromLatin1(kKeyQueue));
        stored && !stored->isEmpty()) {
        const std::string text = utf8(*stored);
        auto read = cloud::read_json(text, QString());
        if (read.is_error())
            ZRV_LOG("metrics", "存下的事件队列嵌套过深，已丢弃");
        else if (Json list = read.release_value(); list.is_array()) {
            // With A and B stored and C tracked before init(), the queue becomes A, B, C. Entries
            // that are not objects are skipped, and the cap then drops from the front, the oldest.
            std::deque<Json> merged;
            for (Json& event : list) {
                if (event.is_object()) merged.push_back(std::move(event));
            }
            for (Json& event : m_queue)
                merged.push_back(std::move(event));
            m_queue = std::move(merged);
            // A queue stored by an older build, or edited by hand, obeys the cap as well.
            while (m_queue.size() > static_cast<size_t>(kQueueCap))
                m_queue.pop_front();
        }
    }

    // track() may have made a session already; keeping it leaves the early events in the same
    // session as the later ones.
    if (m_session.isEmpty()) m_session = random_text(8);
    // Until this is set, track() only queues: it neither saves nor flushes.
    m_ready = true;
    m_foreground_since = now();
    m_flush_timer.start(kFlushIntervalMs);
    // The file is read once the event loop runs, which keeps it out of init(). A missing or
    // unreadable file leaves the model empty.
    QTimer::singleShot(0, this, [this] { read_model(); });
}

void Metrics::read_model()
{
    // The machine's model as the firmware names it (what the vendor prints on the box).
    QFile file(QStringLiteral("/sys/class/dmi/id/product_name"));
    if (file.open(QIODevice::ReadOnly)) m_model = QString::fromUtf8(file.readAll()).trimmed();
}

bool Metrics::enabled() const
{
    // On by default: without a store, without an entry, or with any text other than exactly
    // "false".
    if (!m_store) return true;
    const auto value = m_store->value(QString::fromLatin1(kKeyEnabled));
    return !value || *value != QLatin1String("false");
}

void Metrics::set_enabled(bool on)
{
    if (!m_store) return;
    m_store->set_value(
        QString::fromLatin1(kKeyEnabled), on ? QStringLiteral("true") : QStringLiteral("false"));
    if (!on) {
        m_queue.clear();
        // A batch already sent cannot be called back, but with this list empty a failed answer has
        // nothing to put back in the queue.
        m_in_flight.clear();
        m_save_timer.stop();
        m_store->remove(QString::fromLatin1(kKeyQueue));
    }
}

void Metrics::track(const QString& name, Json params)
{
    const qint64 t = now();
    // Kept even when metrics are switched off; this list is separate from the queue.
    m_recent.emplace_back(t, name);
    while (m_recent.size() > static_cast<size_t>(kRecentCap))
        m_recent.pop_front();

    // Before init() the switch cannot be read, so the event is queued; flush() asks enabled()
    // again before sending.
    if (m_store && !enabled()) return;
    if (m_session.isEmpty()) m_session = random_text(8);

    // Numbers the events within a session, beginning with 1.
    ++m_sequence;
    Json record = Json::object();
    record["n"] = utf8(name);
    if (params.is_object() && !params.empty()) record["p"] = std::move(params);
    record["t"] = t;
    record["s"] = utf8(m_session);
    record["i"] = m_sequence;
    m_queue.push_back(std::move(record));
    while (m_queue.size() > static_cast<size_t>(kQueueCap))
        m_queue.pop_front();

    if (m_ready) {
        schedule_save();
        // Counts the batch under way as well. While one is, flush() returns at once.
        if (m_queue.size() + m_in_flight.size() >= static_cast<size_t>(kFlushAt)) flush();
    }
}

void Metrics::crash(const QString& message, const QString& stack)
{
    QStringList lines = stack.split(u'\n');
    // Keeps the first lines of the stack and drops the rest.
    if (lines.size() > kStackLines) lines = lines.mid(0, kStackLines);
    track(QStringLiteral("crash"),
        Json { { "message", utf8(message.left(kMessageCut)) },
            { "stack", utf8(stack.isEmpty() ? QString() : lines.join(u'\n')) } });
    // Tries to upload at once instead of waiting for the timer or for the queue to fill.
    if (m_ready) flush();
}

std::vector<Metrics::Json> Metrics::pending() const
{
    // The batch under way is older than the queue, so it comes first.
    std::vector<Json> all = m_in_flight;
    all.insert(all.end(), m_queue.begin(), m_queue.end());
    return all;
}

Metrics::Json Metrics::upload_body(const std::vector<Json>& events) const
{
    Json body = Json::object();
    body["did"] = utf8(m_device_id);
    body["platform"] = kPlatform;
    body["version"] = cloud::kAppVersion;
    body["build"] = cloud::kAppBuild;
    body["os"] = utf8((QStringLiteral("linux ") + QSysInfo::prettyProductName()).left(kOsCut));
    body["model"] = utf8(m_model);
    body["events"] = events;
    return body;
}

void Metrics::flush()
{
    // One batch at a time, because m_in_flight can hold only one.
    if (m_busy || m_queue.empty() || m_device_id.isEmpty() || !enabled()) return;
    m_busy = true;
    const size_t count = std::min(m_queue.size(), static_cast<size_t>(kBatchSize));
    m_in_flight.assign(std::make_move_iterator(m_queue.begin()),
        std::make_move_iterator(m_queue.begin() + static_cast<std::ptrdiff_t>(count)));
    // The elements were moved from just above; this removes their empty shells.
    m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(count));
    m_api.post_gz(QString::fromLatin1(kUploadPath), upload_body(m_in_flight), this,
        [this](cloud::ApiResult<Json> answer) {
            // Success saves at once, so delivered events are not sent again by the next run. On
            // failure the batch is put back from its end: with A, B in flight and C queued,
            // pushing B and then A in front gives A, B, C.
            if (answer.is_ok()) {
                m_in_flight.clear();
                save_now();
            } else {
                // Keep what was not delivered, ahead of what came in meanwhile; the cap drops
                // the oldest first.
                for (auto it = m_in_flight.rbegin(); it != m_in_flight.rend(); ++it)
                    m_queue.push_front(std::move(*it));
                m_in_flight.clear();
                while (m_queue.size() > static_cast<size_t>(kQueueCap))
                    m_queue.pop_front();
            }
            m_busy = false;
        });
}

void Metrics::schedule_save()
{
    // A running timer is not restarted, so a steady stream of events cannot keep putting the save
    // off.
    if (!m_save_timer.isActive()) m_save_timer.start(kSaveDelayMs);
}

void Metrics::save_now()
{
    m_save_timer.stop();
    if (!m_store) return;
    Json list = Json::array();
    // Events under way are stored too: if the process ends before the answer, the next run still
    // has them.
    for (const Json& event : m_in_flight)
        list.push_back(event);
    for (const Json& event : m_queue)
        list.push_back(event);
    // With the replace handler, invalid UTF-8 becomes a replacement character, where the default
    // would throw.
    m_store->set_value(QString::fromLatin1(kKeyQueue),
        QString::fromStdString(list.dump(-1, ' ', false, Json::error_handler_t::replace)));
}

void Metrics::persist()
{
    // The write has to come before sync(), which puts on disk what was written.
    save_now();
    if (m_store) m_store->sync();
}

void Metrics::did_change_app_lifecycle_state(AppLifecycle state)
{
    switch (state) {
    case AppLifecycle::Resumed: {
        const auto background = std::exchange(m_background_since, std::nullopt);
        // Only an absence longer than the limit begins a new session, whose next event is number 1
        // again.
        if (background && now() - *background > kSessionRenewMs) {
            m_session = random_text(8);
            m_sequence = 0;
        }
        // A second Resumed without a pause keeps the first start time, so no foreground time is
        // lost.
        if (!m_foreground_since) m_foreground_since = now();
        break;
    }
    case AppLifecycle::Paused:
    case AppLifecycle::Hidden: {
        // Paused and Hidden may follow each other: the first sets the time, and the foreground
        // start is emptied below, so one stay gives one "fg" event. Its seconds are cut, not
        // rounded: 1999 ms gives 1.
        if (!m_background_since) m_background_since = now();
        if (const auto foreground = std::exchange(m_foreground_since, std::nullopt))
            track(QStringLiteral("fg"), Json { { "sec", (now() - *foreground) / 1000 } });
        flush();
        break;
    }
    case AppLifecycle::Inactive:
    case AppLifecycle::Detached:
        break;
    }
}

} // namespace zrv::metrics
