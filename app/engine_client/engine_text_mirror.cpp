/*
 * Compares the current editing value with the next one and expresses the difference as caret
 * moves, backspaces, committed text and selection keys. Texts and UTF-16 offsets are turned into
 * code points first. The edit is emitted before the selection, because the selection refers to the
 * new text. The tracked caret and anchor assume that the engine applies the commands in order and
 * in full.
 */
#include "app/engine_client/engine_text_mirror.h"

#include <algorithm>
#include <cstdlib>

namespace zrv::client {

namespace {

EditCommand key(const char* name)
{
    return { EditCommand::Kind::Key, QString::fromLatin1(name) };
}

void repeat_key(const char* name, int times, std::vector<EditCommand>& out)
{
    for (int i = 0; i < times; ++i)
        out.push_back(key(name));
}

} // namespace

std::vector<char32_t> to_code_points(const QString& s)
{
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            out.push_back(QChar::surrogateToUcs4(c, s[i + 1]));
            ++i;
        } else {
            out.push_back(c.unicode());
        }
    }
    return out;
}

QString from_code_points(const char32_t* begin, const char32_t* end)
{
    QString out;
    for (const char32_t* p = begin; p != end; ++p) {
        if (QChar::requiresSurrogates(*p)) {
            out.append(QChar(QChar::highSurrogate(*p)));
            out.append(QChar(QChar::lowSurrogate(*p)));
        } else {
            out.append(QChar(static_cast<char16_t>(*p)));
        }
    }
    return out;
}

int code_point_index(const QString& s, int offset)
{
    const qsizetype end = std::clamp<qsizetype>(offset, 0, s.size());
    int count = 0;
    for (qsizetype i = 0; i < end; ++i) {
        // A pair that starts before the offset counts whole: in "😀a" offsets 1 and 2 both give 1.
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ++i;
        ++count;
    }
    return count;
}

int utf16_offset(const QString& s, int index)
{
    qsizetype i = 0;
    for (int n = 0; n < index && i < s.size(); ++n) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ++i;
        ++i;
    }
    return static_cast<int>(i);
}

void EngineTextMirror::reset(EditingValue value, int caret, int anchor)
{
    m_value = std::move(value);
    m_caret = caret;
    m_anchor = anchor;
}

std::vector<EditCommand> EngineTextMirror::update(const EditingValue& next)
{
    std::vector<EditCommand> out;
    const std::vector<char32_t> before = to_code_points(m_value.text);
    const std::vector<char32_t> after = to_code_points(next.text);
    const int old_len = static_cast<int>(before.size());
    const int new_len = static_cast<int>(after.size());

    // The changed middle: what is left between the common prefix and the common suffix, the
    // suffix never reaching into the prefix.
    int prefix = 0;
    while (prefix < old_len && prefix < new_len && before[prefix] == after[prefix])
        ++prefix;
    int suffix = 0;
    // Without this limit repeated characters would be counted twice: for "aa" to "aaa" the prefix
    // is 2, room is 0, and one "a" is inserted at index 2.
    const int room = std::min(old_len, new_len) - prefix;
    while (suffix < room && before[old_len - 1 - suffix] == after[new_len - 1 - suffix])
        ++suffix;
    const int removed = old_len - suffix - prefix;
    const int inserted_end = new_len - suffix;

    if (removed > 0 || inserted_end > prefix) {
        // The engine still holds the old text here, hence old_len. "abcd" to "abXd" has prefix 2
        // and suffix 1: caret to 3, one backspace, text "X", caret at 3.
        move_caret(old_len - suffix, old_len, out);
        repeat_key("backspace", removed, out);
        if (inserted_end > prefix) {
            out.push_back({ EditCommand::Kind::Text,
                from_code_points(after.data() + prefix, after.data() + inserted_end) });
        }
        m_caret = m_anchor = inserted_end;
    }

    // With no selection in `next` the caret stays where the edit left it.
    if (next.base >= 0 && next.extent >= 0) {
        select(code_point_index(next.text, next.base), code_point_index(next.text, next.extent),
            new_len, out);
    }
    m_value = next;
    return out;
}

void EngineTextMirror::move_caret(int to, int length, std::vector<EditCommand>& out)
{
    if (m_anchor != m_caret) {
        // The engine collapses a selection to its right end on "right".
        out.push_back(key("right"));
        m_caret = m_anchor = std::max(m_anchor, m_caret);
    }
    if (to == m_caret) return;
    // Either end takes one key whatever the distance; elsewhere it is one arrow per code point, so
    // 5 to 2 is three "left".
    if (to != 0 && to != length)
        repeat_key(to < m_caret ? "left" : "right", std::abs(to - m_caret), out);
    else
        out.push_back(key(to == 0 ? "doc-start" : "doc-end"));
    m_caret = m_anchor = to;
}

void EngineTextMirror::select(int base, int extent, int length, std::vector<EditCommand>& out)
{
    if (base == m_anchor && extent == m_caret) return;
    if (base == extent) {
        move_caret(extent, length, out);
        return;
    }
    // Only a forward selection of the whole text can use "selectall", which leaves the anchor at 0
    // and the caret at the end. With base at the end and extent 0 it is built with "shift+left".
    if (base != 0 || extent != length) {
        move_caret(base, length, out);
        repeat_key(extent < base ? "shift+left" : "shift+right", std::abs(extent - base), out);
        m_caret = extent;
        return;
    }
    out.push_back(key("selectall"));
    m_anchor = 0;
    m_caret = length;
}

} // namespace zrv::client
