#pragma once

#include "app/core/agent/markdown_blocks.h"

#include <QRegularExpression>
#include <QStringList>

// The Markdown passes written as regular expressions: slower, but short enough to read as the
// rule. The scanning passes the chat uses must agree with them on every input.
namespace zrv::agent::markdown::fuzz {

namespace reference_detail {

inline constexpr QLatin1String kFence { "```" };

// `.` never passes a line terminator, so a line ending in a carriage return matches neither
// a heading nor an item.
inline const QRegularExpression& head_pattern()
{
    static const QRegularExpression re(QStringLiteral("^(#{1,4})\\s+([^\\r\\n]*)$"),
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

inline const QRegularExpression& item_pattern()
{
    static const QRegularExpression re(QStringLiteral("^\\s*([-*]|\\d+\\.)\\s+([^\\r\\n]*)$"),
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

inline const QRegularExpression& inline_pattern()
{
    static const QRegularExpression re(QStringLiteral("(\\*\\*[^*]+\\*\\*|`[^`]+`)"));
    return re;
}

inline QString trimmed_start(const QString& line)
{
    qsizetype i = 0;
    while (i < line.size() && line.at(i).isSpace())
        ++i;
    return line.mid(i);
}

// A whole-line match that does not end in a carriage return: `$` may match before a final
// line terminator, which the line's own end must not count as.
inline QRegularExpressionMatch whole_line(const QRegularExpression& re, const QString& line)
{
    if (line.endsWith(u'\r')) return {};
    return re.match(line);
}

} // namespace reference_detail

using namespace reference_detail;

inline QList<Block> reference_blocks(const QString& source)
{
    QList<Block> out;
    if (source.isEmpty()) return out;
    const QStringList lines = source.split(u'\n');
    QStringList paragraph;
    auto flush = [&] {
        if (paragraph.isEmpty()) return;
        out.append({ Block::Kind::Paragraph, 0, {}, paragraph.join(u'\n'), {} });
        paragraph.clear();
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // Fenced code: to the next fence line, or to the end of the text.
        if (trimmed_start(line).startsWith(kFence)) {
            flush();
            const QString language = line.trimmed().mid(3).trimmed();
            QStringList code;
            qsizetype j = i + 1;
            while (j < lines.size() && !trimmed_start(lines[j]).startsWith(kFence))
                code.append(lines[j++]);
            out.append({ Block::Kind::Code, 0, {}, code.join(u'\n'), language });
            i = j;
            continue;
        }
        if (const auto m = whole_line(head_pattern(), line); m.hasMatch()) {
            flush();
            out.append({ Block::Kind::Heading, int(m.capturedLength(1)), {}, m.captured(2), {} });
            continue;
        }
        if (const auto m = whole_line(item_pattern(), line); m.hasMatch()) {
            flush();
            const QString marker = m.captured(1);
            out.append({ Block::Kind::Item, 0,
                marker == QLatin1String("-") || marker == QLatin1String("*") ? QStringLiteral("•")
                                                                             : marker,
                m.captured(2), {} });
            continue;
        }
        if (line.trimmed().isEmpty())
            flush();
        else
            paragraph.append(line);
    }
    flush();
    return out;
}

inline QList<Piece> reference_pieces(const QString& text)
{
    QList<Piece> out;
    qsizetype at = 0;
    for (auto it = inline_pattern().globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        if (m.capturedStart() > at)
            out.append({ Piece::Kind::Plain, text.mid(at, m.capturedStart() - at) });
        const QString run = m.captured(1);
        if (run.startsWith(QLatin1String("**")))
            out.append({ Piece::Kind::Bold, run.mid(2, run.size() - 4) });
        else
            out.append({ Piece::Kind::Code, run.mid(1, run.size() - 2) });
        at = m.capturedEnd();
    }
    if (at < text.size()) out.append({ Piece::Kind::Plain, text.mid(at) });
    return out;
}

} // namespace zrv::agent::markdown::fuzz
