#include "app/core/terminal/term_places.h"

#include "app/core/project/project_paths.h"
#include "app/core/project/workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopedValueRollback>

namespace zrv::terminal {

PlainTermWorkspace::PlainTermWorkspace(QString id, QMap<QString, QString> files)
    : m_id(std::move(id))
    , m_files(std::move(files))
{
}

void PlainTermWorkspace::flush(std::function<void()> done)
{
    if (done) done();
}

void PlainTermWorkspace::save(const QString& path, const QString& text)
{
    m_files[path] = text;
    if (m_on_saved) m_on_saved();
}

ProjectTermWorkspace::ProjectTermWorkspace(project::ProjectWorkspace& workspace)
    : m_workspace(workspace)
{
}

ProjectTermWorkspace::~ProjectTermWorkspace()
{
    QObject::disconnect(m_saved);
}

QString ProjectTermWorkspace::id() const
{
    return m_workspace.project().id();
}

QMap<QString, QString> ProjectTermWorkspace::files() const
{
    QMap<QString, QString> texts;
    for (const auto& [path, file] : m_workspace.files()) {
        if (file.text) texts.insert(path, *file.text);
    }
    return texts;
}

void ProjectTermWorkspace::flush(std::function<void()> done)
{
    m_workspace.flush([done = std::move(done)](bool) {
        if (done) done();
    });
}

void ProjectTermWorkspace::apply_remote(const QString& path, const QString& text)
{
    const QScopedValueRollback<bool> applying(m_applying, true);
    m_workspace.apply_remote(path, false, text);
}

void ProjectTermWorkspace::apply_remote_deleted(const QString& path)
{
    const QScopedValueRollback<bool> applying(m_applying, true);
    m_workspace.apply_remote(path, true, std::nullopt);
}

void ProjectTermWorkspace::set_on_saved(std::function<void()> saved)
{
    // The workspace's own saved callback belongs to the project pool; the hub listens to the
    // signal beside it.
    QObject::disconnect(m_saved);
    if (saved)
        m_saved = QObject::connect(
            &m_workspace, &project::ProjectWorkspace::saved, [this, saved = std::move(saved)](int) {
                if (!m_applying) saved();
            });
}

PlainTermMirror::PlainTermMirror(TermWorkspace& workspace, QString dir)
    : m_workspace(workspace)
    , m_folder([dir = std::move(dir)]() -> Result<QString> {
        if (!QDir().mkpath(dir))
            return Error::make(ErrorKind::Io, "建不了文件夹：" + dir.toStdString());
        return dir;
    })
{
}

PlainTermMirror::PlainTermMirror(TermWorkspace& workspace, Folder folder)
    : m_workspace(workspace)
    , m_folder(std::move(folder))
{
}

QString PlainTermMirror::dir() const
{
    Result<QString> folder = m_folder();
    return folder ? folder.value() : QString();
}

Result<void> PlainTermMirror::push_down()
{
    Result<QString> folder = m_folder();
    if (!folder) return folder.error();
    const QString dir = folder.value();
    if (dir != m_written_dir) {
        m_written.clear();
        m_written_dir = dir;
    }
    const QMap<QString, QString> files = m_workspace.files();
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!project::is_safe_path(it.key())) continue;
        const QByteArray wanted = it.value().toUtf8();
        const auto written = m_written.constFind(it.key());
        const bool known = written != m_written.cend();
        // Unchanged in the project since the last push: whatever the folder holds stays.
        if (known && *written == it.value()) continue;
        const QString path = dir + u'/' + it.key();
        QFile local(path);
        if (local.exists()) {
            if (!local.open(QIODevice::ReadOnly)) continue;
            const QByteArray held = local.readAll();
            local.close();
            if (held == wanted) {
                m_written.insert(it.key(), it.value());
                continue;
            }
            // Changed in the folder (or there before we wrote it): kept for the pull that
            // brings folder edits into the project.
            if (!known || held != written->toUtf8()) continue;
        }
        QDir().mkpath(QFileInfo(path).path());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(wanted) < 0 || !file.commit())
            return Error::make(ErrorKind::Io, "写不了文件：" + it.key().toStdString());
        m_written.insert(it.key(), it.value());
    }
    return {};
}

QString PlainTermMirror::pull_up()
{
    return QStringLiteral("改 0、新增 0、删 0");
}

} // namespace zrv::terminal
