/*
 * Runs a debugging session over two roads: the cloud service, asked again and again by a timer,
 * and a LAN server that calls back directly. start() saves the workspace, has the service open a
 * session, clears what the last phone reported, then starts the LAN server and the first poll.
 * Both roads feed hello() and add_logs(), which update the fields and emit changed(). m_token
 * marks the session in force: close_local() clears it, and a poll answer that belongs to another
 * token is dropped.
 */
#include "app/core/preview/device_debug.h"

#include "app/core/net/api.h"
#include "app/core/preview/preview_hub.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "engine/base/numeric.h"

#include <nlohmann/json.hpp>

#include <QTimer>
#include <QUrl>

namespace zrv::preview {

using Json = nlohmann::ordered_json;

namespace {

// Expiry assumed when the service does not name one.
constexpr qint64 kDefaultLifeSeconds = 7200;
// The LAN counts as the live road this long after its last request.
constexpr qint64 kLanFreshSeconds = 40;

// A JSON value as text: a string as it is, nothing or null as empty, anything else in its
// JSON form.
QString text_form(const Json& object, const char* key)
{
    if (!object.is_object()) return {};
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The text of a value as the cloud's signature joins it: "null" for an absent one.
QString signature_part(const Json& object, const char* key)
{
    auto it = object.find(key);
    // The word keeps an absent entry apart from an empty string, so a change from one to the other
    // alters the signature.
    if (it == object.end() || it->is_null()) return QStringLiteral("null");
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Tries ISO time with milliseconds first, then without. A missing, non-text or unreadable entry
// gives nothing, which leaves the fallback to the caller: the receipt time for a log, the default
// life for a session.
std::optional<QDateTime> parse_time(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    const QString text = QString::fromStdString(it->get<std::string>());
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid()) return std::nullopt;
    return time.toLocalTime();
}

// Only a JSON true counts; the text "true" and the number 1 both read as false.
bool is_true(const Json& object, const char* key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

QString clip_dev_text(const QString& text)
{
    // size() counts UTF-16 units, of which there are never fewer than code points, so a text that
    // passes here is within the cap without being walked.
    if (text.size() <= kDevLogClip) return text;
    // Count code points: a pair of surrogates is one character and is never split.
    qsizetype at = 0;
    int count = 0;
    while (at < text.size() && count < kDevLogClip) {
        at += text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()
            ? 2
            : 1;
        ++count;
    }
    // 8192 characters of two units each have size 16384 and fail the quick test above, but the
    // walk ends exactly at the end and the text stays whole. One more character and it is cut.
    if (at >= text.size()) return text;
    return text.left(at) + QStringLiteral("…");
}

// Normalises whatever the phone sent: an unknown or non-text level becomes "log", an unknown or
// non-text category "console". The other fields are filled only as far as the record has them in a
// usable form.
DevLog make_dev_log(const Json& record, const QDateTime& received)
{
    static const QStringList kLevels { QStringLiteral("debug"), QStringLiteral("info"),
        QStringLiteral("warn"), QStringLiteral("error") };
    static const QStringList kCategories { QStringLiteral("console"), QStringLiteral("error"),
        QStringLiteral("network"), QStringLiteral("lifecycle"), QStringLiteral("perf"),
        QStringLiteral("system") };
    DevLog log;
    auto is_text = [&](const char* key) {
        auto it = record.find(key);
        return it != record.end() && it->is_string();
    };
    const QString level = is_text("level") ? text_form(record, "level") : QString();
    log.level = kLevels.contains(level) ? level : QStringLiteral("log");
    const QString category = is_text("cat") ? text_form(record, "cat") : QString();
    log.category = kCategories.contains(category) ? category : QStringLiteral("console");
    log.text = clip_dev_text(text_form(record, "text"));
    const QString stack = text_form(record, "stack");
    if (!stack.isEmpty()) log.stack = clip_dev_text(stack);
    // The object is copied once and then shared read-only, so copies of the log do not copy the
    // data again.
    if (auto it = record.find("data"); it != record.end() && it->is_object())
        log.data = std::make_shared<const Json>(*it);
    if (auto it = record.find("ts"); it != record.end() && it->is_number())
        log.timestamp = saturate_cast<qint64>(it->get<double>());
    log.time = parse_time(record, "at").value_or(received);
    return log;
}

QString dev_log_cat(const QString& category)
{
    if (category == QLatin1String("error")) return app::t("报错");
    if (category == QLatin1String("network")) return app::t("网络");
    if (category == QLatin1String("lifecycle")) return app::t("生命周期");
    if (category == QLatin1String("perf")) return app::t("性能");
    if (category == QLatin1String("system")) return app::t("系统");
    // "console" ends up here too, since it has no label of its own; add_logs() prints no label for
    // that category.
    return category;
}

DeviceDebug::DeviceDebug(
    project::ProjectWorkspace& workspace, PreviewHub& hub, Options options, QObject* parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_hub(&hub)
    , m_options(std::move(options))
    , m_device_info(std::make_unique<Json>(Json::object()))
    , m_poll(new QTimer(this))
{
    // Each poll answer arms the timer for the next request, so a slow service delays the following
    // poll instead of letting requests pile up.
    m_poll->setSingleShot(true);
    connect(m_poll, &QTimer::timeout, this, [this] { poll_cloud(); });
}

DeviceDebug::~DeviceDebug()
{
    if (!m_disposed) dispose();
}

QDateTime DeviceDebug::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTime();
}

// Directly connected listeners run inside this call and may stop, restart or even delete the
// session. Code that goes on after it has to check that the session is still the same one.
void DeviceDebug::notify()
{
    if (!m_disposed) Q_EMIT changed();
}

QString DeviceDebug::link() const
{
    // The LAN wins over the cloud while it is fresh: a last contact 39 s ago still gives "lan", at
    // 40 s the cloud's word decides. The age is worked out on each call, so the result can change
    // with no field having changed.
    if (m_last_lan && m_last_lan->secsTo(now()) < kLanFreshSeconds) return QStringLiteral("lan");
    if (m_cloud_online) return QStringLiteral("cloud");
    return {};
}

QString DeviceDebug::qr_payload() const
{
    // Both URLs are percent-encoded because they sit inside another URL's query: an "&" in the
    // session URL becomes "%26" and cannot be taken for the start of the "lan" entry.
    if (!m_lan_url) return m_session_url.value_or(QString());
    return QStringLiteral("tobrin://debug?u=")
        + QString::fromLatin1(QUrl::toPercentEncoding(m_session_url.value_or(QString())))
        + QStringLiteral("&lan=") + QString::fromLatin1(QUrl::toPercentEncoding(*m_lan_url));
}

void DeviceDebug::start(std::function<void()> done)
{
    // A call that comes while a start is under way still runs its own callback, at once, without
    // waiting for the first start to end.
    if (m_starting || m_disposed) {
        if (done) done();
        return;
    }
    m_starting = true;
    m_error.reset();
    m_expired = false;
    notify();
    QPointer<DeviceDebug> self(this);
    // The common end of the paths below: it records the outcome, allows the next start and
    // notifies before the caller's callback runs. The callback is held by the lambda, not by the
    // session, so it can still run when the session is gone.
    auto finish = [self, done](std::optional<QString> error) {
        if (self) {
            self->m_error = std::move(error);
            self->m_starting = false;
            self->notify();
        }
        if (done) done();
    };
    // Pending edits are saved first: the phone fetches what the service and the LAN hold.
    m_workspace.flush([self, finish](bool) {
        if (!self) return finish(std::nullopt);
        cloud::Api* api = self->m_options.api;
        if (!api) return finish(app::t("没有连上服务"));
        const Json body { { "projectId", self->m_workspace.project().id().toStdString() } };
        api->post(QStringLiteral("/api/debug/sessions"), body, self,
            [self, finish, api](cloud::ApiResult<Json> answer) {
                if (!answer) return finish(answer.error().message);
                const Json& value = answer.value();
                const QString token = text_form(value, "token");
                // text_form() also gives empty for an answer that is no object, so past this check
                // the answer is known to be an object with a token.
                if (token.isEmpty()) return finish(app::t("服务没给出调试会话"));
                if (self->m_disposed) {
                    // Disposed while the service opened it: nobody will use it.
                    api->del(QStringLiteral("/api/debug/sessions/")
                            + QString::fromLatin1(QUrl::toPercentEncoding(token)),
                        nullptr, [](cloud::ApiResult<Json>) {});
                    return finish(std::nullopt);
                }
                DeviceDebug& d = *self;
                // Token and expiry must be set before the last steps: start_lan() hands both to
                // the server, and start_lan() and schedule_poll() do nothing without a token.
                d.m_token = token;
                const QString url = text_form(value, "url");
                d.m_session_url = url.isEmpty() ? std::nullopt : std::optional<QString>(url);
                d.m_expires
                    = parse_time(value, "expires").value_or(d.now().addSecs(kDefaultLifeSeconds));
                d.m_app_version.reset();
                d.m_platform.reset();
                d.m_device_name.reset();
                *d.m_device_info = Json::object();
                // What the previous phone reported is forgotten here, so its fetches and contact
                // times do not count for the new session. m_received is left alone and goes on
                // counting across sessions.
                d.m_pulls = 0;
                d.m_last_seen.reset();
                d.m_last_lan.reset();
                d.m_cloud_online = false;
                // With an empty signature, the first poll that names a device differs from it and
                // goes through hello().
                d.m_signature.clear();
                d.m_logs.clear();
                d.m_cursor = 0;
                d.start_lan();
                d.schedule_poll(0);
                // Comes after start_lan(), so listeners told of the finished start already find
                // the LAN URL in the QR payload.
                finish(std::nullopt);
            });
    });
}

void DeviceDebug::start_lan()
{
    m_lan_url.reset();
    const std::optional<QString> address
        = m_options.lan_address ? m_options.lan_address() : best_lan_address(machine_interfaces());
    // Without an address the session runs on over the cloud alone, and the QR payload is then the
    // bare session URL.
    if (!address || !m_token) return;
    auto* made
        = new LanDebugServer(m_workspace, *m_token, m_expires.toUTC(), {}, m_options.lan, this);
    // Callbacks of a server this session has let go (a long poll answered while closing) are
    // not the session's news any more.
    LanDebugServer::Callbacks callbacks;
    callbacks.hello = [this, made](const Json& map) {
        if (m_lan == made) hello(map, true);
    };
    callbacks.logs = [this, made](std::vector<Json> records, int dropped) {
        if (m_lan == made) add_logs(std::move(records), dropped);
    };
    // Each contact refreshes the time, but listeners are told only when the link itself changes,
    // for example from "cloud" to "lan"; otherwise a busy phone would cause a notification per
    // request.
    callbacks.seen = [this, made] {
        if (m_lan != made) return;
        const QString before = link();
        m_last_lan = now();
        if (link() != before) notify();
    };
    callbacks.files = [this, made] {
        if (m_lan != made) return;
        ++m_pulls;
        notify();
    };
    made->set_callbacks(std::move(callbacks));
    // A true result means the server did not start. It is deleted outright, and as m_lan_url is
    // still empty the session goes on without the LAN.
    if (made->start()) {
        delete made;
        return;
    }
    // Set only after a successful start; until then the callbacks find m_lan different from their
    // server and do nothing.
    m_lan = made;
    m_lan_url
        = QStringLiteral("http://") + *address + QLatin1Char(':') + QString::number(made->port());
}

// Takes over what the phone says of itself, from either road. Platform and version are replaced,
// and become empty when not named, while "info" is merged key by key, so keys from an earlier
// greeting stay unless they are sent again.
void DeviceDebug::hello(const Json& map, bool lan)
{
    const QString device = text_form(map, "device").trimmed();
    m_device_name = device.isEmpty() ? app::t("手机") : device;
    m_platform = text_form(map, "platform");
    m_app_version = text_form(map, "appVersion");
    if (auto it = map.find("info"); it != map.end() && it->is_object())
        for (const auto& [key, value] : it->items())
            (*m_device_info)[key] = value;
    // A greeting relayed by the cloud must not count as LAN contact, or link() would report "lan"
    // for a phone that never reached the server.
    if (lan) m_last_lan = now();
    notify();
}

void DeviceDebug::add_logs(std::vector<Json> records, int dropped)
{
    // The loss is reported as a record of its own, put first because the lost logs are older than
    // those that arrived. It takes the same path as the others, so it shows in the log list and in
    // the console.
    if (dropped > 0)
        records.insert(records.begin(),
            Json { { "level", "warn" }, { "cat", "system" },
                { "text",
                    app::t("手机端缓冲满了，丢掉了 {n} 条较早的日志（网络断得太久或日志太密）",
                        { { "n", QString::number(dropped) } })
                        .toStdString() } });
    // Tested after the insertion, so a report of dropped logs is shown even when no record came
    // with it.
    if (records.empty()) return;
    const QString prefix
        = app::t("[真机 {name}]", { { "name", m_device_name.value_or(app::t("手机")) } })
        + QLatin1Char(' ');
    for (const Json& record : records) {
        // Counts records taken in, not those kept: clearing the list or trimming it to the cap
        // does not lower it.
        ++m_received;
        DevLog log = make_dev_log(record, now());
        // Performance records stay out of the console and are kept in m_logs alone. The hub is a
        // guarded pointer, so once it is destroyed the logs are still collected.
        if (log.category != QLatin1String("perf") && m_hub) {
            ConsoleLine line;
            line.level = log.level == QLatin1String("debug") || log.level == QLatin1String("info")
                ? QStringLiteral("log")
                : log.level;
            // A "network" record with text "timeout" reads "[真机 name] [网络] timeout"; a "console"
            // record has just the device prefix.
            line.text = prefix
                + (log.category == QLatin1String("console")
                        ? QString()
                        : QLatin1Char('[') + dev_log_cat(log.category) + QStringLiteral("] "))
                + log.text;
            line.stack = log.stack;
            line.time = now();
            m_hub->log(std::move(line), false);
        }
        // Moved in last, since the console line above still reads the log's fields.
        m_logs.push_back(std::move(log));
    }
    // Trimmed once per batch, oldest first: 5000 kept logs and 3 new ones lose the 3 oldest.
    while (m_logs.size() > static_cast<size_t>(kMaxDevLogs))
        m_logs.pop_front();
    notify();
}

// Starting the timer again replaces a pending wait, so there is never more than one. Without a
// token nothing is armed, which is how polling ends after close_local().
void DeviceDebug::schedule_poll(int ms)
{
    if (m_disposed || !m_token) return;
    m_poll->start(ms);
}

void DeviceDebug::poll_cloud()
{
    if (!m_token || m_disposed || !m_options.api) return;
    // Copied so that the answer can be matched with the session that asked, whatever m_token holds
    // by then.
    const QString token = *m_token;
    QPointer<DeviceDebug> self(this);
    m_options.api->get(QStringLiteral("/api/debug/sessions/")
            + QString::fromLatin1(QUrl::toPercentEncoding(token)) + QStringLiteral("?since=")
            + QString::number(m_cursor),
        this, [self, token](cloud::ApiResult<Json> answer) {
            // An answer for a stopped or replaced session ends here without arming the timer; a
            // new session has its own chain of polls.
            if (!self || self->m_disposed || self->m_token != token) return;
            DeviceDebug& d = *self;
            if (!answer) {
                // A 404 is taken as the end of the session, so it is closed locally, with no
                // delete request and no further poll. Other failures are retried after the usual
                // interval.
                if (answer.error().status == 404) {
                    d.m_expired = true;
                    d.close_local();
                    d.notify();
                    return;
                }
                d.schedule_poll(d.m_options.poll_ms);
                return;
            }
            const Json& value = answer.value();
            if (!value.is_object()) return d.schedule_poll(d.m_options.poll_ms);
            const bool more = is_true(value, "more");
            // The cursor moves before the logs are handled, so the next request asks for what
            // follows this page.
            if (auto it = value.find("next"); it != value.end() && it->is_number())
                d.m_cursor = saturate_cast<qint64>(it->get<double>());
            // Kept for comparison at the end, where a notification is due only if the link or the
            // fetch count has changed; hello() and add_logs() send their own.
            const QString link_before = d.link();
            const int pulls_before = d.m_pulls;
            d.m_cloud_online = is_true(value, "online");
            if (auto seen = parse_time(value, "lastSeen")) d.m_last_seen = seen;
            if (auto it = value.find("device");
                it != value.end() && !it->is_null() && d.link() != QLatin1String("lan")) {
                const QString signature = signature_part(value, "device") + QLatin1Char('|')
                    + signature_part(value, "appVersion") + QLatin1Char('|')
                    + signature_part(value, "connected");
                // The answers may name the same phone again and again, and only a changed
                // signature is passed on as a greeting. "connected" is part of it, so a new value
                // there greets again even for the same device and version.
                if (signature != d.m_signature) {
                    d.m_signature = signature;
                    Json map = Json::object();
                    for (const char* key : { "device", "platform", "appVersion", "info" })
                        if (auto field = value.find(key); field != value.end()) map[key] = *field;
                    d.hello(map, false);
                    // hello() has notified, and a listener may have deleted or restarted the
                    // session. "self" is tested first because "d" would then refer to a destroyed
                    // object.
                    if (!self || d.m_token != token) return;
                }
            }
            if (d.link() != QLatin1String("lan")) {
                int pulls = 0;
                if (auto it = value.find("pulls"); it != value.end() && it->is_number())
                    pulls = saturate_cast<int>(it->get<double>());
                // The cloud's count can only raise the number: with 3 fetches counted, an answer
                // of 2 changes nothing and one of 5 makes it 5.
                if (pulls > d.m_pulls) d.m_pulls = pulls;
            }
            if (auto it = value.find("logs"); it != value.end() && it->is_array()) {
                // A record that is not an object is skipped alone: the rest of the page
                // still counts.
                std::vector<Json> records;
                for (const Json& record : *it)
                    if (record.is_object()) records.push_back(record);
                if (!records.empty()) d.add_logs(std::move(records), 0);
                if (!self || d.m_token != token) return;
            }
            if (d.link() != link_before || d.m_pulls != pulls_before) d.notify();
            if (!self || d.m_token != token) return;
            // When the service has more to give, the next page is fetched at once; otherwise the
            // usual interval applies.
            d.schedule_poll(more ? 0 : d.m_options.poll_ms);
        });
}

void DeviceDebug::close_local()
{
    m_poll->stop();
    // m_lan is emptied before close(), so callbacks made while closing no longer match their
    // server. The deletion is deferred because a listener may call stop() from within one of the
    // server's own callbacks, whose code must still be able to return.
    if (LanDebugServer* server = std::exchange(m_lan, nullptr)) {
        server->close();
        server->deleteLater();
    }
    m_token.reset();
    m_lan_url.reset();
    m_session_url.reset();
}

void DeviceDebug::stop()
{
    // Copied first, as close_local() clears the token that the delete request below needs.
    const std::optional<QString> token = m_token;
    close_local();
    // Only the name is forgotten here. Logs, platform and fetch count stay readable until the next
    // session opens.
    m_device_name.reset();
    notify();
    // A second stop() finds no token and sends nothing. The request is given no context object and
    // its callback ignores the answer, so it does not depend on this session living on.
    if (token && m_options.api)
        m_options.api->del(QStringLiteral("/api/debug/sessions/")
                + QString::fromLatin1(QUrl::toPercentEncoding(*token)),
            nullptr, [](cloud::ApiResult<Json>) {});
}

void DeviceDebug::again(std::function<void()> done)
{
    // Stopping first clears the old token, so a late poll answer of the old session cannot reach
    // the new one.
    stop();
    start(std::move(done));
}

void DeviceDebug::clear_logs()
{
    // The cursor stays, so the next poll goes on from where the last one ended instead of asking
    // from the start again.
    m_logs.clear();
    notify();
}

void DeviceDebug::dispose()
{
    if (m_disposed) return;
    // Set before stop(), which keeps its notification silent and makes schedule_poll() refuse. A
    // start still waiting for the service sees the flag and deletes the session it is given.
    m_disposed = true;
    stop();
    disconnect(this, &DeviceDebug::changed, nullptr, nullptr);
}

} // namespace zrv::preview

// Its meta-object code lives with it: the project window alone links this session, and the
// library's shared moc file must not pull it (and Qt Network) into every launch.
#include "moc_device_debug.cpp"
