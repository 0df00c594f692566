#include "app/ui/home/project_card.h"

#include "app/ui/dialogs/dates.h"
#include "app/ui/home/home_colors.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/hover.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/ide_colors.h"

#include "app/core/net/user.h"
#include "app/l10n/l10n.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QThreadPool>

namespace zrv::ui::home {

using app::t;
using project::Project;

namespace {

// Decoded thumbnails by the hash of their bytes, shared by every card: a list refresh builds
// new cards over the same pictures.
QHash<size_t, QImage>& decoded_thumbs()
{
    static QHash<size_t, QImage> cache;
    return cache;
}

QColor kind_color(bool game)
{
    return game ? kGameColor : kAppColor;
}

// A small rotating arc: the busy mark at the end of a status line.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(12, 12);
        m_timer.setInterval(40);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 24) % 360;
            update();
        });
        m_timer.start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(IdeTheme::ide(this).accent, 1.6));
        p.drawArc(QRectF(1.5, 1.5, 9, 9), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

// The latest chat of a project, tappable; hovered it takes the hover background.
class ChatRow : public Hover {
public:
    ChatRow(const QString& title, QWidget* parent)
        : Hover(parent)
        , m_title(title)
    {
        setFixedHeight(24);
    }
    const QString& title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const IdeColors& c = IdeTheme::ide(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (hovered()) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.hover);
            p.drawRoundedRect(rect(), 6, 6);
        }
        p.setFont(icon_font(14));
        p.setPen(hovered() ? c.accent : c.text_muted);
        p.drawText(QRect(4, 0, 18, height()), Qt::AlignCenter, icon_text(Icon::Inbox));
        p.setFont(ui_font(12));
        p.setPen(hovered() ? c.text : with_alpha(c.text, 0.78));
        const QRect area(26, 0, width() - 30, height());
        p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
            p.fontMetrics().elidedText(m_title, Qt::ElideRight, area.width()));
    }

private:
    QString m_title;
};

} // namespace

TextLine::TextLine(const QString& text, QFont font, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
{
    setFont(font);
    setFixedHeight(QFontMetrics(font).height() + 2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TextLine::set_text(const QString& text)
{
    m_text = text;
    m_natural.reset();
    update();
}

void TextLine::set_color(QColor color)
{
    m_color = color;
    update();
}

qreal TextLine::natural_width() const
{
    if (!m_natural) m_natural = home::natural_width(font(), m_text);
    return *m_natural;
}

QSize TextLine::sizeHint() const
{
    return { qRound(natural_width()), height() };
}

void TextLine::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::FontChange) m_natural.reset();
    QWidget::changeEvent(e);
}

namespace {

// Texts drawText lays out in ways of its own: control characters (tabs, line breaks),
// line and paragraph separators, and length variants.
bool plain_line(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u == 0x9C || u == 0x2028 || u == 0x2029) return false;
    }
    return true;
}

// Wider than any line, so that the layout never breaks one (drawText's own unwrapped width).
constexpr qreal kUnwrappedWidth = 0x01000000;

} // namespace

namespace {

// Shapes by key; emptied whenever it grows past a bound (a few pages of cards and tiles).
QHash<QString, std::shared_ptr<const ShapedText::Shape>>& shapes()
{
    static QHash<QString, std::shared_ptr<const ShapedText::Shape>> cache;
    return cache;
}
constexpr qsizetype kMaxShapes = 4096;

// As drawText sets a text up for one unwrapped line at the left; none when it makes more
// than one line.
std::shared_ptr<const ShapedText::Shape> shape_line(
    const QString& text, const QFont& font, Qt::LayoutDirection direction)
{
    auto shape = std::make_shared<ShapedText::Shape>();
    QTextLayout& layout = shape->layout;
    layout.setText(text);
    layout.setFont(font);
    QTextOption option;
    option.setTextDirection(direction);
    option.setAlignment(Qt::AlignLeft);
    option.setFlags(option.flags() | QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(kUnwrappedWidth);
        line.setPosition(QPointF(0, 0));
    }
    const bool one_line = line.isValid() && !layout.createLine().isValid();
    layout.endLayout();
    if (!one_line) return nullptr;
    shape->height = line.ascent() + line.descent();
    return shape;
}

} // namespace

bool ShapedText::draw(QPainter& p, const QRect& area, const QString& text)
{
    const Qt::LayoutDirection direction = p.layoutDirection();
    if (text.isEmpty() || direction == Qt::RightToLeft) return false;
    const QFont font = p.device() ? QFont(p.font(), p.device()) : p.font();
    if (font.underline() || font.overline() || font.strikeOut() || !plain_line(text)) return false;
    const int dpi = p.device() ? p.device()->logicalDpiY() : 0;
    // The key leaves out neither the fallback families nor the hinting, which pick glyphs.
    QString key = font.key() + QLatin1Char('|') + font.families().join(QLatin1Char(','))
        + QLatin1Char('|') + QString::number(int(font.hintingPreference())) + QLatin1Char('|')
        + QString::number(dpi) + QLatin1Char('|') + QString::number(int(direction))
        + QLatin1Char('|') + text;
    if (!m_shape || key != m_key) {
        auto& cache = shapes();
        auto it = cache.constFind(key);
        if (it != cache.constEnd()) {
            m_shape = *it;
        } else {
            m_shape = shape_line(text, font, direction);
            if (!m_shape) return false;
            if (cache.size() >= kMaxShapes) cache.clear();
            cache.insert(key, m_shape);
        }
        m_key = std::move(key);
    }
    // drawText centres the line's ascent and descent in the area, unrounded.
    const qreal y = area.y() + (area.height() - m_shape->height) / 2;
    m_shape->layout.lineAt(0).draw(&p, QPointF(area.x(), y));
    return true;
}

qreal natural_width(const QFont& font, const QString& text)
{
    // Emptied whenever it grows past the same bound as the shapes.
    static QHash<QString, qreal> s_widths;
    // Metrics made without a device follow the primary screen's resolution.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int dpi = screen ? qRound(screen->logicalDotsPerInchY()) : 0;
    QString key = font.key() + QLatin1Char('|') + font.families().join(QLatin1Char(','))
        + QLatin1Char('|') + QString::number(int(font.hintingPreference())) + QLatin1Char('|')
        + QString::number(dpi) + QLatin1Char('|') + text;
    if (auto it = s_widths.constFind(key); it != s_widths.constEnd()) return *it;
    const qreal width = QFontMetricsF(font).horizontalAdvance(text);
    if (s_widths.size() >= kMaxShapes) s_widths.clear();
    s_widths.insert(std::move(key), width);
    return width;
}

void paint_line(
    QPainter& p, const QRect& area, const QString& text, qreal natural, ShapedText* shaped)
{
    // A text that fits is drawn as it is, which is what eliding would give back, without
    // laying it out a second time to find that out. Texts with length variants (U+009C)
    // pick their variant in elidedText.
    const bool fits = natural <= area.width() && !text.contains(QChar(0x9C));
    if (fits && shaped && shaped->draw(p, area, text)) return;
    p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
        fits ? text : p.fontMetrics().elidedText(text, Qt::ElideRight, area.width()));
}

void paint_clipped_line(QPainter& p, const QRect& area, const QString& text, const QFont& font,
    const QColor& color, std::optional<qreal>& natural, ShapedText& shaped)
{
    if (area.isEmpty()) return;
    p.save();
    p.setClipRect(area);
    p.setFont(font);
    p.setPen(color);
    if (!natural) natural = natural_width(font, text);
    paint_line(p, area, text, *natural, &shaped);
    p.restore();
}

void TextLine::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(m_color.isValid() ? m_color : IdeTheme::ide(this).text);
    paint_line(p, rect(), m_text, natural_width(), &m_shaped);
}

PhoneThumb::PhoneThumb(bool game, const QString& name, QWidget& owner)
    : QObject(&owner)
    , m_owner(owner)
    , m_game(game)
    , m_name(name)
{
}

void PhoneThumb::set_bytes(const std::optional<QByteArray>& bytes)
{
    if (!bytes || bytes->isEmpty()) return;
    const size_t key = qHash(*bytes);
    if (key == m_bytes_key) return;
    m_bytes_key = key;
    auto& cache = decoded_thumbs();
    if (auto it = cache.find(key); it != cache.end()) {
        m_image = *it;
        m_drawn = QPixmap();
        m_owner.update(m_area);
        return;
    }
    QPointer<PhoneThumb> self(this);
    const QByteArray data = *bytes;
    QThreadPool::globalInstance()->start([self, data, key] {
        const QImage image = QImage::fromData(data);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, image, key] {
                if (image.isNull()) return;
                decoded_thumbs().insert(key, image);
                if (!self || self->m_bytes_key != key) return;
                self->m_image = image;
                self->m_drawn = QPixmap();
                self->m_owner.update(self->m_area);
            },
            Qt::QueuedConnection);
    });
}

namespace {

// Where the phone sits in a thumbnail of this size.
struct PhoneGeometry {
    QRectF body;
    double radius;
};

PhoneGeometry phone_geometry(QSize size)
{
    const double w = std::clamp(size.height() * 0.78, 60.0, 160.0);
    const double h = w * 812.0 / 375.0;
    return { QRectF((size.width() - w) / 2.0, 18, w, h), 0.16 * w };
}

// The part of a thumbnail every card of a kind and size shares: the background, the phone's
// shadow and its body. Drawn once into the pixmap cache; the layered translucent shadow is
// the costliest part of a thumbnail to draw.
QPixmap phone_frame(QSize size, qreal dpr, bool game, const IdeColors& c)
{
    const QString key = QStringLiteral("tobrin-phone-frame:%1x%2@%3:%4:%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(dpr)
                            .arg(game)
                            .arg(c.panel.rgba(), 0, 16);
    QPixmap frame;
    if (QPixmapCache::find(key, &frame)) return frame;

    frame = QPixmap(size * dpr);
    frame.setDevicePixelRatio(dpr);
    const QColor kind = kind_color(game);
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, size.height());
    bg.setColorAt(0, blend(c.panel, with_alpha(kind, c.is_dark ? 0.10 : 0.05)));
    bg.setColorAt(1, blend(c.panel, with_alpha(kind, c.is_dark ? 0.20 : 0.12)));
    p.fillRect(QRect(QPoint(), size), bg);

    const PhoneGeometry phone = phone_geometry(size);
    // A soft shadow in the kind colour under the phone.
    for (int i = 6; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(with_alpha(kind, (c.is_dark ? 0.25 : 0.22) / 8.0));
        p.drawRoundedRect(
            phone.body.translated(0, 8).adjusted(-i * 1.5, -i * 1.5, i * 1.5, i * 1.5),
            phone.radius + i, phone.radius + i);
    }
    p.setBrush(c.is_dark ? QColor(0x3A, 0x3F, 0x47) : QColor(0x1D, 0x21, 0x29));
    p.drawRoundedRect(phone.body, phone.radius, phone.radius);
    p.end();
    QPixmapCache::insert(key, frame);
    return frame;
}

} // namespace

void PhoneThumb::paint(QPainter& p)
{
    if (m_area.isEmpty()) return;
    // A card repaints its thumbnail with every hover change and scroll step: the drawing is
    // kept until the size, the theme, the scale or the picture changes.
    const IdeColors& c = IdeTheme::ide(&m_owner);
    const qreal dpr = m_owner.devicePixelRatioF();
    if (m_drawn.isNull() || m_drawn.deviceIndependentSize().toSize() != m_area.size()
        || m_drawn.devicePixelRatio() != dpr || m_drawn_panel != c.panel.rgba()) {
        m_drawn = draw(dpr, c);
        m_drawn_panel = c.panel.rgba();
    }
    p.drawPixmap(m_area.topLeft(), m_drawn);
}

QPixmap PhoneThumb::draw(qreal dpr, const IdeColors& c) const
{
    const QSize size = m_area.size();
    const PhoneGeometry phone = phone_geometry(size);
    const QRectF screen = phone.body.adjusted(3.5, 3.5, -3.5, -3.5);
    if (m_image.isNull()) {
        // The drawn screen is the same on every card of a kind and size but for the app
        // screen's initial. Cards with the same initial (a list of "项目 1", "项目 2"…) share
        // one drawing of it through the pixmap cache.
        if (m_game || m_name.isEmpty()) return drawn_screen(size, dpr, m_game, c);
        const QString key = QStringLiteral("tobrin-phone-initial:%1x%2@%3:%4:")
                                .arg(size.width())
                                .arg(size.height())
                                .arg(dpr)
                                .arg(c.panel.rgba(), 0, 16)
            + initial();
        QPixmap out;
        if (QPixmapCache::find(key, &out)) return out;
        out = drawn_screen(size, dpr, m_game, c);
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        paint_initial(p, screen);
        p.end();
        QPixmapCache::insert(key, out);
        return out;
    }
    // The painter detaches this copy from the cached frame before the screen goes on.
    QPixmap out = phone_frame(size, dpr, m_game, c);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(screen, phone.radius - 3.5, phone.radius - 3.5);
    p.setClipPath(clip);
    const double scale = screen.width() / m_image.width();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(
        QRectF(screen.left(), screen.top(), screen.width(), m_image.height() * scale), m_image);
    return out;
}

QPixmap PhoneThumb::drawn_screen(QSize size, qreal dpr, bool game, const IdeColors& c)
{
    const QString key = QStringLiteral("tobrin-phone-screen:%1x%2@%3:%4:%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(dpr)
                            .arg(game)
                            .arg(c.panel.rgba(), 0, 16);
    QPixmap out;
    if (QPixmapCache::find(key, &out)) return out;
    out = phone_frame(size, dpr, game, c);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    const PhoneGeometry phone = phone_geometry(size);
    const QRectF screen = phone.body.adjusted(3.5, 3.5, -3.5, -3.5);
    QPainterPath clip;
    clip.addRoundedRect(screen, phone.radius - 3.5, phone.radius - 3.5);
    p.setClipPath(clip);
    if (game)
        paint_game_screen(p, screen);
    else
        paint_app_screen(p, screen);
    p.end();
    QPixmapCache::insert(key, out);
    return out;
}

namespace {

// The badge circle in the app screen's coloured band.
QRectF app_circle(const QRectF& s)
{
    const QRectF band(s.left(), s.top() + 16, s.width(), s.width() * 0.42);
    const double d = band.height() * 0.46;
    return QRectF(band.left() + 10, band.center().y() - d / 2, d, d);
}

} // namespace

QString PhoneThumb::initial() const
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_name);
    const int end = finder.toNextBoundary();
    return m_name.left(end > 0 ? end : 1);
}

void PhoneThumb::paint_initial(QPainter& p, const QRectF& s) const
{
    const QRectF circle = app_circle(s);
    p.setFont(ui_font(circle.height() * 0.5, 700));
    p.setPen(kind_color(false));
    p.drawText(circle, Qt::AlignCenter, initial());
}

void PhoneThumb::paint_app_screen(QPainter& p, const QRectF& s)
{
    const QColor kind = kind_color(false);
    p.fillRect(s, Qt::white);
    const QColor grey(0xE9, 0xEC, 0xF0);
    p.setPen(Qt::NoPen);
    p.setBrush(grey);
    p.drawRoundedRect(
        QRectF(s.center().x() - s.width() * 0.15, s.top() + 6, s.width() * 0.3, 4), 2, 2);
    const QRectF band(s.left(), s.top() + 16, s.width(), s.width() * 0.42);
    QLinearGradient g(band.topLeft(), band.topRight());
    g.setColorAt(0, kind);
    g.setColorAt(1, blend(kind, with_alpha(Qt::white, 0.35)));
    p.fillRect(band, g);
    const QRectF circle = app_circle(s);
    p.setBrush(with_alpha(Qt::white, 0.9));
    p.drawEllipse(circle);
    p.setBrush(with_alpha(Qt::white, 0.8));
    p.drawRoundedRect(
        QRectF(circle.right() + 8, circle.center().y() - 3, s.width() * 0.35, 6), 3, 3);
    for (int i = 0; i < 3; ++i) {
        const QRectF row(s.left() + 8, band.bottom() + 10 + i * 26, s.width() - 16, 20);
        p.setBrush(QColor(0xF3, 0xF5, 0xF7));
        p.drawRoundedRect(row, 4, 4);
        p.setBrush(with_alpha(kind, 0.35));
        p.drawEllipse(QRectF(row.left() + 6, row.center().y() - 4, 8, 8));
        p.setBrush(grey);
        p.drawRoundedRect(
            QRectF(row.left() + 20, row.center().y() - 2.5, row.width() * 0.45, 5), 2.5, 2.5);
    }
}

void PhoneThumb::paint_game_screen(QPainter& p, const QRectF& s)
{
    QLinearGradient g(s.topLeft(), s.bottomLeft());
    g.setColorAt(0, QColor(0x0F, 0x17, 0x2A));
    g.setColorAt(1, QColor(0x1E, 0x29, 0x3B));
    p.fillRect(s, g);
    struct Star {
        double x, y, d;
    };
    static const Star stars[] = { { 0.22, 0.16, 5 }, { 0.70, 0.10, 4 }, { 0.48, 0.28, 6 },
        { 0.80, 0.34, 3.5 }, { 0.30, 0.42, 4 } };
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFA, 0xCC, 0x15));
    for (const Star& star : stars)
        p.drawEllipse(QRectF(s.left() + star.x * (s.width() - star.d),
            s.top() + star.y * (s.height() - star.d), star.d, star.d));
    p.setBrush(kind_color(true));
    p.drawRoundedRect(QRectF(s.center().x() - 13, s.top() + 0.525 * (s.height() - 4), 26, 4), 2, 2);
}

bool ProjectCard::is_game(const Project& project)
{
    return project.template_id().startsWith(QStringLiteral("game"));
}

QString ProjectCard::status_text(const Project& project, bool busy, bool waiting)
{
    if (busy) return t("AI 在后台做…");
    if (waiting) return t("AI 在等你允许");
    const auto updated = project.updated();
    return (is_game(project) ? t("小游戏") : t("小程序")) + QStringLiteral(" · ")
        + (updated ? ago(*updated) : QString());
}

namespace {

// The card's column: the thumbnail, a divider, the name row, the status row and the bottom
// row, 6 apart and 8 above the card's bottom; a row is as high as its highest part, and a
// lower part sits in its middle.
constexpr int kThumbHeight = 140;
constexpr int kSpacing = 6;
constexpr int kMoreSize = 28;
constexpr int kKindDot = 6;
constexpr int kWaitingDot = 7;
constexpr int kSpinnerSize = 12;
constexpr int kChatHeight = 24;
constexpr int kBottomSpace = 8;

int line_height(const QFont& font)
{
    return QFontMetrics(font).height() + 2;
}

QRect centred(int left, int row_top, int row_height, QSize size)
{
    return { QPoint(left, row_top + (row_height - size.height()) / 2), size };
}

} // namespace

void ProjectCard::Line::paint(QPainter& p, const QColor& fallback) const
{
    paint_clipped_line(p, area, text, font, color.isValid() ? color : fallback, natural, shaped);
}

ProjectCard::ProjectCard(
    const Project& project, const CardState& state, Actions actions, QWidget* parent)
    : Panel(nullptr, parent)
{
    setObjectName(QStringLiteral("project-card"));
    set_radius(12);
    set_padding(QMargins(0, 0, 0, 0));
    const bool game = is_game(project);
    const IdeColors& c = IdeTheme::ide(this);

    m_thumb = new PhoneThumb(game, project.name(), *this);
    m_divider_color = c.border;
    m_kind_color = kind_color(game);
    m_name = { project.name(), ui_font(14, 600), {}, {}, {} };
    m_status = { status_text(project, state.busy, state.waiting), ui_font(12),
        state.waiting ? kWaitingColor : c.text_muted, {}, {} };

    // The widgets are made in focus order: the card, its menu button, its chat row.
    auto* more = new IconBtn(Icon::More, t("更多"), this);
    more->setObjectName(QStringLiteral("card-more"));
    auto menu = actions.menu;
    more->set_tap([more, menu] {
        if (menu) menu(more->mapToGlobal(QPoint(0, more->height())));
    });
    m_more = more;
    if (state.busy) m_spinner = new Spinner(this);
    m_waiting = state.waiting;

    const QString chat_title
        = state.latest_chat ? cloud::json_text(*state.latest_chat, "title") : QString();
    if (!chat_title.isEmpty()) {
        auto* row = new ChatRow(chat_title, this);
        row->setObjectName(QStringLiteral("card-chat"));
        if (actions.chat) row->set_on_tap(actions.chat);
        m_chat = row;
        m_bottom = { chat_title, ui_font(12), {}, {}, {} };
    } else {
        m_bottom = { t("{n} 个文件", { { "n", QString::number(project.files()) } })
                + QStringLiteral(" · ") + project::fmt_size(project.size()),
            ui_font(12), c.text_muted, {}, {} };
    }
    // The thumbnail may be in the decoded cache, which repaints its area at once.
    place();
    m_thumb->set_bytes(state.thumb);

    set_on_tap(actions.open);
    if (actions.menu) set_on_menu(actions.menu);
}

void ProjectCard::place()
{
    const int w = width();
    const int name_h = line_height(m_name.font);
    const int name_row = std::max(name_h, kMoreSize);
    const int status_h = line_height(m_status.font);
    const QSize mark = m_spinner ? QSize(kSpinnerSize, kSpinnerSize)
        : m_waiting              ? QSize(kWaitingDot, kWaitingDot)
                                 : QSize();
    const int status_row = std::max({ status_h, kKindDot, mark.height() });
    const int bottom_row = m_chat ? kChatHeight : line_height(m_bottom.font);
    // The rows keep their heights and, in a short card, move up into the thumbnail's place
    // by what they lack; the divider then lies over the thumbnail's foot. Any height to
    // spare stays below the rows.
    const int rows = 1 + name_row + status_row + bottom_row + 4 * kSpacing + kBottomSpace;
    const int thumb_slot = std::clamp(height() - rows, 0, kThumbHeight);

    m_thumb->set_geometry(QRect(0, 0, w, kThumbHeight));
    int y = thumb_slot + kSpacing;
    m_divider = QRect(0, y, w, 1);
    y += 1 + kSpacing;

    // The name with the menu button at the right: 12 and 6 from the sides, 6 apart.
    const int more_left = w - 6 - kMoreSize;
    m_more->setGeometry(centred(more_left, y, name_row, QSize(kMoreSize, kMoreSize)));
    m_name.area = centred(12, y, name_row, QSize(std::max(0, more_left - kSpacing - 12), name_h));
    y += name_row + kSpacing;

    // The kind dot, the status and the busy or waiting mark: 12 from the sides, 6 apart.
    m_kind_dot = centred(12, y, status_row, QSize(kKindDot, kKindDot));
    const int status_left = 12 + kKindDot + kSpacing;
    int status_right = w - 12;
    m_waiting_dot = QRect();
    if (!mark.isEmpty()) {
        const QRect mark_area = centred(w - 12 - mark.width(), y, status_row, mark);
        if (m_spinner)
            m_spinner->setGeometry(mark_area);
        else
            m_waiting_dot = mark_area;
        status_right = mark_area.left() - kSpacing;
    }
    m_status.area = centred(
        status_left, y, status_row, QSize(std::max(0, status_right - status_left), status_h));
    y += status_row + kSpacing;

    // The chat row 8 from the sides, or the file count 12 from them.
    if (m_chat) {
        m_chat->setGeometry(QRect(8, y, std::max(0, w - 16), kChatHeight));
        m_bottom.area = QRect();
    } else {
        m_bottom.area = QRect(12, y, std::max(0, w - 24), bottom_row);
    }
}

void ProjectCard::resizeEvent(QResizeEvent* e)
{
    Panel::resizeEvent(e);
    place();
}

void ProjectCard::paintEvent(QPaintEvent* e)
{
    Panel::paintEvent(e);
    const IdeColors& c = IdeTheme::ide(this);
    QPainter p(this);
    m_thumb->paint(p);
    p.fillRect(m_divider, m_divider_color);
    m_name.paint(p, c.text);
    m_status.paint(p, c.text);
    if (!m_chat) m_bottom.paint(p, c.text);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_kind_color);
    p.drawEllipse(m_kind_dot);
    if (!m_waiting_dot.isEmpty()) {
        p.setBrush(kWaitingColor);
        p.drawEllipse(m_waiting_dot);
    }
}

QString ProjectCard::bottom_text() const
{
    return m_bottom.text;
}

} // namespace zrv::ui::home
