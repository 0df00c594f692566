/*
 * Turns the byte stream of a reply into server-sent events whose data is a JSON object. Chunks may
 * be cut anywhere, so two layers each hold back an unfinished tail: the decoder an incomplete
 * character, the parser a block without its blank line. SseStream connects them to the network
 * body, hands out events in order and reports the end at most once, with no failure text when all
 * went well. After a cancel it reports nothing.
 */
#include "app/core/net/sse_reader.h"

#include "app/core/net/api.h"

#include <QTimer>

#include <algorithm>

namespace zrv::cloud {

QString SseEvent::to_string() const
{
    return QStringLiteral("SseEvent(") + name + QStringLiteral(", ")
        + QString::fromStdString(data.dump()) + u')';
}

SseParser::SseParser(qsizetype block_max)
    : m_block_max(block_max)
{
}

std::vector<SseEvent> SseParser::add(const QString& chunk)
{
    if (m_overflowed) return {};
    QString text = chunk;
    // CRLF becomes LF even when a chunk boundary splits the pair.
    text.remove(u'\r');
    m_buffer += text;
    std::vector<SseEvent> events;
    qsizetype from = 0;
    // A blank line may straddle two chunks: the search resumes one unit before the old end.
    qsizetype search = std::max<qsizetype>(0, m_scanned - 1);
    for (;;) {
        // After "data: {}" and one newline, 9 units are scanned; a newline opening the next chunk
        // completes the pair at index 8, where this search starts.
        const qsizetype end = m_buffer.indexOf(QLatin1String("\n\n"), search);
        if (end < 0) break;
        if (end - from > m_block_max) {
            overflow();
            return events;
        }
        if (auto event = parse_block(m_buffer.mid(from, end - from)))
            events.push_back(std::move(*event));
        from = end + 2;
        search = from;
    }
    if (from > 0) m_buffer.remove(0, from);
    m_scanned = m_buffer.size();
    // The unfinished block may end in the first half of its blank line.
    if (m_buffer.size() - (m_buffer.endsWith(u'\n') ? 1 : 0) > m_block_max) overflow();
    return events;
}

std::vector<SseEvent> SseParser::close()
{
    if (m_overflowed) return {};
    // The last block counts even without a blank line after it; trimming drops its leftover
    // newline.
    const QString rest = m_buffer.trimmed();
    m_buffer.clear();
    m_scanned = 0;
    std::vector<SseEvent> events;
    if (rest.size() > m_block_max) {
        overflow();
        return events;
    }
    if (!rest.isEmpty())
        if (auto event = parse_block(rest)) events.push_back(std::move(*event));
    return events;
}

void SseParser::overflow()
{
    m_overflowed = true;
    m_buffer.clear();
    m_buffer.squeeze();
    m_scanned = 0;
}

// Several data lines form one JSON text: "data: {"a":" followed by "data: 1}" gives {"a":1}.
// Fields other than event and data are skipped, and a block without data, or whose data is no JSON
// object, yields no event.
std::optional<SseEvent> SseParser::parse_block(const QString& block)
{
    std::optional<QString> name;
    QStringList data;
    for (const QString& line : block.split(u'\n')) {
        if (line.isEmpty() || line.startsWith(u':')) continue;
        const qsizetype colon = line.indexOf(u':');
        const QString field = colon < 0 ? line : line.left(colon);
        QString value = colon < 0 ? QString() : line.mid(colon + 1);
        if (value.startsWith(u' ')) value.remove(0, 1);
        if (field == QLatin1String("event")) {
            name = value;
        } else if (field == QLatin1String("data")) {
            data.push_back(value);
        }
    }
    if (data.isEmpty()) return std::nullopt;
    const std::string joined = data.join(u'\n').toStdString();
    // The false makes a parse error come back as a discarded value instead of an exception.
    Json json = Json::parse(joined, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    return SseEvent { name.value_or(QStringLiteral("message")), std::move(json) };
}

namespace {

// The length of the sequence a lead byte starts, 0 for a byte that cannot lead one.
int sequence_length(unsigned char lead)
{
    if (lead < 0x80) return 1;
    // C0 and C1 could lead only overlong forms of ASCII, so they count as no lead byte.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether the second byte is allowed after the lead: it rules out overlong forms,
// surrogates and values past U+10FFFF besides checking for a continuation byte.
bool second_fits(unsigned char lead, unsigned char second)
{
    if ((second & 0xC0) != 0x80) return false;
    if (lead == 0xE0) return second >= 0xA0;
    // ED A0 would begin U+D800, the first surrogate.
    if (lead == 0xED) return second <= 0x9F;
    if (lead == 0xF0) return second >= 0x90;
    // F4 90 would begin U+110000, one past the last code point.
    if (lead == 0xF4) return second <= 0x8F;
    return true;
}

} // namespace

// The bytes E4 B8 give empty text and stay pending; AD in the next call completes them as U+4E2D.
// A bad byte yields the text before it, and every later call returns no text and malformed.
Utf8Stream::Fed Utf8Stream::feed(const QByteArray& bytes)
{
    if (m_failed) return { {}, true };
    QByteArray all = m_pending + bytes;
    m_pending.clear();
    const auto* data = reinterpret_cast<const unsigned char*>(all.constData());
    const qsizetype size = all.size();
    qsizetype i = 0;
    while (i < size) {
        const int length = sequence_length(data[i]);
        if (length == 0) {
            m_failed = true;
            return { QString::fromUtf8(all.constData(), i), true };
        }
        // Every byte that is there has to fit, even when the sequence is not complete yet.
        for (int k = 1; k < length && i + k < size; ++k) {
            const bool fits
                = k == 1 ? second_fits(data[i], data[i + k]) : (data[i + k] & 0xC0) == 0x80;
            if (!fits) {
                m_failed = true;
                return { QString::fromUtf8(all.constData(), i), true };
            }
        }
        if (i + length > size) break;
        i += length;
    }
    // At most three bytes, the valid start of one character.
    m_pending = all.mid(i);
    return { QString::fromUtf8(all.constData(), i), false };
}

namespace {

QString too_long_text(const SseParser& parser)
{
    return QStringLiteral("回复里有一段事件超过了 %1 个字符，读到这里停下").arg(parser.block_max());
}

} // namespace

SseStream::SseStream(
    std::shared_ptr<ApiStream> body, OnEvent on_event, OnEnd on_end, QObject* parent)
    : QObject(parent)
    , m_body(std::move(body))
    , m_on_event(std::move(on_event))
    , m_on_end(std::move(on_end))
{
}

SseStream::~SseStream()
{
    if (m_body) {
        // Disconnected first, so nothing the body emits while aborting reaches this object.
        disconnect(m_body.get(), nullptr, this, nullptr);
        m_body->abort();
    }
}

void SseStream::start()
{
    ApiStream* body = m_body.get();
    connect(body, &ApiStream::chunk, this, &SseStream::take);
    connect(body, &ApiStream::ended, this, [this](std::optional<ApiError> error) {
        if (m_finished) return;
        // A network error drops the unfinished last block; it is not parsed.
        if (error) return finish(error->message);
        if (!m_utf8.complete()) return finish(QStringLiteral("回复里有不是 UTF-8 的字节"));
        for (const SseEvent& event : m_parser.close()) {
            m_on_event(event);
            if (m_finished) return;
        }
        if (m_parser.overflowed()) return finish(too_long_text(m_parser));
        finish(std::nullopt);
    });
    body->start();
}

void SseStream::take(const QByteArray& bytes)
{
    if (m_finished) return;
    const Utf8Stream::Fed fed = m_utf8.feed(bytes);
    // The events before a malformed byte still count; the stream ends there.
    for (const SseEvent& event : m_parser.add(fed.text)) {
        m_on_event(event);
        // The consumer may have cancelled from inside its handler.
        if (m_finished) return;
    }
    // When a chunk both overflows and holds a malformed byte, the overflow is the failure
    // reported.
    if (m_parser.overflowed()) return finish(too_long_text(m_parser));
    if (fed.malformed) finish(QStringLiteral("回复里有不是 UTF-8 的字节"));
}

void SseStream::cancel()
{
    if (m_finished) return;
    m_finished = true;
    // The body is shut off as in finish, but m_on_end is not called.
    if (m_body) {
        disconnect(m_body.get(), nullptr, this, nullptr);
        m_body->abort();
    }
}

void SseStream::finish(std::optional<QString> failure)
{
    if (m_finished) return;
    // Set before anything else, so a nested call ends at the check above. The body is shut off
    // before m_on_end runs, so no event can follow the end.
    m_finished = true;
    if (m_body) {
        disconnect(m_body.get(), nullptr, this, nullptr);
        m_body->abort();
    }
    if (m_on_end) m_on_end(std::move(failure));
}

} // namespace zrv::cloud
