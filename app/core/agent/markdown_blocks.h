#pragma once

#include <QList>
#include <QString>

namespace zrv::agent::markdown {

// One styled piece of a block's text.
struct Piece {
    enum class Kind { Plain, Bold, Code };
    Kind kind = Kind::Plain;
    QString text;

    bool operator==(const Piece&) const = default;
};

// One block of the small Markdown the IDE draws: fenced code, headings of one to four levels,
// bullet and numbered items and paragraphs; everything else is paragraph text.
struct Block {
    enum class Kind { Paragraph, Heading, Item, Code };
    Kind kind = Kind::Paragraph;
    // Headings: the number of "#" signs.
    int level = 0;
    // Items: "•" for a dash or an asterisk, the number as written ("12.") otherwise.
    QString marker;
    // The inline source of paragraphs, headings and items; the code of code blocks.
    QString text;
    // Code blocks: the label after the fence, trimmed (may be empty).
    QString language;

    bool operator==(const Block&) const = default;
};

// The block pass: one pass over the lines. Any thread.
[[nodiscard]] QList<Block> blocks(const QString& source);

// The inline pass: bold runs ("**x**") and code runs ("`x`") between plain pieces, left to
// right without overlaps. Any thread.
[[nodiscard]] QList<Piece> pieces(const QString& text);

} // namespace zrv::agent::markdown
