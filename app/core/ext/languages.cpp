/*
 * Turns the manifests of the enabled plugin extensions into lookup tables, then answers which
 * language a path belongs to and which snippets a set of language ids has. Queries call build()
 * first, which returns at once while m_built is set; set_source() clears that flag, so the source
 * is asked again on the next query, not at the time of the change. The extension and file-name
 * tables hold indexes into one vector of definitions, so these three are cleared and filled
 * together. Manifest values are read through small helpers that turn a missing value, or a list of
 * the wrong type, into null or an empty result.
 */
#include "app/core/ext/languages.h"

#include "engine/base/numeric.h"

#include <QSet>

namespace zrv::ext {

namespace {

// A manifest value as text: strings as they are, numbers and the rest in their JSON form.
QString value_text(const Json& value)
{
    if (value.is_null()) return {};
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// The pointer refers into `object` and lasts only as long as that does. A key holding JSON null
// still gives a non-null pointer, so callers check the type as well.
const Json* find(const Json& object, const char* key)
{
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A "languages" value that is a string or is missing gives the shared empty array, so callers loop
// without a check. It is static because a reference is returned.
const Json& list_of(const Json& item, const char* key)
{
    static const Json empty = Json::array();
    const Json* value = find(item, key);
    return value && value->is_array() ? *value : empty;
}

}

// Parentheses, not braces: a braced JSON initializer can wrap the entry in a one-element array.
LangDef::LangDef(Json entry)
    : m_entry(std::move(entry))
{
}

QString LangDef::text(const char* key) const
{
    const Json* value = find(m_entry, key);
    return value ? value_text(*value).trimmed() : QString();
}

QStringList LangDef::list(const char* key) const
{
    QStringList out;
    // Elements are not filtered: a null one becomes an empty string in its place. Lower case
    // matches the lower-cased base name of() looks up.
    for (const Json& element : list_of(m_entry, key))
        out.append(value_text(element).trimmed().toLower());
    return out;
}

QStringList LangDef::extensions() const
{
    QStringList out = list("extensions");
    for (QString& ext : out) {
        // ".CPP" arrives here as ".cpp" and leaves as "cpp", the form of() cuts from a path.
        if (ext.startsWith(u'.')) ext.remove(0, 1);
    }
    return out;
}

std::optional<std::pair<QString, QString>> LangDef::block_comment() const
{
    const Json& pair = list_of(m_entry, "blockComment");
    // Checked before indexing, since reading past the end of a const JSON array is undefined.
    if (pair.size() != 2) return std::nullopt;
    QString open = value_text(pair[0]);
    QString close = value_text(pair[1]);
    if (open.isEmpty() || close.isEmpty()) return std::nullopt;
    return std::pair { open, close };
}

int LangDef::tab_size() const
{
    const Json* value = find(m_entry, "tabSize");
    if (!value || !value->is_number()) return 0;
    // is_number_integer() is true for unsigned values too, so this test comes first; values above
    // the long long range would otherwise be read through the wrong type.
    if (value->is_number_unsigned()) return clamp_int<int>(value->get<unsigned long long>());
    if (value->is_number_integer()) return clamp_int<int>(value->get<long long>());
    // saturate_cast truncates toward zero, which is the whole part.
    return saturate_cast<int>(value->get<double>());
}

Languages::Languages(ExtensionSource source)
    : m_source(std::move(source))
{
}

Languages& Languages::instance()
{
    static Languages languages;
    return languages;
}

void Languages::set_source(ExtensionSource source)
{
    m_source = std::move(source);
    m_built = false;
}

void Languages::build()
{
    if (m_built) return;
    // Set before the source is called, so a query made from inside the source returns instead of
    // building again.
    m_built = true;
    m_defs.clear();
    m_by_ext.clear();
    m_by_name.clear();
    m_snippets.clear();
    if (!m_source) return;
    for (const InstalledExtension& row : m_source()) {
        const Json* kind = find(row.item, "kind");
        // The is_string() test has to stand before get<std::string>(), which throws on other
        // types.
        if (!row.enabled || !kind || !kind->is_string() || kind->get<std::string>() != "plugin")
            continue;
        // The first enabled extension in list order keeps an extension or file name.
        for (const Json& entry : list_of(row.item, "languages")) {
            if (!entry.is_object()) continue;
            LangDef def(entry);
            if (def.id().isEmpty()) continue;
            // The position `def` takes at the push_back below. An index stays good when the vector
            // grows and moves its elements, where a pointer would not.
            const int index = int(m_defs.size());
            for (const QString& ext : def.extensions()) {
                // QHash::insert() replaces an existing value, so the test is what lets the earlier
                // extension win.
                if (!m_by_ext.contains(ext)) m_by_ext.insert(ext, index);
            }
            for (const QString& name : def.filenames()) {
                if (!m_by_name.contains(name)) m_by_name.insert(name, index);
            }
            m_defs.push_back(std::move(def));
        }
        const Json* name = find(row.item, "name");
        const QString source = name ? value_text(*name) : QString();
        for (const Json& entry : list_of(row.item, "snippets")) {
            if (!entry.is_object()) continue;
            // Untrimmed, so the indentation and line ends of a snippet body survive; only language
            // and prefix are trimmed below.
            auto field = [&entry](const char* key) {
                const Json* value = find(entry, key);
                return value ? value_text(*value) : QString();
            };
            const QString language = field("language").trimmed().toLower();
            const QString prefix = field("prefix").trimmed();
            if (language.isEmpty() || prefix.isEmpty()) continue;
            m_snippets[language].push_back({ prefix, field("desc"), field("body"), source });
        }
    }
}

std::optional<LangDef> Languages::of(const QString& path)
{
    build();
    if (m_by_ext.isEmpty() && m_by_name.isEmpty()) return std::nullopt;
    // Without a slash lastIndexOf() gives -1, so mid(0) keeps the whole path. "src/CMakeLists.txt"
    // is tried as "cmakelists.txt" first, then as "txt".
    const QString base = path.mid(path.lastIndexOf(u'/') + 1).toLower();
    if (auto it = m_by_name.constFind(base); it != m_by_name.constEnd()) return m_defs[*it];
    // Only the last dot counts: "a.tar.gz" looks up "gz", ".bashrc" looks up "bashrc", and
    // "makefile" has no extension to try.
    const qsizetype dot = base.lastIndexOf(u'.');
    if (dot < 0) return std::nullopt;
    if (auto it = m_by_ext.constFind(base.mid(dot + 1)); it != m_by_ext.constEnd())
        return m_defs[*it];
    return std::nullopt;
}

std::vector<SnippetDef> Languages::snippets(const QStringList& ids)
{
    build();
    std::vector<SnippetDef> out;
    if (m_snippets.isEmpty()) return out;
    QSet<QString> seen;
    for (const QString& id : ids) {
        // Ids are looked up exactly as passed while the keys were lower-cased in build(), so "Cpp"
        // does not find what "cpp" holds.
        if (seen.contains(id)) continue;
        seen.insert(id);
        if (auto it = m_snippets.constFind(id); it != m_snippets.constEnd())
            out.insert(out.end(), it->begin(), it->end());
    }
    return out;
}

bool Languages::any()
{
    build();
    return !m_by_ext.isEmpty() || !m_by_name.isEmpty() || !m_snippets.isEmpty();
}

}
