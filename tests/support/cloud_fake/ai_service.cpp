/*
 * Answers chat requests with scripted event streams and keeps the chat threads in memory for the
 * plain JSON routes. chat picks a script and responds with a live stream; once that stream
 * arrives, step plays the script into it. A play stops at a pause, a UI question or a gate, and is
 * resumed by a timer, by a POST to /api/ai/ui or by open_gate. File steps also change the project
 * store, and a version step records what they changed. Timers capture the service itself, so it
 * has to be alive when they fire.
 */
#include "tests/support/cloud_fake/ai_service.h"

#include "tests/support/cloud_fake/fake_json.h"

#include "tests/support/cloud_fake/project_store.h"

#include <QDateTime>
#include <QTimer>
#include <QUrl>

namespace zrv::cloud_test {

namespace {

// One server-sent event, closed by the blank line. dump() escapes newlines inside strings and puts
// the JSON on one line, so a single data field is enough.
QByteArray block(const QString& name, const Json& data)
{
    return "event: " + name.toUtf8() + "\ndata: " + QByteArray::fromStdString(data.dump()) + "\n\n";
}

} // namespace

AiStep AiStep::event(const QString& name, Json data)
{
    AiStep step;
    step.name = name;
    step.data = std::move(data);
    return step;
}

AiStep AiStep::bytes(QByteArray raw)
{
    AiStep step;
    step.kind = Kind::Raw;
    step.raw = std::move(raw);
    return step;
}

AiStep AiStep::pause(int ms)
{
    AiStep step;
    step.kind = Kind::Pause;
    step.ms = ms;
    return step;
}

// With or without wait the client gets the same "ui" event; the kind only decides whether the play
// then stops until the answer with this id is posted.
AiStep AiStep::ui(const QString& id, const QString& name, Json args, bool wait)
{
    AiStep step;
    step.kind = wait ? Kind::Ui : Kind::Event;
    step.name = QStringLiteral("ui");
    step.data = Json { { "id", utf8(id) }, { "name", utf8(name) }, { "args", std::move(args) } };
    return step;
}

// No text means the file is deleted, which differs from an empty text: that one still writes a
// file. step tells the two apart by the presence of the "text" key.
AiStep AiStep::file(const QString& path, std::optional<QString> text)
{
    AiStep step;
    step.kind = Kind::File;
    step.name = path;
    step.data = text ? Json { { "path", utf8(path) }, { "text", utf8(*text) } }
                     : Json { { "path", utf8(path) }, { "deleted", true } };
    return step;
}

// Carries no data of its own: the files it records are those the play has gathered in changes.
AiStep AiStep::version()
{
    AiStep step;
    step.kind = Kind::Version;
    return step;
}

AiStep AiStep::gate()
{
    AiStep step;
    step.kind = Kind::Gate;
    return step;
}

AiStep AiStep::cut()
{
    AiStep step;
    step.kind = Kind::Cut;
    return step;
}

// The state of one chat answer between calls of step. Whatever will resume it (a timer,
// m_waiting_ui or m_gated) holds the shared pointer meanwhile. changes gathers the files touched
// since the last version step, with an empty optional for a deleted one.
struct FakeAiService::Play {
    std::shared_ptr<FakeLiveStream> stream;
    std::vector<AiStep> steps;
    size_t next { 0 };
    QString user;
    QString project;
    std::map<QString, std::optional<FakeProjectStore::File>> changes;
};

FakeAiService::FakeAiService(FakeProjectStore& projects)
    : m_projects(projects)
    , m_models(Json { { "models",
          Json::array({ Json { { "id", "m1" }, { "name", "Model One" }, { "vision", true } },
              Json { { "id", "m2" }, { "name", "Model Two" }, { "think", true } } }) } })
{
}

FakeAiService::~FakeAiService() = default;

// An unknown thread gives a null Json, not an empty object.
Json FakeAiService::thread(const QString& project_id, const QString& thread_id) const
{
    const auto it = m_threads.find({ project_id, thread_id });
    return it == m_threads.end() ? Json() : it->second;
}

void FakeAiService::set_thread(const QString& project_id, const QString& thread_id, Json body)
{
    m_threads[{ project_id, thread_id }] = std::move(body);
}

void FakeAiService::open_gate()
{
    // The list is taken out first, so a play that reaches another gate joins a fresh list and
    // waits for the next open_gate.
    auto gated = std::move(m_gated);
    m_gated.clear();
    for (auto& play : gated)
        QTimer::singleShot(0, [this, play] { step(play); });
}

void FakeAiService::release_chat()
{
    auto held = std::move(m_held);
    for (auto& answer : held)
        answer();
}

// Returns nullopt for a request it does not answer. That includes a POST to a project's chat path,
// whose stream is made by chat.
std::optional<FakeResponse> FakeAiService::handle(const FakeRequest& request, const Json&)
{
    const QString& path = request.path;
    const QByteArray& method = request.method;
    if (path == QLatin1String("/api/models") && method == "GET")
        return FakeResponse::json(m_models);
    if (path == QLatin1String("/api/ai/ui") && method == "POST") {
        const Json body = request.json();
        m_ui_posts.push_back(body);
        // The id is kept in its dumped form, the same key step uses, so the number 1 and the
        // string "1" stay different.
        const std::string id = body.is_object() && body.contains("id") ? body["id"].dump() : "";
        auto it = m_waiting_ui.find(id);
        if (it != m_waiting_ui.end()) {
            std::shared_ptr<Play> play = it->second;
            // Erased before the play resumes, so a second post of the same id cannot advance it
            // twice. The timer lets this request return first.
            m_waiting_ui.erase(it);
            QTimer::singleShot(0, [this, play] { step(play); });
        }
        return FakeResponse::json({ { "ok", true } });
    }
    // The newest threads of every project, for the sidebar's search.
    if (path == QLatin1String("/api/chats") && method == "GET") {
        // A missing or non-numeric limit becomes 0, which means no limit.
        const int limit = request.query.queryItemValue(QStringLiteral("limit")).toInt();
        Json threads = Json::array();
        for (const auto& [key, body] : m_threads) {
            if (limit > 0 && static_cast<int>(threads.size()) >= limit) break;
            threads.push_back({ { "projectId", utf8(key.first) }, { "id", utf8(key.second) },
                { "title", body.value("title", "") }, { "updated", body.value("updated", "") },
                { "pinned", body.value("pinned", false) } });
        }
        return FakeResponse::json({ { "threads", threads } });
    }
    // "", api, projects, <id>, chat | chats
    const QStringList parts = path.split(u'/');
    if (parts.size() != 5 || parts[2] != QLatin1String("projects")) return std::nullopt;
    // Decoded after the split, so an encoded slash stays inside the id: "a%2Fb" is one part and
    // becomes "a/b".
    const QString project = QUrl::fromPercentEncoding(parts[3].toUtf8());
    const QString thread = request.query.queryItemValue(QStringLiteral("t"), QUrl::FullyDecoded);
    if (parts[4] == QLatin1String("chats") && method == "GET") {
        Json threads = Json::array();
        for (const auto& [key, body] : m_threads) {
            if (key.first != project) continue;
            Json entry = { { "id", utf8(key.second) }, { "title", body.value("title", "") },
                { "updated", body.value("updated", "") },
                { "n", body.contains("messages") ? body["messages"].size() : 0 },
                { "pinned", body.value("pinned", false) } };
            threads.push_back(std::move(entry));
        }
        return FakeResponse::json({ { "threads", threads } });
    }
    if (parts[4] != QLatin1String("chat")) return std::nullopt;
    auto key = std::make_pair(project, thread);
    if (method == "GET") {
        const auto it = m_threads.find(key);
        Json messages
            = it == m_threads.end() ? Json::array() : it->second.value("messages", Json::array());
        return FakeResponse::json({ { "messages", messages } });
    }
    if (method == "PUT") {
        const Json body = request.json();
        m_saves.push_back(body);
        Json& stored = m_threads[key];
        // A new entry starts as null and is made an object before fields are set. Saving replaces
        // messages and updated; title and pinned survive.
        if (!stored.is_object()) stored = Json::object();
        stored["messages"] = body.value("messages", Json::array());
        stored["updated"]
            = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
        return FakeResponse::json({ { "ok", true } });
    }
    if (method == "PATCH") {
        const Json body = request.json();
        Json& stored = m_threads[key];
        if (!stored.is_object()) stored = Json::object();
        // Only these two fields are taken from the body, and one that is absent keeps its stored
        // value.
        for (const char* field : { "title", "pinned" })
            if (body.contains(field)) stored[field] = body[field];
        return FakeResponse::json({ { "ok", true } });
    }
    if (method == "DELETE") {
        m_threads.erase(key);
        return FakeResponse::json({ { "ok", true } });
    }
    return std::nullopt;
}

// Uses up the next queued script, or, when none is queued, echoes the content of the last message.
// The request body is recorded in either case.
void FakeAiService::chat(const FakeRequest& request, const Json& user, Responder respond)
{
    const Json body = request.json();
    m_chat_bodies.push_back(body);
    AiScript script;
    if (!m_scripts.empty()) {
        script = std::move(m_scripts.front());
        m_scripts.pop_front();
    } else {
        QString last;
        if (body.contains("messages") && body["messages"].is_array() && !body["messages"].empty())
            last = text_of(body["messages"].back(), "content");
        script.steps = { AiStep::text(QStringLiteral("收到：") + last) };
    }
    // Captures by value, because a held answer runs from release_chat, after this call and its
    // references are gone.
    auto answer = [this, script, body, user, respond] {
        if (script.status >= 400) {
            respond(FakeResponse::json({ { "error", utf8(script.error) } }, script.status));
            return;
        }
        FakeResponse response;
        response.headers.emplace_back("Content-Type", "text/event-stream");
        auto play = std::make_shared<Play>();
        play->steps = script.steps;
        play->user = text_of(user, "id");
        play->project = text_of(body, "projectId");
        response.live = [this, play](std::shared_ptr<FakeLiveStream> stream) {
            play->stream = std::move(stream);
            step(play);
        };
        respond(std::move(response));
    };
    if (script.hold) {
        m_held.push_back(answer);
        return;
    }
    answer();
}

// Plays steps until one has to wait or the script ends. next moves on before the step is handled,
// so a resumed play starts behind the step that stopped it: with event, pause, version, the first
// call returns with next at 2 and the timer's call begins at version.
void FakeAiService::step(const std::shared_ptr<Play>& play)
{
    while (play->next < play->steps.size()) {
        // A closed stream abandons the play, so its remaining file steps no longer touch the
        // project.
        if (!play->stream->open()) return;
        const AiStep& step = play->steps[play->next++];
        switch (step.kind) {
        case AiStep::Kind::Event:
            play->stream->write(block(step.name, step.data));
            break;
        case AiStep::Kind::Raw:
            play->stream->write(step.raw);
            break;
        case AiStep::Kind::Pause:
            QTimer::singleShot(step.ms, [this, play] { this->step(play); });
            return;
        case AiStep::Kind::Ui:
            // Registered before the event is written, so the play can already be found when the
            // client answers.
            m_waiting_ui[step.data["id"].dump()] = play;
            play->stream->write(block(QStringLiteral("ui"), step.data));
            return;
        case AiStep::Kind::File: {
            std::optional<FakeProjectStore::File> file;
            if (step.data.contains("text"))
                file = FakeProjectStore::File { false,
                    QByteArray::fromStdString(step.data["text"].get<std::string>()) };
            // Keyed by path: a later change to the same file replaces the earlier one in the next
            // version.
            play->changes[step.name] = file;
            // The service changes its own copy first; the event only tells the client.
            if (FakeProjectStore::Project* project = m_projects.find(play->user, play->project)) {
                if (file)
                    project->files[step.name] = *file;
                else
                    project->files.erase(step.name);
            }
            play->stream->write(block(QStringLiteral("file"), step.data));
            break;
        }
        case AiStep::Kind::Version: {
            const qint64 seq = m_projects.record_version(play->user, play->project,
                QStringLiteral("ai"), QStringLiteral("AI"), play->changes);
            // Emptied so that the next version holds only the changes made after this one.
            play->changes.clear();
            play->stream->write(block(QStringLiteral("version"), { { "seq", seq } }));
            break;
        }
        case AiStep::Kind::Cut:
            play->stream->cut();
            // Returns without calling end(), and nothing keeps the play for resuming, so later
            // steps do not run.
            return;
        case AiStep::Kind::Gate:
            m_gated.push_back(play);
            return;
        }
    }
    if (play->stream->open()) play->stream->end();
}

} // namespace zrv::cloud_test
