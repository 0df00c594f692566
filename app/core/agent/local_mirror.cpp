#include "app/core/agent/local_mirror.h"

#include "app/core/app/prefs.h"
#include "app/core/project/project_paths.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

namespace zrv::agent {

namespace {

QString safe_name(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (QChar c : name) {
        const bool bad = c.unicode() < 0x20 || QStringLiteral("\\/:*?\"<>|").contains(c);
        out += bad ? QChar(u'_') : c;
    }
    out = out.trimmed();
    if (out.isEmpty()) return QStringLiteral("project");
    if (out.size() <= 40) return out;
    // Cut at 40 UTF-16 units, never between the halves of an emoji.
    return out.left(out[39].isHighSurrogate() ? 39 : 40);
}

} // namespace

QString mirror_name(const QString& project_name, const QString& project_id)
{
    // The id comes from the service: as one folder name first, so an id such as "/../.."
    // cannot point the mirror at a parent folder.
    return safe_name(project_name) + u'-' + project::safe_segment(project_id).left(6);
}

QString mirror_dir_of(const QString& name, const QString& home)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:\\\\"));
    if (name.startsWith(u'/') || drive.match(name).hasMatch()) return name;
    return home + QStringLiteral("/TobrinIDE/") + name;
}

namespace {

QString home_or_documents()
{
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) home = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return home;
}

} // namespace

QString normalise_path(const QString& path)
{
    QStringList kept;
    const QStringList parts = path.split(u'/');
    for (const QString& part : parts) {
        if (part.isEmpty() || part == u'.') continue;
        if (part == QLatin1String("..")) {
            if (!kept.isEmpty()) kept.removeLast();
            continue;
        }
        kept << part;
    }
    return u'/' + kept.join(u'/');
}

LocalMirror::LocalMirror(std::function<MirrorProject()> project)
    : m_project(std::move(project))
{
}

Result<QString> LocalMirror::dir(bool create)
{
    const MirrorProject project = m_project();
    app::Prefs& prefs = app::Prefs::instance();
    const QString stored = prefs.mirror_name(project.id);
    if (m_dir_cache && m_name_cache == stored) return *m_dir_cache;
    m_dir_cache.reset();
    m_name_cache.reset();
    m_synced.clear();
    const QString name = stored.isEmpty() ? mirror_name(project.name, project.id) : stored;
    const QString folder = mirror_dir_of(name, home_or_documents());
    if (!create) return folder;
    prefs.set_mirror_name(project.id, name);
    if (!QDir().mkpath(folder))
        return Error::make(ErrorKind::Io, ("建不了文件夹：" + folder).toStdString());
    m_name_cache = name;
    m_dir_cache = folder;
    return folder;
}

Result<ResolvedPath> LocalMirror::resolve(const QString& path)
{
    Result<QString> folder = dir(true);
    if (!folder) return folder.release_error();
    const QString root = normalise_path(folder.value());
    QString p = path.trimmed();
    if (p.isEmpty() || p == u'.') return ResolvedPath { root, true };
    if (p.startsWith(u'~')) {
        QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty()) home = qEnvironmentVariable("USERPROFILE");
        p = home + p.mid(1);
    }
    if (!p.startsWith(u'/')) p = folder.value() + u'/' + p;
    const QString result = normalise_path(p);
    const bool inside = result == root || result.startsWith(root + u'/');
    return ResolvedPath { result, inside };
}

std::optional<QString> mirror_path(const QString& project_id, const QString& project_name)
{
    const app::Prefs& prefs = app::Prefs::instance();
    if (!prefs.local_tools()) return std::nullopt;
    QString name = prefs.mirror_name(project_id);
    if (name.isEmpty()) name = mirror_name(project_name, project_id);
    return mirror_dir_of(name, home_or_documents());
}

} // namespace zrv::agent
