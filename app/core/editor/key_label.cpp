/*
 * Turns a shortcut text such as "Mod-Shift-P" into menu text: it splits at "-", takes the last
 * piece as the key and prints the other pieces as macOS symbols or as names joined by "+".
 */
#include "app/core/editor/key_label.h"

#include <QStringList>

namespace zrv::editor {

KeyStyle host_key_style()
{
#ifdef Q_OS_MACOS
    return KeyStyle::Mac;
#else
    return KeyStyle::Other;
#endif
}

QString key_label(const QString& keys, KeyStyle style)
{
    if (keys.isEmpty()) return {};
    QStringList modifiers = keys.split(u'-');
    const QString key = modifiers.takeLast();
    if (style == KeyStyle::Mac) {
        // macOS prints its modifier symbols in one fixed order.
        static const std::pair<const char*, const char*> kOrder[] = { { "Ctrl", "\u2303" },
            { "Alt", "\u2325" }, { "Shift", "\u21E7" }, { "Mod", "\u2318" } };
        QString out;
        for (const auto& [name, symbol] : kOrder) {
            if (modifiers.contains(QLatin1String(name))) out += QString::fromUtf8(symbol);
        }
        return out + key;
    }
    QStringList parts;
    for (const QString& modifier : modifiers) {
        const QString name = modifier == u"Mod" ? QStringLiteral("Ctrl") : modifier;
        // Mod and Ctrl both print as Ctrl here, so "Mod-Ctrl-K" gives "Ctrl+K" and not
        // "Ctrl+Ctrl+K".
        if (!parts.contains(name)) parts.append(name);
    }
    parts.append(key);
    return parts.join(u'+');
}

}
