#pragma once

#include <QFrame>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace zrv::ui::workbench {

// Draws a Markdown text as a stack of blocks: fenced code with its language and a copy button,
// headings, bullet and numbered items, paragraphs, bold and inline code; everything else stays
// literal text. Rebuilt by its owner on every change (a streamed answer). UI thread only.
class MarkdownView : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownView(const QString& source, QWidget* parent = nullptr);

    [[nodiscard]] const QString& source() const { return m_source; }

private:
    void build();

    QString m_source;
    QVBoxLayout* m_layout;
};

// One fenced code block: a header with the language ("代码" without one) and a copy button,
// the code unwrapped in a sideways scroller. UI thread only.
class MarkdownCodeBlock : public QFrame {
    Q_OBJECT
public:
    MarkdownCodeBlock(const QString& code, const QString& language, QWidget* parent = nullptr);

    [[nodiscard]] const QString& code() const { return m_code; }
    // What the copy button does: the code to the clipboard, and a toast.
    void copy();

private:
    QString m_code;
};

} // namespace zrv::ui::workbench
