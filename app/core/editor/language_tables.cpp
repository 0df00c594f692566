/*
 * Answers which highlighting mode, display name and tab width a path gets. The lookups ask the
 * extension registry first; without a usable answer, the mode and the name come from special base
 * names such as dockerfile and then from a table keyed by file extension, while the tab width
 * comes from the preferences. Both extension tables are built from compact rows on first use and
 * then kept. Mode and name are resolved separately, so one path can take its name from an
 * extension language and its mode from the built-in rules.
 */
#include "app/core/editor/language_tables.h"

#include "app/core/app/prefs.h"
#include "app/core/ext/languages.h"
#include "app/core/project/project_paths.h"
#include "app/l10n/l10n.h"

#include <QHash>

namespace zrv::editor {

namespace {

struct Row {
    const char* keys; // space-separated
    const char* value;
};

// Expands each row into one entry per key, so "ts tsx" with "typescript" gives two entries. Keys
// are split at single spaces, so a doubled space would add an empty key. A key repeated in a later
// row replaces the earlier value.
QHash<QString, QString> table(std::initializer_list<Row> rows)
{
    QHash<QString, QString> out;
    for (const Row& row : rows) {
        for (const QString& key : QString::fromLatin1(row.keys).split(u' '))
            out.insert(key, QString::fromUtf8(row.value));
    }
    return out;
}

// builtin_language returns these values without checking them against highlight_modes(), so a new
// mode added here has to go into that list too.
const QHash<QString, QString>& highlight_by_ext()
{
    static const QHash<QString, QString> t = table({
        { "wxml html htm xml svg vue xsd plist", "xml" },
        { "wxss css", "css" },
        { "scss sass", "scss" },
        { "less", "less" },
        { "js wxs mjs cjs jsx", "javascript" },
        { "json json5 jsonc", "json" },
        { "ts tsx", "typescript" },
        { "java", "java" },
        { "kt kts", "kotlin" },
        { "groovy", "groovy" },
        { "gradle", "gradle" },
        { "scala", "scala" },
        { "py pyi", "python" },
        { "go", "go" },
        { "rs", "rust" },
        { "c h", "c" },
        { "cc cpp cxx hpp hh mm", "cpp" },
        { "cs", "csharp" },
        { "php", "php" },
        { "rb", "ruby" },
        { "swift", "swift" },
        { "dart", "dart" },
        { "lua", "lua" },
        { "pl", "perl" },
        { "r", "r" },
        { "ex exs", "elixir" },
        { "hs", "haskell" },
        { "sh bash zsh fish", "bash" },
        { "ps1", "powershell" },
        { "sql", "sql" },
        { "yaml yml", "yaml" },
        { "toml ini cfg conf env editorconfig", "ini" },
        { "properties", "properties" },
        { "proto", "protobuf" },
        { "graphql gql", "graphql" },
        { "md markdown", "markdown" },
    });
    return t;
}

// Separate from the highlighting table because names are finer: tsx highlights as typescript but
// is shown as TypeScript JSX.
const QHash<QString, QString>& name_by_ext()
{
    static const QHash<QString, QString> t = table({
        { "wxml", "WXML" },
        { "wxss", "WXSS" },
        { "wxs", "WXS" },
        { "js mjs cjs", "JavaScript" },
        { "jsx", "JavaScript JSX" },
        { "ts", "TypeScript" },
        { "tsx", "TypeScript JSX" },
        { "json json5 jsonc", "JSON" },
        { "html htm", "HTML" },
        { "css", "CSS" },
        { "scss sass", "SCSS" },
        { "less", "Less" },
        { "xml xsd plist", "XML" },
        { "svg", "SVG" },
        { "vue", "Vue" },
        { "md markdown", "Markdown" },
        { "java", "Java" },
        { "kt kts", "Kotlin" },
        { "groovy", "Groovy" },
        { "gradle", "Gradle" },
        { "scala", "Scala" },
        { "py pyi", "Python" },
        { "go", "Go" },
        { "rs", "Rust" },
        { "c h", "C" },
        { "cc cpp cxx hpp hh", "C++" },
        { "cs", "C#" },
        { "php", "PHP" },
        { "rb", "Ruby" },
        { "swift", "Swift" },
        { "dart", "Dart" },
        { "lua", "Lua" },
        { "sh bash zsh", "Shell" },
        { "ps1", "PowerShell" },
        { "sql", "SQL" },
        { "yaml yml", "YAML" },
        { "toml", "TOML" },
        { "ini cfg conf", "INI" },
        { "properties", "Properties" },
        { "proto", "Protocol Buffers" },
        { "graphql gql", "GraphQL" },
    });
    return t;
}

QString lower_base(const QString& path)
{
    // Without a slash lastIndexOf gives -1, so mid(0) takes the whole path.
    return path.mid(path.lastIndexOf(u'/') + 1).toLower();
}

}

const QStringList& highlight_modes()
{
    static const QStringList modes = QString::fromLatin1(
        "bash c cpp csharp css dart dockerfile elixir go gradle graphql groovy haskell ini java "
        "javascript json kotlin less lua makefile markdown perl php powershell properties "
        "protobuf python r ruby rust scala scss sql swift typescript xml yaml")
                                         .split(u' ');
    return modes;
}

std::optional<Language> language_of(const QString& path)
{
    if (std::optional<ext::LangDef> def = ext::Languages::instance().of(path)) {
        const QString mode = def->highlight();
        // An extension language may name a mode that is not in the list; the built-in rules then
        // decide, so the result stays one of the listed ids.
        if (highlight_modes().contains(mode)) return Language { mode };
    }
    return builtin_language(path);
}

std::optional<Language> builtin_language(const QString& path)
{
    const QString name = lower_base(path);
    // Whole names are tried before extensions, so Dockerfile.js counts as dockerfile and not as
    // javascript, and .env.local becomes ini whatever follows the second dot.
    if (name == u"dockerfile" || name.startsWith(u"dockerfile."))
        return Language { QStringLiteral("dockerfile") };
    if (name == u"makefile" || name == u"gnumakefile")
        return Language { QStringLiteral("makefile") };
    if (name == u".env" || name.startsWith(u".env.")) return Language { QStringLiteral("ini") };
    if (name == u"go.mod" || name == u"go.sum") return Language { QStringLiteral("go") };
    auto it = highlight_by_ext().constFind(project::ext_of(path));
    // An extension outside the table gives no language at all rather than a default mode, so
    // callers have to handle the empty result.
    if (it == highlight_by_ext().constEnd()) return std::nullopt;
    return Language { *it };
}

QString language_name(const QString& path)
{
    if (std::optional<ext::LangDef> def = ext::Languages::instance().of(path)) {
        // An extension language with an empty name falls through to the built-in names. Its
        // highlighting mode plays no part here, even when language_of would reject it.
        if (QString name = def->name(); !name.isEmpty()) return name;
    }
    const QString name = lower_base(path);
    if (name == u"dockerfile" || name.startsWith(u"dockerfile."))
        return QStringLiteral("Dockerfile");
    if (name == u"makefile") return QStringLiteral("Makefile");
    auto it = name_by_ext().constFind(project::ext_of(path));
    if (it != name_by_ext().constEnd()) return *it;
    return app::t("纯文本");
}

int tab_size_of(const QString& path)
{
    if (std::optional<ext::LangDef> def = ext::Languages::instance().of(path)) {
        if (const int size = def->tab_size(); size > 0) return size;
    }
    // Asked anew on each call; no size is cached here.
    return app::Prefs::instance().tab_size();
}

}
