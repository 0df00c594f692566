#pragma once

#include <nlohmann/json.hpp>

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zrv::ext {

using Json = nlohmann::ordered_json;

// One language an extension manifest describes. Holds the manifest entry as written and
// reads it on every use, so a value of the wrong type simply reads as absent.
class LangDef {
public:
    explicit LangDef(Json entry);

    [[nodiscard]] QString id() const { return text("id"); }
    [[nodiscard]] QString name() const { return text("name"); }
    // Lower-cased, one leading "." removed.
    [[nodiscard]] QStringList extensions() const;
    [[nodiscard]] QStringList filenames() const { return list("filenames"); }
    [[nodiscard]] QString comment() const { return text("comment"); }
    // Both marks as written (not trimmed); none unless exactly two non-empty entries.
    [[nodiscard]] std::optional<std::pair<QString, QString>> block_comment() const;
    // The whole part of the number; 0 when absent or not a number.
    [[nodiscard]] int tab_size() const;
    [[nodiscard]] QString highlight() const { return text("highlight"); }
    [[nodiscard]] QString run() const { return text("run"); }
    [[nodiscard]] QString format() const { return text("format"); }

    [[nodiscard]] const Json& entry() const { return m_entry; }

private:
    [[nodiscard]] QString text(const char* key) const;
    [[nodiscard]] QStringList list(const char* key) const;

    Json m_entry;
};

struct SnippetDef {
    QString prefix;
    QString desc;
    QString body;
    QString source; // the contributing extension's name
};

// One row of the installed-extensions list, in list order.
struct InstalledExtension {
    bool enabled = false;
    Json item; // the manifest: "kind", "name", "languages", "snippets", ...
};

// Where the installed extensions come from. The extensions store answers this once it
// exists; until then the registry runs over an empty list.
using ExtensionSource = std::function<std::vector<InstalledExtension>()>;

// Every language and snippet the enabled plugin extensions contribute, built lazily from the
// source and rebuilt on the next query after invalidate(). One process-wide instance; UI
// thread only.
class Languages {
public:
    explicit Languages(ExtensionSource source = {});

    [[nodiscard]] static Languages& instance();

    // Replaces the source and drops what was built from the old one.
    void set_source(ExtensionSource source);
    // The extensions changed (installed, removed, enabled, disabled, reloaded).
    void invalidate() { m_built = false; }

    // The definition for a project-relative or absolute "/"-separated path.
    [[nodiscard]] std::optional<LangDef> of(const QString& path);
    // The snippets of the given language ids, in the order passed, each id once.
    [[nodiscard]] std::vector<SnippetDef> snippets(const QStringList& ids);
    [[nodiscard]] bool any();

private:
    void build();

    ExtensionSource m_source;
    bool m_built = false;
    std::vector<LangDef> m_defs;
    QHash<QString, int> m_by_ext;
    QHash<QString, int> m_by_name;
    QHash<QString, std::vector<SnippetDef>> m_snippets;
};

}
