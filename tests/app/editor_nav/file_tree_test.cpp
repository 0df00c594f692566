/*
 * Tests the project's file tree in two layers. The path checks, the icon choice and the drop
 * target are free functions, driven through tables of inputs and expected results without a
 * widget. The fixture below puts a FileTree on a workspace made from an in-memory file map, then
 * works it through direct calls, answered prompts and synthetic mouse and drop events. Effects are
 * read back from the visible rows, the workspace and the toasts, so a fixture test has to call
 * build() before it touches the tree.
 */
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/file_tree.h"

#include "tests/app/editor_nav/nav_test_support.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QRawFont>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace zrv::ui::workbench::test {
namespace {

// Both path checks must return this text word for word, so a change of wording there has to be
// repeated here.
const QString kBad = u8("路径不对：用 / 分隔目录，不能有 .. 或空的一段");

TEST(FileTreeChecks, NewPathTable)
{
    // No folder is listed: "pages" and "pages/index" exist just because a file path runs through
    // them, yet typing either one counts as taken.
    const project::FileMap files = texts({ "pages/index/index.js", "app.js" });
    struct Case {
        const char* typed;
        // A path that may be typed although it exists, as a rename needs for the file's own name.
        std::optional<QString> except;
        std::optional<QString> error;
    };
    // Blanks around the input are dropped before any comparison: " app.js " equals the exempt
    // "app.js", and three blanks become an empty path, which is malformed. Existing folders are
    // matched by whole segments, so "pages/ind" is free although "pages/index" begins with the
    // same letters.
    const Case cases[] = {
        { "/a.js", {}, kBad },
        { "a//b.js", {}, kBad },
        { "a/../b.js", {}, kBad },
        { "a\\b.js", {}, kBad },
        { "   ", {}, kBad },
        { "pages", {}, u8("已经有这个文件了") },
        { "app.js", {}, u8("已经有这个文件了") },
        { " app.js ", u8("app.js"), std::nullopt },
        { "pages/index", u8("pages/index"), std::nullopt },
        { "pages/ind", {}, std::nullopt },
        { "utils/a.js", {}, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(check_new_path(files, u8(c.typed), c.except), c.error);
    }
}

TEST(FileTreeChecks, NewFolderTable)
{
    const project::FileMap files = texts({ "pages/index/index.js", "app.js" });
    struct Case {
        const char* typed;
        std::optional<QString> error;
    };
    // Trailing slashes are tolerated here, unlike an empty segment in a file path: "assets//"
    // means "assets". A lone "/" leaves nothing and is malformed. A file of the same name and an
    // existing folder are told apart by their messages.
    const Case cases[] = {
        { "assets/", std::nullopt },
        { "assets//", std::nullopt },
        { "/", kBad },
        { "a/../b", kBad },
        { "app.js", u8("已经有同名的文件了") },
        { "pages/", u8("已经有这个文件夹了") },
        { "pages/index", u8("已经有这个文件夹了") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(check_new_folder(files, u8(c.typed)), c.error);
    }
}

TEST(FileTreeIcons, ByNameThenExtension)
{
    const IdeColors& dark = IdeColors::dark();
    const IdeColors& light = IdeColors::light();
    struct Case {
        const char* name;
        // Each row sets either a glyph or letters; a null glyph means that the icon is drawn as
        // text.
        QChar glyph;
        const char* letters;
        QColor dark;
        QColor light;
    };
    const QColor js_dark("#CBCB41");
    const QColor js_light("#B08B00");
    const QColor blue_dark("#519ABA");
    const QColor blue_light("#2F74C0");
    // The name wins over the ending: "Dockerfile.dev" gets the Docker icon and ".env.local" the
    // config icon, though neither "dev" nor "local" is a listed type. Letter case and leading
    // folders don't matter, as "pages/A.JS" shows. Names that match nothing, such as ".eslintrc",
    // fall back to the plain file glyph in the muted text colour.
    const Case cases[] = {
        { "a.js", {}, "JS", js_dark, js_light },
        { "pages/A.JS", {}, "JS", js_dark, js_light },
        { "b.Js", {}, "JS", js_dark, js_light },
        { "Dockerfile", QChar(glyph::kDocker), "", blue_dark, blue_light },
        { "Dockerfile.dev", QChar(glyph::kDocker), "", blue_dark, blue_light },
        { "app.env", QChar(glyph::kConfig), "", dark.text_muted, light.text_muted },
        { ".env.local", QChar(glyph::kConfig), "", dark.text_muted, light.text_muted },
        { "Makefile", QChar(glyph::kConfig), "", dark.text_muted, light.text_muted },
        { ".gitignore", QChar(glyph::kConfig), "", dark.text_muted, light.text_muted },
        { "index.wxml", QChar(glyph::kMarkup), "", QColor("#E37933"), QColor("#D2601A") },
        { "a.wxss", QChar(glyph::kStyle), "", blue_dark, blue_light },
        { "app.json", QChar(glyph::kJson), "", js_dark, js_light },
        { "main.cpp", {}, "C+", QColor("#659AD2"), QColor("#3B6EA8") },
        { "run.sh", QChar(glyph::kShell), "", QColor("#89E051"), QColor("#4E9A06") },
        { "logo.svg", QChar(glyph::kImage), "", QColor("#26A69A"), QColor("#138A7E") },
        { "README", QChar(glyph::kFile), "", dark.text_muted, light.text_muted },
        { ".eslintrc", QChar(glyph::kFile), "", dark.text_muted, light.text_muted },
        { "a.unknown", QChar(glyph::kFile), "", dark.text_muted, light.text_muted },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            file_icon(u8(c.name), false, dark), (FileIcon { c.glyph, u8(c.letters), c.dark }));
        // The theme affects the colour; glyph and letters were compared in full with the dark
        // theme above.
        EXPECT_EQ(file_icon(u8(c.name), false, light).color, c.light);
    }
    EXPECT_EQ(file_icon(u8("pages"), true, dark).glyph, QChar(glyph::kFolder));
}

TEST(FileTreeIcons, EveryGlyphIsInTheIconFont)
{
    // Qt's font classes need a running application object, so it has to exist before the font is
    // loaded.
    zrv::testing::qt_app();
    // A raw font stands for one physical font. Asking it avoids the fallback of QFont, which could
    // find a missing glyph in some other installed font.
    const QRawFont font = QRawFont::fromFont(icon_font(15));
    ASSERT_TRUE(font.isValid());
    // The list is kept by hand, so a glyph added to icons.h is covered once it is added here too.
    for (char16_t g : { glyph::kFile, glyph::kFolder, glyph::kFolderOpen, glyph::kChevronDown,
             glyph::kChevronRight, glyph::kNewPage, glyph::kNewFile, glyph::kNewFolder,
             glyph::kUpload, glyph::kCollapseAll, glyph::kDocker, glyph::kConfig, glyph::kMarkup,
             glyph::kStyle, glyph::kJson, glyph::kMarkdown, glyph::kShell, glyph::kSql,
             glyph::kImage, glyph::kSearch, glyph::kQuickOpen })
        EXPECT_TRUE(font.supportsCharacter(QChar(g))) << std::hex << int(g);
}

TEST(FileTreeDrop, FolderUnderThePointer)
{
    const auto root = project::build_tree(
        { u8("app.js"), u8("pages/index/index.js"), u8("pages/index/index.wxml") });
    // pages, pages/index, index.js, index.wxml, app.js
    std::vector<const project::TreeNode*> rows;
    // Depth first, each folder before its children, which is the row order of a fully opened tree.
    // The rows are raw pointers into root, so root has to outlive them. It is a std::function
    // because a lambda can't call itself by its own name.
    std::function<void(const project::TreeNode&)> walk = [&](const project::TreeNode& node) {
        for (const auto& child : node.children) {
            rows.push_back(child.get());
            walk(*child);
        }
    };
    walk(*root);
    ASSERT_EQ(rows.size(), 5u);
    struct Case {
        const char* name;
        double y;
        double scroll;
        QString dir;
    };
    // The row under the pointer is (y + scroll - 35) / 24, with 35 for the header and 24 per row.
    // For y 20 and scroll 24 that is 9 / 24, so row 0: the header scrolls away with the rows. For
    // y 35 and scroll 48 it is row 2, index.js, whose folder is the answer. An empty result stands
    // for the project root, used above the first row, below the last one and for top-level files.
    const Case cases[] = {
        { "header at the top", 10, 0, QString() },
        { "first folder row", 35, 0, u8("pages") },
        { "file row gives its folder", 35 + 24 * 2 + 12, 0, u8("pages/index") },
        { "top-level file", 35 + 24 * 4, 0, QString() },
        { "below the last row", 35 + 24 * 5, 0, QString() },
        { "header while scrolled", 20, 24, u8("pages") },
        { "scrolled by two rows", 35, 48, u8("pages/index") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(dir_at(rows, c.y, c.scroll), c.dir) << c.name;
}

// Adds a file tree to the workspace and window that NavTest provides. The window is the tree's Qt
// parent and owns it, so the pointer here is not deleted.
class FileTreeTest : public NavTest {
public:
    void build(project::FileMap files)
    {
        // Has to come first: the tree takes a reference to the workspace and the window as its
        // parent.
        make(std::move(files));
        tree = new FileTree(*workspace, FileTree::Deps { [this] { ++opened; }, {} }, window.get());
        // A fixed size keeps the points used by the mouse and drop tests inside the widget.
        tree->resize(300, 500);
        tree->show();
    }

    // Paths of the rows from top to bottom, folders included and the contents of closed folders
    // left out.
    QStringList shown() const
    {
        QStringList out;
        for (const project::TreeNode* node : tree->visible_rows())
            out << node->path;
        return out;
    }

    FileTree* tree { nullptr };
    // Counts calls of the first callback in Deps, which the tree makes when it opens a file.
    int opened { 0 };
};

TEST_F(FileTreeTest, CollapseAllThenRevealOpensOnlyTheWay)
{
    build(texts({ "pages/index/index.js", "pages/logs/logs.js", "utils/util.js", "app.js" }));
    // Four files and the four folders on their paths: pages, pages/index, pages/logs and utils.
    EXPECT_EQ(shown().size(), 8);
    // An empty path closes the whole tree, nested folders included. That is why pages/logs still
    // shows closed after the reveal below opens pages.
    tree->collapse({});
    EXPECT_EQ(shown(), (QStringList { u8("pages"), u8("utils"), u8("app.js") }));
    tree->reveal(u8("pages/index/index.js"));
    EXPECT_EQ(shown(),
        (QStringList { u8("pages"), u8("pages/index"), u8("pages/index/index.js"), u8("pages/logs"),
            u8("utils"), u8("app.js") }));
}

TEST_F(FileTreeTest, CollapsingAFolderLeavesOthersOpen)
{
    build(texts({ "pages/index/index.js", "utils/util.js" }));
    tree->collapse(u8("pages"));
    EXPECT_TRUE(tree->collapsed().contains(u8("pages")));
    // Closing a folder also records the folders inside it as closed.
    EXPECT_TRUE(tree->collapsed().contains(u8("pages/index")));
    EXPECT_EQ(shown(), (QStringList { u8("pages"), u8("utils"), u8("utils/util.js") }));
    // A click on a collapsed folder opens it again; on a file opens the file.
    tree->activate(tree->visible_rows()[0]);
    EXPECT_FALSE(tree->collapsed().contains(u8("pages")));
    tree->activate(tree->visible_rows().back());
    EXPECT_EQ(workspace->current(), u8("utils/util.js"));
    EXPECT_EQ(opened, 1);
}

TEST_F(FileTreeTest, RightClickOnAnEmptyListOpensTheRootMenu)
{
    build({});
    EXPECT_TRUE(tree->visible_rows().empty());
    QTest::mousePress(
        reinterpret_cast<QWidget*>(tree->rows_view()), Qt::RightButton, {}, QPoint(40, 30));
    // The press has returned while the menu is still up, so the tree must show it without a
    // blocking exec(), which would hang the test here.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    // Six entries and the divider before "collapse all".
    EXPECT_EQ(menu->actions().size(), 7);
    menu->close();
    // A null node asks for the menu of the project root.
    EXPECT_EQ(tree->menu_items(nullptr).front().label, u8("新建文件"));
}

TEST_F(FileTreeTest, TreeIsRebuiltOnlyWhenPathsChange)
{
    build(texts({ "a.js" }));
    // Measured after the setup, so the test doesn't depend on how many builds the first display
    // takes.
    const int builds = tree->tree_builds();
    // Editing and opening leave the set of paths as it was, so neither may cost a rebuild.
    workspace->edit(u8("a.js"), u8("changed"));
    workspace->open(u8("a.js"));
    EXPECT_EQ(tree->tree_builds(), builds);
    workspace->create(u8("b.js"), false, {});
    EXPECT_EQ(tree->tree_builds(), builds + 1);
    EXPECT_EQ(shown(), (QStringList { u8("a.js"), u8("b.js") }));
}

TEST_F(FileTreeTest, NewFolderKeepsAGitkeepAndShowsExpanded)
{
    build(texts({ "assets/old.png" }));
    tree->collapse({});
    tree->new_folder();
    // A refused answer returns its message and leaves the prompt open, so the next answer goes to
    // the same prompt. An empty string means it was accepted.
    EXPECT_EQ(answer_prompt(u8("assets")), u8("已经有这个文件夹了"));
    EXPECT_EQ(answer_prompt(u8("assets/icons/")), QString());
    // Folders come from file paths, so an empty one needs a file to exist. The placeholder is
    // missing from the rows expected below.
    EXPECT_TRUE(workspace->has_file(u8("assets/icons/.gitkeep")));
    EXPECT_FALSE(tree->collapsed().contains(u8("assets")));
    EXPECT_EQ(shown(), (QStringList { u8("assets"), u8("assets/icons"), u8("assets/old.png") }));
}

TEST_F(FileTreeTest, NewFileChecksThenOpens)
{
    build(texts({ "pages/index/index.js" }));
    tree->new_file(u8("pages"));
    // The prompt starts with the chosen folder and a slash, ready for the name.
    EXPECT_EQ(open_dialog<PromptDialog>()->field()->text(), u8("pages/"));
    EXPECT_EQ(answer_prompt(u8("a//b.js")), kBad);
    EXPECT_EQ(answer_prompt(u8("pages/about.js")), QString());
    EXPECT_EQ(workspace->current(), u8("pages/about.js"));
    EXPECT_EQ(opened, 1);
}

TEST_F(FileTreeTest, NewPageSaysWhyAppJsonWasNotUpdated)
{
    struct Case {
        const char* name;
        // Unset means that the project has no app.json at all, which gets a different message from
        // one that doesn't parse.
        std::optional<const char*> app_json;
        QString toast;
    };
    const Case cases[] = {
        { "missing", std::nullopt, u8("没有 app.json：pages 要自己加") },
        { "broken", "{oops", u8("app.json 不是合法 JSON：pages 要自己加") },
        { "valid", R"({"pages":[]})", QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project::FileMap files;
        if (c.app_json) files[u8("app.json")] = project::FileData::of_text(u8(*c.app_json));
        // Each row needs a new workspace, or pages/detail from the row before would already be
        // there.
        build(std::move(files));
        tree->new_page(u8("pages"));
        EXPECT_EQ(answer_prompt(u8("detail")), QString());
        // The page is created in all three cases; a bad app.json costs just the entry in its page
        // list.
        EXPECT_TRUE(workspace->has_file(u8("pages/detail/detail.wxml")));
        EXPECT_EQ(toasts->showing() ? toasts->message() : QString(), c.toast);
    }
}

TEST_F(FileTreeTest, RenameToItselfChangesNothingAndMovesAcrossFolders)
{
    build(texts({ "pages/a.js", "utils/b.js" }));
    tree->rename(u8("pages/a.js"), false);
    // The file's own path is exempt from the check for existing names. Accepting it ends the
    // prompt, so rename() is called again below.
    EXPECT_EQ(answer_prompt(u8("pages/a.js")), QString());
    EXPECT_TRUE(workspace->has_file(u8("pages/a.js")));
    tree->rename(u8("pages/a.js"), false);
    EXPECT_EQ(answer_prompt(u8("utils/b.js")), u8("已经有这个文件了"));
    EXPECT_EQ(answer_prompt(u8("utils/a.js")), QString());
    EXPECT_TRUE(workspace->has_file(u8("utils/a.js")));
    EXPECT_FALSE(workspace->has_file(u8("pages/a.js")));
}

TEST_F(FileTreeTest, DroppedFilesLandInTheFolderUnderThePointer)
{
    build(texts({ "pages/index/index.js", "app.js" }));
    QTemporaryDir local;
    const QString note = local.filePath(u8("note.md"));
    QFile file(note);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# hi");
    file.close();
    // Too big, and unreadable: refused by its size without being read.
    const QString big = local.filePath(u8("big.mp4"));
    QFile big_file(big);
    ASSERT_TRUE(big_file.open(QIODevice::WriteOnly));
    // One byte over the limit. Setting the length avoids writing the data.
    ASSERT_TRUE(big_file.resize(project::kMaxUploadBytes + 1));
    big_file.close();
    big_file.setPermissions(QFileDevice::Permissions {});

    // The file row of pages/index (third row).
    const QPointF at(40, FileTree::kHeaderHeight + FileTree::kRowHeight * 2 + 5);
    // Enter has to come before the drop, since it sets the target folder that the drop then uses
    // and clears. The mime data dies when this lambda returns while the upload finishes later, so
    // the tree must take the URLs during the event.
    const auto drop = [&](const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree, &enter);
        EXPECT_EQ(tree->drop_dir(), u8("pages/index"));
        QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree, &dropped);
        // Tested for being unset rather than empty, because an empty path would mean the root.
        EXPECT_FALSE(tree->drop_dir());
    };
    drop({ QUrl::fromLocalFile(big) });
    EXPECT_TRUE(zrv::testing::spin_until(
        [&] { return toasts->message() == u8("big.mp4 超过 10MB，没有上传"); }));
    // Looked up after the toast, when the refusal is known to be complete.
    EXPECT_FALSE(workspace->has_file(u8("pages/index/big.mp4")));

    // A folder is not a file to upload, and says so.
    ASSERT_TRUE(QDir(local.path()).mkdir(u8("images")));
    drop({ QUrl::fromLocalFile(local.filePath(u8("images"))) });
    EXPECT_TRUE(zrv::testing::spin_until(
        [&] { return toasts->message() == u8("images 不是能读的文件，没有上传"); }));
    EXPECT_FALSE(workspace->has_file(u8("pages/index/images")));

    drop({ QUrl::fromLocalFile(note) });
    // Uploads finish through the event loop. This is an assertion because the next line reads the
    // file's text.
    ASSERT_TRUE(
        zrv::testing::spin_until([&] { return workspace->has_file(u8("pages/index/note.md")); }));
    EXPECT_EQ(workspace->text(u8("pages/index/note.md")), u8("# hi"));
    EXPECT_TRUE(zrv::testing::spin_until(
        [&] { return toasts->message() == u8("已上传 1 个文件到 pages/index/"); }));
}

} // namespace
} // namespace zrv::ui::workbench::test
