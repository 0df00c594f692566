#pragma once

#include "app/core/editor/comment.h"
#include "app/core/editor/language_tables.h"
#include "app/core/ext/languages.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zrv::ext::fuzz {

// One fuzz input as an extension manifest, installed twice (enabled, and as a plugin
// whatever its kind), then asked everything the editor asks: the definition of every
// extension and file name it claims, every getter, the snippets of every id, and the
// language tables and comment marks that build on them. Shared by the libFuzzer target and
// the replay test.
inline void run_input(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Manifests reach the registry through a reader that caps nesting; copies of deeper
    // values recurse in nlohmann's copy constructor.
    Json manifest = Json::parse(
        text, [](int depth, Json::parse_event_t, Json&) { return depth <= 64; }, false);
    if (manifest.is_discarded())
        return;
    Json as_plugin = manifest;
    if (as_plugin.is_object())
        as_plugin["kind"] = "plugin";
    std::vector<InstalledExtension> rows { { true, manifest }, { true, as_plugin } };
    Languages& languages = Languages::instance();
    languages.set_source([rows] { return rows; });

    QStringList paths { QStringLiteral("a.js"), QStringLiteral("index.wxml"),
        QStringLiteral("Makefile"), QStringLiteral(".env.local"), QStringLiteral("noext") };
    QStringList ids;
    if (as_plugin.is_object() && as_plugin.contains("languages")
        && as_plugin["languages"].is_array()) {
        for (const Json& entry : as_plugin["languages"]) {
            if (!entry.is_object())
                continue;
            LangDef const def(entry);
            ids.append(def.id().toLower());
            for (const QString& ext : def.extensions())
                paths.append(QStringLiteral("dir/file.") + ext);
            for (const QString& name : def.filenames())
                paths.append(QStringLiteral("dir/") + name);
            (void)def.name();
            (void)def.comment();
            (void)def.block_comment();
            (void)def.tab_size();
            (void)def.highlight();
            (void)def.run();
            (void)def.format();
        }
    }
    for (const QString& path : paths) {
        (void)languages.of(path);
        (void)editor::language_of(path);
        (void)editor::language_name(path);
        (void)editor::tab_size_of(path);
        for (auto kind : { editor::CommentKind::Line, editor::CommentKind::Block }) {
            if (auto syntax = editor::comment_of(path, kind)) {
                QStringList const lines { QStringLiteral("  code();"), syntax->open,
                    syntax->open + syntax->close };
                (void)editor::toggle_comment(editor::toggle_comment(lines, *syntax), *syntax);
            }
        }
    }
    (void)languages.snippets(ids);
    (void)languages.any();
    languages.set_source({});
}

} // namespace zrv::ext::fuzz
