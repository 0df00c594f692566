/*
 * Checks how comment marks are chosen for a file and how toggling applies them to a group of
 * lines. comment_of turns a path and a wanted kind into an opening and a closing mark, with
 * extension definitions taking precedence over the built-in table. toggle_comment takes such a
 * pair and wraps or unwraps the lines it is given.
 */
#include "app/core/editor/comment.h"

#include "tests/app/core/editor/editor_test_support.h"

#include <gtest/gtest.h>

namespace zrv::editor {
namespace {

TEST(CommentOf, PicksMarksByLanguageNameAndExtension)
{
    struct Case {
        const char* path;
        CommentKind kind;
        const char* open; // nullptr: none
        const char* close;
    };
    Case const cases[] = {
        { "a.js", CommentKind::Line, "//", "" },
        { "a.js", CommentKind::Block, "/*", "*/" },
        { "a.wxss", CommentKind::Line, "/*", "*/" },
        { "a.wxml", CommentKind::Line, "<!--", "-->" },
        { "a.wxml", CommentKind::Block, "<!--", "-->" },
        { "a.py", CommentKind::Line, "#", "" },
        { "a.py", CommentKind::Block, "\"\"\"", "\"\"\"" },
        { "a.sql", CommentKind::Line, "--", "" },
        { "a.sql", CommentKind::Block, "/*", "*/" },
        { "Dockerfile", CommentKind::Block, "#", "" },
        { ".env.local", CommentKind::Line, "#", "" },
        { "a.json", CommentKind::Line, nullptr, nullptr },
        { "a.txt", CommentKind::Block, nullptr, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto syntax = comment_of(c.path, c.kind);
        ASSERT_EQ(syntax.has_value(), c.open != nullptr);
        if (syntax) {
            EXPECT_EQ(*syntax, (CommentSyntax { c.open, c.close }));
        }
    }
}

TEST(CommentOf, ExtensionMarksFallBackToTheOtherKind)
{
    // The first language defines only block marks and the second only a line mark; each has to
    // answer for both kinds.
    ScopedExtensions const extensions({ R"({"kind":"plugin","languages":[
        {"id":"b","extensions":["bo"],"blockComment":["{-","-}"]},
        {"id":"l","extensions":["lo"],"comment":";"},
        {"id":"n","extensions":["js"]}]})" });
    EXPECT_EQ(comment_of("x.bo", CommentKind::Line), (CommentSyntax { "{-", "-}" }));
    EXPECT_EQ(comment_of("x.lo", CommentKind::Block), (CommentSyntax { ";", "" }));
    // A definition without marks leaves the built-in table in charge.
    EXPECT_EQ(comment_of("x.js", CommentKind::Line), (CommentSyntax { "//", "" }));
}

// The lines are judged together: marks come off only if every line that is not blank has them,
// otherwise each such line gains another pair. So "// a" with "b" becomes "// // a" and "// b",
// and a second toggle gives both back.
TEST(ToggleComment, CommentsAndUncommentsLines)
{
    CommentSyntax const line { "//", "" };
    CommentSyntax const block { "/*", "*/" };
    CommentSyntax const python { "\"\"\"", "\"\"\"" };
    struct Case {
        const char* name;
        CommentSyntax syntax;
        QStringList in;
        QStringList out;
    };
    Case const cases[] = {
        { "IndentedWithBlankBetween", line, { "  a();", "", "  b();" },
            { "  // a();", "", "  // b();" } },
        { "Uncomments", line, { "  // a();", "", "  // b();" }, { "  a();", "", "  b();" } },
        { "UncommentsWithoutBlank", line, { "    //x" }, { "    x" } },
        { "MixedCommentsAgain", line, { "// a", "b" }, { "// // a", "// b" } },
        { "BlockWrapsEachLine", block, { " a ", "b" }, { " /* a */", "/* b */" } },
        { "BlockUnwraps", block, { " /* a */  ", "/*b*/" }, { " a", "b" } },
        { "OnlyBlanksStay", line, { "", "  " }, { "", "  " } },
        // The marks overlap on a lone `"""`: it loses them both and nothing else.
        { "OverlappingMarks", python, { "  \"\"\"", "\"\"\" x \"\"\"" }, { "", "x" } },
        { "OpenerOnlyCountsOnlyWithCloser", block, { "/* a" }, { "/* /* a */" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toggle_comment(c.in, c.syntax), c.out);
    }
}

}
}
