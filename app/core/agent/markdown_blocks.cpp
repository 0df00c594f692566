#include "app/core/agent/markdown_blocks.h"

#include <QStringList>

#include <optional>
#include <utility>

namespace zrv::agent::markdown {

namespace {

constexpr QLatin1String kFence { "```" };

QString trimmed_start(const QString& line)
{
    qsizetype i = 0;
    while (i < line.size() && line.at(i).isSpace())
        ++i;
    return line.mid(i);
}

// The text after the whitespace from `at` on, when there is some whitespace there and the rest
// of the line holds no carriage return (a line ending in one is neither a heading nor an item).
std::optional<QString> after_space(const QString& line, qsizetype at)
{
    if (at >= line.size() || !line.at(at).isSpace()) return std::nullopt;
    while (at < line.size() && line.at(at).isSpace())
        ++at;
    if (line.indexOf(u'\r', at) >= 0 || line.endsWith(u'\r')) return std::nullopt;
    return line.mid(at);
}

// "#" to "####", whitespace, then the heading's text.
std::optional<std::pair<int, QString>> heading(const QString& line)
{
    int level = 0;
    while (level < line.size() && line.at(level) == u'#')
        ++level;
    if (level < 1 || level > 4) return std::nullopt;
    auto text = after_space(line, level);
    if (!text) return std::nullopt;
    return std::pair(level, std::move(*text));
}

// Optional indent, "-", "*" or a number and ".", whitespace, then the item's text.
std::optional<std::pair<QString, QString>> item(const QString& line)
{
    qsizetype at = 0;
    while (at < line.size() && line.at(at).isSpace())
        ++at;
    const qsizetype start = at;
    if (at < line.size() && (line.at(at) == u'-' || line.at(at) == u'*')) {
        ++at;
    } else {
        // Decimal digits of any script, those beyond the first plane included.
        for (;;) {
            if (at < line.size() && line.at(at).isDigit()) {
                ++at;
            } else if (at + 1 < line.size() && line.at(at).isHighSurrogate()
                && line.at(at + 1).isLowSurrogate()
                && QChar::isDigit(QChar::surrogateToUcs4(line.at(at), line.at(at + 1)))) {
                at += 2;
            } else {
                break;
            }
        }
        if (at == start || at >= line.size() || line.at(at) != u'.') return std::nullopt;
        ++at;
    }
    auto text = after_space(line, at);
    if (!text) return std::nullopt;
    return std::pair(line.mid(start, at - start), std::move(*text));
}

} // namespace

QList<Block> blocks(const QString& source)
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
        if (auto head = heading(line)) {
            flush();
            out.append({ Block::Kind::Heading, head->first, {}, std::move(head->second), {} });
            continue;
        }
        if (auto entry = item(line)) {
            flush();
            const QString& marker = entry->first;
            out.append({ Block::Kind::Item, 0,
                marker == QLatin1String("-") || marker == QLatin1String("*") ? QStringLiteral("•")
                                                                             : marker,
                std::move(entry->second), {} });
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

QList<Piece> pieces(const QString& text)
{
    // Left to right, the first run that closes wins: "**" and at least one character up to the
    // next "**" with no "*" between, or "`" and at least one character up to the next "`".
    QList<Piece> out;
    qsizetype plain = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar ch = text.at(i);
        qsizetype end = -1;
        Piece::Kind kind = Piece::Kind::Plain;
        if (ch == u'*' && i + 1 < n && text.at(i + 1) == u'*') {
            const qsizetype close = text.indexOf(u'*', i + 2);
            if (close > i + 2 && close + 1 < n && text.at(close + 1) == u'*') {
                end = close + 2;
                kind = Piece::Kind::Bold;
            }
        } else if (ch == u'`') {
            const qsizetype close = text.indexOf(u'`', i + 1);
            if (close > i + 1) {
                end = close + 1;
                kind = Piece::Kind::Code;
            }
        }
        if (end < 0) {
            ++i;
            continue;
        }
        if (i > plain) out.append({ Piece::Kind::Plain, text.mid(plain, i - plain) });
        const qsizetype mark = kind == Piece::Kind::Bold ? 2 : 1;
        out.append({ kind, text.mid(i + mark, end - i - 2 * mark) });
        plain = i = end;
    }
    if (plain < n) out.append({ Piece::Kind::Plain, text.mid(plain) });
    return out;
}

} // namespace zrv::agent::markdown
