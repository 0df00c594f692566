#pragma once

#include "tests/support/cloud_fake/cloud_fake.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zrv::cloud_test {

class FakeProjectStore;

// One step of a scripted chat answer.
struct AiStep {
    enum class Kind { Event, Raw, Pause, Ui, File, Version, Cut, Gate };
    Kind kind { Kind::Event };
    QString name;
    Json data = Json::object();
    QByteArray raw;
    int ms { 0 };

    // An event block "event: <name>\ndata: <json>\n\n".
    static AiStep event(const QString& name, Json data);
    static AiStep text(const QString& text)
    {
        return event(QStringLiteral("text"), { { "text", text.toStdString() } });
    }
    // Bytes written as they are (split blocks, bad UTF-8, comments).
    static AiStep bytes(QByteArray raw);
    static AiStep pause(int ms);
    // A "ui" event; unless told not to, the script waits until "/api/ai/ui" answers this id.
    static AiStep ui(const QString& id, const QString& name, Json args, bool wait = true);
    // Changes the project in the store (none: deletes) and sends the "file" event.
    static AiStep file(const QString& path, std::optional<QString> text);
    // Records the files changed so far as one version and sends "version" with its number.
    static AiStep version();
    // Drops the connection here.
    static AiStep cut();
    // Waits here until the test opens the gate (FakeAiService::open_gate).
    static AiStep gate();
};

// What one POST to "/api/ai/chat" answers: an error status with its message, or a stream of
// steps.
struct AiScript {
    int status { 200 };
    QString error;
    std::vector<AiStep> steps;
    // Holds the head until released (release_chat), for stops while connecting.
    bool hold { false };
};

// The fake service's AI side: the model list, chat threads per project, and the chat stream
// played from per-test scripts, with every request body kept. Test thread only.
class FakeAiService {
public:
    explicit FakeAiService(FakeProjectStore& projects);
    ~FakeAiService();

    std::optional<FakeResponse> handle(const FakeRequest& request, const Json& user);
    // The chat answer, which needs the open end of the connection.
    void chat(const FakeRequest& request, const Json& user, Responder respond);

    void set_models(Json answer) { m_models = std::move(answer); }
    // Scripts used by the next chat requests in order; without one the answer echoes.
    void queue(AiScript script) { m_scripts.push_back(std::move(script)); }
    [[nodiscard]] const std::vector<Json>& chat_bodies() const { return m_chat_bodies; }
    [[nodiscard]] const std::vector<Json>& ui_posts() const { return m_ui_posts; }
    [[nodiscard]] const std::vector<Json>& saved_threads() const { return m_saves; }
    // The stored thread (its "messages" list), "" for the default thread.
    [[nodiscard]] Json thread(const QString& project_id, const QString& thread_id) const;
    void set_thread(const QString& project_id, const QString& thread_id, Json body);
    // Lets every stream waiting at a gate go on.
    void open_gate();
    [[nodiscard]] int at_gate() const { return static_cast<int>(m_gated.size()); }
    // Answers the chat requests held so far.
    void release_chat();
    [[nodiscard]] int held_chats() const { return static_cast<int>(m_held.size()); }

private:
    struct Play;
    void step(const std::shared_ptr<Play>& play);

    FakeProjectStore& m_projects;
    Json m_models;
    std::deque<AiScript> m_scripts;
    std::vector<Json> m_chat_bodies;
    std::vector<Json> m_ui_posts;
    std::vector<Json> m_saves;
    std::map<std::pair<QString, QString>, Json> m_threads;
    std::map<std::string, std::shared_ptr<Play>> m_waiting_ui;
    std::vector<std::function<void()>> m_held;
    std::vector<std::shared_ptr<Play>> m_gated;
};

} // namespace zrv::cloud_test
