#pragma once

#include "app/core/net/api_error.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zrv::project {
class ProjectWorkspace;
}

namespace zrv::terminal {
class PlainTermMirror;
class ProjectTermWorkspace;
class TermHub;
class TermMirror;
} // namespace zrv::terminal

namespace zrv::agent {

class LocalMirror;

// A tool call waiting for the user's consent: what kind of thing it does ("command", "read",
// "write" or "mcp"), on what, in which folder, whether the model marked it risky and why, and
// whether it reaches outside the project's local folder.
struct Approval {
    QString kind;
    QString target;
    QString dir;
    bool risky { false };
    QString why;
    bool outside { false };
};

// Whether a request that needs consent goes ahead at once or waits for the user's answer.
enum class Consent { Allow, Ask };

// The approval policy ("auto", "smart" or "ask"; anything else acts as "ask"): "auto", the
// user's own choice, allows everything; "allow all" in a thread allows the rest of its requests
// except those outside the project's folder; every other request is asked, whatever the model
// marked as risky (its mark only picks the card's title).
[[nodiscard]] Consent consent(const QString& policy, bool allow_all, const Approval& approval);

// Asks for consent; `decided` gets whether the call may go ahead.
using Approve = std::function<void(const Approval&, std::function<void(bool)> decided)>;

// Where the local tools work: the project window's terminal hub with the mirror the hub
// syncs, when the window has adopted the project; nulls otherwise (the tools then keep a
// mirror of their own and run commands without a terminal).
struct ToolPlaces {
    terminal::TermHub* hub { nullptr };
    terminal::TermMirror* mirror { nullptr };
    LocalMirror* local { nullptr };
};

// What a tool run answers the model: {"text": ...} or {"error": ...}.
using ToolAnswer = cloud::Json;
using ToolDone = std::function<void(ToolAnswer)>;

// The tools the cloud model runs on the user's machine for one chat thread: the IDE's
// settings, commands, and files in the project's local folder and elsewhere, each write or
// run and each step outside the folder with the user's consent. Lives as long as its thread;
// UI thread only.
class ClientTools final : public QObject {
    Q_OBJECT
public:
    ClientTools(project::ProjectWorkspace& workspace, Approve approve,
        std::function<ToolPlaces()> places, QObject* parent = nullptr);
    ~ClientTools() override;

    // Names run here rather than by the preview: "ide_…" and "local_…".
    [[nodiscard]] static bool handles(const QString& name);
    // The specs sent to the model, in a fixed order; the local tools only when on.
    [[nodiscard]] static cloud::Json specs(bool local_on);
    // The rule text for the model, with the local folder when local tools are on.
    [[nodiscard]] static QString rule_for(const std::optional<QString>& mirror_path);

    // The local folder without creating it; none while local tools are off.
    [[nodiscard]] std::optional<QString> mirror_path() const;

    void run(const QString& name, const cloud::Json& args, ToolDone done);

    // Local MCP tools ("local_mcp_…") go here; without one they answer as missing.
    std::function<void(const QString& name, const cloud::Json& args, ToolDone done)> mcp_call;
    // Whether an MCP tool only reads (its readOnlyHint): such calls need no consent.
    std::function<bool(const QString& name)> mcp_read_only;

    // Whether a path lies in the folder once links are resolved: the real path of its deepest
    // existing ancestor is compared with the folder's own real path.
    [[nodiscard]] static bool really_inside(const QString& path, const QString& folder);

private:
    struct Places {
        terminal::TermHub* hub { nullptr };
        terminal::TermMirror* mirror { nullptr };
        LocalMirror* local { nullptr };
    };
    [[nodiscard]] Places places();
    void run_command(const cloud::Json& args, ToolDone done);
    void read_file(const cloud::Json& args, ToolDone done);
    void write_file(const cloud::Json& args, ToolDone done);
    void list_dir(const cloud::Json& args, ToolDone done);
    void ask(Approval approval, std::function<void(bool)> decided);

    QPointer<project::ProjectWorkspace> m_workspace;
    Approve m_approve;
    std::function<ToolPlaces()> m_places;
    // The thread's own places, made on first use when the window gives none.
    std::unique_ptr<LocalMirror> m_own_local;
    std::unique_ptr<terminal::ProjectTermWorkspace> m_own_term_workspace;
    std::unique_ptr<terminal::PlainTermMirror> m_own_mirror;
};

} // namespace zrv::agent
