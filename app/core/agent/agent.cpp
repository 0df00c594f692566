/*
 * Keeps one project's AI chat threads and runs their turns against the service. A thread is
 * created on first use, filled from the local cache and then from the service, and marked busy by
 * its reply pointer while a turn runs. Sending builds a turn, flushes the workspace, opens an
 * event stream and feeds its events into the reply; ending the turn stores the thread and then
 * runs the waiting callbacks. Callbacks can arrive late, so they check that the agent lives, that
 * the turn has not ended, or that the thread's change counter still matches.
 */
#include "app/core/agent/agent.h"

#include "app/core/agent/chat_cache.h"
#include "app/core/agent/tool_chip.h"
#include "app/core/app/prefs.h"
#include "app/core/app/settings_registry.h"
#include "app/core/net/api.h"
#include "app/core/net/sse_reader.h"
#include "app/core/preview/preview_ctl.h"
#include "app/core/preview/preview_hub.h"
#include "app/core/project/project_paths.h"
#include "app/core/project/workspace.h"
#include "app/core/terminal/term_hub.h"
#include "app/l10n/l10n.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <map>

namespace zrv::agent {

using app::t;

namespace {

// The last model list the service gave, shared by every agent of the process.
std::optional<Json> s_models_cache;

// A history request started ahead of opening its project, by project id, NUL and thread id.
// The answer waits here (or the agent that took the request waits for it). UI thread only.
struct EarlyHistory {
    // Set when the answer comes before an agent asks for it; otherwise the taker below is set and
    // receives the answer directly.
    std::optional<cloud::ApiResult<cloud::TextAnswer>> answer;
    std::function<void(cloud::ApiResult<cloud::TextAnswer>)> taker;
};
std::map<QString, std::shared_ptr<EarlyHistory>>& early_histories()
{
    static std::map<QString, std::shared_ptr<EarlyHistory>> s_early;
    return s_early;
}

QString early_key(const QString& project_id, const QString& thread_id)
{
    // The NUL keeps pairs apart: project "ab" with thread "c" and project "a" with thread "bc"
    // would otherwise give the same key.
    return project_id + QChar(u'\0') + thread_id;
}

// Upper bound on the messages sent by one save; older ones stay in memory but are not part of the
// stored copy.
constexpr int kStoredMessages = 200;
// Milliseconds over which streamed events are gathered into one change notice.
constexpr int kSoonMs = 80;

QString segment(const QString& id)
{
    // Encodes reserved characters too, so an id cannot add a path level or a query: "a/b" becomes
    // "a%2Fb".
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QString text_of(const Json& json, const char* key)
{
    // A non-object or a missing key reads as empty text, so event handlers can ask for a field
    // without checking the data first.
    if (!json.is_object()) return {};
    const auto it = json.find(key);
    return it == json.end() ? QString() : json_text(*it);
}

QString error_line(const QString& text)
{
    return QStringLiteral("\n\n**") + t("出错了：") + QStringLiteral("**") + text;
}

} // namespace

// One running turn: the thread it belongs to, the reply being built, the text said since the
// last step, and the stream it reads.
struct Turn {
    // Not owned. It stays valid while the turn runs because delete_thread refuses a busy thread;
    // code that may run later checks ended before following it.
    ChatThread* thread { nullptr };
    ChatMsgPtr reply;
    QString mode;
    // Text still open: on_event moves it into the reply's proc rows when a step or a tool begins,
    // and end_turn turns the rest into the final content.
    QString said;
    // Counts file events, including repeated ones for one path. end_turn tests it against zero to
    // choose the fallback text.
    int file_events { 0 };
    QElapsedTimer clock;
    bool connecting { true };
    // Set once by end_turn. Callbacks holding this turn test it, because a stop can come between
    // any two of them.
    bool ended { false };
    // Its callbacks hold the turn and the turn holds it, so the two keep each other alive until
    // end_turn releases the stream.
    std::unique_ptr<cloud::SseStream> sub;
    // Run after the save that follows the turn's end, whether or not that save succeeded.
    std::vector<std::function<void()>> done;
};

QString AiModel::id() const
{
    return text_of(json, "id");
}

QString AiModel::name() const
{
    const QString name = text_of(json, "name");
    // A model without a name is shown by its id, so choices are not blank.
    return name.isEmpty() ? id() : name;
}

QStringList AiModel::think_levels() const
{
    // Without a "think" that is exactly true there are no levels, whatever "thinkLevels" says.
    // With it, a missing or non-array list means the four defaults, while an empty array means no
    // levels.
    const auto think = json.find("think");
    if (think == json.end() || !think->is_boolean() || !think->get<bool>()) return {};
    const auto levels = json.find("thinkLevels");
    if (levels == json.end() || !levels->is_array())
        return { QStringLiteral("off"), QStringLiteral("low"), QStringLiteral("mid"),
            QStringLiteral("high") };
    QStringList out;
    for (const Json& level : *levels)
        out.push_back(json_text(level));
    return out;
}

bool AiModel::vision() const
{
    const auto it = json.find("vision");
    return it != json.end() && it->is_boolean() && it->get<bool>();
}

Agent::Agent(project::ProjectWorkspace& workspace, Deps deps, QObject* parent)
    : QObject(parent)
    , m_workspace(&workspace)
    , m_deps(std::move(deps))
    , m_cache(std::make_unique<ChatCache>(m_deps.chats_dir))
{
    const app::Prefs& prefs = app::Prefs::instance();
    m_mode = prefs.ai_mode();
    m_thread = prefs.thread(workspace.project().id());
    // Single shot: soon() starts it again after each firing, so a quiet agent has no timer
    // running.
    m_soon.setSingleShot(true);
    m_soon.setInterval(kSoonMs);
    connect(&m_soon, &QTimer::timeout, this, &Agent::notify);
}

Agent::~Agent()
{
    dispose();
}

void Agent::reset_shared_for_tests()
{
    s_models_cache.reset();
    early_histories().clear();
}

QString Agent::project_id() const
{
    return m_workspace ? m_workspace->project().id() : QString();
}

ChatThread& Agent::of(const QString& id)
{
    // Gives the thread with this id, creating an empty, not yet loaded one if needed. Threads are
    // held by pointer, so the reference survives later insertions and ends when delete_thread
    // erases the entry.
    auto it = m_chats.find(id);
    if (it != m_chats.end()) return *it->second;
    auto thread = std::make_unique<ChatThread>();
    thread->id = id;
    QPointer<Agent> self(this);
    // Captures the id, not the thread: a tool may ask after the thread was deleted, and ask() then
    // finds no entry and denies. With the agent gone the answer is a denial as well, so the tool
    // still gets one.
    Approve approve = [self, id](const Approval& approval, std::function<void(bool)> decided) {
        if (!self) return decided(false);
        self->ask(id, approval, std::move(decided));
    };
    thread->tools = std::make_unique<ClientTools>(*m_workspace, std::move(approve), m_deps.places);
    thread->tools->mcp_call = m_deps.mcp_call;
    thread->tools->mcp_read_only = m_deps.mcp_read_only;
    return *m_chats.emplace(id, std::move(thread)).first->second;
}

bool Agent::any_busy() const
{
    // A non-null reply is the mark of a running turn: send() sets it and end_turn() clears it.
    for (const auto& [id, thread] : m_chats)
        if (thread->reply) return true;
    return false;
}

bool Agent::is_waiting() const
{
    for (const auto& [id, thread] : m_chats)
        if (!thread->asks.empty()) return true;
    return false;
}

bool Agent::is_busy(const QString& id) const
{
    const auto it = m_chats.find(id);
    return it != m_chats.end() && it->second->reply;
}

bool Agent::is_waiting_in(const QString& id) const
{
    const auto it = m_chats.find(id);
    return it != m_chats.end() && !it->second->asks.empty();
}

void Agent::notify()
{
    // After dispose the views are no longer told, though ending turns and late answers still come
    // through here.
    if (m_disposed) return;
    Q_EMIT changed();
    if (m_on_change) m_on_change();
}

void Agent::soon()
{
    // A running timer is left alone. Restarting it on each event would hold back the notice for as
    // long as events keep coming faster than the interval.
    if (!m_soon.isActive()) m_soon.start();
}

void Agent::dispose()
{
    // May be called early by the owner and again by the destructor; the second call does nothing.
    if (m_disposed) return;
    m_soon.stop();
    // Marked first: the turns stopped here end and are stored without telling the views,
    // which are going away with the agent.
    m_disposed = true;
    for (auto& [id, thread] : m_chats)
        stop_thread(*thread);
}

void Agent::set_model(const QString& id)
{
    if (m_model == id) return;
    m_model = id;
    app::Prefs::instance().set_model(id);
    notify();
}

void Agent::set_mode(const QString& mode)
{
    if (m_mode == mode) return;
    m_mode = mode;
    app::Prefs::instance().set_ai_mode(mode);
    notify();
}

// Gives the preferred thinking level if this model offers it, else empty text. With "high"
// preferred and a model listing "off" and "low", the result is empty; an unknown model gives empty
// too.
QString Agent::think_for(const QString& model_id) const
{
    const QString wanted = app::Prefs::instance().think();
    if (wanted.isEmpty()) return {};
    for (const AiModel& model : m_models)
        if (model.id() == model_id)
            return model.think_levels().contains(wanted) ? wanted : QString();
    return {};
}

namespace {

QString chat_path_of(const QString& project_id, const QString& thread_id)
{
    QString path = QStringLiteral("/api/projects/") + segment(project_id) + QStringLiteral("/chat");
    // An empty thread id leaves the query out and addresses the project's chat itself. Project
    // "p1" with thread "c9" gives "/api/projects/p1/chat?t=c9".
    if (!thread_id.isEmpty()) path += QStringLiteral("?t=") + segment(thread_id);
    return path;
}

} // namespace

QString Agent::chat_path(const QString& thread_id) const
{
    return chat_path_of(project_id(), thread_id);
}

// Static, since it runs before the project has an agent. It uses the thread stored in the
// preferences, the same one the constructor will pick, so that load_history finds the record under
// the same key.
void Agent::prefetch(cloud::Api& api, const QString& project_id)
{
    const QString thread_id = app::Prefs::instance().thread(project_id);
    const QString key = early_key(project_id, thread_id);
    // A request for this thread is already waiting to be taken; a second one would replace its
    // record.
    if (early_histories().count(key)) return;
    auto early = std::make_shared<EarlyHistory>();
    early_histories()[key] = early;
    api.get_text(chat_path_of(project_id, thread_id), std::nullopt, &api,
        [early](cloud::ApiResult<cloud::TextAnswer> answer) {
            // The lambda shares ownership of the record, so handing over works even after
            // load_history has removed it from the map.
            if (early->taker) return early->taker(std::move(answer));
            early->answer = std::move(answer);
        });
    // Unused after 30 s, the answer is too old to trust.
    QTimer::singleShot(30'000, &api, [key, early] {
        auto it = early_histories().find(key);
        // The identity check matters: if the first record was taken and a second prefetch stored a
        // new one under the same key, the first timer must not remove the newer record.
        if (it != early_histories().end() && it->second == early) early_histories().erase(it);
    });
}

void Agent::patch_thread_of(cloud::Api& api, const QString& project_id, const QString& thread_id,
    std::vector<ThreadMeta>* list, const std::function<void()>& changed, ThreadPatch patch,
    std::function<void(std::optional<QString>)> done)
{
    // The list is changed before the request goes out, so the views show the new title or pin at
    // once. The request is sent even when the thread is not in the list.
    if (list) {
        auto it = std::find_if(
            list->begin(), list->end(), [&](const ThreadMeta& m) { return m.id == thread_id; });
        if (it != list->end()) {
            if (patch.title) it->title = *patch.title;
            if (patch.pinned) it->pinned = *patch.pinned;
            // Pinned first; within each, the latest change first, undated last.
            std::stable_sort(
                list->begin(), list->end(), [](const ThreadMeta& a, const ThreadMeta& b) {
                    if (a.pinned != b.pinned) return a.pinned;
                    if (a.updated.has_value() != b.updated.has_value())
                        return a.updated.has_value();
                    return a.updated && *a.updated > *b.updated;
                });
            if (changed) changed();
        }
    }
    Json body = Json::object();
    // Fields that were not set are left out of the body, so a rename says nothing about the pin.
    if (patch.title) body["title"] = patch.title->toStdString();
    if (patch.pinned) body["pinned"] = *patch.pinned;
    api.patch(chat_path_of(project_id, thread_id), std::move(body), &api,
        [done](cloud::ApiResult<Json> answer) {
            if (!done) return;
            // The callback gets no value on success and the error message on failure.
            done(answer.is_ok() ? std::nullopt : std::optional(answer.error().message));
        });
}

void Agent::patch_thread(
    const QString& thread_id, ThreadPatch patch, std::function<void(std::optional<QString>)> done)
{
    if (!m_deps.api) {
        // Reported before anything is touched: without a connection the local list keeps its old
        // title and pin.
        if (done) done(t("没有连上服务"));
        return;
    }
    QPointer<Agent> self(this);
    patch_thread_of(
        *m_deps.api, project_id(), thread_id, &m_threads,
        [self] {
            if (self) self->notify();
        },
        patch, std::move(done));
}

// Loading.

void Agent::ensure_loaded(const QString& preferred)
{
    // Later calls do nothing, whatever model they prefer; load() itself can be called again to
    // refresh.
    if (m_load_started) return;
    load(preferred);
}

void Agent::load(const QString& preferred)
{
    m_load_started = true;
    auto waiting = std::make_shared<int>(0);
    ChatThread& thread = current();
    // A running turn is newer than any stored copy, so its thread is not loaded over.
    if (!thread.loaded && !thread.reply) {
        ++*waiting;
        load_history(thread.id, [waiting] { --*waiting; });
    }
    load_threads();
    if (!s_models_cache) {
        fetch_models(preferred, {});
    } else {
        // The shared list fills the views without a wait; the request after it brings this agent
        // and the shared copy up to date.
        apply_models(*s_models_cache, preferred);
        notify();
        fetch_models(preferred, {});
    }
}

void Agent::fetch_models(const QString& preferred, std::function<void()> done)
{
    if (!m_deps.api) return;
    m_deps.api->get(QStringLiteral("/api/models"), this,
        [this, preferred, done](cloud::ApiResult<Json> answer) {
            if (answer.is_ok()) {
                // Stored before the disposed check: the list serves the whole process, so it is
                // worth keeping even if this agent has been closed.
                s_models_cache = answer.value();
                if (m_disposed) return;
                apply_models(answer.value(), preferred);
                m_error.reset();
                notify();
            } else {
                m_error = answer.error().message;
                // The views leave their waiting state with the failure to show.
                m_models_loaded = true;
                notify();
            }
            if (done) done();
        });
}

// Replaces the model list and makes sure the chosen model is in it. The current choice stays if
// listed, then comes the preferred one, then the first, and an empty list leaves no model, in
// which case send() refuses. With "a" chosen and the list "b", "c", preferring "c" picks "c" and
// preferring "x" picks "b".
void Agent::apply_models(const Json& answer, const QString& preferred)
{
    m_models.clear();
    if (answer.is_object() && answer.contains("models") && answer["models"].is_array())
        for (const Json& item : answer["models"])
            if (item.is_object()) m_models.push_back(AiModel { item });
    auto has = [this](const QString& id) {
        for (const AiModel& model : m_models)
            if (model.id() == id) return true;
        return false;
    };
    if (m_model.isEmpty() || !has(m_model)) {
        if (!preferred.isEmpty() && has(preferred)) {
            // Assigned directly rather than through set_model, so a fallback does not overwrite
            // the choice stored in the preferences.
            m_model = preferred;
        } else {
            m_model = m_models.empty() ? QString() : m_models.front().id();
        }
    }
    std::vector<app::SOption> choices;
    for (const AiModel& model : m_models)
        choices.emplace_back(model.id(), model.name());
    app::set_ai_model_options(std::move(choices));
    m_models_loaded = true;
}

void Agent::load_threads()
{
    if (!m_deps.api || project_id().isEmpty()) return;
    m_deps.api->get(
        QStringLiteral("/api/projects/") + segment(project_id()) + QStringLiteral("/chats"), this,
        [this](cloud::ApiResult<Json> answer) {
            // On a failure or an unexpected shape the list already shown stays as it is.
            if (answer.is_error()) return;
            const Json& json = answer.value();
            if (!json.is_object() || !json.contains("threads") || !json["threads"].is_array())
                return;
            m_threads.clear();
            for (const Json& item : json["threads"]) {
                if (!item.is_object()) continue;
                ThreadMeta meta = ThreadMeta::of(item);
                // An answer may have been prepared before a deletion reached the service; ids
                // deleted here are dropped so the thread does not come back.
                if (!m_deleted_threads.contains(meta.id)) m_threads.push_back(std::move(meta));
            }
            notify();
        });
}

void Agent::fill(ChatThread& thread, const std::vector<Json>& messages)
{
    thread.messages.clear();
    // A stored message that cannot be read is left out; the rest of the history stays.
    for (const Json& item : messages) {
        auto msg = ChatMsg::from_json(item);
        if (msg.is_ok()) thread.messages.push_back(std::make_shared<ChatMsg>(msg.release_value()));
    }
}

// Reads the cache and the service side by side. The cached copy is shown as soon as it is there,
// and the service's answer replaces it if the bytes differ. The final step waits for both, so it
// knows whether a cached copy was shown.
void Agent::load_history(const QString& id, std::function<void()> done)
{
    struct Load {
        // Set only when the cached copy was really put into the thread, not merely found.
        std::optional<QByteArray> cached_text;
        bool cache_done { false };
        std::optional<cloud::ApiResult<cloud::TextAnswer>> answer;
        quint64 changes { 0 };
    };
    auto state = std::make_shared<Load>();
    // Remembered so that either copy can be refused if messages were added or removed after
    // loading began.
    state->changes = of(id).changes;
    const QString project = project_id();
    auto finish = [this, id, state, project, done] {
        // Called when either side finishes; the call that finds the other side still missing does
        // nothing.
        if (!state->cache_done || !state->answer) return;
        auto it = m_chats.find(id);
        // The thread was deleted while loading. The caller is still told, but nothing is
        // recreated.
        if (it == m_chats.end()) {
            if (done) done();
            return;
        }
        ChatThread& thread = *it->second;
        cloud::ApiResult<cloud::TextAnswer>& answer = *state->answer;
        if (answer.is_ok()) {
            const QByteArray& body = answer.value().body;
            // Equal bytes mean the thread already shows this history, so decoding, refilling and
            // rewriting the cache are skipped.
            if (!state->cached_text || *state->cached_text != body) {
                auto messages = decode_messages(body);
                // A turn that started (or ended) meanwhile is newer than this copy.
                if (messages.is_ok() && !thread.reply && thread.changes == state->changes)
                    fill(thread, messages.value());
                // The cache takes the service's copy even when the thread has moved on; it is
                // refused only if it cannot be decoded.
                if (messages.is_ok()) m_cache->write(project, id, body);
            }
            m_error.reset();
        } else if (!state->cached_text) {
            // A failed request is reported only if there was no cached history to show instead.
            m_error = answer.error().message;
        }
        // Set after a failure too, so the views stop waiting and open_thread does not ask again
        // for this thread.
        thread.loaded = true;
        notify();
        if (done) done();
    };
    const auto early = early_histories().find(early_key(project, id));
    if (early != early_histories().end()) {
        // Asked for ahead of opening: take that request's answer, now or when it comes.
        std::shared_ptr<EarlyHistory> taken = early->second;
        // Removed so that the answer is used once; a later load of the same thread sends its own
        // request.
        early_histories().erase(early);
        // The early request was made with the api as its context, not this agent, so its answer
        // can come after the agent is gone.
        QPointer<Agent> self(this);
        if (taken->answer) {
            state->answer = std::move(*taken->answer);
            QTimer::singleShot(0, this, finish);
        } else {
            taken->taker = [self, state, finish](cloud::ApiResult<cloud::TextAnswer> answer) {
                if (!self) return;
                state->answer = std::move(answer);
                finish();
            };
        }
    } else if (m_deps.api) {
        m_deps.api->get_text(chat_path(id), std::nullopt, this,
            [state, finish](cloud::ApiResult<cloud::TextAnswer> answer) {
                state->answer = std::move(answer);
                finish();
            });
    } else {
        // Nothing is finished here: the cache read below calls finish, which then finds this error
        // waiting.
        state->answer = cloud::ApiError { 0, t("没有连上服务"), std::nullopt };
    }
    m_cache->read(project, id, this, [this, id, state, finish](std::optional<CachedChat> cached) {
        auto it = m_chats.find(id);
        // The cache may answer after the thread was filled, changed, deleted or given a turn; it
        // then must not replace what is there.
        if (cached && it != m_chats.end() && !it->second->loaded && !it->second->reply
            && it->second->changes == state->changes) {
            fill(*it->second, cached->messages);
            it->second->loaded = true;
            state->cached_text = cached->text;
            notify();
        }
        // Set even when nothing was cached, since finish waits for the read and not for a hit.
        state->cache_done = true;
        finish();
    });
}

void Agent::save(ChatThread& thread, std::function<void()> done)
{
    if (!m_deps.api || project_id().isEmpty()) {
        if (done) done();
        return;
    }
    Json list = Json::array();
    const size_t n = thread.messages.size();
    // With 230 messages this starts at 30 and stores the last 200; with 200 or fewer it starts at
    // 0.
    const size_t from = n > kStoredMessages ? n - kStoredMessages : 0;
    for (size_t i = from; i < n; ++i)
        list.push_back(thread.messages[i]->to_json());
    Json body = Json { { "messages", std::move(list) } };
    // Taken before the body is moved into the request, so the cache later receives the JSON text
    // that was sent.
    const QByteArray text = QByteArray::fromStdString(body.dump());
    const QString project = project_id();
    const QString id = thread.id;
    ChatCache* cache = m_cache.get();
    QPointer<Agent> self(this);
    // No context: a turn that ends while the project closes is still stored.
    m_deps.api->put(chat_path(id), std::move(body), nullptr,
        [self, cache, project, id, text, done](cloud::ApiResult<Json> answer) {
            // The raw cache pointer belongs to the agent, so it is used only while the agent
            // lives. The service's copy counts first: a failed save leaves the cache as it was.
            if (answer.is_ok() && self) {
                cache->write(project, id, text);
                self->load_threads();
            }
            if (done) done();
        });
}

// Threads.

void Agent::new_thread()
{
    // The id is "c" and up to 11 base-36 digits of the time in milliseconds times 1000. For
    // 1700000000000 ms that number has ten digits, so nothing is cut.
    const QString digits = QString::number(QDateTime::currentMSecsSinceEpoch() * 1000, 36);
    const QString id = u'c' + (digits.size() > 11 ? digits.right(11) : digits);
    m_thread = id;
    app::Prefs::instance().set_thread(project_id(), id);
    // A new thread has no history to fetch, and marking it loaded keeps open_thread from asking
    // for one.
    of(id).loaded = true;
    notify();
}

void Agent::start_fresh()
{
    m_thread.clear();
    app::Prefs::instance().set_thread(project_id(), QString());
    // Used up by the next send in agent mode; a send in another mode leaves it set.
    m_fresh_next = true;
    notify();
}

void Agent::open_thread(const QString& id)
{
    if (id == m_thread && of(id).loaded) return;
    m_thread = id;
    app::Prefs::instance().set_thread(project_id(), id);
    // The views switch to the thread first and show its history when that arrives.
    notify();
    ChatThread& thread = of(id);
    if (!thread.loaded && !thread.reply) load_history(id, {});
}

void Agent::delete_thread(const QString& id)
{
    // A running turn points into its thread, so a busy thread has to be stopped before it can be
    // deleted.
    if (is_busy(id)) return;
    m_deleted_threads.insert(id);
    if (m_deps.api) m_deps.api->del(chat_path(id), this, [](cloud::ApiResult<Json>) {});
    // Removed from the list first, because the list's front is what is opened next when the
    // current thread is the one deleted.
    std::erase_if(m_threads, [&](const ThreadMeta& meta) { return meta.id == id; });
    m_chats.erase(id);
    if (id == m_thread) {
        if (!m_threads.empty()) {
            open_thread(m_threads.front().id);
        } else {
            m_thread.clear();
            app::Prefs::instance().set_thread(project_id(), QString());
        }
    }
    notify();
}

// Approvals.

void Agent::ask(
    const QString& thread_id, const Approval& approval, std::function<void(bool)> decided)
{
    // Looked up again by id, since the tool's question may come after the thread is gone. Every
    // path either answers the tool or queues the question for resolve_first to answer.
    auto it = m_chats.find(thread_id);
    if (it == m_chats.end() || m_disposed) return decided(false);
    ChatThread& thread = *it->second;
    // Settled first: what the preference or the thread's allow-all permits needs no question to
    // the user.
    if (consent(app::Prefs::instance().local_approval(), thread.allow_all, approval)
        == Consent::Allow)
        return decided(true);
    // A stopped turn asks nothing more.
    if (!thread.reply || thread.stopped) return decided(false);
    thread.asks.push_back(PendingAsk { approval, std::move(decided) });
    notify();
}

void Agent::resolve_first(ChatThread& thread, const QString& decision)
{
    if (thread.asks.empty()) return;
    // Taken off the queue before the tool is told, because the tool may go on at once and ask its
    // next question.
    PendingAsk ask = std::move(thread.asks.front());
    thread.asks.pop_front();
    // Covers later questions in this thread; those already queued still wait for their own answer.
    if (decision == QLatin1String("all")) thread.allow_all = true;
    notify();
    // Any decision other than "deny" approves.
    ask.decided(decision != QLatin1String("deny"));
}

void Agent::answer(const QString& decision)
{
    resolve_first(current(), decision);
}

// Turns.

void Agent::send(const QString& raw_text, SendOptions options, std::function<void()> done)
{
    const QString text = raw_text.trimmed();
    // Images alone are enough to send. The refusals here and below still call done, so a caller
    // waiting on it is not left hanging.
    if ((text.isEmpty() && options.images.isEmpty()) || !m_workspace) {
        if (done) done();
        return;
    }
    ChatThread& thread = current();
    if (thread.reply || m_model.isEmpty()) {
        if (done) done();
        return;
    }
    const QString mode = options.mode.value_or(m_mode);
    bool fresh = options.fresh;
    // Merges the one-time mark from start_fresh with the caller's own option; either one makes the
    // request fresh.
    if (mode == QLatin1String("agent") && m_fresh_next) {
        m_fresh_next = false;
        fresh = true;
    }
    auto user = std::make_shared<ChatMsg>();
    user->role = QStringLiteral("user");
    // A message with only images still needs some text, so a fixed line stands in for it.
    user->content = text.isEmpty() ? QStringLiteral("看看附件") : text;
    user->shown = options.shown;
    user->atts = options.atts;
    user->images = options.images;
    thread.messages.push_back(user);
    ++thread.changes;

    auto turn = std::make_shared<Turn>();
    turn->thread = &thread;
    turn->reply = std::make_shared<ChatMsg>();
    turn->reply->plan = mode == QLatin1String("plan");
    turn->mode = mode;
    turn->clock.start();
    if (done) turn->done.push_back(std::move(done));
    if (m_deps.track)
        m_deps.track(QStringLiteral("ai_send"),
            Json { { "mode", mode.toStdString() }, { "model", m_model.toStdString() },
                { "images", options.images.size() } });
    // From here the thread counts as busy: further sends are refused and history loads leave the
    // messages alone.
    thread.reply = turn->reply;
    thread.turn = turn;
    thread.stopped = false;
    notify();

    QPointer<Agent> self(this);
    const QString context = options.context;
    // Local edits are flushed before the request so the service works on the current files. The
    // turn goes on whatever the flush reports, unless it was stopped meanwhile.
    m_workspace->flush([self, turn, context, fresh](bool) {
        if (!self || turn->ended) return;
        ChatThread& thread = *turn->thread;
        Json messages = Json::array();
        for (const ChatMsgPtr& msg : thread.messages)
            messages.push_back(msg->to_payload());
        // Keeps the images of the last message that has any, for retry. They are then cleared from
        // the messages, after the payload was built, so they travel with this request and are not
        // repeated in later ones.
        thread.images.clear();
        for (const ChatMsgPtr& msg : thread.messages)
            if (!msg->images.isEmpty()) thread.images = msg->images;
        thread.last_mode = turn->mode;
        for (const ChatMsgPtr& msg : thread.messages)
            msg->images.clear();

        const app::Prefs& prefs = app::Prefs::instance();
        const bool agent_mode = turn->mode == QLatin1String("agent");
        const bool local_on = prefs.local_tools();
        std::optional<QString> folder = agent_mode ? thread.tools->mirror_path() : std::nullopt;
        // May run at once or only when mcp_ensure calls back, so it checks the agent and the turn
        // again and carries its own copy of the messages.
        auto post = [self, turn, context, fresh, messages, agent_mode, local_on, folder] {
            if (!self || turn->ended) return;
            Agent& agent = *self;
            Json tools = ClientTools::specs(local_on);
            QString rule = ClientTools::rule_for(folder);
            if (agent_mode && local_on) {
                // The extra tools and their rule are offered only in agent mode with local tools
                // switched on.
                if (agent.m_deps.mcp_specs)
                    for (const Json& spec : agent.m_deps.mcp_specs())
                        tools.push_back(spec);
                if (agent.m_deps.mcp_rule) rule += agent.m_deps.mcp_rule();
            }
            Json body = Json::object();
            body["model"] = agent.m_model.toStdString();
            body["mode"] = turn->mode.toStdString();
            body["think"] = agent.think_for(agent.m_model).toStdString();
            body["projectId"] = agent.project_id().toStdString();
            body["messages"] = messages;
            body["context"] = context.toStdString();
            // The preview tools are not offered while no preview can be driven from here.
            body["preview"] = false;
            body["cloud"] = app::Prefs::instance().cloud_tools();
            body["fresh"] = fresh;
            body["clientTools"] = std::move(tools);
            body["clientRule"] = rule.toStdString();
            agent.m_deps.api->stream("POST", QStringLiteral("/api/ai/chat"), std::move(body),
                &agent, [self, turn](cloud::ApiResult<std::shared_ptr<cloud::ApiStream>> opened) {
                    if (!self) return;
                    turn->connecting = false;
                    if (turn->ended) {
                        // Stopped while connecting: the answer is dropped unread.
                        if (opened.is_ok()) opened.value()->abort();
                        return;
                    }
                    if (opened.is_error()) {
                        const QString message = opened.error().message;
                        // If nothing was said yet the message stands as the whole reply; otherwise
                        // it is added below the text as an error line.
                        if (turn->said.isEmpty()) {
                            turn->said = message;
                        } else {
                            turn->said += error_line(message);
                        }
                        turn->reply->failed = true;
                        return self->end_turn(turn);
                    }
                    turn->sub = std::make_unique<cloud::SseStream>(
                        opened.release_value(),
                        [self, turn](const cloud::SseEvent& event) {
                            if (self && !turn->ended) self->on_event(turn, event);
                        },
                        [self, turn](std::optional<QString> failure) {
                            // No failure value means the stream ended normally; both cases end the
                            // turn. The ended check keeps a stopped turn from being closed by its
                            // own cancelled stream.
                            if (!self || turn->ended) return;
                            if (failure) {
                                turn->said += error_line(*failure);
                                turn->reply->failed = true;
                            }
                            self->end_turn(turn);
                        });
                    // Started only after turn->sub is set, so that a callback that ends the turn
                    // finds the stream to cancel.
                    turn->sub->start();
                });
        };
        if (!self->m_deps.api) {
            turn->said = t("没有连上服务");
            turn->reply->failed = true;
            return self->end_turn(turn);
        }
        // The tools need the mirror folder, so the request waits for mcp_ensure to be done with
        // it; without a folder or the hook it goes out directly.
        if (agent_mode && local_on && folder && self->m_deps.mcp_ensure) {
            self->m_deps.mcp_ensure(*folder, post);
        } else {
            post();
        }
    });
}

void Agent::on_event(const std::shared_ptr<Turn>& turn, const cloud::SseEvent& event)
{
    ChatMsg& reply = *turn->reply;
    const Json& data = event.data;
    // Moves the open text into the proc rows, so that speech, thoughts and tool uses keep the
    // order in which they came. Blank text makes no row.
    auto close_said = [&] {
        const QString said = turn->said.trimmed();
        if (!said.isEmpty()) reply.proc.push_back({ QStringLiteral("say"), said });
        turn->said.clear();
    };
    const QString& name = event.name;
    if (name == QLatin1String("text")) {
        turn->said += text_of(data, "text");
    } else if (name == QLatin1String("think")) {
        const QString text = text_of(data, "text");
        // Thoughts arrive in pieces: "a" followed by "b" gives one think row holding "ab", not two
        // rows.
        if (!reply.proc.empty() && reply.proc.back().value(0) == QLatin1String("think")) {
            reply.proc.back()[1] += text;
        } else {
            close_said();
            reply.proc.push_back({ QStringLiteral("think"), text });
        }
    } else if (name == QLatin1String("step")) {
        close_said();
    } else if (name == QLatin1String("tool")) {
        close_said();
        if (text_of(data, "name") == QLatin1String("cloud_run") && m_deps.places)
            if (terminal::TermHub* hub = m_deps.places().hub) hub->ai_cloud();
        // One tool event can describe several lines; each non-empty one becomes a row of its own.
        for (const QString& line : tool_chip(data).split(u'\n'))
            if (!line.isEmpty())
                reply.proc.push_back({ QStringLiteral("chip"), QStringLiteral("t"), line });
    } else if (name == QLatin1String("file")) {
        const QString path = text_of(data, "path");
        if (!path.isEmpty()) {
            const bool deleted = data.contains("deleted") && data["deleted"].is_boolean()
                && data["deleted"].get<bool>();
            const QString label = deleted ? t("删 ") + path : t("改 ") + path;
            Row row = deleted ? Row { QStringLiteral("d"), label }
                              : Row { QStringLiteral("f"), label, path };
            bool listed = false;
            // A file changed twice appears once in files but twice in proc. Changed and then
            // deleted it has two labels, so it is listed under both.
            for (const Row& file : reply.files)
                listed = listed || file.value(1) == label;
            if (!listed) reply.files.push_back(row);
            reply.proc.push_back(Row { QStringLiteral("chip") } + row);
            ++turn->file_events;
            // Left unset when the event carries no text, which is different from a file that
            // became empty.
            std::optional<QString> text;
            if (data.contains("text") && data["text"].is_string()) text = text_of(data, "text");
            // The path comes from the service, so it is checked before it reaches the workspace.
            // The rows above are added either way.
            if (m_workspace && project::is_safe_path(path))
                m_workspace->apply_remote(path, deleted, text);
        }
    } else if (name == QLatin1String("ui")) {
        run_ui(turn, data);
    } else if (name == QLatin1String("version")) {
        const auto it = data.find("seq");
        // A double outside the range of qint64 must not be cast, as the result is undefined, hence
        // the clamp. A value of 12.7 becomes 12, and anything that is not a finite number clears
        // seq, which leaves revert nothing to act on.
        if (it != data.end() && it->is_number() && std::isfinite(it->get<double>())) {
            reply.seq
                = static_cast<qint64>(std::trunc(std::clamp(it->get<double>(), -9.0e18, 9.0e18)));
        } else {
            reply.seq.reset();
        }
    } else if (name == QLatin1String("project")) {
        if (m_workspace) m_workspace->renamed(text_of(data, "name"));
    } else if (name == QLatin1String("error")) {
        // Marks the reply as failed but does not end the turn; that happens when the stream ends.
        turn->said += error_line(text_of(data, "error"));
        reply.failed = true;
    }
    // Views see the text of the current step while it grows; end_turn settles the final content.
    reply.content = turn->said;
    soon();
}

void Agent::run_ui(const std::shared_ptr<Turn>& turn, const Json& data)
{
    const Json id = data.contains("id") ? data["id"] : Json();
    const Json args
        = data.contains("args") && data["args"].is_object() ? data["args"] : Json::object();
    const QString name = text_of(data, "name");
    QPointer<Agent> self(this);
    cloud::Api* api = m_deps.api;
    // Holds the api and the request id, not the agent, so a tool that finishes late can still
    // answer the service.
    auto post = [api, id](const Json& result) {
        if (!api) return;
        Json body = Json { { "id", id } };
        for (auto it = result.begin(); it != result.end(); ++it)
            body[it.key()] = it.value();
        // A failed post leaves the service waiting; the stream decides what happens next.
        api->post(
            QStringLiteral("/api/ai/ui"), std::move(body), nullptr, [](cloud::ApiResult<Json>) {});
    };
    // Names that ClientTools knows run locally in the turn's thread; all others are passed to the
    // preview.
    if (ClientTools::handles(name)) {
        turn->thread->tools->run(name, args, post);
        return;
    }
    run_preview_tool(name, args, post);
}

void Agent::run_preview_tool(
    const QString& name, const Json& args, const std::function<void(const Json&)>& post)
{
    // The hub is there only while a preview is attached. Without one the service gets an error
    // answer at once, so the model can go on by reading code.
    preview::PreviewHub* hub = m_preview ? m_preview->hub() : nullptr;
    if (!hub)
        return post(Json { { "error",
            "用户切到别的项目了，这个项目的预览现在没开：这一步看不了预览，先用 read_file "
            "检查代码，等用户回来再测" } });
    if (hub->kind() == preview::PreviewKind::Web)
        return post(Json { { "error", "这个平台的预览不能用代码操作" } });
    m_preview->exec(name, args, [post](Result<Json> result) {
        // A failure is posted as an "error" field, the same shape as the refusals above.
        if (result.is_error()) return post(Json { { "error", result.error().message } });
        post(result.value());
    });
}

void Agent::attach_preview(preview::PreviewHub* hub)
{
    // Attaching the same hub again keeps the controller and its running tools; a null hub
    // detaches.
    if (m_preview && m_preview->hub() == hub) return;
    // Tools still running on the old preview answer nothing once it is gone; the turn's stop
    // or the service's time-out ends them.
    m_preview.reset(hub ? new preview::PreviewCtl(*hub) : nullptr);
}

void Agent::stop()
{
    stop_thread(current());
}

void Agent::stop_thread(ChatThread& thread)
{
    if (!thread.reply || !thread.turn) return;
    // Set before the questions are denied: a tool that reacts to the denial by asking again is
    // then refused and not queued, unless it needs no consent.
    thread.stopped = true;
    while (!thread.asks.empty())
        resolve_first(thread, QStringLiteral("deny"));
    end_turn(thread.turn);
}

// Takes the pointer by value because stop_thread passes thread.turn itself, which is reset below;
// the copy keeps the turn alive to the end.
void Agent::end_turn(std::shared_ptr<Turn> turn)
{
    if (turn->ended) return;
    turn->ended = true;
    ChatThread& thread = *turn->thread;
    ChatMsg& reply = *turn->reply;
    if (turn->sub) {
        turn->sub->cancel();
        // Released after the signal that may be running on it.
        turn->sub.release()->deleteLater();
    }
    QString said = turn->said.trimmed();
    // If the turn ended right after a step, its last words are already a row. They become the
    // content and the row is removed, so "Done" is not shown twice.
    if (said.isEmpty() && !reply.proc.empty()
        && reply.proc.back().value(0) == QLatin1String("say")) {
        said = reply.proc.back().value(1);
        reply.proc.pop_back();
    }
    if (!said.isEmpty()) {
        reply.content = said;
    } else if (turn->file_events == 0) {
        reply.content = thread.stopped ? t("（已停下）") : t("（没有回复）");
    } else {
        // Reached when nothing was said but files changed. The number is that of the listed
        // labels, so repeated edits of one file count once.
        reply.content = t("改了 {n} 个文件。", { { "n", QString::number(reply.files.size()) } });
    }
    reply.ms = turn->clock.elapsed();
    if (m_deps.track)
        m_deps.track(QStringLiteral("ai_done"),
            Json { { "mode", turn->mode.toStdString() }, { "ms", *reply.ms },
                { "failed", reply.failed }, { "files", reply.files.size() },
                { "stopped", thread.stopped } });
    // The reply joins the messages before the running mark is cleared, so the save below includes
    // it.
    thread.messages.push_back(turn->reply);
    ++thread.changes;
    thread.reply.reset();
    thread.turn.reset();
    // The preview goes back to the user once no thread's turn is left to drive it.
    if (!any_busy() && m_preview && m_preview->hub()) m_preview->hub()->undrive();
    // Approvals of tool runs still under way are answered: nobody is left to ask.
    while (!thread.asks.empty())
        resolve_first(thread, QStringLiteral("deny"));
    // The notice sent next covers whatever the timer was still holding.
    m_soon.stop();
    notify();
    std::vector<std::function<void()>> done = std::move(turn->done);
    save(thread, [done] {
        for (const auto& callback : done)
            callback();
    });
}

void Agent::retry(const QString& context)
{
    ChatThread& thread = current();
    // Only a finished pair at the end can be retried: a user message followed by a failed reply.
    if (thread.reply || thread.messages.size() < 2) return;
    const ChatMsgPtr last = thread.messages.back();
    const ChatMsgPtr previous = thread.messages[thread.messages.size() - 2];
    if (last->user() || !previous->user() || !last->failed) return;
    // Both go, since send() adds the user message again and starts a new reply.
    thread.messages.resize(thread.messages.size() - 2);
    ++thread.changes;
    notify();
    SendOptions options;
    // The mode of the last request wins. If none was made in this session, a plan reply is retried
    // as a plan, and otherwise send() falls back to the current mode.
    options.mode = thread.last_mode
        ? thread.last_mode
        : (last->plan ? std::optional(QStringLiteral("plan")) : std::nullopt);
    options.context = context;
    options.shown = previous->shown;
    options.atts = previous->atts;
    // The message itself lost its images when the request was built, so they come from the copy
    // kept in the thread.
    options.images = thread.images;
    send(previous->content, std::move(options));
}

void Agent::revert(const ChatMsgPtr& reply, std::function<void(std::optional<QString>)> done)
{
    // Nothing to revert is not an error: the callback gets no message, as it does after success.
    if (!reply || !reply->seq || reply->reverted || !m_deps.api || !m_workspace) {
        if (done) done(std::nullopt);
        return;
    }
    const QString path = QStringLiteral("/api/projects/") + segment(project_id())
        + QStringLiteral("/versions/") + QString::number(*reply->seq) + QStringLiteral("/revert");
    QPointer<Agent> self(this);
    m_deps.api->post(path, std::nullopt, this, [self, reply, done](cloud::ApiResult<Json> answer) {
        if (!self || !self->m_workspace) return;
        if (answer.is_error()) {
            if (done) done(answer.error().message);
            return;
        }
        QStringList paths;
        const Json& json = answer.value();
        if (json.is_object() && json.contains("paths") && json["paths"].is_array())
            for (const Json& p : json["paths"])
                paths.push_back(json_text(p));
        // The service has reverted its version; the local files follow by reloading the paths it
        // names. The reply is marked only once that worked.
        self->m_workspace->reload_from_server(
            paths, [self, reply, done](project::ServiceResult<void> loaded) {
                if (!self) return;
                if (loaded.is_error()) {
                    if (done) done(loaded.error().message);
                    return;
                }
                reply->reverted = true;
                self->notify();
                // The user may have opened another thread meanwhile, so the thread holding this
                // reply is searched for and saved; the current one is the fallback.
                ChatThread* owner = &self->current();
                for (auto& [id, thread] : self->m_chats)
                    for (const ChatMsgPtr& msg : thread->messages)
                        if (msg == reply) owner = thread.get();
                self->save(*owner);
                if (done) done(std::nullopt);
            });
    });
}

} // namespace zrv::agent
