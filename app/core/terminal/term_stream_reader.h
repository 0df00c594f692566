#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <optional>
#include <vector>

namespace zrv::terminal {

// One event of a cloud terminal's output stream.
struct TermStreamEvent {
    QString name;
    QString data;
    // The resume offset the event carried ("id: "); the reader's user commits it when it
    // handles the event, so a cut between the id line and the event never skips output.
    std::optional<qint64> id;

    bool operator==(const TermStreamEvent&) const = default;
};

// Splits a cloud terminal's server-sent-event body into events, whatever the cuts between
// the chunks: "event: " names the event, "data: " lines are joined without separator, "id: "
// carries the resume offset, an empty line dispatches; a CR before the LF is dropped and
// other lines are ignored. The body is UTF-8; malformed bytes fail the stream, and so does a
// line or an event longer than kMaxEvent (the service sends output in small events; a body
// that never ends a line is not kept in memory). Any thread, one reader per connection.
class TermStreamReader {
public:
    static constexpr qsizetype kMaxEvent = 4 * 1024 * 1024;

    struct Fed {
        std::vector<TermStreamEvent> events;
        bool malformed { false };
    };

    [[nodiscard]] Fed feed(const QByteArray& bytes);

private:
    void line(QString text, std::vector<TermStreamEvent>& out);

    QStringDecoder m_decoder { QStringDecoder::Utf8 };
    QString m_partial;
    TermStreamEvent m_pending;
    bool m_has_name { false };
};

} // namespace zrv::terminal
