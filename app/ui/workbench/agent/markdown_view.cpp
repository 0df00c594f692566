/*
 * Shows Markdown as a column of widgets, one for each parsed block, and updates it cheaply while
 * the text grows. set_source parses the whole text, keeps the widgets of the leading blocks that
 * are unchanged and builds the rest through block_widget. Paragraphs, headings and list items
 * become rich-text labels whose HTML comes from inline_html, while code blocks get a frame with a
 * copy button and a sideways scroller. m_blocks and m_widgets run in step, index by index, and the
 * layout holds the same widgets followed by one stretch, which has to stay last.
 */
#include "app/ui/workbench/agent/markdown_view.h"

#include "app/core/agent/markdown_blocks.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zrv::ui::workbench {

namespace md = zrv::agent::markdown;

namespace {

// The inline pass as rich text: bold runs and inline code styled, everything else escaped.
QString inline_html(const QString& text, const QWidget* context)
{
    const IdeColors& c = IdeTheme::ide(context);
    const QString code_color = c.is_dark ? QStringLiteral("#D7BA7D") : QStringLiteral("#A31515");
    const QString code_bg = c.input_bg.name();
    const MonoStyle mono = mono_style(context, 13);
    QString html;
    for (const md::Piece& piece : md::pieces(text)) {
        // Escaping has to come before the line breaks are put in, or the <br> tags would be
        // escaped too. "a<b", a newline and "c" become "a&lt;b<br>c".
        QString escaped = piece.text.toHtmlEscaped();
        escaped.replace(u'\n', QStringLiteral("<br>"));
        switch (piece.kind) {
        case md::Piece::Kind::Plain:
            html += escaped;
            break;
        case md::Piece::Kind::Bold:
            html += QStringLiteral("<b>") + escaped + QStringLiteral("</b>");
            break;
        case md::Piece::Kind::Code:
            // The four values go in with a single arg call, which doesn't look for markers in what
            // it has inserted, so code containing "%1" is shown as written.
            html += QStringLiteral("<span style=\"font-family:'%1'; font-size:13px; color:%2; "
                                   "background-color:%3\">%4</span>")
                        .arg(mono.font.family(), code_color, code_bg, escaped);
            break;
        }
    }
    return html;
}

// A wrapped rich-text label that remembers its height for the last width asked: Qt's label
// lays its whole document out again on every question (twice), and a streamed reply asks each
// block once per event while only the last block changes. Its text is set once, when made.
class BlockLabel : public QLabel {
public:
    int heightForWidth(int width) const override
    {
        // Only the last width is remembered. Repeated questions about it cost nothing, and a new
        // width lays the text out once and takes its place.
        if (width != m_width) {
            m_width = width;
            m_height = QLabel::heightForWidth(width);
        }
        return m_height;
    }

protected:
    void changeEvent(QEvent* event) override
    {
        // These changes can alter the height at an unchanged width, so the remembered one is
        // dropped. Text changes are not covered: a caller that sets new text later would get the
        // old height.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange
            || event->type() == QEvent::ContentsRectChange)
            m_width = -1;
        QLabel::changeEvent(event);
    }

private:
    // -1 matches no real width, so the next question is passed on to QLabel.
    mutable int m_width = -1;
    mutable int m_height = 0;
};

// `context` is only asked for theme and font and does not become the parent; the caller places the
// label. Line height is a factor turned into a percentage, 1.55 giving 155. The HTML is filled in
// by the last arg call, so percent signs in the user's text are not taken for markers.
QLabel* text_block(
    const QString& text, double size, int weight, double line_height, QWidget* context)
{
    auto* label = new BlockLabel;
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(ui_font(size, weight));
    // Runs of spaces the text lines up with stay as they were written; lines still wrap.
    label->setText(QStringLiteral("<div style=\"line-height:%1%; white-space:pre-wrap\">%2</div>")
                       .arg(qRound(line_height * 100))
                       .arg(inline_html(text, context)));
    return label;
}

} // namespace

MarkdownView::MarkdownView(const QString& source, QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
    // Blocks keep their own height at the top when the view is given more room (a preview
    // pane), instead of sharing the rest out between them.
    m_layout->addStretch(1);
    // The stretch must be in the layout by now, because set_source inserts each block in front of
    // the last layout item.
    set_source(source);
}

void MarkdownView::set_source(const QString& source)
{
    // The same text again costs nothing once there are widgets. A view without any goes on, which
    // also covers the first call with an empty source.
    if (source == m_source && !m_widgets.empty()) return;
    m_source = source;
    QList<md::Block> next = md::blocks(source);
    // Keep the widgets of the blocks that stayed as they were.
    qsizetype same = 0;
    // Counts the equal blocks from the start. If a heading and two paragraphs come back with only
    // the last paragraph longer, `same` is 2 and one widget is replaced. A block inserted near the
    // top makes everything after it new.
    while (same < next.size() && same < m_blocks.size() && next[same] == m_blocks[same])
        ++same;
    // Removes from the back until only the kept widgets remain, so the indexes of those never
    // shift.
    while (static_cast<qsizetype>(m_widgets.size()) > same) {
        QWidget* gone = m_widgets.back();
        m_widgets.pop_back();
        m_layout->removeWidget(gone);
        // Deleted at once so that old and new blocks are never on screen together. For that reason
        // set_source must not be called from an event handler of a block it may remove.
        delete gone;
    }
    for (qsizetype i = same; i < next.size(); ++i) {
        QWidget* widget = block_widget(next[i]);
        // count() - 1 is the place of the stretch, so the widget lands after the earlier blocks
        // and before it. In an empty view the count is 1 and the first block goes in at 0.
        m_layout->insertWidget(m_layout->count() - 1, widget);
        m_widgets.push_back(widget);
    }
    // Stored only after the loops above, which compare with the old blocks and read the new ones.
    m_blocks = std::move(next);
}

// Gives one new widget for a block. Labels are made without a parent, so `this` is passed along
// for theme and font lookups; the layout adopts the result in set_source.
QWidget* MarkdownView::block_widget(const md::Block& block)
{
    const IdeColors& c = IdeTheme::ide(this);
    switch (block.kind) {
    case md::Block::Kind::Paragraph: {
        auto* label = text_block(block.text, 14, 400, 1.55, this);
        label->setObjectName(QStringLiteral("md-paragraph"));
        return label;
    }
    case md::Block::Kind::Heading: {
        // Levels 1 and 2 share size 16, and deeper ones get 15, still above the 14 of a paragraph.
        auto* label = text_block(block.text, block.level <= 2 ? 16 : 15, 700, 1.3, this);
        label->setObjectName(QStringLiteral("md-heading"));
        return label;
    }
    case md::Block::Kind::Item: {
        // A hanging indent: the marker in its own column, the text wrapping under itself.
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("md-item"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        auto* marker = new QLabel(block.marker);
        marker->setObjectName(QStringLiteral("md-marker"));
        marker->setFont(ui_font(14));
        // The fixed width makes the text of neighbouring items start at the same x, whatever their
        // markers are.
        marker->setFixedWidth(18);
        marker->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        QPalette muted = marker->palette();
        muted.setColor(QPalette::WindowText, c.text_muted);
        marker->setPalette(muted);
        line->addWidget(marker, 0, Qt::AlignTop);
        line->addWidget(text_block(block.text, 14, 400, 1.55, this), 1);
        return row;
    }
    case md::Block::Kind::Code:
        return new MarkdownCodeBlock(block.text, block.language, this);
    }
    // Keeps one widget for each block even for a kind not handled above; without it m_widgets and
    // m_blocks would fall out of step.
    return new QWidget;
}

MarkdownCodeBlock::MarkdownCodeBlock(const QString& code, const QString& language, QWidget* parent)
    : QFrame(parent)
    , m_code(code)
{
    setObjectName(QStringLiteral("md-code"));
    // The theme is read through the parent when there is one, since this frame is still being
    // built.
    const IdeColors& c = IdeTheme::ide(parent ? parent : this);
    setFrameShape(QFrame::StyledPanel);
    // A plain child widget doesn't paint its palette's window colour unless this is on.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, c.is_dark ? QColor(0x14, 0x14, 0x14) : QColor(0xF5, 0xF5, 0xF5));
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget;
    auto* bar = new QHBoxLayout(header);
    bar->setContentsMargins(10, 2, 4, 2);
    auto* label = new QLabel(language.isEmpty() ? app::t("代码") : language);
    label->setObjectName(QStringLiteral("md-code-language"));
    label->setFont(ui_font(11));
    QPalette muted = label->palette();
    muted.setColor(QPalette::WindowText, c.text_muted);
    label->setPalette(muted);
    bar->addWidget(label, 1);
    auto* copy_btn = new IconBtn(Icon::Copy, app::t("复制"));
    copy_btn->setObjectName(QStringLiteral("md-code-copy"));
    copy_btn->set_tap([this] { copy(); });
    bar->addWidget(copy_btn);
    column->addWidget(header);
    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    column->addWidget(rule);

    auto* text = new QLabel(code);
    text->setObjectName(QStringLiteral("md-code-text"));
    // Keeps code that looks like HTML from being rendered as markup.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(false);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setFont(mono_style(parent ? parent : this, 12).font);
    text->setContentsMargins(10, 8, 10, 8);
    auto* scroller = new QScrollArea;
    scroller->setWidget(text);
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The vertical bar is off, so the height has to fit every line: a text hint of 100 px gives
    // 114. It is measured after font and margins are set, as both change the hint.
    scroller->setFixedHeight(text->sizeHint().height() + 14);
    column->addWidget(scroller);
}

void MarkdownCodeBlock::copy()
{
    // Takes the stored code and not the label's selection, so the whole block is copied whatever
    // is marked.
    QGuiApplication::clipboard()->setText(m_code);
    toast(this, app::t("已复制"));
}

} // namespace zrv::ui::workbench
