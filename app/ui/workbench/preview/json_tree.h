#pragma once

#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace zrv::ui::preview {

using Json = nlohmann::ordered_json;

// One line of a folded JSON tree: a node's first line, or the closing line of an open
// container. `value` points into the tree the rows were made from.
struct JsonRow {
    QString path;
    int depth = 0;
    // The member key or the element index; none for the root.
    std::optional<QString> key;
    // The key is an element index (drawn bare), not a map key.
    bool key_is_index = false;
    const Json* value = nullptr;
    bool closing = false;
};

// The path of a map member. Keys that would read as more path ("a.b", "x[0]", "$") or as
// nothing (the empty key) are written in brackets as JSON strings, $["a.b"], so no two nodes
// share a path.
[[nodiscard]] QString json_member_path(const QString& parent, const std::string& key);
[[nodiscard]] QString json_element_path(const QString& parent, std::size_t index);
// A path as the user copies it: without the root's leading "$." or "$" (the root copies as
// the empty text, $.a[0] as a[0]). Only the leading root marker goes; "$" inside keys stays.
[[nodiscard]] QString json_copy_path(const QString& path);
// A string unchanged, any other value as JSON indented by two spaces.
[[nodiscard]] QString json_pretty(const Json& value);
// A value as one line of JSON (strings with their quotes and escapes).
[[nodiscard]] QString json_compact(const Json& value);

// Which containers of a JSON tree the user opened or closed. Containers deeper than the
// default open levels start closed; the rest start open. Survives new values, so a polled
// view keeps its folding while the paths still exist. UI thread only.
class JsonFoldState {
public:
    explicit JsonFoldState(int open_levels = 2)
        : m_open_levels(open_levels)
    {
    }

    [[nodiscard]] bool is_open(const QString& path, int depth) const;
    void toggle(const QString& path, int depth);
    // Opens every container of a subtree, its root included.
    void open_subtree(const Json& node, const QString& path);
    void expand_all(const Json& root);
    // Only the root is closed; reopening it shows its default levels again.
    void collapse_all();

    [[nodiscard]] const QSet<QString>& opened() const { return m_opened; }
    [[nodiscard]] const QSet<QString>& closed() const { return m_closed; }

private:
    int m_open_levels;
    QSet<QString> m_opened;
    QSet<QString> m_closed;
};

// The rows of a value under a fold state, in display order.
[[nodiscard]] std::vector<JsonRow> json_rows(const Json& root, const JsonFoldState& fold);

// The text of a JSON text decoded, when it is an object or an array (after trimming).
[[nodiscard]] std::optional<Json> json_decode_container(const QString& text);

} // namespace zrv::ui::preview
