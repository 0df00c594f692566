/*
 * Flattens a JSON value into display rows and remembers which containers are folded. walk() goes
 * depth first and asks the fold state at each container whether to descend. Paths rooted at "$"
 * link the two: rows and fold sets must build them with the same path functions, or a stored fold
 * would no longer match its node. Rows point into the walked value, so it must outlive them
 * unchanged.
 */
#include "app/ui/workbench/preview/json_tree.h"

namespace zrv::ui::preview {

namespace {

bool needs_brackets(const std::string& key)
{
    return key.empty() || key.find_first_of(".[$") != std::string::npos;
}

void walk(const Json& node, const QString& path, int depth, std::optional<QString> key,
    bool key_is_index, const JsonFoldState& fold, std::vector<JsonRow>& rows)
{
    rows.push_back({ path, depth, std::move(key), key_is_index, &node, false });
    // Scalars and closed containers end here with a single row. With everything open, {"a":[1]}
    // gives five rows: $, $.a, $.a[0], then the closing rows of $.a and $. With $.a closed it
    // gives three.
    if (!node.is_structured() || !fold.is_open(path, depth)) return;
    if (node.is_object()) {
        for (const auto& [k, child] : node.items())
            walk(child, json_member_path(path, k), depth + 1, QString::fromStdString(k), false,
                fold, rows);
    } else {
        for (std::size_t i = 0; i < node.size(); ++i)
            walk(node[i], json_element_path(path, i), depth + 1, QString::number(i), true, fold,
                rows);
    }
    rows.push_back({ path, depth, std::nullopt, false, &node, true });
}

void collect_containers(const Json& node, const QString& path, QSet<QString>& into)
{
    if (!node.is_structured()) return;
    into.insert(path);
    if (node.is_object()) {
        for (const auto& [k, child] : node.items())
            collect_containers(child, json_member_path(path, k), into);
    } else {
        for (std::size_t i = 0; i < node.size(); ++i)
            collect_containers(node[i], json_element_path(path, i), into);
    }
}

QString dump(const Json& value, int indent)
{
    // The replace handler substitutes invalid UTF-8; the default one would throw on it.
    return QString::fromStdString(
        value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace));
}

} // namespace

QString json_member_path(const QString& parent, const std::string& key)
{
    // Dumping the key as JSON escapes quotes and backslashes in it, so the brackets hold a
    // well-formed string.
    if (needs_brackets(key))
        return parent + QLatin1Char('[') + dump(Json(key), -1) + QLatin1Char(']');
    return parent + QLatin1Char('.') + QString::fromStdString(key);
}

QString json_element_path(const QString& parent, std::size_t index)
{
    return parent + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

QString json_copy_path(const QString& path)
{
    // The longer prefix is tested first; otherwise $.a would be copied as .a with its dot.
    if (path.startsWith(QLatin1String("$."))) return path.mid(2);
    if (path.startsWith(QLatin1Char('$'))) return path.mid(1);
    return path;
}

QString json_pretty(const Json& value)
{
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return dump(value, 2);
}

QString json_compact(const Json& value)
{
    return dump(value, -1);
}

bool JsonFoldState::is_open(const QString& path, int depth) const
{
    // An explicit opening wins at any depth. With two open levels, depths 0 and 1 start open, and
    // a container at depth 2 is open only if its path is in m_opened.
    if (m_opened.contains(path)) return true;
    if (depth >= m_open_levels) return false;
    return !m_closed.contains(path);
}

void JsonFoldState::toggle(const QString& path, int depth)
{
    // A path is moved from one set to the other, never left in both, since is_open() would then
    // ignore the closing.
    if (is_open(path, depth)) {
        m_opened.remove(path);
        m_closed.insert(path);
    } else {
        m_closed.remove(path);
        m_opened.insert(path);
    }
}

void JsonFoldState::open_subtree(const Json& node, const QString& path)
{
    QSet<QString> containers;
    collect_containers(node, path, containers);
    for (const QString& p : containers) {
        // Containers within the default levels are recorded too, which clears an earlier closing
        // of them.
        m_opened.insert(p);
        m_closed.remove(p);
    }
}

void JsonFoldState::expand_all(const Json& root)
{
    m_opened.clear();
    m_closed.clear();
    // Only containers present in this value are recorded; ones that appear later follow the
    // default levels.
    collect_containers(root, QStringLiteral("$"), m_opened);
}

void JsonFoldState::collapse_all()
{
    m_opened.clear();
    // Forgetting the opened paths first matters, because a remembered "$" would override the
    // closing.
    m_closed = { QStringLiteral("$") };
}

std::vector<JsonRow> json_rows(const Json& root, const JsonFoldState& fold)
{
    std::vector<JsonRow> rows;
    walk(root, QStringLiteral("$"), 0, std::nullopt, false, fold, rows);
    return rows;
}

std::optional<Json> json_decode_container(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Checking the first character keeps scalars such as 42 or "a" out, though they are valid
    // JSON, and avoids parsing ordinary text.
    if (!trimmed.startsWith(QLatin1Char('{')) && !trimmed.startsWith(QLatin1Char('[')))
        return std::nullopt;
    // With exceptions turned off, malformed input comes back as a discarded value, which is
    // reported as no container.
    Json value = Json::parse(trimmed.toStdString(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

} // namespace zrv::ui::preview
