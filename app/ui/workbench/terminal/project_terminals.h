#pragma once

#include "app/core/terminal/term_session.h"

#include <QObject>

#include <functional>
#include <memory>

namespace zrv::agent {
class LocalMirror;
}

namespace zrv::cloud {
class Api;
}

namespace zrv::project {
class ProjectWorkspace;
}

namespace zrv::terminal {
class PlainTermMirror;
class ProjectTermWorkspace;
class TermHub;
} // namespace zrv::terminal

namespace zrv::ui::workbench {

// The terminals of the project a window has adopted: the hub over the project's workspace and
// its local copy on disk. The window makes it on adoption and drops it with the project's
// panes; dropping disposes the hub and closes its terminals. UI thread only.
class ProjectTerminals final : public QObject {
    Q_OBJECT
public:
    ProjectTerminals(project::ProjectWorkspace& workspace, cloud::Api* api,
        terminal::LocalTermOptions options = {}, QObject* parent = nullptr);
    ~ProjectTerminals() override;

    // The terminals of a workspace's project, when a window has adopted it.
    [[nodiscard]] static ProjectTerminals* of(const project::ProjectWorkspace* workspace);

    [[nodiscard]] terminal::TermHub& hub() const { return *m_hub; }
    // The local copy the terminals run in; the editor's language commands use it too.
    [[nodiscard]] agent::LocalMirror& mirror() const { return *m_mirror; }
    // The copying between the project and that folder, which the hub syncs with.
    [[nodiscard]] terminal::PlainTermMirror& term_mirror() const { return *m_term_mirror; }

private:
    const project::ProjectWorkspace* m_workspace;
    std::unique_ptr<agent::LocalMirror> m_mirror;
    std::unique_ptr<terminal::ProjectTermWorkspace> m_term_workspace;
    std::unique_ptr<terminal::PlainTermMirror> m_term_mirror;
    // Declared last: made after the places it works on and gone before them.
    std::unique_ptr<terminal::TermHub> m_hub;
};

} // namespace zrv::ui::workbench
