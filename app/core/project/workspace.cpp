#include "app/core/project/workspace.h"

namespace zrv::project {

bool Workspace::has_folder(const QString& path) const
{
    const QString prefix = path + u'/';
    auto it = files().lower_bound(prefix);
    return it != files().end() && it->first.startsWith(prefix);
}

PlainWorkspace::PlainWorkspace(Project project, FileMap files)
    : m_project(std::move(project))
    , m_files(std::move(files))
{
    for (const auto& entry : m_files)
        m_revisions[entry.first] = 0;
}

qint64 PlainWorkspace::revision(const QString& path) const
{
    auto it = m_revisions.find(path);
    return it == m_revisions.end() ? 0 : it->second;
}

void PlainWorkspace::create(const QString& path, const QString& text)
{
    if (has_file(path) || has_folder(path)) return;
    m_files[path] = FileData::of_text(text);
    bump(path);
    m_edited.insert(path);
}

void PlainWorkspace::set_text(const QString& path, const QString& text)
{
    m_files[path] = FileData::of_text(text);
    bump(path);
    m_edited.insert(path);
}

void PlainWorkspace::apply_server(
    const Project& project, const FileMap& changed, const QStringList& removed)
{
    m_project = project;
    for (const auto& [path, file] : changed) {
        if (m_edited.contains(path)) {
            auto it = m_files.find(path);
            if (it != m_files.end() && it->second != file) m_conflicts.append(path);
            continue;
        }
        m_files[path] = file;
        bump(path);
    }
    for (const QString& path : removed) {
        if (m_edited.contains(path)) continue;
        m_files.erase(path);
        m_revisions.erase(path);
    }
}

void PlainWorkspace::flush(std::function<void()> done)
{
    const bool had_edits = !m_edited.isEmpty();
    m_edited.clear();
    if (had_edits && m_on_saved) m_on_saved();
    if (done) done();
}

} // namespace zrv::project
