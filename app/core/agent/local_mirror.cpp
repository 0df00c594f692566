#include "app/core/agent/local_mirror.h"

#include "app/core/app/prefs.h"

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
    return out.size() > 40 ? out.left(40) : out;
}

} // namespace

QString mirror_name(const QString& project_name, const QString& project_id)
{
    return safe_name(project_name) + u'-' + project_id.left(6);
}

QString mirror_dir_of(const QString& name, const QString& home)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:\\\\"));
    if (name.startsWith(u'/') || drive.match(name).hasMatch()) return name;
    return home + QStringLiteral("/TobrinIDE/") + name;
}

std::optional<QString> mirror_path(const QString& project_id, const QString& project_name)
{
    const app::Prefs& prefs = app::Prefs::instance();
    if (!prefs.local_tools()) return std::nullopt;
    QString name = prefs.mirror_name(project_id);
    if (name.isEmpty()) name = mirror_name(project_name, project_id);
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) home = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return mirror_dir_of(name, home);
}

} // namespace zrv::agent
