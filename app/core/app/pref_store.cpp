/*
 * Decides which INI file holds the settings and opens QSettings handles on it; a path set earlier
 * is shared by the whole process and applies to handles opened afterwards.
 */
#include "app/core/app/pref_store.h"

#include "app/core/app/app_constants.h"

#include <QSettings>
#include <QStandardPaths>

namespace zrv::app {

namespace {

QString& configured_path()
{
    static QString path;
    return path;
}

} // namespace

QString PrefStore::default_path()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/tobrin/tobrin-ide.ini");
}

void PrefStore::set_path(const QString& path)
{
    configured_path() = path;
}

QString PrefStore::path()
{
    return configured_path().isEmpty() ? default_path() : configured_path();
}

std::unique_ptr<QSettings> PrefStore::open(const QString& file)
{
    auto settings = open_top_level(file);
    QString group = QString::fromLatin1(kPrefsKeyPrefix);
    // QSettings adds the slash between group and key itself, so "prefs/" is cut to "prefs" and the
    // key "theme" ends up as prefs/theme.
    group.chop(1);
    settings->beginGroup(group);
    return settings;
}

std::unique_ptr<QSettings> PrefStore::open_top_level(const QString& file)
{
    return std::make_unique<QSettings>(file.isEmpty() ? path() : file, QSettings::IniFormat);
}

} // namespace zrv::app
