#pragma once

#include "app/core/app/updater.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace zrv::app::fuzz {

// One fuzz input as a downloaded update package, unpacked into a stage folder: whatever the
// archive says, nothing may land beside the stage. Shared by the libFuzzer target and the
// replay test.
inline void run_package_input(const uint8_t* data, size_t size)
{
    QTemporaryDir root;
    if (!root.isValid()) return;
    const QString zip = root.filePath(QStringLiteral("package.zip"));
    {
        QFile file(zip);
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const QString stage = root.filePath(QStringLiteral("updates/stage"));
    QDir().mkpath(stage);
    (void)unpack_package(zip, stage);
    const QStringList beside
        = QDir(root.path())
              .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    const QStringList updates
        = QDir(root.filePath(QStringLiteral("updates")))
              .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (beside != QStringList { QStringLiteral("package.zip"), QStringLiteral("updates") }
        || updates != QStringList { QStringLiteral("stage") })
        __builtin_trap();
    // No link may come out of a package.
    QDirIterator it(stage, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (QFileInfo(it.next()).isSymLink()) __builtin_trap();
    }
}

} // namespace zrv::app::fuzz
