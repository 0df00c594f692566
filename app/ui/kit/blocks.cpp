#include "app/ui/kit/blocks.h"

#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/panel.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/ide_colors.h"

#include "app/l10n/l10n.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zrv::ui {

using app::t;

EmptyState::EmptyState(
    Icon icon, const QString& title, const QString& subtitle, QWidget* action, QWidget* parent)
    : QWidget(parent)
    , m_title(new QLabel(title))
    , m_subtitle(new QLabel(subtitle))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(0);
    column->addStretch(1);
    auto* tile = new IconTile(icon, IdeTheme::ide(parent).text_muted, 44);
    column->addWidget(tile, 0, Qt::AlignHCenter);
    column->addSpacing(14);
    m_title->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    m_subtitle->setVisible(!subtitle.isEmpty());
    m_subtitle->setWordWrap(true);
    m_subtitle->setAlignment(Qt::AlignHCenter);
    m_subtitle->setMaximumWidth(400);
    m_subtitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    if (!subtitle.isEmpty()) {
        column->addSpacing(6);
        // Without an alignment flag the layout gives the label its height for the width,
        // so wrapped CJK lines are not cut off.
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(m_subtitle, 4);
        row->addStretch(1);
        column->addLayout(row);
    }
    if (action) {
        column->addSpacing(16);
        column->addWidget(action, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    restyle();
}

void EmptyState::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::StyleChange || e->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(e);
}

void EmptyState::restyle()
{
    const IdeColors& c = IdeTheme::ide(this);
    m_title->setFont(ui_font(14, 600));
    set_text_color(*m_title, c.text);
    m_subtitle->setFont(ui_font(12.5));
    set_text_color(*m_subtitle, c.text_muted);
}

CodeBox::CodeBox(const QString& code, QWidget* parent)
    : QWidget(parent)
    , m_code(code)
    , m_text(new QLabel(code))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 9, 6, 9);
    row->setSpacing(4);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1, Qt::AlignTop);
    auto* button = new IconBtn(Icon::Copy, t("复制"));
    button->set_size(14);
    button->set_tap([this] { copy(); });
    row->addWidget(button, 0, Qt::AlignTop);
    restyle();
}

void CodeBox::copy()
{
    copy_text(m_code);
    toast(this, t("已复制"));
}

void CodeBox::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::StyleChange || e->type() == QEvent::PaletteChange) restyle();
    QWidget::changeEvent(e);
}

void CodeBox::restyle()
{
    const MonoStyle mono = mono_style(this, 12);
    m_text->setFont(mono.font);
    set_text_color(*m_text, mono.color);
}

void CodeBox::paintEvent(QPaintEvent*)
{
    const IdeColors& c = IdeTheme::ide(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.border, 1));
    p.setBrush(QColor(c.is_dark ? "#151515" : "#F6F7F9"));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

BrandMark::BrandMark(double size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
{
    const int s = static_cast<int>(size + 0.5);
    setFixedSize(s, s);
    setAttribute(Qt::WA_TranslucentBackground);
}

void BrandMark::paintEvent(QPaintEvent*)
{
    // Drawn as vectors, so it is sharp at any device pixel ratio.
    QPainter p(this);
    paint(p, m_size);
}

void BrandMark::paint(QPainter& p, double size)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, size, size);
    QLinearGradient g(box.topLeft(), box.bottomRight());
    g.setColorAt(0, QColor("#2F7DEB"));
    g.setColorAt(1, QColor("#1F9D55"));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(box, size * 0.24, size * 0.24);
    // A "T" of two bars with a dot: the mark of Tobrin.
    p.setBrush(Qt::white);
    const double u = size / 8;
    p.drawRoundedRect(QRectF(u * 2, u * 2, u * 4, u * 1.1), u * 0.5, u * 0.5);
    p.drawRoundedRect(QRectF(u * 3.45, u * 2, u * 1.1, u * 4.2), u * 0.5, u * 0.5);
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawEllipse(QRectF(u * 5.2, u * 5.2, u * 0.9, u * 0.9));
}

QIcon BrandMark::icon()
{
    // One size drawn at start-up; smaller ones are scaled from it when asked for.
    constexpr int kSide = 64;
    QPixmap pixmap(kSide, kSide);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paint(p, kSide);
    p.end();
    return QIcon(pixmap);
}

void copy_text(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text, QClipboard::Clipboard);
}

void set_text_color(QWidget& label, const QColor& color)
{
    if (label.palette().color(QPalette::WindowText) == color
        && label.testAttribute(Qt::WA_SetPalette))
        return;
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

} // namespace zrv::ui
