/*
 * Copies preferences from an old sandbox settings file into the current store, at most once per
 * store: a flag saved in the store itself makes later runs return at once.
 */
#include "runner/sandbox_migration.h"

#include "app/core/app/app_constants.h"

#include "engine/base/log.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace zrv::runner {

QString old_sandbox_store_path()
{
    return QDir::homePath()
        + QStringLiteral("/.var/app/dev.tobrin.ide/config/tobrin/tobrin-ide.ini");
}

MigrationResult migrate_sandbox_prefs(const QString& old_store_path, const QString& store_path)
{
    MigrationResult result;
    QSettings store(store_path, QSettings::IniFormat);
    const QString flag = QString::fromLatin1(app::kMigratedFlagKey);
    if (store.value(flag).toBool()) return result;
    // Set even if nothing gets copied; the copied count tells the two cases apart.
    result.ran = true;

    // QSettings would quietly treat a missing file as empty; an unreadable or malformed one
    // reports a status, and then nothing is copied.
    if (QFileInfo::exists(old_store_path)) {
        const QSettings old(old_store_path, QSettings::IniFormat);
        if (old.status() == QSettings::NoError) {
            const QString prefix = QString::fromLatin1(app::kPrefsKeyPrefix);
            for (const QString& key : old.allKeys()) {
                // Values already in the current store win over the old ones, and keys outside the
                // preference prefix stay behind.
                if (!key.startsWith(prefix) || store.contains(key)) continue;
                store.setValue(key, old.value(key));
                ++result.copied;
            }
        } else {
            ZRV_LOG("runner", "旧的沙盒设置文件读不了，跳过迁移：{}", old_store_path.toStdString());
        }
    }
    // Also reached when the old file is absent or unreadable, so neither case is tried again.
    store.setValue(flag, true);
    store.sync();
    return result;
}

} // namespace zrv::runner
