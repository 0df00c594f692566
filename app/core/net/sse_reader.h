#pragma once

#include "app/core/net/api_error.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zrv::cloud {

class ApiStream;

// One event of a server-sent event stream: its name ("message" when the block named none)
// and the JSON object its data lines carried.
struct SseEvent {
    QString name;
    Json data = Json::object();

    [[nodiscard]] QString to_string() const;
};

// Splits decoded text into events. Only blocks whose data is one JSON object make an event;
// every other block is dropped. Holds at most one unfinished block between calls, and no block
// longer than the cap: one that is longer ends the parse (overflowed()), however the text was
// cut into chunks.
class SseParser {
public:
    // The longest block read, in UTF-16 units.
    static constexpr qsizetype kDefaultBlockMax = qsizetype(16) << 20;

    explicit SseParser(qsizetype block_max = kDefaultBlockMax);

    // The events the chunk completed, in order; none once a block was too long.
    [[nodiscard]] std::vector<SseEvent> add(const QString& chunk);
    // What is left once the body has ended: at most one event whose blank line never came.
    [[nodiscard]] std::vector<SseEvent> close();
    // Whether a block passed the cap; the events before it were handed out.
    [[nodiscard]] bool overflowed() const { return m_overflowed; }
    [[nodiscard]] qsizetype block_max() const { return m_block_max; }
    [[nodiscard]] static std::optional<SseEvent> parse_block(const QString& block);

private:
    void overflow();

    QString m_buffer;
    // How much of m_buffer is known to hold no blank line.
    qsizetype m_scanned { 0 };
    qsizetype m_block_max;
    bool m_overflowed { false };
};

// Decodes UTF-8 that arrives in pieces: a character split between two pieces is joined, and
// anything malformed (a stray continuation byte, an overlong form, a surrogate, a value past
// U+10FFFF, a sequence cut off at the end) is an error instead of a replacement character.
class Utf8Stream {
public:
    // The text the bytes completed, up to a malformed sequence; nothing more is decoded once
    // one was seen.
    struct Fed {
        QString text;
        bool malformed { false };
    };
    [[nodiscard]] Fed feed(const QByteArray& bytes);
    // Whether the input ended on a whole character.
    [[nodiscard]] bool complete() const { return m_pending.isEmpty() && !m_failed; }

private:
    QByteArray m_pending;
    bool m_failed { false };
};

// Reads an open streaming answer as events: the bytes are decoded as strict UTF-8 (a
// malformed sequence fails the stream, never becomes a replacement character), parsed, and
// handed out in order. cancel() stops at once and aborts the body. Owned by whoever reads it;
// UI thread only.
class SseStream final : public QObject {
    Q_OBJECT
public:
    using OnEvent = std::function<void(const SseEvent&)>;
    // The stream ended: none when the body ended cleanly, else the failure's text.
    using OnEnd = std::function<void(std::optional<QString>)>;

    SseStream(
        std::shared_ptr<ApiStream> body, OnEvent on_event, OnEnd on_end, QObject* parent = nullptr);
    ~SseStream() override;

    void start();
    void cancel();
    [[nodiscard]] bool finished() const { return m_finished; }

private:
    void take(const QByteArray& bytes);
    void finish(std::optional<QString> failure);

    std::shared_ptr<ApiStream> m_body;
    OnEvent m_on_event;
    OnEnd m_on_end;
    SseParser m_parser;
    Utf8Stream m_utf8;
    bool m_finished { false };
};

} // namespace zrv::cloud
