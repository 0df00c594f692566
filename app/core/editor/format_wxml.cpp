// The WXML formatter: reads the text into a forgiving tree of elements, texts and comments and
// prints it again, one element per line, two spaces per level. Whatever does not parse as a tag
// stays text; bindings, comments and the content of `text` and `wxs` come out as written.

#include "app/core/editor/format.h"

#include <QHash>

#include <optional>
#include <vector>

namespace zrv::editor {

namespace {

constexpr qsizetype kLineWidth = 100;
// Indentation stops growing here, so deep nesting costs linear output.
constexpr int kMaxDepth = 100;

struct Node {
    enum class Kind { Elem, Text, Comment } kind;
    QString text; // the element's name, the text or the whole comment
    QStringList attrs;
    bool self_close { false };
    bool closed { false };
    std::optional<QString> raw;
    std::vector<int> children;
};

bool is_void_name(const QString& name)
{
    return name == QLatin1String("input") || name == QLatin1String("image")
        || name == QLatin1String("icon") || name == QLatin1String("import")
        || name == QLatin1String("include");
}

bool is_raw_name(const QString& name)
{
    return name == QLatin1String("text") || name == QLatin1String("wxs");
}

// Attributes are separated by blanks and line breaks; a carriage return counts as one, so that
// no attribute printed on a line of its own ends in one.
bool is_separator(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool is_ascii_letter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// A tag name ends at white space, "/" or ">"; also at "<", which would end its closing tag
// early on the next run, and at braces, whose "}}" in a closing tag written for an unclosed
// element would end a binding of the text before it.
bool is_name_end(QChar c)
{
    return is_format_space(c) || c == u'/' || c == u'>' || c == u'<' || c == u'{' || c == u'}';
}

QString indent_of(int depth)
{
    return QString(qsizetype(std::min(depth, kMaxDepth)) * 2, u' ');
}

struct TagEnd {
    qsizetype end; // just after the ">", or the text's length
    bool found;
};

// The end of an opening tag at `at`. A quote counts only where an attribute value begins, the
// same grammar the attribute reader uses, so that a printed tag reads back the same.
TagEnd opening_tag_end(const QString& s, qsizetype at)
{
    const qsizetype n = s.size();
    qsizetype j = at + 1;
    // The name as the attribute reader takes it: up to white space, "/", ">" or "<".
    while (j < n && is_format_space(s.at(j)))
        ++j;
    while (j < n && !is_name_end(s.at(j)))
        ++j;
    while (j < n) {
        const QChar c = s.at(j);
        if (c == u'>') return { j + 1, true };
        if (is_separator(c)) {
            ++j;
            continue;
        }
        // A name, or anything up to a separator, "=" or ">".
        while (j < n && !is_separator(s.at(j)) && s.at(j) != u'=' && s.at(j) != u'>')
            ++j;
        qsizetype k = j;
        while (k < n && is_separator(s.at(k)))
            ++k;
        if (k >= n || s.at(k) != u'=') continue;
        j = k + 1;
        while (j < n && is_separator(s.at(j)))
            ++j;
        if (j < n && (s.at(j) == u'"' || s.at(j) == u'\'')) {
            const qsizetype close = s.indexOf(s.at(j), j + 1);
            if (close < 0) return { n, false };
            j = close + 1;
        } else {
            while (j < n && !is_separator(s.at(j)) && s.at(j) != u'>')
                ++j;
        }
    }
    return { n, false };
}

// The end of a closing tag: the next ">", or before the next "<" when a ">" is missing.
TagEnd closing_tag_end(const QString& s, qsizetype at)
{
    for (qsizetype j = at + 2; j < s.size(); ++j) {
        if (s.at(j) == u'>') return { j + 1, true };
        if (s.at(j) == u'<') return { j, false };
    }
    return { s.size(), false };
}

struct ParsedTag {
    QString name;
    QStringList attrs;
    bool self_close { false };
};

ParsedTag parse_tag(QStringView tag)
{
    ParsedTag out;
    QStringView s = tag.mid(1);
    if (s.endsWith(u'>')) s.chop(1);
    qsizetype right = s.size();
    while (right > 0 && is_format_space(s.at(right - 1)))
        --right;
    if (right > 0 && s.at(right - 1) == u'/') {
        s = s.left(right - 1);
        out.self_close = true;
    }
    const qsizetype n = s.size();
    qsizetype j = 0;
    while (j < n && is_format_space(s.at(j)))
        ++j;
    const qsizetype name_start = j;
    while (j < n && !is_name_end(s.at(j)))
        ++j;
    if (j > name_start)
        out.name = s.mid(name_start, j - name_start).toString();
    else
        j = 0;
    while (j < n) {
        while (j < n && is_separator(s.at(j)))
            ++j;
        if (j >= n) break;
        const qsizetype start = j;
        while (j < n && !is_separator(s.at(j)) && s.at(j) != u'=')
            ++j;
        QString attr = s.mid(start, j - start).toString();
        qsizetype k = j;
        while (k < n && is_separator(s.at(k)))
            ++k;
        if (k < n && s.at(k) == u'=') {
            j = k + 1;
            while (j < n && is_separator(s.at(j)))
                ++j;
            attr += u'=';
            if (j < n && (s.at(j) == u'"' || s.at(j) == u'\'')) {
                const QChar quote = s.at(j);
                const qsizetype close = s.indexOf(quote, j + 1);
                const qsizetype end = close < 0 ? n : close + 1;
                attr += s.mid(j, end - j);
                // A value left open at the end of the text is closed, so that the printed
                // tag ends where it was read.
                if (close < 0) attr += quote;
                j = end;
            } else {
                const qsizetype start_value = j;
                while (j < n && !is_separator(s.at(j)))
                    ++j;
                attr += s.mid(start_value, j - start_value);
            }
        }
        out.attrs.append(attr);
    }
    return out;
}

bool has_blank_line(QStringView text, bool at_start)
{
    int feeds = 0;
    const qsizetype n = text.size();
    for (qsizetype k = 0; k < n; ++k) {
        const QChar c = text.at(at_start ? k : n - 1 - k);
        if (!is_format_space(c)) break;
        if (c == u'\n' && ++feeds == 2) return true;
    }
    return false;
}

class WxmlFormatter {
public:
    QString run(const QString& source)
    {
        parse(unify_line_feeds(source));
        print();
        return finish_lines(std::move(m_out));
    }

private:
    int add(int parent, Node node)
    {
        m_nodes.push_back(std::move(node));
        const int index = int(m_nodes.size()) - 1;
        m_nodes[size_t(parent)].children.push_back(index);
        return index;
    }

    // The text read since `from` (none when negative), up to `to`, as a text node.
    void flush(const QString& s, qsizetype& from, qsizetype to)
    {
        if (from < 0) return;
        if (to > from)
            add(m_stack.back(),
                Node { Node::Kind::Text, s.mid(from, to - from), {}, false, false, {}, {} });
        from = -1;
    }

    void parse(const QString& s)
    {
        // About one text beside each tag.
        m_nodes.reserve(size_t(s.count(u'<')) * 2 + 1);
        m_nodes.push_back(Node { Node::Kind::Elem, {}, {}, false, false, {}, {} });
        m_stack = { 0 };
        QHash<QString, int> open_names;
        // Text is read in one piece of the source, from `pending` to where a node begins.
        qsizetype pending = -1;
        const qsizetype n = s.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar c = s.at(i);
            if (c == u'{' && i + 1 < n && s.at(i + 1) == u'{') {
                const qsizetype close = s.indexOf(QLatin1String("}}"), i + 2);
                // Braces that never close are text; a "<" after them may still open a tag.
                if (pending < 0) pending = i;
                i = close < 0 ? i + 2 : close + 2;
                continue;
            }
            if (c != u'<' || i + 1 >= n) {
                if (pending < 0) pending = i;
                ++i;
                continue;
            }
            if (QStringView(s).mid(i).startsWith(u"<!--")) {
                flush(s, pending, i);
                const qsizetype close = s.indexOf(QLatin1String("-->"), i + 4);
                const qsizetype end = close < 0 ? n : close + 3;
                QString text = s.mid(i, end - i);
                // A comment left open is printed closed, so the markup printed after it
                // stays markup.
                if (close < 0) text += QLatin1String("-->");
                add(m_stack.back(), Node { Node::Kind::Comment, text, {}, false, false, {}, {} });
                i = end;
                continue;
            }
            const QChar next = s.at(i + 1);
            if (next == u'/') {
                flush(s, pending, i);
                const TagEnd end = closing_tag_end(s, i);
                const QStringView tag = QStringView(s).mid(i, end.end - i);
                const QString name = trim_text(tag.mid(2, tag.size() - 2 - (end.found ? 1 : 0)));
                close_tag(name, tag, open_names);
                i = end.end;
                continue;
            }
            if (!is_ascii_letter(next)) {
                if (pending < 0) pending = i;
                ++i;
                continue;
            }
            flush(s, pending, i);
            const TagEnd end = opening_tag_end(s, i);
            ParsedTag tag = parse_tag(QStringView(s).mid(i, end.end - i));
            i = end.end;
            const int elem = add(m_stack.back(),
                Node { Node::Kind::Elem, tag.name, tag.attrs, tag.self_close, false, {}, {} });
            if (tag.self_close || is_void_name(tag.name)) continue;
            if (is_raw_name(tag.name)) {
                Node& node = m_nodes[size_t(elem)];
                node.closed = true;
                const qsizetype close = s.indexOf(QStringLiteral("</") + tag.name, i);
                if (close < 0) {
                    node.raw = s.mid(i);
                    i = n;
                } else {
                    node.raw = s.mid(i, close - i);
                    i = closing_tag_end(s, close).end;
                }
                continue;
            }
            m_stack.push_back(elem);
            ++open_names[tag.name];
        }
        flush(s, pending, n);
    }

    void close_tag(const QString& name, QStringView tag, QHash<QString, int>& open_names)
    {
        if (open_names.value(name) > 0) {
            while (m_stack.size() > 1) {
                const int top = m_stack.back();
                m_stack.pop_back();
                Node& node = m_nodes[size_t(top)];
                --open_names[node.text];
                if (node.text == name) {
                    node.closed = true;
                    return;
                }
            }
        }
        const Node& parent = m_nodes[size_t(m_stack.back())];
        for (auto it = parent.children.rbegin(); it != parent.children.rend(); ++it) {
            Node& last = m_nodes[size_t(*it)];
            if (last.kind != Node::Kind::Elem) continue;
            if (last.text == name && is_void_name(name)) {
                last.closed = true;
                return;
            }
            break;
        }
        add(m_stack.back(), Node { Node::Kind::Text, tag.toString(), {}, false, false, {}, {} });
    }

    void print_text(const Node& node, const QString& indent)
    {
        if (trim_text(node.text).isEmpty()) {
            if (node.text.count(u'\n') >= 2 && last_line_filled()) m_out.append(QString());
            return;
        }
        if (has_blank_line(node.text, true) && last_line_filled()) m_out.append(QString());
        for (const QStringView line : QStringView(node.text).split(u'\n')) {
            const QString t = trim_text(line);
            if (!t.isEmpty()) m_out.append(indent + t);
        }
        if (has_blank_line(node.text, false)) m_out.append(QString());
    }

    void print_comment(const Node& node, const QString& indent)
    {
        const QList<QStringView> lines = QStringView(node.text).split(u'\n');
        m_out.append(indent + trim_text(lines.front()));
        for (qsizetype k = 1; k < lines.size(); ++k)
            m_out.append(trim_right(lines[k]));
    }

    bool last_line_filled() const { return !m_out.isEmpty() && !m_out.last().isEmpty(); }

    // Prints an element's head and, when its children follow as a block, answers its closing
    // line for after them.
    std::optional<QString> print_elem(const Node& node, int depth)
    {
        const QString indent = indent_of(depth);
        QString one = u'<' + node.text;
        if (!node.attrs.isEmpty()) one += u' ' + node.attrs.join(u' ');
        one += node.self_close ? QStringLiteral(" />") : QStringLiteral(">");
        const bool has_close = !node.self_close && !(is_void_name(node.text) && !node.closed);
        const QString close = QStringLiteral("</") + node.text + u'>';
        const bool wrapped = indent.size() + one.size() > kLineWidth && node.attrs.size() >= 2;
        QStringList head;
        if (wrapped) {
            head.append(indent + u'<' + node.text);
            for (const QString& attr : node.attrs)
                head.append(indent + QStringLiteral("  ") + attr);
            head.append(indent + (node.self_close ? QStringLiteral("/>") : QStringLiteral(">")));
        } else {
            head.append(indent + one);
        }
        if (node.raw) {
            const QString last = head.takeLast();
            m_out += head;
            m_out.append(last + *node.raw + close);
            return std::nullopt;
        }
        if (!has_close) {
            m_out += head;
            return std::nullopt;
        }
        std::vector<const Node*> significant;
        for (const int child : node.children) {
            const Node& c = m_nodes[size_t(child)];
            if (c.kind == Node::Kind::Text && trim_text(c.text).isEmpty()) continue;
            significant.push_back(&c);
            if (significant.size() > 1) break;
        }
        QString only_text;
        bool candidate = significant.empty();
        if (significant.size() == 1 && significant[0]->kind == Node::Kind::Text) {
            only_text = trim_text(significant[0]->text);
            candidate = !only_text.contains(u'\n');
        }
        if (candidate) {
            const QString line = head.last() + only_text + close;
            if (!wrapped && line.size() <= kLineWidth) {
                m_out.append(line);
                return std::nullopt;
            }
            if (wrapped && significant.empty()) {
                m_out += head;
                m_out.append(indent + close);
                return std::nullopt;
            }
        }
        m_out += head;
        return indent + close;
    }

    // Walks the tree with a stack of its own: nesting is bounded only by the text.
    void print()
    {
        struct Step {
            int node;
            size_t next;
            int depth;
            std::optional<QString> close;
        };
        std::vector<Step> steps { { 0, 0, 0, std::nullopt } };
        while (!steps.empty()) {
            Step& top = steps.back();
            const Node& parent = m_nodes[size_t(top.node)];
            if (top.next == parent.children.size()) {
                if (top.close) m_out.append(*top.close);
                steps.pop_back();
                continue;
            }
            const int index = parent.children[top.next++];
            const int depth = top.depth;
            const Node& node = m_nodes[size_t(index)];
            switch (node.kind) {
            case Node::Kind::Text:
                print_text(node, indent_of(depth));
                break;
            case Node::Kind::Comment:
                print_comment(node, indent_of(depth));
                break;
            case Node::Kind::Elem:
                if (std::optional<QString> close = print_elem(node, depth))
                    steps.push_back({ index, 0, depth + 1, std::move(close) });
                break;
            }
        }
    }

    std::vector<Node> m_nodes;
    std::vector<int> m_stack;
    QStringList m_out;
};

} // namespace

QString format_wxml(const QString& text)
{
    return WxmlFormatter().run(text);
}

} // namespace zrv::editor
