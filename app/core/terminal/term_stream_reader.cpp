/*
 * Turns chunks of a byte stream into events: feed() decodes, cuts complete lines and passes them
 * to line(), which fills m_pending until an empty line hands it over. The unfinished line, the
 * pending event and the decoder state last between calls, so chunks must be fed in order.
 */
#include "app/core/terminal/term_stream_reader.h"

namespace zrv::terminal {

TermStreamReader::Fed TermStreamReader::feed(const QByteArray& bytes)
{
    Fed fed;
    const QString text = m_decoder.decode(bytes);
    if (m_decoder.hasError()) {
        fed.malformed = true;
        return fed;
    }
    m_partial += text;
    qsizetype start = 0;
    while (true) {
        const qsizetype nl = m_partial.indexOf(u'\n', start);
        if (nl < 0) break;
        qsizetype end = nl;
        // The CR is looked for only once its LF is there, so "data: ab\r" followed by "\n" still
        // yields "data: ab".
        if (end > start && m_partial.at(end - 1) == u'\r') --end;
        line(m_partial.mid(start, end - start), fed.events);
        if (m_pending.data.size() > kMaxEvent) break;
        start = nl + 1;
    }
    m_partial.remove(0, start);
    // The limit counts UTF-16 units of the open line and the pending data together. Events
    // completed earlier in this call are still returned beside malformed.
    if (m_partial.size() + m_pending.data.size() > kMaxEvent) {
        m_partial.clear();
        m_pending = {};
        m_has_name = false;
        fed.malformed = true;
    }
    return fed;
}

void TermStreamReader::line(QString text, std::vector<TermStreamEvent>& out)
{
    if (text.isEmpty()) {
        if (m_has_name || !m_pending.data.isEmpty() || m_pending.id)
            out.push_back(std::move(m_pending));
        m_pending = {};
        m_has_name = false;
        return;
    }
    if (text.startsWith(QLatin1String("event: "))) {
        m_pending.name = text.mid(7);
        m_has_name = true;
    } else if (text.startsWith(QLatin1String("data: "))) {
        m_pending.data += QStringView(text).mid(6);
    } else if (text.startsWith(QLatin1String("id: "))) {
        bool ok = false;
        const qint64 id = text.mid(4).toLongLong(&ok);
        if (ok) m_pending.id = id;
    }
}

} // namespace zrv::terminal
