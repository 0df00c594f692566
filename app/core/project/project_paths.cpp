/*
 * Classifies, validates and hashes project path text, and turns a flat path list into a tree. The
 * checks build on each other: is_safe_path runs check_path and then insists that nothing was
 * trimmed, while the image test goes through ext_of and the text test does its own split.
 * build_tree applies no such check; it only drops empty segments, so "." or ".." would become
 * ordinary nodes. The sole state kept between calls is the constant lookup sets, each built on
 * first use.
 */
#include "app/core/project/project_paths.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace zrv::project {

namespace {

const QSet<QString>& text_endings()
{
    // Entries are lower-case and carry no dot, because is_text_path cuts the dot off and lowers
    // the ending before it looks here. "svg" is also in the image set, so such a path passes both
    // tests.
    static const QSet<QString> endings = [] {
        const char* list[] = { "wxml", "wxss", "wxs", "js", "mjs", "cjs", "jsx", "ts", "tsx",
            "json", "json5", "jsonc", "css", "scss", "sass", "less", "html", "htm", "vue", "svelte",
            "svg", "md", "markdown", "txt", "csv", "tsv", "log", "java", "kt", "kts", "groovy",
            "gradle", "scala", "py", "pyi", "go", "rs", "c", "h", "cc", "cpp", "cxx", "hpp", "hh",
            "cs", "php", "rb", "swift", "m", "mm", "dart", "lua", "pl", "r", "ex", "exs", "erl",
            "hs", "clj", "fs", "vb", "zig", "nim", "sh", "bash", "zsh", "fish", "ps1", "bat", "cmd",
            "sql", "yaml", "yml", "toml", "ini", "cfg", "conf", "properties", "env", "xml", "xsd",
            "plist", "proto", "graphql", "gql", "tf", "hcl", "mod", "sum", "lock", "editorconfig",
            "gitignore", "gitattributes", "dockerignore", "npmrc", "nvmrc", "gitkeep", "tpl",
            "tmpl", "ejs", "hbs", "mustache" };
        QSet<QString> set;
        for (const char* ending : list)
            set.insert(QString::fromLatin1(ending));
        return set;
    }();
    return endings;
}

bool is_safe_id_char(QChar c)
{
    // Compared by code unit because QChar's own letter test would also accept letters outside
    // ASCII.
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
        || u == '-';
}

} // namespace

QString base_name(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QString dir_of(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

QString ext_of(const QString& path)
{
    const QString name = base_name(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at index 0 marks a hidden file, not an extension: ".env" gives nothing, "a.tar.GZ"
    // gives "gz", and "name." gives an empty text.
    if (dot <= 0) return {};
    return name.mid(dot + 1).toLower();
}

bool is_image_path(const QString& path)
{
    static const QSet<QString> images { QStringLiteral("png"), QStringLiteral("jpg"),
        QStringLiteral("jpeg"), QStringLiteral("gif"), QStringLiteral("webp"),
        QStringLiteral("bmp"), QStringLiteral("svg") };
    return images.contains(ext_of(path));
}

bool is_text_path(const QString& path)
{
    // Unlike ext_of, a name made only of the dot and the ending (".gitignore") counts.
    const QString name = base_name(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0) return false;
    return text_endings().contains(name.mid(dot + 1).toLower());
}

std::optional<QString> check_path(const QString& typed)
{
    const QString path = typed.trimmed();
    if (path.isEmpty()) return QString();
    if (path.startsWith(u'/') || path.contains(u'\\')) return std::nullopt;
    // Whole segments are compared, so "a/..b" passes and "a/../b" does not. The split keeps empty
    // parts, which is how "a//b" and "a/" get refused.
    for (const QStringView segment : QStringView(path).split(u'/')) {
        if (segment.isEmpty() || segment == u"." || segment == u"..") return std::nullopt;
    }
    return path;
}

bool is_safe_path(const QString& path)
{
    // A QString can hold a NUL in its middle, where a C string API would take the name to end.
    if (path.isEmpty() || path.contains(QChar(0))) return false;
    const auto checked = check_path(path);
    // Surrounding blanks would be trimmed away by check_path and name another file.
    return checked && *checked == path;
}

QString safe_segment(const QString& id)
{
    if (!id.isEmpty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), is_safe_id_char))
        return id;
    return QString::fromLatin1(
        QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString content_hash(const QByteArray& bytes)
{
    // Sixteen digits are the first 8 of the 20 digest bytes.
    return QString::fromLatin1(
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(16));
}

std::unique_ptr<TreeNode> build_tree(const QStringList& sorted_paths)
{
    auto root = std::make_unique<TreeNode>();
    root->is_dir = true;
    // Raw pointers stay valid here: each node lives on the heap, and moving its unique_ptr into a
    // parent's children does not move the node.
    QHash<QString, TreeNode*> folders;
    // Files already added under each parent, so a repeated path adds nothing.
    QSet<QString> files;
    files.reserve(sorted_paths.size());
    // Sorted paths mostly share their folder with the path before.
    QString last_folder;
    TreeNode* last_parent = root.get();

    for (const QString& given : sorted_paths) {
        // Empty segments ("a//b", "/a", "a/") are dropped.
        const bool clean = !given.isEmpty() && !given.startsWith(u'/') && !given.endsWith(u'/')
            && !given.contains(QLatin1String("//"));
        const QString full = clean ? given : given.split(u'/', Qt::SkipEmptyParts).join(u'/');
        if (full.isEmpty()) continue;
        const qsizetype slash = full.lastIndexOf(u'/');
        const QStringView folder = QStringView(full).left(std::max<qsizetype>(slash, 0));
        TreeNode* parent = root.get();
        // Only a shortcut. Unsorted input still finds its parents through the folders map, just
        // with more lookups.
        if (!folder.isEmpty() && folder == last_folder) {
            parent = last_parent;
        } else if (!folder.isEmpty()) {
            // Walks the slashes from left to right and creates what is missing. For "src/ui/a.ts"
            // slash is 6, so end takes 3 and 6 and yields "src", then "src/ui" beneath it.
            for (qsizetype end = full.indexOf(u'/'); end >= 0 && end <= slash;
                 end = full.indexOf(u'/', end + 1)) {
                const QString so_far = full.left(end);
                auto it = folders.find(so_far);
                if (it == folders.end()) {
                    auto node = std::make_unique<TreeNode>();
                    const qsizetype start = so_far.lastIndexOf(u'/') + 1;
                    node->name = so_far.mid(start);
                    node->path = so_far;
                    node->is_dir = true;
                    it = folders.insert(so_far, node.get());
                    parent->children.push_back(std::move(node));
                }
                parent = *it;
            }
            last_folder = folder.toString();
            last_parent = parent;
        }
        // At the top level slash is -1, so this takes the whole text.
        const QStringView last = QStringView(full).mid(slash + 1);
        // Tested after the folders were made, so "docs/.gitkeep" leaves an empty "docs" folder.
        if (last == u".gitkeep") continue;
        if (files.contains(full)) continue;
        files.insert(full);
        auto node = std::make_unique<TreeNode>();
        node->name = last.toString();
        node->path = full;
        parent->children.push_back(std::move(node));
    }

    // Sort every level: folders first, then by lower-cased name (each name lowered once).
    std::vector<TreeNode*> pending { root.get() };
    std::vector<std::pair<QString, std::unique_ptr<TreeNode>>> keyed;
    // An explicit stack replaces recursion. The order in which levels are visited does not matter,
    // as each is sorted on its own.
    while (!pending.empty()) {
        TreeNode* node = pending.back();
        pending.pop_back();
        keyed.clear();
        keyed.reserve(node->children.size());
        for (auto& child : node->children)
            keyed.emplace_back(child->name.toLower(), std::move(child));
        // Names equal once lowered, such as "A.txt" and "a.txt", keep their input order. Digits
        // compare as characters, so "file10" comes before "file2".
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            if (a.second->is_dir != b.second->is_dir) return a.second->is_dir;
            return a.first < b.first;
        });
        // The children vector kept its size with emptied pointers, so every slot is filled again.
        for (std::size_t i = 0; i < keyed.size(); ++i) {
            node->children[i] = std::move(keyed[i].second);
            if (node->children[i]->is_dir) pending.push_back(node->children[i].get());
        }
    }
    return root;
}

} // namespace zrv::project
