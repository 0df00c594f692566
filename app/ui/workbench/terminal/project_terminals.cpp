#include "app/ui/workbench/terminal/project_terminals.h"

#include "app/core/agent/local_mirror.h"
#include "app/core/project/workspace.h"
#include "app/core/terminal/term_hub.h"
#include "app/core/terminal/term_places.h"

#include <QHash>
#include <QPointer>

namespace zrv::ui::workbench {

namespace {

QHash<const project::ProjectWorkspace*, ProjectTerminals*>& registry()
{
    static QHash<const project::ProjectWorkspace*, ProjectTerminals*> all;
    return all;
}

} // namespace

ProjectTerminals::ProjectTerminals(project::ProjectWorkspace& workspace, cloud::Api* api,
    terminal::LocalTermOptions options, QObject* parent)
    : QObject(parent)
    , m_workspace(&workspace)
{
    // The folder is named after the project as it is when the folder is first made.
    QPointer<project::ProjectWorkspace> source(&workspace);
    const project::Project at_start = workspace.project();
    m_mirror = std::make_unique<agent::LocalMirror>([source, at_start] {
        const project::Project& p = source ? source->project() : at_start;
        return agent::MirrorProject { p.id(), p.name() };
    });
    m_term_workspace = std::make_unique<terminal::ProjectTermWorkspace>(workspace);
    agent::LocalMirror* mirror = m_mirror.get();
    m_term_mirror = std::make_unique<terminal::PlainTermMirror>(
        *m_term_workspace, [mirror] { return mirror->dir(); });
    m_hub = std::make_unique<terminal::TermHub>(*m_term_workspace, *m_term_mirror, options);
    m_hub->set_api(api);
    registry().insert(m_workspace, this);
}

ProjectTerminals::~ProjectTerminals()
{
    if (registry().value(m_workspace) == this) registry().remove(m_workspace);
    m_hub->dispose();
    m_hub.reset();
}

ProjectTerminals* ProjectTerminals::of(const project::ProjectWorkspace* workspace)
{
    return registry().value(workspace, nullptr);
}

} // namespace zrv::ui::workbench
