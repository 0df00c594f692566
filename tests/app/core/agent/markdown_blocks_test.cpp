#include "app/core/agent/markdown_blocks.h"
#include "app/core/app/u8.h"

#include <gtest/gtest.h>

namespace zrv::agent::markdown {
namespace {

// A compact form of the blocks: "p:text", "h2:text", "i•:text", "c[js]:code".
QStringList shape(const QList<Block>& blocks)
{
    QStringList out;
    for (const Block& b : blocks) {
        switch (b.kind) {
        case Block::Kind::Paragraph:
            out << u8("p:") + b.text;
            break;
        case Block::Kind::Heading:
            out << u8("h%1:").arg(b.level) + b.text;
            break;
        case Block::Kind::Item:
            out << u8("i") + b.marker + u8(":") + b.text;
            break;
        case Block::Kind::Code:
            out << u8("c[") + b.language + u8("]:") + b.text;
            break;
        }
    }
    return out;
}

TEST(MarkdownBlocks, LinesBecomeBlocks)
{
    const struct {
        const char* name;
        const char* source;
        QStringList blocks;
    } cases[] = {
        { "empty", "", {} },
        { "heading levels", "# a\n## b\n### c\n#### d",
            { u8("h1:a"), u8("h2:b"), u8("h3:c"), u8("h4:d") } },
        { "not headings", "##### five\n#title\n  # indented",
            { u8("p:##### five\n#title\n  # indented") } },
        { "bullets and numbers", "- a\n* b\n  - nested\n12. twelve",
            { u8("i•:a"), u8("i•:b"), u8("i•:nested"), u8("i12.:twelve") } },
        { "not items", "-dash\n*word*\n-", { u8("p:-dash\n*word*\n-") } },
        { "bullet with nothing after", "- ", { u8("i•:") } },
        { "bold start is a paragraph", "**b** rest", { u8("p:**b** rest") } },
        { "paragraphs", "one\ntwo\n\nthree", { u8("p:one\ntwo"), u8("p:three") } },
        { "blocks end a paragraph", "text\n# h\nmore\n- i\nlast\n```\ncode\n```",
            { u8("p:text"), u8("h1:h"), u8("p:more"), u8("i•:i"), u8("p:last"), u8("c[]:code") } },
        { "fence with language, indented", "  ```js\nlet a;\n  b\n```\nafter",
            { u8("c[js]:let a;\n  b"), u8("p:after") } },
        { "unclosed fence takes the rest", "```py\nx\n\n# not a heading",
            { u8("c[py]:x\n\n# not a heading") } },
        { "carriage returns", "# title\r\n- item\r\nplain\r",
            { u8("p:# title\r\n- item\r\nplain\r") } },
        { "whitespace lines", "a\n   \nb", { u8("p:a"), u8("p:b") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shape(blocks(u8(c.source))), c.blocks);
    }
}

TEST(MarkdownBlocks, InlinePieces)
{
    using K = Piece::Kind;
    const struct {
        const char* name;
        const char* text;
        QList<Piece> pieces;
    } cases[] = {
        { "five pieces", "a **b** c `d` e",
            { { K::Plain, u8("a ") }, { K::Bold, u8("b") }, { K::Plain, u8(" c ") },
                { K::Code, u8("d") }, { K::Plain, u8(" e") } } },
        { "empty runs stay literal", "**** and ``", { { K::Plain, u8("**** and ``") } } },
        { "an asterisk inside bold", "**a*b**", { { K::Plain, u8("**a*b**") } } },
        { "code keeps asterisks", "`**x**`", { { K::Code, u8("**x**") } } },
        { "plain only", "plain", { { K::Plain, u8("plain") } } },
        { "nothing", "", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pieces(u8(c.text)), c.pieces);
    }
}

} // namespace
} // namespace zrv::agent::markdown
