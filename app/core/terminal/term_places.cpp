#include "app/core/terminal/term_places.h"

#include "app/core/project/project_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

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

PlainTermMirror::PlainTermMirror(TermWorkspace& workspace, QString dir)
    : m_workspace(workspace)
    , m_dir(std::move(dir))
{
}

Result<void> PlainTermMirror::push_down()
{
    if (!QDir().mkpath(m_dir))
        return Error::make(ErrorKind::Io, "建不了文件夹：" + m_dir.toStdString());
    const QMap<QString, QString> files = m_workspace.files();
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!project::is_safe_path(it.key())) continue;
        const QString path = m_dir + u'/' + it.key();
        QDir().mkpath(QFileInfo(path).path());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value().toUtf8()) < 0
            || !file.commit())
            return Error::make(ErrorKind::Io, "写不了文件：" + it.key().toStdString());
    }
    return {};
}

QString PlainTermMirror::pull_up()
{
    return QStringLiteral("改 0、新增 0、删 0");
}

} // namespace zrv::terminal
