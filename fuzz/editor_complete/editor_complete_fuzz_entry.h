#pragma once

#include "app/core/editor/complete.h"
#include "app/core/editor/wx_schema.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace zrv::editor::fuzz {

// One input: the first byte picks the file type, the rest is the text before the caret (also
// the file's text and every sibling's). Whatever is offered must end the text before the caret
// and hold at most 60 rows; the container path and the snippet expansion answer for any text.
// Shared by the fuzz target and its replay test; false when a property does not hold.
inline bool complete_input(const uint8_t* data, size_t size)
{
    if (size == 0) return true;
    const WxSchema* schema = WxSchema::load();
    if (!schema) return false;
    static const char* const kPaths[] = { "pages/a/a.wxml", "pages/a/a.wxss", "pages/a/a.js",
        "app.json", "pages/a/a.json", "pages/a/a.wxs" };
    const QString path = QString::fromLatin1(kPaths[data[0] % 6]);
    const QString text
        = QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const FileReader reader = [&text](const QString&) { return std::optional<QString>(text); };
    const std::optional<Completions> result = complete(*schema, text, text, {}, path, reader);
    if (result) {
        if (result->items.isEmpty() || result->items.size() > 60) return false;
        if (!text.right(4000).endsWith(result->prefix)) return false;
        for (const Suggestion& s : result->items) {
            const Expansion e = expand_snippet(s.insert, QStringLiteral("  "));
            if (e.start < 0 || e.start > e.end || e.end > e.text.size()) return false;
        }
    }
    (void)json_path(text);
    const Expansion e = expand_snippet(text, QStringLiteral("\t"));
    return e.start >= 0 && e.start <= e.end && e.end <= e.text.size();
}

} // namespace zrv::editor::fuzz
