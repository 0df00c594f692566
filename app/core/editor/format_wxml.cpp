// The WXML formatter: reads the text into a forgiving tree of elements, texts and comments and
// prints it again, one element per line, two spaces per level. Whatever does not parse as a tag
// stays text; bindings, comments and the content of `text` and `wxs` come out as written.
//
// The tree holds only offsets into the text (names, texts, attributes and raw contents are
// spans of it) and the printer writes every line straight into one buffer, so formatting costs
// a few passes over the text and no string per node or line.

#include "app/core/editor/format.h"

#include <algorithm>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zrv::editor {

namespace {

constexpr qsizetype kLineWidth = 100;
// Indentation stops growing here, so deep nesting costs linear output.
constexpr int kMaxDepth = 100;

using View = std::u16string_view;

// A piece of the text: where it starts and how long it is.
struct Span {
    qsizetype at { 0 };
    qsizetype size { 0 };
};

// One attribute as printed: its name, "=" when it has a value, the value as written and the
// closing quote of a value left open at the end of the tag.
struct Attr {
    Span name;
    Span value;
    bool has_value { false };
    char16_t added_quote { 0 };

    qsizetype printed_size() const
    {
        return name.size + (has_value ? 1 : 0) + value.size + (added_quote ? 1 : 0);
    }
};

struct Node {
    // The content of a `text` or `wxs` element is its one child, of the kind Raw.
    enum class Kind : unsigned char { Elem, Text, Comment, Raw };
    Kind kind { Kind::Elem };
    bool self_close { false };
    bool closed { false };
    // A comment left open, printed with the "-->" it lacks.
    bool open_comment { false };
    int name_id { -1 };
    // The element's name, the text, the whole comment or the raw content.
    Span text;
    int first_attr { 0 };
    int attr_count { 0 };
    int first_child { -1 };
    int next { -1 };
};

// An element still open while the text is read, with its last children so far.
struct Open {
    int node;
    int last_child { -1 };
    int last_elem_child { -1 };
};

bool is_space(char16_t c)
{
    return is_format_space(QChar(c));
}

bool is_void_name(View name)
{
    return name == u"input" || name == u"image" || name == u"icon" || name == u"import"
        || name == u"include";
}

bool is_raw_name(View name)
{
    return name == u"text" || name == u"wxs";
}

// Attributes are separated by blanks and line breaks; a carriage return counts as one, so that
// no attribute printed on a line of its own ends in one.
bool is_separator(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool is_ascii_letter(char16_t u)
{
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// A tag name ends at white space, "/" or ">"; also at "<", which would end its closing tag
// early on the next run, and at braces, whose "}}" in a closing tag written for an unclosed
// element would end a binding of the text before it.
bool is_name_end(char16_t c)
{
    return is_space(c) || c == u'/' || c == u'>' || c == u'<' || c == u'{' || c == u'}';
}

bool all_space(View text)
{
    for (const char16_t c : text)
        if (!is_space(c)) return false;
    return true;
}

View trimmed(View text)
{
    size_t from = 0;
    size_t to = text.size();
    while (from < to && is_space(text[from]))
        ++from;
    while (to > from && is_space(text[to - 1]))
        --to;
    return text.substr(from, to - from);
}

View trimmed_left(View text)
{
    size_t from = 0;
    while (from < text.size() && is_space(text[from]))
        ++from;
    return text.substr(from);
}

View trimmed_right(View text)
{
    size_t to = text.size();
    while (to > 0 && is_space(text[to - 1]))
        --to;
    return text.substr(0, to);
}

// A plain loop: the quotes looked for usually close a few characters on.
qsizetype find(View s, char16_t c, qsizetype from)
{
    const qsizetype n = qsizetype(s.size());
    for (qsizetype k = from; k < n; ++k)
        if (s[size_t(k)] == c) return k;
    return -1;
}

qsizetype find(View s, View what, qsizetype from)
{
    const size_t at = s.find(what, size_t(from));
    return at == View::npos ? -1 : qsizetype(at);
}

// The first "<" or "{" at or after `from`, or the text's length.
qsizetype next_markup(View s, qsizetype from)
{
    const qsizetype n = qsizetype(s.size());
    const char16_t* p = s.data();
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi16(u'<');
    const __m128i brace = _mm_set1_epi16(u'{');
    for (; i + 8 <= n; i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const int mask = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi16(chunk, lt), _mm_cmpeq_epi16(chunk, brace)));
        if (mask != 0) return i + __builtin_ctz(unsigned(mask)) / 2;
    }
#endif
    for (; i < n; ++i)
        if (p[i] == u'<' || p[i] == u'{') return i;
    return n;
}

bool has_blank_line(View text, bool at_start)
{
    int feeds = 0;
    const size_t n = text.size();
    for (size_t k = 0; k < n; ++k) {
        const char16_t c = text[at_start ? k : n - 1 - k];
        if (!is_space(c)) break;
        if (c == u'\n' && ++feeds == 2) return true;
    }
    return false;
}

struct TagEnd {
    qsizetype end; // just after the ">", or the text's length
    bool found;
};

// The end of an opening tag at `at`. A quote counts only where an attribute value begins, the
// same grammar the attribute reader uses, so that a printed tag reads back the same.
TagEnd opening_tag_end(View s, qsizetype at)
{
    const qsizetype n = qsizetype(s.size());
    qsizetype j = at + 1;
    // The name as the attribute reader takes it: up to white space, "/", ">" or "<".
    while (j < n && is_space(s[size_t(j)]))
        ++j;
    while (j < n && !is_name_end(s[size_t(j)]))
        ++j;
    while (j < n) {
        const char16_t c = s[size_t(j)];
        if (c == u'>') return { j + 1, true };
        if (is_separator(c)) {
            ++j;
            continue;
        }
        // A name, or anything up to a separator, "=" or ">".
        while (j < n && !is_separator(s[size_t(j)]) && s[size_t(j)] != u'=' && s[size_t(j)] != u'>')
            ++j;
        qsizetype k = j;
        while (k < n && is_separator(s[size_t(k)]))
            ++k;
        if (k >= n || s[size_t(k)] != u'=') continue;
        j = k + 1;
        while (j < n && is_separator(s[size_t(j)]))
            ++j;
        if (j < n && (s[size_t(j)] == u'"' || s[size_t(j)] == u'\'')) {
            const qsizetype close = find(s, s[size_t(j)], j + 1);
            if (close < 0) return { n, false };
            j = close + 1;
        } else {
            while (j < n && !is_separator(s[size_t(j)]) && s[size_t(j)] != u'>')
                ++j;
        }
    }
    return { n, false };
}

// The end of a closing tag: the next ">", or before the next "<" when a ">" is missing.
TagEnd closing_tag_end(View s, qsizetype at)
{
    const qsizetype n = qsizetype(s.size());
    for (qsizetype j = at + 2; j < n; ++j) {
        if (s[size_t(j)] == u'>') return { j + 1, true };
        if (s[size_t(j)] == u'<') return { j, false };
    }
    return { n, false };
}

// Where the raw content of the element `name` opened just before `from` ends: at the "</" of
// its own closing tag, or -1 when there is none. A `text` may hold `text` elements of its own
// ("<text>a <text class=\"b\">{{n}}</text>!</text>"), so openings of the same name met on the
// way are counted and need their own closing tags first; a self-closing one needs none. A
// `wxs` holds script, whose "<" are never markup: it ends at the first "</wxs".
qsizetype raw_close(View s, View name, qsizetype from)
{
    const qsizetype n = qsizetype(s.size());
    const qsizetype len = qsizetype(name.size());
    const bool nests = name == u"text";
    int depth = 0;
    for (qsizetype at = find(s, u'<', from); at >= 0; at = find(s, u'<', at + 1)) {
        if (at + 1 < n && s[size_t(at + 1)] == u'/') {
            if (s.substr(size_t(at + 2), size_t(len)) != name) continue;
            if (depth == 0) return at;
            --depth;
            continue;
        }
        if (!nests || s.substr(size_t(at + 1), size_t(len)) != name) continue;
        const qsizetype after = at + 1 + len;
        if (after < n && !is_space(s[size_t(after)]) && s[size_t(after)] != u'>'
            && s[size_t(after)] != u'/')
            continue;
        const TagEnd end = opening_tag_end(s, at);
        if (!end.found) continue;
        if (trimmed_right(s.substr(size_t(at), size_t(end.end - 1 - at))).ends_with(u'/')) continue;
        ++depth;
        at = end.end - 1;
    }
    return -1;
}

// The names of the elements read, each once, with how many of each are open.
class NameTable {
public:
    explicit NameTable(View source)
        : m_source(source)
    {
        m_slots.assign(kInitialSlots, -1);
    }

    // The name's number, given on first sight.
    int intern(Span name)
    {
        const View text = view(name);
        size_t slot = hash(text) & (m_slots.size() - 1);
        while (m_slots[slot] >= 0) {
            const int id = m_slots[slot];
            if (view(m_names[size_t(id)].text) == text) return id;
            slot = (slot + 1) & (m_slots.size() - 1);
        }
        const int id = int(m_names.size());
        m_names.push_back({ name, 0, is_void_name(text), is_raw_name(text) });
        m_slots[slot] = id;
        if (m_names.size() * 2 > m_slots.size()) rehash();
        return id;
    }

    // The number of a name read before, or -1.
    int find(View text) const
    {
        size_t slot = hash(text) & (m_slots.size() - 1);
        while (m_slots[slot] >= 0) {
            const int id = m_slots[slot];
            if (view(m_names[size_t(id)].text) == text) return id;
            slot = (slot + 1) & (m_slots.size() - 1);
        }
        return -1;
    }

    int& open(int id) { return m_names[size_t(id)].open; }
    bool is_void(int id) const { return m_names[size_t(id)].is_void; }
    bool is_raw(int id) const { return m_names[size_t(id)].is_raw; }

private:
    struct Name {
        Span text;
        int open;
        bool is_void;
        bool is_raw;
    };

    static constexpr size_t kInitialSlots = 64;

    View view(Span span) const { return m_source.substr(size_t(span.at), size_t(span.size)); }

    static size_t hash(View text)
    {
        size_t h = 1469598103934665603ull;
        for (const char16_t c : text)
            h = (h ^ c) * 1099511628211ull;
        return h ^ (h >> 29);
    }

    void rehash()
    {
        m_slots.assign(m_slots.size() * 2, -1);
        for (size_t id = 0; id < m_names.size(); ++id) {
            size_t slot = hash(view(m_names[id].text)) & (m_slots.size() - 1);
            while (m_slots[slot] >= 0)
                slot = (slot + 1) & (m_slots.size() - 1);
            m_slots[slot] = int(id);
        }
    }

    View m_source;
    std::vector<Name> m_names;
    std::vector<int> m_slots;
};

// The printed text: lines written one after another into one buffer, each ending in a line
// feed. Blank lines at the end are dropped when the text is taken.
class Printer {
public:
    explicit Printer(qsizetype expected)
    {
        m_text.resize(std::max<qsizetype>(expected, 64));
        m_data = reinterpret_cast<char16_t*>(m_text.data());
    }

    void room(qsizetype count)
    {
        if (m_size + count <= m_text.size()) return;
        m_text.resize(std::max(m_text.size() * 2, m_size + count));
        m_data = reinterpret_cast<char16_t*>(m_text.data());
    }

    // Callers make room first.
    void put(View text)
    {
        std::char_traits<char16_t>::copy(m_data + m_size, text.data(), text.size());
        m_size += qsizetype(text.size());
    }
    void put(char16_t c) { m_data[m_size++] = c; }
    void indent(qsizetype width)
    {
        std::fill_n(m_data + m_size, width, u' ');
        m_size += width;
    }

    // Ends the line written since the last one ended. A line that is only white space may be
    // dropped at the end.
    void end_line(bool blank)
    {
        room(1);
        m_last_filled = m_size > m_line_start;
        m_data[m_size++] = u'\n';
        m_line_start = m_size;
        m_any = true;
        if (!blank) m_kept = m_size;
    }

    void empty_line() { end_line(true); }

    bool last_line_filled() const { return m_any && m_last_filled; }

    QString take()
    {
        if (m_kept == 0) return {};
        m_text.resize(m_kept);
        if (m_text.capacity() > m_kept + m_kept / 4) m_text.squeeze();
        return std::move(m_text);
    }

private:
    QString m_text;
    char16_t* m_data { nullptr };
    qsizetype m_size { 0 };
    qsizetype m_line_start { 0 };
    // The end of the last line that is not only white space.
    qsizetype m_kept { 0 };
    bool m_any { false };
    bool m_last_filled { false };
};

class WxmlFormatter {
public:
    QString run(const QString& source)
    {
        const QString text = unify_line_feeds(source);
        m_s = View(reinterpret_cast<const char16_t*>(text.constData()), size_t(text.size()));
        NameTable names(m_s);
        m_names = &names;
        parse();
        Printer printer(text.size() + text.size() / 2 + 16);
        m_out = &printer;
        print();
        return printer.take();
    }

private:
    View view(Span span) const { return m_s.substr(size_t(span.at), size_t(span.size)); }

    // Adds the node as the last child of the innermost open element.
    int add(const Node& node)
    {
        const int index = int(m_nodes.size());
        m_nodes.push_back(node);
        Open& parent = m_stack.back();
        if (parent.last_child < 0)
            m_nodes[size_t(parent.node)].first_child = index;
        else
            m_nodes[size_t(parent.last_child)].next = index;
        parent.last_child = index;
        if (node.kind == Node::Kind::Elem) parent.last_elem_child = index;
        return index;
    }

    void add_text(Span span)
    {
        Node node;
        node.kind = Node::Kind::Text;
        node.text = span;
        add(node);
    }

    // The text read since `from` (none when negative), up to `to`, as a text node.
    void flush(qsizetype& from, qsizetype to)
    {
        if (from < 0) return;
        if (to > from) add_text({ from, to - from });
        from = -1;
    }

    // Reads the opening tag [at, end) into an element node: its name, attributes and whether
    // it closes itself.
    Node read_tag(qsizetype at, qsizetype end)
    {
        Node out;
        qsizetype b = at + 1;
        qsizetype e = end;
        if (e > b && m_s[size_t(e - 1)] == u'>') --e;
        qsizetype right = e;
        while (right > b && is_space(m_s[size_t(right - 1)]))
            --right;
        if (right > b && m_s[size_t(right - 1)] == u'/') {
            e = right - 1;
            out.self_close = true;
        }
        qsizetype j = b;
        while (j < e && is_space(m_s[size_t(j)]))
            ++j;
        const qsizetype name_start = j;
        while (j < e && !is_name_end(m_s[size_t(j)]))
            ++j;
        if (j > name_start)
            out.text = { name_start, j - name_start };
        else
            j = b;
        out.name_id = m_names->intern(out.text);
        out.first_attr = int(m_attrs.size());
        while (j < e) {
            while (j < e && is_separator(m_s[size_t(j)]))
                ++j;
            if (j >= e) break;
            Attr attr;
            const qsizetype start = j;
            while (j < e && !is_separator(m_s[size_t(j)]) && m_s[size_t(j)] != u'=')
                ++j;
            attr.name = { start, j - start };
            qsizetype k = j;
            while (k < e && is_separator(m_s[size_t(k)]))
                ++k;
            if (k < e && m_s[size_t(k)] == u'=') {
                j = k + 1;
                while (j < e && is_separator(m_s[size_t(j)]))
                    ++j;
                attr.has_value = true;
                if (j < e && (m_s[size_t(j)] == u'"' || m_s[size_t(j)] == u'\'')) {
                    const char16_t quote = m_s[size_t(j)];
                    const qsizetype close = find(m_s.substr(0, size_t(e)), quote, j + 1);
                    const qsizetype value_end = close < 0 ? e : close + 1;
                    attr.value = { j, value_end - j };
                    // A value left open at the end of the text is closed, so that the printed
                    // tag ends where it was read.
                    if (close < 0) attr.added_quote = quote;
                    j = value_end;
                } else {
                    const qsizetype start_value = j;
                    while (j < e && !is_separator(m_s[size_t(j)]))
                        ++j;
                    attr.value = { start_value, j - start_value };
                }
            }
            m_attrs.push_back(attr);
        }
        out.attr_count = int(m_attrs.size()) - out.first_attr;
        return out;
    }

    void parse()
    {
        const View s = m_s;
        const qsizetype n = qsizetype(s.size());
        // Markup has about one node every ten characters.
        m_nodes.reserve(size_t(n / 8) + 1);
        m_attrs.reserve(size_t(n / 16) + 1);
        m_nodes.emplace_back();
        m_stack = { Open { 0 } };
        // Text is read in one piece of the source, from `pending` to where a node begins.
        qsizetype pending = -1;
        // No "}}" follows from here on (a binding left open is searched for once).
        qsizetype no_close_from = n + 1;
        qsizetype i = 0;
        while (i < n) {
            const char16_t c = s[size_t(i)];
            if (c != u'<' && c != u'{') {
                if (pending < 0) pending = i;
                i = next_markup(s, i + 1);
                continue;
            }
            if (c == u'{') {
                if (pending < 0) pending = i;
                if (i + 1 < n && s[size_t(i + 1)] == u'{') {
                    const qsizetype close
                        = i + 2 >= no_close_from ? -1 : find(s, View(u"}}"), i + 2);
                    if (close < 0) no_close_from = std::min(no_close_from, i + 2);
                    // Braces that never close are text; a "<" after them may still open a
                    // tag.
                    i = close < 0 ? i + 2 : close + 2;
                } else {
                    ++i;
                }
                continue;
            }
            if (i + 1 >= n) {
                if (pending < 0) pending = i;
                ++i;
                continue;
            }
            if (s.substr(size_t(i), 4) == u"<!--") {
                flush(pending, i);
                const qsizetype close = find(s, View(u"-->"), i + 4);
                const qsizetype end = close < 0 ? n : close + 3;
                Node node;
                node.kind = Node::Kind::Comment;
                node.text = { i, end - i };
                // A comment left open is printed closed, so the markup printed after it
                // stays markup.
                node.open_comment = close < 0;
                add(node);
                i = end;
                continue;
            }
            const char16_t next = s[size_t(i + 1)];
            if (next == u'/') {
                flush(pending, i);
                const TagEnd end = closing_tag_end(s, i);
                const Span tag { i, end.end - i };
                const View name
                    = trimmed(s.substr(size_t(i + 2), size_t(tag.size - 2 - (end.found ? 1 : 0))));
                close_tag(name, tag);
                i = end.end;
                continue;
            }
            if (!is_ascii_letter(next)) {
                if (pending < 0) pending = i;
                ++i;
                continue;
            }
            flush(pending, i);
            const TagEnd end = opening_tag_end(s, i);
            Node tag = read_tag(i, end.end);
            i = end.end;
            const int id = tag.name_id;
            const int elem = add(tag);
            if (tag.self_close || m_names->is_void(id)) continue;
            if (m_names->is_raw(id)) {
                m_nodes[size_t(elem)].closed = true;
                const qsizetype close = raw_close(s, view(tag.text), i);
                Node raw;
                raw.kind = Node::Kind::Raw;
                raw.text = { i, (close < 0 ? n : close) - i };
                m_nodes.push_back(raw);
                m_nodes[size_t(elem)].first_child = int(m_nodes.size()) - 1;
                i = close < 0 ? n : closing_tag_end(s, close).end;
                continue;
            }
            m_stack.push_back(Open { elem });
            ++m_names->open(id);
        }
        flush(pending, n);
    }

    void close_tag(View name, Span tag)
    {
        const int id = m_names->find(name);
        if (id >= 0 && m_names->open(id) > 0) {
            while (m_stack.size() > 1) {
                const int top = m_stack.back().node;
                m_stack.pop_back();
                Node& node = m_nodes[size_t(top)];
                --m_names->open(node.name_id);
                if (node.name_id == id) {
                    node.closed = true;
                    return;
                }
            }
        }
        const int last = m_stack.back().last_elem_child;
        if (last >= 0) {
            Node& node = m_nodes[size_t(last)];
            if (view(node.text) == name && is_void_name(name)) {
                node.closed = true;
                return;
            }
        }
        add_text(tag);
    }

    static qsizetype indent_width(int depth) { return qsizetype(std::min(depth, kMaxDepth)) * 2; }

    void print_text(const Node& node, qsizetype indent)
    {
        Printer& out = *m_out;
        const View text = view(node.text);
        const View t = trimmed(text);
        if (t.empty()) {
            if (out.last_line_filled() && std::count(text.begin(), text.end(), u'\n') >= 2)
                out.empty_line();
            return;
        }
        // Only the trimmed part holds lines to print; the blanks around it only count line
        // feeds.
        if (has_blank_line(text, true) && out.last_line_filled()) out.empty_line();
        size_t from = 0;
        while (from <= t.size()) {
            size_t feed = t.find(u'\n', from);
            if (feed == View::npos) feed = t.size();
            const View line = trimmed(t.substr(from, feed - from));
            if (!line.empty()) {
                out.room(indent + qsizetype(line.size()));
                out.indent(indent);
                out.put(line);
                out.end_line(false);
            }
            from = feed + 1;
        }
        if (has_blank_line(text, false)) out.empty_line();
    }

    void print_comment(const Node& node, qsizetype indent)
    {
        Printer& out = *m_out;
        const View text = view(node.text);
        static constexpr View kEnd = u"-->";
        size_t from = 0;
        bool first = true;
        while (true) {
            size_t feed = text.find(u'\n', from);
            const bool last = feed == View::npos;
            if (last) feed = text.size();
            View line = text.substr(from, feed - from);
            // The "-->" a comment left open gets ends its last line, which then keeps its
            // trailing blanks.
            const bool closes = last && node.open_comment;
            if (first) {
                line = closes ? trimmed_left(line) : trimmed(line);
                out.room(indent + qsizetype(line.size()) + 3);
                out.indent(indent);
            } else {
                if (!closes) line = trimmed_right(line);
                out.room(qsizetype(line.size()) + 3);
            }
            out.put(line);
            if (closes) out.put(kEnd);
            out.end_line(!first && line.empty() && !closes);
            if (last) return;
            from = feed + 1;
            first = false;
        }
    }

    void put_attrs(const Node& node, char16_t before)
    {
        Printer& out = *m_out;
        for (int k = 0; k < node.attr_count; ++k) {
            const Attr& attr = m_attrs[size_t(node.first_attr + k)];
            out.put(before);
            put_attr(attr);
        }
    }

    void put_attr(const Attr& attr)
    {
        Printer& out = *m_out;
        out.put(view(attr.name));
        if (attr.has_value) {
            out.put(u'=');
            out.put(view(attr.value));
            if (attr.added_quote) out.put(attr.added_quote);
        }
    }

    // Writes the head of a tag that fits on its line, without ending the line.
    void put_one_line_head(const Node& node, qsizetype indent, qsizetype size)
    {
        Printer& out = *m_out;
        out.room(size);
        out.indent(indent);
        out.put(u'<');
        out.put(view(node.text));
        put_attrs(node, u' ');
        if (node.self_close)
            out.put(View(u" />"));
        else
            out.put(u'>');
    }

    // Writes the head of a tag with one attribute per line, without ending its last line.
    void put_wrapped_head(const Node& node, qsizetype indent)
    {
        Printer& out = *m_out;
        out.room(indent + 1 + qsizetype(node.text.size));
        out.indent(indent);
        out.put(u'<');
        out.put(view(node.text));
        out.end_line(false);
        for (int k = 0; k < node.attr_count; ++k) {
            const Attr& attr = m_attrs[size_t(node.first_attr + k)];
            out.room(indent + 2 + attr.printed_size());
            out.indent(indent + 2);
            put_attr(attr);
            // Never the last line: the tag's end follows.
            out.end_line(false);
        }
        out.room(indent + 2);
        out.indent(indent);
        if (node.self_close)
            out.put(View(u"/>"));
        else
            out.put(u'>');
    }

    void put_close(const Node& node)
    {
        Printer& out = *m_out;
        out.room(3 + node.text.size);
        out.put(View(u"</"));
        out.put(view(node.text));
        out.put(u'>');
    }

    // Prints an element's head and, when its children follow as a block, answers true: its
    // closing line comes after them.
    bool print_elem(const Node& node, int depth)
    {
        Printer& out = *m_out;
        const qsizetype indent = indent_width(depth);
        qsizetype one = 1 + node.text.size + (node.self_close ? 3 : 1);
        for (int k = 0; k < node.attr_count; ++k)
            one += 1 + m_attrs[size_t(node.first_attr + k)].printed_size();
        const bool has_close
            = !node.self_close && !(m_names->is_void(node.name_id) && !node.closed);
        const qsizetype close_size = 3 + node.text.size;
        const bool wrapped = indent + one > kLineWidth && node.attr_count >= 2;
        auto head = [&] {
            if (wrapped)
                put_wrapped_head(node, indent);
            else
                put_one_line_head(node, indent, indent + one);
        };
        if (node.first_child >= 0 && m_nodes[size_t(node.first_child)].kind == Node::Kind::Raw) {
            head();
            const View raw = view(m_nodes[size_t(node.first_child)].text);
            out.room(qsizetype(raw.size()));
            out.put(raw);
            put_close(node);
            out.end_line(false);
            return false;
        }
        if (!has_close) {
            head();
            out.end_line(false);
            return false;
        }
        const Node* significant[2] = { nullptr, nullptr };
        int count = 0;
        for (int child = node.first_child; child >= 0 && count < 2;
             child = m_nodes[size_t(child)].next) {
            const Node& c = m_nodes[size_t(child)];
            if (c.kind == Node::Kind::Text && all_space(view(c.text))) continue;
            significant[count++] = &c;
        }
        View only_text;
        bool candidate = count == 0;
        if (count == 1 && significant[0]->kind == Node::Kind::Text) {
            only_text = trimmed(view(significant[0]->text));
            candidate = only_text.find(u'\n') == View::npos;
        }
        if (candidate) {
            if (!wrapped && indent + one + qsizetype(only_text.size()) + close_size <= kLineWidth) {
                head();
                out.room(qsizetype(only_text.size()));
                out.put(only_text);
                put_close(node);
                out.end_line(false);
                return false;
            }
            if (wrapped && count == 0) {
                head();
                out.end_line(false);
                out.room(indent);
                out.indent(indent);
                put_close(node);
                out.end_line(false);
                return false;
            }
        }
        head();
        out.end_line(false);
        return true;
    }

    // Walks the tree with a stack of its own: nesting is bounded only by the text.
    void print()
    {
        struct Step {
            int node;
            int next;
            int depth;
            bool close;
        };
        std::vector<Step> steps { { 0, m_nodes[0].first_child, 0, false } };
        while (!steps.empty()) {
            Step& top = steps.back();
            if (top.next < 0) {
                if (top.close) {
                    const qsizetype indent = indent_width(top.depth - 1);
                    m_out->room(indent);
                    m_out->indent(indent);
                    put_close(m_nodes[size_t(top.node)]);
                    m_out->end_line(false);
                }
                steps.pop_back();
                continue;
            }
            const int index = top.next;
            const int depth = top.depth;
            const Node& node = m_nodes[size_t(index)];
            top.next = node.next;
            switch (node.kind) {
            case Node::Kind::Text:
                print_text(node, indent_width(depth));
                break;
            case Node::Kind::Comment:
                print_comment(node, indent_width(depth));
                break;
            case Node::Kind::Elem:
                if (print_elem(node, depth))
                    steps.push_back({ index, node.first_child, depth + 1, true });
                break;
            case Node::Kind::Raw:
                break;
            }
        }
    }

    View m_s;
    NameTable* m_names { nullptr };
    Printer* m_out { nullptr };
    std::vector<Node> m_nodes;
    std::vector<Attr> m_attrs;
    std::vector<Open> m_stack;
};

} // namespace

QString format_wxml(const QString& text)
{
    return WxmlFormatter().run(text);
}

} // namespace zrv::editor
