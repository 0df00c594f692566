/*
 * Decides and paints the controls around the phone preview: start page, zoom, device link,
 * navigation, error count and error line. Decisions that need no widget sit in free functions over
 * plain values, and the widgets call them and paint the result. Widgets bound to the preview hub
 * hold it in a QPointer, refresh once when built and again on its signals, and send the user's
 * actions back to it. Zoom is split in two: FloatingZoom keeps and stores the scale and place,
 * while ZoomControl shows the scale it is given and asks for another through a callback.
 */
#include "app/ui/workbench/preview/preview_controls.h"

#include "app/core/app/prefs.h"
#include "app/core/metrics/metrics.h"
#include "app/core/preview/preview_hub.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/kit/blocks.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zrv::ui::preview {

using app::t;

namespace {

// Pages after the first 30 are not listed in the menu; the custom entry still reaches them.
constexpr int kPickerPages = 30;
constexpr qint64 kLanFreshMs = 40'000;
const QColor kOnlineGreen(0xFF2EA043u);

// Removes leading slashes only: "//pages/a/a" becomes "pages/a/a". Pages are looked up in the
// workspace without a leading slash.
QString strip_leading_slash(QString text)
{
    while (text.startsWith(QLatin1Char('/')))
        text.remove(0, 1);
    return text;
}

void add_package_pages(const nlohmann::json& list, QStringList& pages)
{
    // Input of the wrong shape adds nothing. The type checks here and below matter because
    // get<std::string>() throws on a value that is not a string.
    if (!list.is_array()) return;
    for (const auto& package : list) {
        if (!package.is_object()) continue;
        QString root;
        if (auto it = package.find("root"); it != package.end() && it->is_string())
            root = QString::fromStdString(it->get<std::string>());
        // Keeps the join below from doubling the slash: root "pkg/" and page "a/b" give "pkg/a/b".
        while (root.endsWith(QLatin1Char('/')))
            root.chop(1);
        const auto it = package.find("pages");
        if (it == package.end() || !it->is_array()) continue;
        for (const auto& page : *it)
            if (page.is_string()) {
                const QString p = QString::fromStdString(page.get<std::string>());
                pages << (root.isEmpty() ? p : root + QLatin1Char('/') + p);
            }
    }
}

QColor tone_color(const IdeColors& c, LinkTone tone)
{
    switch (tone) {
    case LinkTone::Green:
        return kOnlineGreen;
    case LinkTone::Amber:
        return c.warning;
    case LinkTone::Grey:
        break;
    }
    // Reached for Grey and for any value outside the enum. Without a default label, a compiler can
    // warn when a new tone is not handled.
    return c.text_muted;
}

void track(const char* what)
{
    // Without a metrics instance the action is simply not counted.
    if (auto* metrics = metrics::Metrics::instance())
        metrics->track(QStringLiteral("ide_action"), metrics::Metrics::Json { { "what", what } });
}

} // namespace

// --- Compile mode --------------------------------------------------------------------

QStringList app_pages(const QString& app_json)
{
    // With exceptions turned off, broken JSON yields a discarded value instead of a throw, so an
    // app.json that is half typed just gives an empty list.
    const nlohmann::json app = nlohmann::json::parse(app_json.toStdString(), nullptr, false);
    QStringList pages;
    if (app.is_discarded() || !app.is_object()) return pages;
    // The main pages go in before those of the subpackages, so when there are any, the first
    // entry, which custom_route_initial() offers, is a main page.
    if (auto it = app.find("pages"); it != app.end() && it->is_array())
        for (const auto& page : *it)
            if (page.is_string()) pages << QString::fromStdString(page.get<std::string>());
    // Both spellings of the key are read, and each may be absent.
    if (auto it = app.find("subpackages"); it != app.end()) add_package_pages(*it, pages);
    if (auto it = app.find("subPackages"); it != app.end()) add_package_pages(*it, pages);
    return pages;
}

QString compile_mode_label(const QString& route)
{
    if (route.isEmpty()) return t("普通编译");
    const qsizetype query = route.indexOf(QLatin1Char('?'));
    // The query is cut off before the last segment is taken, since it may hold slashes itself:
    // "pages/a/a?u=x/y" gives "a?…", not "y".
    const QString path = query < 0 ? route : route.left(query);
    QString label = path.section(QLatin1Char('/'), -1);
    if (query >= 0) label += QStringLiteral("?…");
    return label;
}

// Shows the whole route with its parameters, which the button's label shortens.
QString compile_mode_tooltip(const QString& route)
{
    if (route.isEmpty()) return t("编译模式：从首页启动（点开可以选从哪一页、带什么参数启动）");
    return t("编译模式：每次从 {r} 启动", { { "r", route } });
}

// The entry values are what CompileModeButton::choose() decodes: empty for the normal start, "p:"
// plus a page, or "custom". The prefix keeps a page path from being taken for one of the other
// two, so both places must change together.
QList<CompileModeEntry> compile_mode_entries(const QStringList& pages, const QString& route)
{
    // Compared without the query, so the route "pages/a/a?id=3" still ticks the entry "pages/a/a".
    const QString current = route_page(route);
    QList<CompileModeEntry> entries;
    entries << CompileModeEntry { QString(), t("普通编译（从首页启动）"), route.isEmpty(), false };
    entries << CompileModeEntry { {}, {}, false, true };
    for (const QString& page : pages.mid(0, kPickerPages))
        entries << CompileModeEntry { QStringLiteral("p:") + page, page,
            !route.isEmpty() && page == current, false };
    entries << CompileModeEntry { {}, {}, false, true };
    entries << CompileModeEntry { QStringLiteral("custom"), t("自定义启动页面与参数…"), false,
        false };
    return entries;
}

// Keeps the current route for editing; otherwise offers the first page with a "?" so that
// parameters can be typed right after it.
QString custom_route_initial(const QString& route, const QStringList& pages)
{
    if (!route.isEmpty()) return route;
    return pages.isEmpty() ? QString() : pages.first() + QLatin1Char('?');
}

// The bare page path: " /pages/a/a?id=3" gives "pages/a/a". The result is fit for comparing with
// app.json pages and for building a file name.
QString route_page(const QString& input)
{
    const QString trimmed = input.trimmed();
    const qsizetype query = trimmed.indexOf(QLatin1Char('?'));
    return strip_leading_slash(query < 0 ? trimmed : trimmed.left(query));
}

// Unlike route_page(), keeps the query: " /pages/a/a?id=3" gives "pages/a/a?id=3".
QString route_of_input(const QString& input)
{
    return strip_leading_slash(input.trimmed());
}

// --- Zoom ----------------------------------------------------------------------------------

double zoom_fit_max(QSizeF area, QSizeF phone)
{
    // A phone without a size has no ratio; returning here avoids dividing by zero.
    if (phone.width() <= 0 || phone.height() <= 0) return kMinZoom;
    // The largest scale at which the phone fits with its margins, capped at 1.6. An area of 440 x
    // 880 and a phone of 400 x 800 give 400/400 = 1 and 804/800 = 1.005, so the result is 1.
    const double fit = std::min({ 1.6, (area.width() - 40) / phone.width(),
        (area.height() - 40 - 12 - 24) / phone.height() });
    // An area smaller than the margins gives a negative ratio, which is raised to kMinZoom.
    return std::isfinite(fit) ? std::max(kMinZoom, fit) : kMinZoom;
}

double zoom_clamp(double requested, double fit_max)
{
    // NaN would pass through the rounding and the clamp and end up in the stored scale.
    if (!std::isfinite(requested)) requested = 1;
    // Snaps to steps of 0.05: 0.97 / 0.05 is 19.4, which rounds to 19 and gives 0.95.
    const double stepped = std::round(requested / 0.05) * 0.05;
    // std::clamp needs its low bound to be no greater than the high one, hence the inner max. The
    // upper limit need not be a step: asking for 1.5 with a maximum of 1.13 gives 1.13.
    const double clamped = std::clamp(stepped, kMinZoom, std::max(kMinZoom, fit_max));
    // Kept to two decimals so the stored scale reads as the step it is (0.95, not 0.9500…01).
    return std::round(clamped * 100) / 100;
}

namespace {

// A stored number, or the fallback when it is missing, not finite or outside [low, high].
double stored(app::Prefs& prefs, const char* key, double fallback, double low, double high)
{
    const double value = prefs.get_real(QLatin1String(key), fallback);
    return std::isfinite(value) && value >= low && value <= high ? value : fallback;
}

} // namespace

// Two fallbacks lie outside their own ranges on purpose of meaning "nothing stored": -1 for the
// top and 0 for the scale. numeric_limits<double>::min() is the smallest normal positive number,
// so a stored scale of 0 or below is refused.
FloatingZoom::FloatingZoom(app::Prefs& prefs)
    : m_prefs(prefs)
    , m_fx(stored(prefs, "pv:x", 1, 0, 1))
    , m_top(stored(prefs, "pv:top", -1, 0, std::numeric_limits<double>::max()))
    , m_scale(stored(prefs, "pv:scale", 0, std::numeric_limits<double>::min(),
          std::numeric_limits<double>::max()))
    , m_y(stored(prefs, "pv:y", 0, 0, 1))
{
}

void FloatingZoom::set_place(double fx, double top)
{
    hold_place(fx, top);
    save();
}

// Changes memory only, which suits a position that is still moving. The held place reaches the
// preferences with the next save(), including the one made by zoom().
void FloatingZoom::hold_place(double fx, double top)
{
    m_fx = fx;
    m_top = top;
}

// Returns the scale actually taken, which can differ from the request after stepping and clamping;
// callers should show this one.
double FloatingZoom::zoom(double requested, QSizeF area, QSizeF phone)
{
    m_scale = zoom_clamp(requested, zoom_fit_max(area, phone));
    save();
    return m_scale;
}

void FloatingZoom::save()
{
    m_prefs.put(QStringLiteral("pv:x"), m_fx);
    m_prefs.put(QStringLiteral("pv:y"), m_y);
    m_prefs.put(QStringLiteral("pv:scale"), m_scale);
    m_prefs.put(QStringLiteral("pv:top"), m_top);
}

// A tap only asks for a scale through `zoom`; m_scale stays as it is until the owner answers with
// set_scale().
ZoomControl::ZoomControl(std::function<void(double)> zoom, bool show_percent, QWidget* parent)
    : QWidget(parent)
    , m_zoom(std::move(zoom))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto make = [this](const QString& label, const char* tip) {
        auto* b = new Btn(label, this);
        b->set_kind(BtnKind::Ghost);
        b->set_small(true);
        b->setToolTip(t(tip));
        return b;
    };
    m_out = make(QStringLiteral("−"), "缩小");
    m_in = make(QStringLiteral("+"), "放大");
    layout->addWidget(m_out);
    if (show_percent) {
        // Created only on request, so refresh() tests m_percent before using it.
        m_percent = make(QString(), "恢复到 100%");
        m_percent->set_tap([this] { m_zoom(1.0); });
        layout->addWidget(m_percent);
    }
    layout->addWidget(m_in);
    // Needs the buttons made above, as it sets their handlers and labels.
    refresh();
}

void ZoomControl::set_scale(double scale, double max)
{
    m_scale = scale;
    m_max = max;
    refresh();
}

bool ZoomControl::can_zoom_out() const
{
    // The extra 0.001 absorbs floating-point noise: at 0.4 the button is off even if the value is
    // a hair above it, at 0.45 it is on.
    return m_scale > 0.401;
}
bool ZoomControl::can_zoom_in() const
{
    // The same tolerance at the upper end: with a maximum of 1.0, a scale of 1.0 is off and 0.95
    // is on.
    return m_scale < m_max - 0.001;
}

QString ZoomControl::percent_text() const
{
    // Rounded and not truncated, so a product such as 56.99999 reads as 57%.
    return QString::number(std::lround(m_scale * 100)) + QLatin1Char('%');
}

void ZoomControl::refresh()
{
    // At a limit the handler is removed, so a tap there asks for nothing. The lambdas read m_scale
    // when tapped, and the receiver may still clamp the 0.1 step.
    m_out->set_tap(
        can_zoom_out() ? std::function<void()>([this] { m_zoom(m_scale - 0.1); }) : nullptr);
    m_in->set_tap(
        can_zoom_in() ? std::function<void()>([this] { m_zoom(m_scale + 0.1); }) : nullptr);
    if (m_percent) m_percent->set_label(percent_text());
}

// --- Device debugging ------------------------------------------------------------------

QString device_link(
    const std::optional<QDateTime>& last_lan_contact, bool cloud_connected, const QDateTime& now)
{
    // A recent LAN contact wins over the cloud. One 39 s old still gives "lan"; at exactly 40 s
    // the answer falls through to the cloud test.
    if (last_lan_contact && last_lan_contact->msecsTo(now) < kLanFreshMs)
        return QStringLiteral("lan");
    if (cloud_connected) return QStringLiteral("cloud");
    return {};
}

// Takes the strings device_link() returns, so a new link kind has to be added in both. Anything
// else, the empty string included, counts as not connected and shows the address or its absence in
// grey.
LinkChipLook link_chip_look(const QString& link, const std::optional<QString>& lan_address)
{
    if (link == QLatin1String("lan")) return { t("局域网直连"), LinkTone::Green };
    if (link == QLatin1String("cloud")) return { t("经服务器"), LinkTone::Amber };
    if (!lan_address || lan_address->isEmpty())
        return { t("没有局域网：只走服务器"), LinkTone::Grey };
    const QUrl url(*lan_address);
    QString where = *lan_address;
    // Shows only host and port of a full URL, or the host alone when no port is given. Text from
    // which no host can be parsed is shown unchanged.
    if (url.isValid() && !url.host().isEmpty())
        where = url.port() >= 0 ? url.host() + QLatin1Char(':') + QString::number(url.port())
                                : url.host();
    return { t("局域网：{addr}", { { "addr", where } }), LinkTone::Grey };
}

DeviceButton::DeviceButton(DeviceDebugState* state, std::function<void()> open, QWidget* parent)
    : Hover(parent)
    , m_state(state)
    , m_tick(new QTimer(this))
{
    setToolTip(t("真机调试：用Tobrin App 扫码，在手机上实时跑这个项目"));
    // Read before the next line moves `open` away; swapped, the button would be judged by a
    // moved-from function. Without an action the button is hidden.
    setVisible(static_cast<bool>(open));
    set_on_tap(std::move(open));
    if (state) connect(state, &DeviceDebugState::changed, this, [this] { update(); });
    // The LAN link goes stale by time alone, without a change to report.
    m_tick->setInterval(5000);
    // The dot is worked out while painting, so a repaint is enough to catch an expired link, about
    // five seconds late at most.
    connect(m_tick, &QTimer::timeout, this, [this] { update(); });
    m_tick->start();
}

// No dot before a phone is paired; then green for a LAN or cloud link and grey for neither.
std::optional<QColor> DeviceButton::dot() const
{
    if (!m_state || !m_state->paired()) return std::nullopt;
    const bool online = !device_link(
        m_state->last_lan_contact(), m_state->cloud_connected(), QDateTime::currentDateTime())
                             .isEmpty();
    return online ? kOnlineGreen : QColor(0xFF8B8B8Bu);
}

void DeviceButton::paintEvent(QPaintEvent*)
{
    const IdeColors& c = IdeTheme::ide(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered()) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.hover);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    p.setFont(icon_font(16));
    p.setPen(c.text);
    p.drawText(rect(), Qt::AlignCenter, icon_text(Icon::Smartphone));
    if (const auto colour = dot()) {
        p.setPen(Qt::NoPen);
        p.setBrush(*colour);
        p.drawEllipse(QRectF(width() - 8, 1, 7, 7));
    }
}

LinkChip::LinkChip(QWidget* parent)
    : QWidget(parent)
{
    setMaximumWidth(176);
    // Gives the chip a text and tooltip before the first real link arrives.
    set_link(QString(), std::nullopt);
}

void LinkChip::set_link(const QString& link, const std::optional<QString>& lan_address)
{
    m_look = link_chip_look(link, lan_address);
    setToolTip(m_look.text);
    // The preferred width follows the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize LinkChip::sizeHint() const
{
    // 8 px of padding on each side, the same 16 that paintEvent() subtracts before eliding. The
    // cap repeats the maximum width set in the constructor; a longer text stays readable in the
    // tooltip.
    return { std::min(176, fontMetrics().horizontalAdvance(m_look.text) + 16), 22 };
}

void LinkChip::paintEvent(QPaintEvent*)
{
    const QColor colour = tone_color(IdeTheme::ide(this), m_look.tone);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(with_alpha(colour, 0.14));
    p.drawRoundedRect(QRectF(rect()), 11, 11);
    p.setPen(colour);
    p.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignCenter,
        fontMetrics().elidedText(m_look.text, Qt::ElideRight, width() - 16));
}

CatTab::CatTab(
    const QString& label, int count, bool selected, std::function<void()> tap, QWidget* parent)
    : Hover(parent)
    , m_label(label)
    , m_count(count)
    , m_selected(selected)
{
    set_on_tap(std::move(tap));
    QFont f = font();
    // Set on the widget's own font, so sizeHint() and paintEvent() both measure with the bold
    // width.
    f.setBold(selected);
    setFont(f);
}

QSize CatTab::sizeHint() const
{
    return { fontMetrics().horizontalAdvance(m_label + QLatin1Char(' ') + QString::number(m_count))
            + 18,
        24 };
}

void CatTab::paintEvent(QPaintEvent*)
{
    const IdeColors& c = IdeTheme::ide(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_selected || hovered()) {
        p.setPen(Qt::NoPen);
        p.setBrush(with_alpha(c.accent, m_selected ? 0.16 : 0.07));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    const QString label = m_label + QLatin1Char(' ');
    // Label and count are drawn separately to give them different colours; the label's width,
    // trailing space included, is where the count starts.
    const int label_width = fontMetrics().horizontalAdvance(label);
    const QRect r = rect().adjusted(9, 0, -9, 0);
    p.setPen(m_selected ? c.text : c.text_muted);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, label);
    p.setPen(c.text_muted);
    p.drawText(r.adjusted(label_width, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
        QString::number(m_count));
}

AiTestButton::AiTestButton(std::function<void()> run, QWidget* parent)
    : Hover(parent)
{
    setToolTip(t("让 AI 用预览把这个页面测一遍（截图、点按钮、看 data 与报错），发现问题直接改"));
    // Tested before `run` is moved from on the next line.
    setVisible(static_cast<bool>(run));
    set_on_tap(std::move(run));
}

QSize AiTestButton::sizeHint() const
{
    // The text starts at 26 px in paintEvent(), which leaves 8 px after it.
    return { fontMetrics().horizontalAdvance(t("AI 测")) + 34, 28 };
}

void AiTestButton::paintEvent(QPaintEvent*)
{
    const IdeColors& c = IdeTheme::ide(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered()) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.hover);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    p.setFont(icon_font(14));
    p.setPen(c.accent);
    p.drawText(QRect(6, 0, 18, height()), Qt::AlignCenter, icon_text(Icon::Play));
    p.setFont(font());
    p.setPen(c.text);
    p.drawText(rect().adjusted(26, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, t("AI 测"));
}

// --- Around the phone ----------------------------------------------------------------------

bool status_bar_white(bool has_page, const std::optional<QString>& text_style)
{
    // Without a page the result is false. With one, a missing style counts as white, and any value
    // other than "white" gives false.
    return has_page && (!text_style || *text_style == QLatin1String("white"));
}

Grip::Grip(QColor color, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
{
    setToolTip(t("拖动调整大小"));
}

void Grip::set_color(QColor color)
{
    if (color == m_color) return;
    m_color = color;
    update();
}

void Grip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_color, 1.4, Qt::SolidLine, Qt::RoundCap));
    const double w = width();
    const double h = height();
    // Two parallel strokes across the lower right corner. In a 20 x 20 grip they run from (15, 7)
    // to (7, 15) and from (15, 12) to (12, 15).
    for (const double d : { 13.0, 8.0 })
        p.drawLine(QPointF(w - 5, h - d), QPointF(w - d, h - 5));
}

CompileModeButton::CompileModeButton(zrv::preview::PreviewHub& hub, bool compact, QWidget* parent)
    : Hover(parent)
    , m_hub(&hub)
    , m_compact(compact)
{
    set_on_tap([this] { open_picker(); });
    auto refresh = [this] {
        setToolTip(compile_mode_tooltip(m_hub ? m_hub->compile_route() : QString()));
        // The label is part of the preferred width, so a new route can change the button's size
        // and not just its look.
        updateGeometry();
        update();
    };
    connect(&hub, &zrv::preview::PreviewHub::changed, this, refresh);
    refresh();
}

QString CompileModeButton::label() const
{
    return compile_mode_label(m_hub ? m_hub->compile_route() : QString());
}

QSize CompileModeButton::sizeHint() const
{
    const int text = m_compact ? 0 : fontMetrics().horizontalAdvance(label()) + 6;
    // In compact form the text counts as 0, which leaves a fixed 52 px for the icon, the arrow and
    // their margins.
    return { 14 + 18 + text + 14 + 6, 26 };
}

void CompileModeButton::paintEvent(QPaintEvent*)
{
    const IdeColors& c = IdeTheme::ide(this);
    // A chosen route keeps the button tinted even without hover, so a start page other than the
    // home page stays noticeable.
    const bool custom = m_hub && !m_hub->compile_route().isEmpty();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (custom || hovered()) {
        p.setPen(Qt::NoPen);
        p.setBrush(custom ? with_alpha(c.accent, hovered() ? 0.22 : 0.14) : c.hover);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    const QColor fg = custom ? c.accent : c.text;
    p.setFont(icon_font(14));
    p.setPen(fg);
    p.drawText(QRect(7, 0, 18, height()), Qt::AlignCenter, icon_text(Icon::Play));
    int x = 27;
    if (!m_compact) {
        p.setFont(font());
        // The label gets what is left between the icon and the arrow: a button 100 px wide has 55
        // px from x = 27, and the arrow sits at 82.
        p.drawText(
            QRect(x, 0, width() - x - 18, height()), Qt::AlignLeft | Qt::AlignVCenter, label());
        x = width() - 18;
    }
    p.setFont(icon_font(12));
    p.setPen(c.text_muted);
    p.drawText(QRect(x, 0, 14, height()), Qt::AlignCenter, icon_text(Icon::ChevronDown));
}

void CompileModeButton::open_picker()
{
    if (!m_hub) return;
    const auto& files = m_hub->workspace().files();
    const auto app = files.find(QStringLiteral("app.json"));
    // Read afresh at each opening, so edits to app.json show up the next time. A missing file or
    // one without text gives no pages, and the menu then holds just the fixed entries.
    const QStringList pages
        = app != files.end() && app->second.text ? app_pages(*app->second.text) : QStringList();
    QList<std::optional<MenuEntry>> entries;
    for (const CompileModeEntry& e : compile_mode_entries(pages, m_hub->compile_route())) {
        if (e.divider)
            entries << std::nullopt;
        else
            entries << MenuEntry { e.value,
                e.current ? std::optional<Icon>(Icon::Check) : std::nullopt, e.label };
    }
    // The menu answers through a callback, by which time the button may have been destroyed.
    QPointer<CompileModeButton> self(this);
    pop_menu(
        this, mapToGlobal(QPoint(0, height() + 4)), entries, [self](std::optional<QString> chosen) {
            if (self && chosen) self->choose(*chosen);
        });
}

// Decodes the values made by compile_mode_entries(); one it does not know is ignored.
void CompileModeButton::choose(const QString& value)
{
    if (!m_hub) return;
    if (value.isEmpty()) {
        set_route(QString());
        return;
    }
    if (value.startsWith(QLatin1String("p:"))) {
        // Drops the two characters of "p:". The page comes without a query, so choosing it also
        // discards the parameters of the former route.
        set_route(value.mid(2));
        return;
    }
    if (value != QLatin1String("custom")) return;
    const auto& files = m_hub->workspace().files();
    const auto app = files.find(QStringLiteral("app.json"));
    const QStringList pages
        = app != files.end() && app->second.text ? app_pages(*app->second.text) : QStringList();
    PromptOptions options;
    options.hint = QStringLiteral("pages/detail/detail?id=3");
    options.initial = custom_route_initial(m_hub->compile_route(), pages);
    options.ok = t("用这个编译");
    // The check runs while the prompt is open and needs just the hub, so it holds that and not the
    // button.
    QPointer<zrv::preview::PreviewHub> hub = m_hub;
    options.check = [hub](const QString& text) -> std::optional<QString> {
        const QString page = route_page(text);
        // Nullopt accepts the input. Only the page part is checked: "pages/a/a?id=3" looks for
        // "pages/a/a.wxml", and the parameters are free.
        if (hub && hub->workspace().has_file(page + QStringLiteral(".wxml"))) return std::nullopt;
        return t("项目里没有这个页面：{p}", { { "p", page } });
    };
    QPointer<CompileModeButton> self(this);
    prompt(this, t("启动页面与参数"), std::move(options), [self](std::optional<QString> text) {
        if (self && text) self->set_route(route_of_input(*text));
    });
}

// Every choice ends here, so each is counted once. The button's look is not touched: it follows
// the hub's changed signal.
void CompileModeButton::set_route(const QString& route)
{
    track("compile_mode");
    if (m_hub) m_hub->set_compile_route(route);
}

PreviewNavButtons::PreviewNavButtons(zrv::preview::PreviewHub& hub, QWidget* parent)
    : QWidget(parent)
    , m_hub(&hub)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_back = new IconBtn(Icon::Back, t("返回上一页"), this);
    auto* reload = new IconBtn(Icon::Refresh, t("重新编译"), this);
    reload->set_tap([this] {
        if (m_hub) m_hub->reload();
    });
    auto* home = new IconBtn(Icon::Home, t("回到首页"), this);
    home->set_tap([this] {
        if (m_hub) m_hub->home();
    });
    layout->addWidget(m_back);
    layout->addWidget(reload);
    layout->addWidget(home);
    // Whether there is a page to go back to depends on the current page, so the back button is set
    // up again each time it changes.
    connect(&hub, &zrv::preview::PreviewHub::page_changed, this, [this] { refresh(); });
    refresh();
}

void PreviewNavButtons::refresh()
{
    const bool can = m_hub && m_hub->can_go_back();
    // Without a previous page the handler is removed. The hub is tested again inside because it
    // may be gone by the time of the tap.
    m_back->set_tap(can ? std::function<void()>([this] {
        if (m_hub) m_hub->back();
    })
                        : nullptr);
}

PreviewErrorCount::PreviewErrorCount(zrv::preview::PreviewHub& hub, QWidget* parent)
    : QWidget(parent)
    , m_hub(&hub)
{
    auto refresh = [this] {
        // At zero errors the badge disappears altogether.
        setVisible(m_hub && m_hub->error_count() >= 1);
        updateGeometry();
        update();
    };
    connect(&hub, &zrv::preview::PreviewHub::console_changed, this, refresh);
    refresh();
}

QSize PreviewErrorCount::sizeHint() const
{
    const QString text = QString::number(m_hub ? m_hub->error_count() : 0);
    // The minimum equals the height, so a short number sits in a circle and a longer one stretches
    // it into a pill.
    return { std::max(18, fontMetrics().horizontalAdvance(text) + 12), 18 };
}

void PreviewErrorCount::paintEvent(QPaintEvent*)
{
    if (!m_hub) return;
    const IdeColors& c = IdeTheme::ide(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(with_alpha(c.danger, 0.16));
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.setPen(c.danger);
    p.drawText(rect(), Qt::AlignCenter, QString::number(m_hub->error_count()));
}

PreviewErrorBar::PreviewErrorBar(zrv::preview::PreviewHub& hub, bool compact,
    std::function<void(const zrv::preview::ConsoleLine&)> fix, QWidget* parent)
    : QWidget(parent)
    , m_hub(&hub)
    , m_compact(compact)
    , m_fix(std::move(fix))
{
    const IdeColors& c = IdeTheme::ide(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 4, 4);
    layout->setSpacing(6);
    auto* icon = new QLabel(icon_text(Icon::Error), this);
    icon->setFont(icon_font(14));
    set_text_color(*icon, c.danger);
    m_text = new QLabel(this);
    m_text->setFont(mono_style(this, 12).font);
    // Error messages may contain tags such as <view>, which QLabel would otherwise take for rich
    // text.
    m_text->setTextFormat(Qt::PlainText);
    // An unwrapped label asks for the full width of its text; this lower minimum lets the bar
    // shrink below a long line.
    m_text->setMinimumWidth(40);
    // The text is cut to the label's own width, which changes with the layout, so the bar watches
    // the label's resize events.
    m_text->installEventFilter(this);
    set_text_color(*m_text, c.danger);
    auto* ai = new Btn(t("让 AI 修"), this);
    ai->set_small(true);
    ai->set_kind(BtnKind::Ghost);
    ai->setObjectName(QStringLiteral("preview-error-fix"));
    // Without an action there is nobody to hand the line to.
    ai->setVisible(static_cast<bool>(m_fix));
    ai->set_tap([this] {
        // Looks the error up at the tap, so the action gets the latest line and nothing happens
        // once it has been dismissed.
        if (m_hub && m_hub->last_error() && m_fix) m_fix(*m_hub->last_error());
    });
    auto* close = new IconBtn(Icon::Close, t("关闭"), this);
    close->set_tap([this] {
        if (m_hub) m_hub->dismiss_error();
    });
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(m_text, 1);
    layout->addWidget(ai, 0, Qt::AlignTop);
    layout->addWidget(close, 0, Qt::AlignTop);
    connect(&hub, &zrv::preview::PreviewHub::console_changed, this, [this] { refresh(); });
    refresh();
}

QString PreviewErrorBar::shown_text() const
{
    // isHidden() reflects only this widget's own state, so the text is reported even while a
    // parent is not shown yet.
    return isHidden() ? QString() : m_text->text();
}

void PreviewErrorBar::refresh()
{
    // The conditional yields a temporary optional, and binding it to a const reference keeps it
    // alive to the end of the function.
    const auto& line = m_hub ? m_hub->last_error() : std::nullopt;
    setVisible(line.has_value());
    if (!line) return;
    // Lines with a retext function are built anew on each refresh; changeEvent() relies on this to
    // show them in a newly chosen language.
    m_full = line->retext ? line->retext() : line->text;
    fit();
}

// At most two lines compact, four otherwise, with an ellipsis when there was more. A long
// line wraps at the label's width first: cut at the edge, a one-line error showed only its
// first words.
void PreviewErrorBar::fit()
{
    const int max_lines = m_compact ? 2 : 4;
    // Before the label has been given a size, width() is only a default. Zero marks it as unknown:
    // paragraphs then stay unwrapped, and the first resize fits them again.
    const int width = m_text->testAttribute(Qt::WA_Resized) ? m_text->width() : 0;
    const QFontMetrics metrics(m_text->font());
    QStringList lines;
    bool more = false;
    for (const QString& paragraph : m_full.split(QLatin1Char('\n'))) {
        // Reached only when another paragraph follows a full set of lines, so a text that fills
        // the limit exactly gets no ellipsis.
        if (lines.size() == max_lines) {
            more = true;
            break;
        }
        if (width <= 0 || paragraph.isEmpty()) {
            lines << paragraph;
            continue;
        }
        QTextLayout layout(paragraph, m_text->font());
        QTextOption option;
        // Long paths and identifiers have no word boundary to break at; they are split anywhere
        // instead of running past the edge.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
            // The row's text range is known only after its width is set, so this comes before
            // textStart() and textLength() are read.
            row.setLineWidth(width);
            if (lines.size() == max_lines) {
                more = true;
                break;
            }
            lines << paragraph.mid(row.textStart(), row.textLength()).trimmed();
        }
        layout.endLayout();
    }
    if (more && !lines.isEmpty()) {
        QString& last = lines.last();
        const QString dots = QStringLiteral("…");
        // Shortens the last line until it fits together with the ellipsis; if nothing fits, the
        // ellipsis stands alone.
        while (width > 0 && !last.isEmpty() && metrics.horizontalAdvance(last + dots) > width)
            last.chop(1);
        last += dots;
    }
    const QString shown = lines.join(QLatin1Char('\n'));
    // Setting the text can trigger a new layout and with it another resize and fit(). Skipping an
    // unchanged text lets that chain come to rest.
    if (m_text->text() != shown) m_text->setText(shown);
}

bool PreviewErrorBar::eventFilter(QObject* watched, QEvent* event)
{
    // Only observes: the event is passed on, so the label still handles its own resize.
    if (watched == m_text && event->type() == QEvent::Resize && !m_full.isEmpty()) fit();
    return QWidget::eventFilter(watched, event);
}

void PreviewErrorBar::paintEvent(QPaintEvent*)
{
    // Opaque: the floating form lies over the bottom of the running page, whose tab bar or
    // text would otherwise show through the error line.
    const IdeColors& c = IdeTheme::ide(this);
    QPainter p(this);
    // The solid panel colour has to go first, since the tint and the 1 px line at the top are
    // translucent.
    p.fillRect(rect(), c.panel);
    p.fillRect(rect(), with_alpha(c.danger, 0.12));
    p.fillRect(QRect(0, 0, width(), 1), with_alpha(c.danger, 0.4));
}

void PreviewErrorBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) refresh();
}

} // namespace zrv::ui::preview
