/*
 * Pins the path rules of the project code by passing plain strings in and comparing what comes
 * back, with no fixture or shared state. check_path either cleans a path or refuses it,
 * is_safe_path accepts what is already clean, and the later tests cover names, hashed segments and
 * the tree built from flat paths.
 */
#include "app/core/project/project_paths.h"

#include <gtest/gtest.h>

#include <functional>

namespace zrv::project {
namespace {

TEST(ProjectPaths, CheckPathTable)
{
    struct Case {
        const char* name;
        QString input;
        // nullopt means refused, while an empty string is a valid answer: three blanks trim down
        // to QString().
        std::optional<QString> expected;
    };
    const Case cases[] = {
        { "TrimsBlanks", QStringLiteral("  pages/a.wxml "), QStringLiteral("pages/a.wxml") },
        { "LeadingSlash", QStringLiteral("/a"), std::nullopt },
        { "Backslash", QStringLiteral("a\\b"), std::nullopt },
        { "DotDot", QStringLiteral("a/../b"), std::nullopt },
        { "Dot", QStringLiteral("a/./b"), std::nullopt },
        { "DoubleSlash", QStringLiteral("a//b"), std::nullopt },
        { "TrailingSlash", QStringLiteral("a/"), std::nullopt },
        { "OnlyDotDot", QStringLiteral(".."), std::nullopt },
        { "BlanksAlone", QStringLiteral("   "), QString() },
        { "DotsInName", QStringLiteral("a..b/c"), QStringLiteral("a..b/c") },
    };
    for (const Case& c : cases) {
        // The cases share one EXPECT line, so the trace name tells which one failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check_path(c.input), c.expected);
    }
}

TEST(ProjectPaths, SafePathRefusesWhatCheckPathWouldChange)
{
    EXPECT_TRUE(is_safe_path(QStringLiteral("a/b.js")));
    // Stricter than check_path, which accepts blanks and yields an empty path; here an empty path
    // is refused, and so is " a", which trimming would alter.
    EXPECT_FALSE(is_safe_path(QString()));
    EXPECT_FALSE(is_safe_path(QStringLiteral(" a")));
    EXPECT_FALSE(is_safe_path(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
    EXPECT_FALSE(is_safe_path(QStringLiteral("../x")));
}

TEST(ProjectPaths, NameHelpers)
{
    EXPECT_EQ(ext_of(QStringLiteral("README")), QString());
    // A leading dot does not start an extension. Otherwise the last dot counts and the result is
    // lower case: "y.Tar.GZ" gives "gz", not "tar.gz".
    EXPECT_EQ(ext_of(QStringLiteral(".env")), QString());
    EXPECT_EQ(ext_of(QStringLiteral("x/y.Tar.GZ")), QStringLiteral("gz"));
    EXPECT_EQ(ext_of(QStringLiteral("a.B.JS")), QStringLiteral("js"));
    EXPECT_EQ(base_name(QStringLiteral("a/b/c.js")), QStringLiteral("c.js"));
    EXPECT_EQ(dir_of(QStringLiteral("a/b/c.js")), QStringLiteral("a/b"));
    EXPECT_EQ(dir_of(QStringLiteral("c.js")), QString());
    EXPECT_TRUE(is_image_path(QStringLiteral("i/A.PNG")));
    EXPECT_FALSE(is_image_path(QStringLiteral("i/a.pngx")));
    // Neither this name nor Dockerfile has an extension by the rule above, yet this one counts as
    // text.
    EXPECT_TRUE(is_text_path(QStringLiteral(".gitignore")));
    EXPECT_TRUE(is_text_path(QStringLiteral("src/Main.CPP")));
    EXPECT_FALSE(is_text_path(QStringLiteral("Dockerfile")));
    EXPECT_FALSE(is_text_path(QStringLiteral("a.png")));
}

TEST(ProjectPaths, SafeSegmentHashesAnythingButPlainIds)
{
    EXPECT_EQ(safe_segment(QStringLiteral("p_12-ab")), QStringLiteral("p_12-ab"));
    // Each id breaks a different rule: dots, a slash, empty, 65 characters, non-ASCII letters.
    for (const QString& id : { QStringLiteral(".."), QStringLiteral("a/b"), QString(),
             QString(65, u'a'), QStringLiteral("名字") }) {
        const QString segment = safe_segment(id);
        EXPECT_EQ(segment.size(), 40) << id.toStdString();
        EXPECT_FALSE(segment.contains(u'/'));
    }
    EXPECT_EQ(content_hash("abc"), QStringLiteral("a9993e364706816a"));
}

// Flattens a tree to "name/" and "name" entries with their depth.
QStringList dump(const TreeNode& node, int depth = 0)
{
    QStringList out;
    for (const auto& child : node.children) {
        // A parent comes before its children, two blanks deeper per level; the root itself is not
        // listed.
        out << QString(depth * 2, u' ') + child->display();
        out << dump(*child, depth + 1);
    }
    return out;
}

TEST(ProjectPaths, BuildTree)
{
    // .gitkeep makes its folder appear but stays hidden itself.
    EXPECT_EQ(dump(*build_tree({ QStringLiteral("a/.gitkeep"), QStringLiteral("b.js") })),
        (QStringList { QStringLiteral("a/"), QStringLiteral("b.js") }));
    // Sorting ignores case; by character code "B.js" would come first.
    EXPECT_EQ(dump(*build_tree({ QStringLiteral("B.js"), QStringLiteral("a.js") })),
        (QStringList { QStringLiteral("a.js"), QStringLiteral("B.js") }));
    // Folders sort before files, the repeated app.js appears once, and the empty parts of
    // "//x//y.js" are dropped, leaving x/y.js.
    const auto tree = build_tree({ QStringLiteral("app.js"), QStringLiteral("pages/index/index.js"),
        QStringLiteral("pages/index/index.wxml"), QStringLiteral("pages/a.js"),
        QStringLiteral("//x//y.js"), QStringLiteral("app.js") });
    EXPECT_EQ(dump(*tree),
        (QStringList { QStringLiteral("pages/"), QStringLiteral("  index/"),
            QStringLiteral("    index.js"), QStringLiteral("    index.wxml"),
            QStringLiteral("  a.js"), QStringLiteral("x/"), QStringLiteral("  y.js"),
            QStringLiteral("app.js") }));
    EXPECT_EQ(tree->children[0]->children[0]->path, QStringLiteral("pages/index"));
}

} // namespace
} // namespace zrv::project
