#pragma once

#include "app/core/agent/markdown_blocks.h"

#include <QFrame>
#include <QList>
#include <QString>
#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace zrv::ui::workbench {

// Draws a Markdown text as a stack of blocks: fenced code with its language and a copy button,
// headings, bullet and numbered items, paragraphs, bold and inline code; everything else stays
// literal text. A new source keeps the widgets of the blocks that stayed the same, so a
// streamed answer redraws only its growing end. UI thread only.
class MarkdownView : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownView(const QString& source, QWidget* parent = nullptr);

    [[nodiscard]] const QString& source() const { return m_source; }
    // Shows another text: the blocks before the first that differs keep their widgets.
    void set_source(const QString& source);

private:
    [[nodiscard]] QWidget* block_widget(const agent::markdown::Block& block);

    QString m_source;
    QVBoxLayout* m_layout;
    QList<agent::markdown::Block> m_blocks;
    std::vector<QWidget*> m_widgets;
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
