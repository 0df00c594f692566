/*
 * Holds the market and installed lists of the signed-in user and keeps them in step with the
 * service, the preference cache and the editor's language source. load first switches to the
 * current user's cached rows, then fetch requests both lists and replaces them together once both
 * answers have arrived and parsed. Installing, removing and configuring go through mutation, which
 * fetches again after a success, so the rows come from the service rather than from local edits;
 * set_enabled also changes its row at once. ExtItem and ExtRow turn the loosely typed JSON into
 * values. Callbacks hold the catalogue through a QPointer, since an answer can arrive after its
 * destruction.
 */
#include "app/core/ext/extensions.h"

#include "app/core/ext/languages.h"

#include "app/core/app/pref_keys.h"
#include "app/core/app/prefs.h"
#include "app/core/net/api.h"
#include "app/core/net/session.h"
#include "app/l10n/l10n.h"

#include <QUrl>

#include <memory>

namespace zrv::ext {

namespace {

// Set by the first catalogue constructed and cleared by that same one's destructor.
Extensions* s_instance = nullptr;

// Looks a key up without inserting it; null when the value is not an object or lacks the key. The
// pointer leads into the object passed in, so it must not outlive that object or a change to it.
const Json* find(const Json& object, const char* key)
{
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Only a JSON boolean counts: the string "true" and the number 1 are both false.
bool is_true(const Json* value)
{
    return value && value->is_boolean() && value->get<bool>();
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// Keeps an id within one segment of the request path: "a/b" becomes "a%2Fb".
QString path_id(const QString& id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// The object elements of a service list, each as a row; none when an element that is an
// object is not a row.
std::optional<std::vector<ExtRow>> rows_of(const Json* list)
{
    // A missing or null list counts as empty, but any other non-array is a format error. In [1,
    // {"item": 5}] the 1 is skipped, then the item that is no object rejects the whole list.
    std::vector<ExtRow> rows;
    if (!list || list->is_null()) return rows;
    if (!list->is_array()) return std::nullopt;
    for (const Json& element : *list) {
        if (!element.is_object()) continue;
        std::optional<ExtRow> row = ExtRow::of(element);
        if (!row) return std::nullopt;
        rows.push_back(std::move(*row));
    }
    return rows;
}

// An error raised here, before any request was sent.
cloud::ApiError plain_error(const QString& message)
{
    return cloud::ApiError { 0, message, std::nullopt };
}

}

QString json_text(const Json& value)
{
    if (value.is_null()) return {};
    // Taken directly because dump would put quotes around it. The number 8080 becomes "8080" and
    // the list [1, 2] becomes "[1,2]".
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

ExtEnv ExtEnv::of(const Json& entry)
{
    auto text = [&](const char* key) {
        const Json* value = find(entry, key);
        return value ? json_text(*value) : QString();
    };
    return ExtEnv { text("key"), text("label"), text("hint"), is_true(find(entry, "secret")),
        is_true(find(entry, "required")) };
}

ExtPrompt ExtPrompt::of(const Json& entry)
{
    auto text = [&](const char* key) {
        const Json* value = find(entry, key);
        return value ? json_text(*value) : QString();
    };
    return ExtPrompt { text("name"), text("desc"), text("text") };
}

// Anything but an object is replaced by an empty one, so the readers below find no keys instead of
// a wrong type.
ExtItem::ExtItem(Json object)
    : m_json(object.is_object() ? std::move(object) : Json::object())
{
}

QString ExtItem::s(const char* key) const
{
    const Json* value = find(m_json, key);
    return value ? json_text(*value) : QString();
}

QStringList ExtItem::l(const char* key) const
{
    QStringList out;
    const Json* value = find(m_json, key);
    if (!value || !value->is_array()) return out;
    for (const Json& element : *value)
        out.append(json_text(element));
    return out;
}

// Returns copies, so the results stay valid after the item is gone; elements of other types are
// dropped silently.
std::vector<Json> ExtItem::objects(const char* key) const
{
    std::vector<Json> out;
    const Json* value = find(m_json, key);
    if (!value || !value->is_array()) return out;
    for (const Json& element : *value) {
        if (element.is_object()) out.push_back(element);
    }
    return out;
}

bool ExtItem::flag(const char* key) const
{
    return is_true(find(m_json, key));
}

std::vector<ExtEnv> ExtItem::env() const
{
    std::vector<ExtEnv> out;
    for (const Json& entry : objects("env"))
        out.push_back(ExtEnv::of(entry));
    return out;
}

std::vector<ExtPrompt> ExtItem::prompts() const
{
    std::vector<ExtPrompt> out;
    for (const Json& entry : objects("prompts"))
        out.push_back(ExtPrompt::of(entry));
    return out;
}

std::vector<std::pair<QString, QString>> ExtItem::env_vars() const
{
    std::vector<std::pair<QString, QString>> out;
    const Json* value = find(m_json, "envVars");
    if (!value || !value->is_object()) return out;
    // ordered_json iterates in insertion order, so the variables come out as the service listed
    // them.
    for (auto it = value->begin(); it != value->end(); ++it)
        out.emplace_back(QString::fromStdString(it.key()), json_text(it.value()));
    return out;
}

// Reads the declarations anew on each call. If a key is declared twice, one secret declaration is
// enough; a key that is not declared at all is not secret.
bool ExtItem::is_secret(const QString& key) const
{
    for (const ExtEnv& env : env()) {
        if (env.secret && env.key == key) return true;
    }
    return false;
}

bool ExtItem::local_only() const
{
    return kind() == u"mcp" && transport() == u"stdio";
}

// Missing or null parts fall back to defaults: without an item the row holds an empty one whose id
// is "". Only a wrong type for item or config rejects the row.
std::optional<ExtRow> ExtRow::of(const Json& row)
{
    if (!row.is_object()) return std::nullopt;
    ExtRow out;
    if (const Json* item = find(row, "item"); item && !item->is_null()) {
        if (!item->is_object()) return std::nullopt;
        out.item = ExtItem(*item);
    }
    out.installed = is_true(find(row, "installed"));
    out.enabled = is_true(find(row, "enabled"));
    if (const Json* by = find(row, "by")) out.by = json_text(*by);
    if (const Json* config = find(row, "config"); config && !config->is_null()) {
        if (!config->is_object()) return std::nullopt;
        // Values become text whatever their JSON type, so a port given as 8080 is kept as "8080"
        // and a null as "".
        for (auto it = config->begin(); it != config->end(); ++it)
            out.config.insert(QString::fromStdString(it.key()), json_text(it.value()));
    }
    return out;
}

std::optional<QString> ExtRow::missing() const
{
    for (const ExtEnv& env : item.env()) {
        // A key absent from config reads as an empty string, so absent and whitespace-only values
        // both count as missing. The result is present even if the label is empty; callers have to
        // test its presence, not its text.
        if (env.required && config.value(env.key).trimmed().isEmpty()) return env.label;
    }
    return std::nullopt;
}

// Writes the same keys ExtRow::of reads, so a cached row can be read back. With Drop, a declared
// secret key is left out entirely rather than blanked, while undeclared keys are kept.
Json ExtRow::plain(Secrets secrets) const
{
    Json config_json = Json::object();
    for (auto it = config.cbegin(); it != config.cend(); ++it) {
        if (secrets == Secrets::Drop && item.is_secret(it.key())) continue;
        config_json[utf8(it.key())] = utf8(it.value());
    }
    return Json { { "item", item.json() }, { "installed", installed }, { "enabled", enabled },
        { "by", utf8(by) }, { "config", std::move(config_json) } };
}

Extensions::Extensions(cloud::Api& api, cloud::Session& session, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_session(session)
{
    // The first catalogue is the shared one; the editor reads the languages and snippets of
    // its enabled plugins straight from its rows.
    if (s_instance) return;
    s_instance = this;
    // The source runs later, whenever Languages asks for it, and reads the rows as they are then.
    // The QPointer makes it return an empty list once the catalogue is gone.
    QPointer<Extensions> self(this);
    Languages::instance().set_source([self] {
        std::vector<InstalledExtension> out;
        if (!self) return out;
        for (const ExtRow& row : self->m_installed)
            out.push_back(InstalledExtension { row.enabled, row.item.json() });
        return out;
    });
}

Extensions::~Extensions()
{
    // A later catalogue never registered itself, so it must leave the shared one's pointer and
    // source alone.
    if (s_instance != this) return;
    s_instance = nullptr;
    Languages::instance().set_source({});
}

Extensions* Extensions::instance()
{
    return s_instance;
}

QString Extensions::cache_key(const QString& uid)
{
    return QString(app::pref_keys::kExtensionsPrefix) + uid;
}

QString Extensions::current_uid() const
{
    const std::optional<cloud::User>& user = m_session.user();
    return user ? user->id() : QString();
}

// Called at the start of load. When the user differs from the last one seen, it drops the old
// user's rows and fills in the new user's cached ones; for the same user it does nothing, so
// fetched rows are not overwritten by older cached ones.
void Extensions::check_user()
{
    std::optional<QString> uid;
    if (m_session.user()) uid = m_session.user()->id();
    if (uid == m_uid) return;
    m_uid = uid;
    m_market.clear();
    m_installed.clear();
    m_loaded = false;
    // Languages reads its rows from m_installed, which has just been emptied.
    Languages::instance().invalidate();
    if (!uid) return;
    // A cache that cannot be read leaves whatever was set before the failure.
    QString text = app::Prefs::instance().raw(cache_key(*uid));
    // With no cache stored, the empty object gives two empty lists and m_loaded stays false.
    if (text.isEmpty()) text = QStringLiteral("{}");
    const QByteArray bytes = text.toUtf8();
    // The last argument turns exceptions off: broken text yields a discarded value, which is not
    // an object and ends the function below.
    const Json cache = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!cache.is_object()) return;
    std::optional<std::vector<ExtRow>> market = rows_of(find(cache, "market"));
    if (!market) return;
    m_market = std::move(*market);
    // An empty cached market does not count as loaded; a successful fetch does, even with empty
    // lists.
    m_loaded = !m_market.empty();
    std::optional<std::vector<ExtRow>> installed = rows_of(find(cache, "installed"));
    if (!installed) return;
    m_installed = std::move(*installed);
}

void Extensions::load(std::function<void()> done)
{
    check_user();
    // Queued before the check for a running fetch, so a caller that joins one is still told when
    // it ends.
    if (done) m_load_waiters.push_back(std::move(done));
    if (m_loading) return;
    m_loading = true;
    QPointer<Extensions> self(this);
    fetch([self] {
        if (!self) return;
        // Cleared before the waiters run, and the waiters are moved out of the member first. A
        // waiter may therefore call load again: it starts a new fetch and queues in a fresh list
        // instead of changing the one being iterated.
        self->m_loading = false;
        for (auto& waiter : std::exchange(self->m_load_waiters, {}))
            waiter();
    });
}

void Extensions::fetch(std::function<void()> done)
{
    // Shared by the two answers, which may arrive in either order; an empty optional means still
    // waiting.
    struct Pair {
        std::optional<cloud::ApiResult<Json>> market;
        std::optional<cloud::ApiResult<Json>> installed;
        std::function<void()> done;
    };
    auto pair = std::make_shared<Pair>();
    pair->done = std::move(done);
    // The lists belong to the user signed in when the fetch began: an answer that arrives
    // after another user signed in would otherwise be shown and cached under that user.
    const std::optional<QString> uid
        = m_session.user() ? std::optional<QString>(m_session.user()->id()) : std::nullopt;
    QPointer<Extensions> self(this);
    // Runs after each answer. The first run finds the other half empty and returns; the second
    // does the work, so done is called at most once.
    auto finish = [self, pair, uid] {
        if (!pair->market || !pair->installed) return;
        if (!self) return;
        std::optional<QString> now;
        if (self->m_session.user()) now = self->m_session.user()->id();
        if (now != uid) {
            // The answers are dropped, yet done still runs, because load relies on it to clear
            // m_loading and release its waiters.
            if (pair->done) pair->done();
            return;
        }
        // The lists are left as they were, so earlier rows stay visible next to the error. done
        // carries no outcome; callers read it from error().
        auto fail = [&](const QString& message) {
            self->m_error = message;
            self->notify();
            if (pair->done) pair->done();
        };
        if (pair->market->is_error()) return fail(pair->market->error().message);
        if (pair->installed->is_error()) return fail(pair->installed->error().message);
        std::optional<std::vector<ExtRow>> market = rows_of(find(pair->market->value(), "items"));
        std::optional<std::vector<ExtRow>> installed
            = rows_of(find(pair->installed->value(), "items"));
        // Both lists are parsed before either member is assigned, so a malformed one cannot leave
        // a new market beside old installed rows.
        if (!market || !installed) return fail(app::t("扩展列表的格式不对"));
        self->m_market = std::move(*market);
        self->m_installed = std::move(*installed);
        self->m_loaded = true;
        self->m_error.reset();
        // Secret values stay in memory for this run only; the cache never holds them.
        Json cache { { "market", Json::array() }, { "installed", Json::array() } };
        for (const ExtRow& row : self->m_market)
            cache["market"].push_back(row.plain(ExtRow::Secrets::Drop));
        // After a restart a row read from this cache lacks its secrets. If one of them is
        // required, missing() reports it and local_mcp leaves the server out until a fetch brings
        // the value back.
        for (const ExtRow& row : self->m_installed)
            cache["installed"].push_back(row.plain(ExtRow::Secrets::Drop));
        app::Prefs::instance().set_raw(
            cache_key(uid.value_or(QString())), QString::fromStdString(cache.dump()));
        self->notify();
        if (pair->done) pair->done();
    };
    m_api.get(QStringLiteral("/api/ext/market"), this, [pair, finish](cloud::ApiResult<Json> r) {
        pair->market = std::move(r);
        finish();
    });
    m_api.get(QStringLiteral("/api/ext/installed"), this, [pair, finish](cloud::ApiResult<Json> r) {
        pair->installed = std::move(r);
        finish();
    });
}

// Languages is invalidated before the signal, so a slot that asks it for languages does so after
// the invalidation.
void Extensions::notify()
{
    Languages::instance().invalidate();
    Q_EMIT changed();
}

// An error goes straight to done without a fetch. After a successful change done gets success even
// if the fetch then fails, since that failure lands in m_error.
void Extensions::then_fetch(Done done, cloud::ApiVoid result)
{
    if (result.is_error()) return done(std::move(result));
    fetch([done = std::move(done)] { done(cloud::ApiVoid {}); });
}

std::function<void(cloud::ApiResult<Json>)> Extensions::mutation(QObject* context, Done done)
{
    // The caller's context is checked only when done runs: the fetch after a change happens
    // even when the screen that asked for it has gone.
    QPointer<Extensions> self(this);
    QPointer<QObject> guard(context);
    // A null QPointer alone cannot tell "no context given" from "context destroyed". With no
    // context done always runs; with a destroyed one it is skipped.
    const bool has_context = context != nullptr;
    return [self, guard, has_context, done = std::move(done)](cloud::ApiResult<Json> r) mutable {
        // Without the catalogue there is nothing to refresh, and done is not called. The callback
        // moves done out of its capture, so it serves a single answer.
        if (!self) return;
        auto checked = [guard, has_context, done = std::move(done)](cloud::ApiVoid v) {
            if (has_context && !guard) return;
            if (done) done(std::move(v));
        };
        self->then_fetch(
            std::move(checked), r.is_error() ? cloud::ApiVoid(r.error()) : cloud::ApiVoid {});
    };
}

void Extensions::install(
    const QString& id, std::optional<ExtConfig> config, QObject* context, Done done)
{
    Json body { { "id", utf8(id) } };
    // No config leaves the key out of the request, while an empty one sends "config" as an empty
    // object.
    if (config) {
        Json values = Json::object();
        for (auto it = config->cbegin(); it != config->cend(); ++it)
            values[utf8(it.key())] = utf8(it.value());
        body["config"] = std::move(values);
    }
    m_api.post(QStringLiteral("/api/ext/install"), std::move(body), this,
        mutation(context, std::move(done)));
}

void Extensions::uninstall(const QString& id, QObject* context, Done done)
{
    m_api.del(QStringLiteral("/api/ext/") + path_id(id), this, mutation(context, std::move(done)));
}

void Extensions::set_enabled(const QString& id, bool on, QObject* context, Done done)
{
    // Only an installed row changes locally, and changed() is emitted before the request is sent.
    // The request goes out even if no row matches; on success the following fetch replaces the row
    // with the service's state.
    for (ExtRow& row : m_installed) {
        if (row.item.id() == id) {
            row.enabled = on;
            notify();
            break;
        }
    }
    m_api.patch(QStringLiteral("/api/ext/") + path_id(id), Json { { "enabled", on } }, this,
        mutation(context, std::move(done)));
}

void Extensions::set_config(const QString& id, const ExtConfig& config, QObject* context, Done done)
{
    Json values = Json::object();
    for (auto it = config.cbegin(); it != config.cend(); ++it)
        values[utf8(it.key())] = utf8(it.value());
    m_api.patch(QStringLiteral("/api/ext/") + path_id(id), Json { { "config", values } }, this,
        mutation(context, std::move(done)));
}

void Extensions::add_custom(Json fields, QObject* context, Done done)
{
    m_api.post(QStringLiteral("/api/ext/custom"), std::move(fields), this,
        mutation(context, std::move(done)));
}

void Extensions::import_manifest(
    const QString& text, QObject* context, std::function<void(cloud::ApiResult<QString>)> done)
{
    // Both checks of the text call done before this function returns and send nothing. They do not
    // look at context, which the caller has just passed in.
    const QByteArray bytes = text.toUtf8();
    Json manifest;
    try {
        manifest = Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::parse_error& e) {
        done(plain_error(app::t("不是合法的 JSON：{e}", { { "e", QString::fromUtf8(e.what()) } })));
        return;
    }
    if (!manifest.is_object()) {
        done(plain_error(app::t("插件清单要是一个 JSON 对象（{ … }）")));
        return;
    }
    // Does not use mutation, because done needs the new id from the answer, which mutation
    // discards.
    QPointer<Extensions> self(this);
    QPointer<QObject> guard(context);
    const bool has_context = context != nullptr;
    m_api.post(QStringLiteral("/api/ext/import"), std::move(manifest), this,
        [self, guard, has_context, done = std::move(done)](cloud::ApiResult<Json> r) mutable {
            if (!self) return;
            if (r.is_error()) {
                if (!has_context || guard) done(r.error());
                return;
            }
            const Json* id = find(r.value(), "id");
            const QString new_id = id ? json_text(*id) : QString();
            // The id is read before the fetch, as the answer is gone by the time the lists arrive.
            // done gets it even if that fetch fails, and is skipped if the context was destroyed
            // meanwhile.
            self->fetch([guard, has_context, done = std::move(done), new_id] {
                if (!has_context || guard) done(new_id);
            });
        });
}

// Unlike the changes above, this neither fetches the lists again nor touches the rows; the answer
// goes to done as it is.
void Extensions::submit(const QString& id, const QString& note, QObject* context,
    std::function<void(cloud::ApiResult<Json>)> done)
{
    m_api.post(QStringLiteral("/api/ext/") + path_id(id) + QStringLiteral("/submit"),
        Json { { "note", utf8(note) } }, context, std::move(done));
}

void Extensions::submissions(
    QObject* context, std::function<void(cloud::ApiResult<std::vector<Json>>)> done)
{
    m_api.get(QStringLiteral("/api/ext/submissions"), context,
        [done = std::move(done)](cloud::ApiResult<Json> r) {
            if (r.is_error()) return done(r.error());
            std::vector<Json> out;
            const Json* list = find(r.value(), "submissions");
            // A missing or mistyped list is not an error: done gets an empty vector, and elements
            // that are not objects are left out.
            if (list && list->is_array()) {
                for (const Json& element : *list) {
                    if (element.is_object()) out.push_back(element);
                }
            }
            done(std::move(out));
        });
}

bool Extensions::is_installed(const QString& id) const
{
    for (const ExtRow& row : m_installed) {
        if (row.item.id() == id) return true;
    }
    return false;
}

// Installed rows are searched first because they carry the user's own config and state. The result
// is a copy, so it stays valid when a fetch replaces the lists but does not follow later changes.
std::optional<ExtRow> Extensions::row_of(const QString& id) const
{
    for (const ExtRow& row : m_installed) {
        if (row.item.id() == id) return row;
    }
    for (const ExtRow& row : m_market) {
        if (row.item.id() == id) return row;
    }
    return std::nullopt;
}

std::vector<ExtRow> Extensions::local_mcp() const
{
    std::vector<ExtRow> out;
    for (const ExtRow& row : m_installed) {
        // missing() is tested for presence, so a required value with an empty label still keeps
        // the server out.
        if (row.enabled && row.item.local_only() && !row.missing()) out.push_back(row);
    }
    return out;
}

std::vector<ExtPrompt> Extensions::prompts() const
{
    std::vector<ExtPrompt> out;
    for (const ExtRow& row : m_installed) {
        if (!row.enabled || row.item.kind() != u"plugin") continue;
        // item.prompts() builds a new vector for this loop, so moving from its elements leaves the
        // row's JSON unchanged.
        for (ExtPrompt& prompt : row.item.prompts())
            out.push_back(std::move(prompt));
    }
    return out;
}

}
