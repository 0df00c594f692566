/*
 * Provides the card grid and the small building blocks that the extension pages share. CardGrid
 * has no Qt layout: place() does the arithmetic both for measuring and for moving the cards, so
 * the height reported to a parent matches what resizeEvent() then applies. The helper functions
 * return widgets without a parent, which the caller's layout has to adopt.
 */
#include "app/ui/extensions/ext_widgets.h"

#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zrv::ui::extensions {

// The grid becomes the cards' parent and deletes them with itself. Their pointers must be non-null
// and stay valid as long as the grid, because place() uses them unchecked.
CardGrid::CardGrid(const std::vector<QWidget*>& cards, int two_from, QWidget* parent)
    : QWidget(parent)
    , m_cards(cards)
    , m_two_from(two_from)
{
    for (QWidget* card : m_cards)
        card->setParent(this);
}

// Returns the height needed at `width`. At 650 px with `two_from` 600, columns are (650 - 10) / 2
// = 320 wide and the second starts at 330. Cards 80, 100 and 60 high make rows of 100 and 60, with
// the third card at y = 110, and the result is 170.
int CardGrid::place(int width, bool apply)
{
    const int columns = width >= m_two_from ? 2 : 1;
    const int gap = 10;
    const int column_w = columns == 2 ? (width - gap) / 2 : width;
    // Measuring leaves this alone, so columns() reports the arrangement on screen and not the last
    // width someone asked about.
    if (apply) m_columns = columns;
    int y = 0;
    for (size_t i = 0; i < m_cards.size(); i += columns) {
        int row_h = 0;
        for (int c = 0; c < columns && i + c < m_cards.size(); ++c) {
            QWidget* card = m_cards[i + c];
            const int h = card->hasHeightForWidth() ? card->heightForWidth(column_w)
                                                    : card->sizeHint().height();
            if (apply) card->setGeometry(c * (column_w + gap), y, column_w, h);
            row_h = std::max(row_h, h);
        }
        y += row_h + gap;
    }
    // Each row added a gap below itself, so the last one is taken off; an empty grid returns 0
    // instead of -10.
    return m_cards.empty() ? 0 : y - gap;
}

int CardGrid::heightForWidth(int width) const
{
    // The cast is sound because place() writes no member and moves no card when `apply` is false.
    return const_cast<CardGrid*>(this)->place(width, false);
}

QSize CardGrid::sizeHint() const
{
    return { 400, heightForWidth(400) };
}

void CardGrid::resizeEvent(QResizeEvent*)
{
    place(width(), true);
}

QLabel* make_label(const QString& text, const QFont& font, QColor color, bool wrap)
{
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setWordWrap(wrap);
    // QLabel would otherwise guess the format and render markup; as plain text, a name such as
    // "<b>x</b>" appears literally.
    label->setTextFormat(Qt::PlainText);
    // The default colour is invalid and leaves the label with its inherited palette, so it follows
    // its surroundings.
    if (color.isValid()) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, color);
        label->setPalette(pal);
    }
    return label;
}

QWidget* ext_section(const QString& title, QWidget* content)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = make_label(title, ui_font(13, 700));
    heading->setObjectName(QStringLiteral("ext-section-title"));
    column->addWidget(heading);
    column->addWidget(content);
    return box;
}

namespace {

class Callout : public QWidget {
public:
    Callout(const QColor& color, const QString& title)
        : m_color(color)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 9, 12, 9);
        row->setSpacing(8);
        auto* icon = make_label(icon_text(Icon::Info), icon_font(16), color, false);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* text = make_label(title, ui_font(12.5, 500), color);
        text->setObjectName(QStringLiteral("ext-callout"));
        row->addWidget(text, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_color;
        fill.setAlphaF(0.10);
        QColor line = m_color;
        line.setAlphaF(0.35);
        p.setPen(QPen(line, 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    QColor m_color;
};

}

QWidget* callout(const QColor& color, const QString& title)
{
    return new Callout(color, title);
}

}
