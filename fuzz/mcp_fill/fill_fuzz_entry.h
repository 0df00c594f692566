#pragma once

#include "app/core/ext/mcp_host.h"

#include <QMap>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace zrv::ext::fuzz {

// One fuzz input as an extension's argument template and the user's configuration: parts
// split at NUL bytes, the first the template, the second the folder, then "KEY=value"
// entries. Shared by the libFuzzer target and the replay test.
inline void run_fill_input(const uint8_t* data, size_t size)
{
    const QString all
        = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList parts = all.split(QChar(u'\0'));
    const QString text = parts.value(0);
    const QString folder = parts.value(1);
    QMap<QString, QString> config;
    for (qsizetype i = 2; i < parts.size(); ++i) {
        const qsizetype equals = parts[i].indexOf(u'=');
        if (equals > 0) config.insert(parts[i].left(equals), parts[i].mid(equals + 1));
    }
    (void)McpHost::fill(text, config, folder);
}

} // namespace zrv::ext::fuzz
