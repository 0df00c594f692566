// The JavaScript (and WXS) formatter: a re-indenter. It sets each line's indentation from the
// brackets opened on earlier lines and leaves everything between a line's first and last
// non-blank character alone; a light scanner skips strings, templates, comments and regular
// expressions so that only real brackets count.

#include "app/core/editor/format.h"

#include <QRegularExpression>

#include <optional>
#include <vector>

namespace zrv::editor {

namespace {

// Indentation stops growing here, so a flood of brackets costs linear output.
constexpr int kMaxLevel = 100;

// A bracket still open. `indent` is the level of the line it was opened on, not a nesting depth:
// both brackets of "foo({" get the same level, so the body moves in by one step rather than two.
struct Frame {
    QChar open; // '{', '[', '(', '`' (a template) or '$' (a "${" substitution)
    int indent { 0 };
    bool is_switch { false };
    // Set by the first case or default line; from then on the statements in the block sit one
    // level deeper than the labels.
    bool saw_case { false };

    bool is_template() const { return open == u'`'; }
};

bool is_word_char(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
        || u == u'_' || u == u'$';
}

// Words after which a slash starts a regular expression rather than a division.
bool is_regex_keyword(const QString& word)
{
    static const QStringList kWords { QStringLiteral("return"), QStringLiteral("typeof"),
        QStringLiteral("case"), QStringLiteral("do"), QStringLiteral("else"), QStringLiteral("in"),
        QStringLiteral("of"), QStringLiteral("new"), QStringLiteral("delete"),
        QStringLiteral("void"), QStringLiteral("throw"), QStringLiteral("yield"),
        QStringLiteral("await") };
    return kWords.contains(word);
}

class JsFormatter {
public:
    // Handles the text line by line: works out the level from the brackets still open, then scans
    // the line to update them for the next one. Lines that are copied as they are must be scanned
    // too, or the brackets and quotes in them would be missed.
    QString run(const QString& source)
    {
        static const QRegularExpression kCase(QStringLiteral("^(case\\b|default\\s*:)"));
        // A leading dot continues a member chain, but three dots are a spread and start an element
        // of their own.
        static const QRegularExpression kContinuation(
            QStringLiteral("^(\\.(?!\\.\\.)|\\?\\.|\\?\\?|\\?|&&|\\|\\|)"));
        const QString text = unify_line_feeds(source);
        QStringList out;
        std::optional<QString> previous_code;
        int empties = 0;
        for (const QStringView line : QStringView(text).split(u'\n')) {
            // The line starts inside a literal, where leading blanks are part of the value, so it
            // is copied untouched.
            if (in_template() || m_string_continues) {
                m_string_continues = false;
                out.append(line.toString());
                qsizetype lead = 0;
                while (lead < line.size() && is_format_space(line.at(lead)))
                    ++lead;
                // Brackets opened here, such as a "${", take their level from the line's own
                // indentation: eight blanks give level 4.
                scan(line, int(std::min<qsizetype>(lead / 2, kMaxLevel)));
                empties = 0;
                continue;
            }
            if (m_block_comment) {
                const int lvl = level(m_stack);
                const QString t = trim_text(line);
                if (t.startsWith(u'*'))
                    out.append(spaces(lvl) + u' ' + t);
                else
                    out.append(trim_right(line));
                scan(line, lvl);
                empties = 0;
                continue;
            }
            const QString t = trim_text(line);
            if (t.isEmpty()) {
                // A run of empty lines becomes one, and those at the start of the text are
                // dropped.
                if (!out.isEmpty() && empties == 0) out.append(QString());
                ++empties;
                continue;
            }
            // Leading closers line up with the line that opened what they close.
            std::optional<Frame> removed;
            // Only counts down; the frames themselves are popped by scan. For a line starting with
            // "})", `removed` ends up as the frame of the parenthesis, the outermost one closed.
            size_t depth = m_stack.size();
            for (const QChar c : t) {
                if (c != u'}' && c != u']' && c != u')') break;
                if (depth == 0 || m_stack[depth - 1].is_template()) break;
                removed = m_stack[depth - 1];
                --depth;
            }
            int lvl = removed ? removed->indent : level(m_stack);
            if (!removed && !m_stack.empty() && m_stack.back().is_switch
                && kCase.match(t).hasMatch()) {
                // In a switch at level 0, the first case sits at level 1. With saw_case set,
                // level() gives 2 for the statements, so later labels step back by one to 1.
                if (m_stack.back().saw_case) --lvl;
                m_stack.back().saw_case = true;
            }
            if (kContinuation.match(t).hasMatch())
                ++lvl;
            else if (t.startsWith(u':') && previous_code && previous_code->startsWith(u'?'))
                ++lvl;
            // Scanned only once the level is final, since frames opened on this line store it. The
            // test after it needs the state at the line's end.
            lvl = std::clamp(lvl, 0, kMaxLevel);
            scan(t, lvl);
            if (in_template()) {
                // The line ends inside a template literal: its trailing blanks are text.
                qsizetype lead = 0;
                while (lead < line.size() && is_format_space(line.at(lead)))
                    ++lead;
                out.append(spaces(lvl) + line.mid(lead).toString());
            } else {
                out.append(spaces(lvl) + t);
            }
            // Trimmed, and not updated by empty lines, comment lines or template text, so a ":"
            // line finds the "?" line across them.
            previous_code = t;
            empties = 0;
        }
        return finish_lines(std::move(out));
    }

private:
    static QString spaces(int level) { return QString(qsizetype(level) * 2, u' '); }

    bool in_template() const { return !m_stack.empty() && m_stack.back().is_template(); }

    // One more than the level of the innermost bracket. Templates are passed over, because their
    // text is not indented.
    static int level(const std::vector<Frame>& stack)
    {
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            if (it->is_template()) continue;
            return std::min(it->indent + 1 + (it->is_switch && it->saw_case ? 1 : 0), kMaxLevel);
        }
        return 0;
    }

    void end_word(QString& word)
    {
        if (word.isEmpty()) return;
        m_last_word = word;
        word.clear();
    }

    // Reads one line and carries the open brackets, an open block comment and the last character
    // and word over to the next. Lines must come in order, each exactly once.
    void scan(QStringView line, int lvl)
    {
        static const QRegularExpression kSwitch(QStringLiteral("\\bswitch\\s*\\("));
        // Where the first "switch (" of the line ends: a brace after it opens a switch block.
        std::optional<qsizetype> switch_end;
        const qsizetype n = line.size();
        QString word;
        qsizetype i = 0;
        while (i < n) {
            if (m_block_comment) {
                const qsizetype end = line.indexOf(u"*/", i);
                if (end < 0) return;
                m_block_comment = false;
                i = end + 2;
                continue;
            }
            const QChar c = line.at(i);
            if (in_template()) {
                // Steps over the escaped character, so an escaped backtick does not end the
                // template.
                if (c == u'\\') {
                    i += 2;
                } else if (c == u'`') {
                    m_stack.pop_back();
                    m_prev = c;
                    ++i;
                } else if (c == u'$' && i + 1 < n && line.at(i + 1) == u'{') {
                    // The substitution is code again until its closing brace pops this frame,
                    // which brings the template back on top.
                    m_stack.push_back({ u'$', lvl });
                    m_prev = u'{';
                    i += 2;
                } else {
                    ++i;
                }
                continue;
            }
            const QChar next = i + 1 < n ? line.at(i + 1) : QChar();
            // Blanks end a word but leave m_prev alone, so a slash is judged by the last character
            // that is not blank.
            if (c == u' ' || c == u'\t') {
                end_word(word);
                ++i;
                continue;
            }
            if (c == u'/' && next == u'/') return; // the gathered word is dropped
            if (c == u'/' && next == u'*') {
                end_word(word);
                m_block_comment = true;
                i += 2;
                continue;
            }
            if (c == u'"' || c == u'\'') {
                end_word(word);
                m_prev = c;
                qsizetype j = i + 1;
                for (;;) {
                    // A string without a closing quote ends with its line, so it cannot hide the
                    // brackets of the lines after it.
                    if (j >= n) break;
                    if (line.at(j) == u'\\') {
                        if (j == n - 1) {
                            m_string_continues = true;
                            return;
                        }
                        j += 2;
                        continue;
                    }
                    if (line.at(j) == c) {
                        ++j;
                        break;
                    }
                    ++j;
                }
                i = std::min(j, n);
                continue;
            }
            if (c == u'`') {
                end_word(word);
                m_stack.push_back({ c, lvl });
                ++i;
                continue;
            }
            if (c == u'/') {
                end_word(word);
                static const QString kBefore = QStringLiteral("(,=:[!&|?{};+-*%<>~^");
                // A slash starts a regular expression at the start of the text, after an operator
                // or opening bracket, or after a keyword. In "return /x/" m_prev is "n", the end
                // of the last word, so the keyword stands right before it; in "a / b" neither test
                // holds and it is a division.
                const bool regex = !m_prev || kBefore.contains(*m_prev)
                    || (is_regex_keyword(m_last_word) && *m_prev == m_last_word.back());
                if (!regex) {
                    m_prev = c;
                    ++i;
                    continue;
                }
                qsizetype j = i + 1;
                bool in_class = false;
                while (j < n) {
                    const QChar r = line.at(j);
                    if (r == u'\\') {
                        j += 2;
                        continue;
                    }
                    ++j;
                    // A slash inside a character class does not end the expression: "/[/]/" is one
                    // literal.
                    if (r == u'[') {
                        in_class = true;
                    } else if (r == u']') {
                        in_class = false;
                    } else if (r == u'/' && !in_class) {
                        break;
                    }
                }
                j = std::min(j, n);
                while (j < n && line.at(j) >= u'a' && line.at(j) <= u'z')
                    ++j;
                // A slash is not among the characters in kBefore, so another one after the literal
                // reads as a division.
                m_prev = u'/';
                m_last_word.clear();
                i = j;
                continue;
            }
            if (c == u'{' || c == u'[' || c == u'(') {
                end_word(word);
                bool is_switch = false;
                if (c == u'{') {
                    // Searched at most once per line; n + 1 stands for no match, since no index
                    // reaches it.
                    if (!switch_end) {
                        const auto match = kSwitch.match(line);
                        switch_end = match.hasMatch() ? match.capturedEnd() : n + 1;
                    }
                    is_switch = *switch_end <= i;
                }
                m_stack.push_back({ c, lvl, is_switch });
            } else if (c == u'}' || c == u']' || c == u')') {
                end_word(word);
                // Pops the innermost frame without comparing bracket kinds. A closer with nothing
                // open is ignored.
                if (!m_stack.empty() && !m_stack.back().is_template()) m_stack.pop_back();
            } else if (is_word_char(c)) {
                word += c;
            } else {
                end_word(word);
            }
            m_prev = c;
            ++i;
        }
        end_word(word);
    }

    std::vector<Frame> m_stack;
    bool m_block_comment { false };
    bool m_string_continues { false };
    std::optional<QChar> m_prev; // unset at the start of the text
    QString m_last_word;
};

} // namespace

QString format_js(const QString& text)
{
    // A new formatter for each call, so no bracket or comment state passes from one text to
    // another.
    return JsFormatter().run(text);
}

} // namespace zrv::editor
