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
#include <QImage>
#include <QMutex>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>
#include <map>
#include <utility>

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

namespace {

// The marks drawn so far, by size and device pixel ratio. Drawing the mark's antialiased
// shapes is a fill that Qt splits over its painting threads and waits for, a wait of
// milliseconds on a busy machine: each picture is drawn once, where it costs the UI thread
// nothing if it can (BrandMark::prepare), and then only copied. Guarded by its mutex.
struct MarkCache {
    QMutex mutex;
    std::map<std::pair<qint64, qint64>, QImage> pictures;
};

MarkCache& mark_cache()
{
    static MarkCache cache;
    return cache;
}

std::pair<qint64, qint64> mark_key(double size, qreal ratio)
{
    return { qRound64(size * 1000), qRound64(ratio * 1000) };
}

QImage draw_mark(double size, qreal ratio)
{
    // Drawn as vectors at the device's resolution, so it is sharp at any pixel ratio.
    const int side = static_cast<int>(std::ceil(size * ratio));
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    BrandMark::paint(p, size);
    p.end();
    return picture;
}

QImage mark_picture(double size, qreal ratio)
{
    MarkCache& cache = mark_cache();
    const auto key = mark_key(size, ratio);
    {
        QMutexLocker lock(&cache.mutex);
        if (auto it = cache.pictures.find(key); it != cache.pictures.end()) return it->second;
    }
    QImage picture = draw_mark(size, ratio);
    QMutexLocker lock(&cache.mutex);
    return cache.pictures.try_emplace(key, std::move(picture)).first->second;
}

} // namespace

void BrandMark::prepare(std::initializer_list<double> sizes, qreal ratio)
{
    for (const double size : sizes)
        (void)mark_picture(size, ratio);
}

void BrandMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // A painter that scales (a render into a scaled painter) gets the vectors, which stay sharp.
    if (p.transform().isScaling()) {
        paint(p, m_size);
        return;
    }
    // The ratio of what is really painted on: a grab or a render may ask for another than
    // the screen's, and the painter then still names this widget as its device.
    const QPaintDevice* target = p.paintEngine() ? p.paintEngine()->paintDevice() : p.device();
    p.drawImage(QPointF(0, 0), mark_picture(m_size, target->devicePixelRatioF()));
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
    return QIcon(QPixmap::fromImage(mark_picture(kIconSide, 1.0)));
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
