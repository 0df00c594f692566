/*
 * Turns raw console output into values the console can show, with no state kept between calls and
 * malformed input answered by a plain fallback.
 */
#include "app/core/preview/console_line.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

namespace zrv::preview {

ConsoleLine parse_engine_line(const QString& text)
{
    static const QRegularExpression tag(QStringLiteral(
        "^\\[(ERROR|Error|error|WARN|Warn|warn|INFO|info|LOG|log|DEBUG|debug)\\]\\s?"));
    ConsoleLine line;
    line.level = QStringLiteral("log");
    line.text = text;
    if (const auto match = tag.match(text); match.hasMatch()) {
        line.level = match.captured(1).toLower();
        // Cuts the whole match, tag and at most one whitespace character: "[WARN] low" gives level
        // "warn" and text "low".
        line.text = text.mid(match.capturedLength());
    }
    if (line.level == QLatin1String("error")) {
        // A break at index 0 would leave an empty message: the whole text stays the message.
        const qsizetype at = line.text.indexOf(u'\n');
        // "a\nb" breaks at 1, so the text is "a" and the stack "b".
        if (at > 0) {
            line.stack = line.text.mid(at + 1);
            line.text = line.text.left(at);
        }
    }
    return line;
}

QStringList parse_drain(const QString& text)
{
    QStringList out;
    if (text.isEmpty()) return out;
    // With exceptions turned off, malformed text comes back as a discarded value and ends in the
    // empty list.
    const auto json = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_array()) return out;
    for (const auto& item : json) {
        const std::string s = item.is_string()
            ? item.get<std::string>()
            : item.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        out << QString::fromStdString(s);
    }
    return out;
}

} // namespace zrv::preview
