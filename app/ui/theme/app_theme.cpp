#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/icons.h"

#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

// The theme's images (the choices' arrow) are resources of this static library, which the
// program has to register itself.
static void init_theme_assets()
{
    Q_INIT_RESOURCE(theme_assets);
}

namespace zrv::ui {

namespace {

QString css(const QColor& c)
{
    if (c.alpha() == 255) return c.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

// Fusion with the IDE's timings (tooltips after 500 ms of hovering) and the small bullet for
// password fields that ask for it. Asked here rather than in a style sheet of the field's own,
// which would give the field a second sheet style and polish it again.
class IdeStyle : public QProxyStyle {
public:
    IdeStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
        QStyleHintReturn* ret) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay) return 500;
        if (hint == SH_LineEdit_PasswordCharacter && widget
            && widget->property(kSmallBulletEcho).toBool())
            return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

// Qt shows a plain tooltip on one line per line of its text and only wraps at spaces, so a
// long address, path or storage key ran off the screen and was cut there. Tooltips wider
// than a good share of the screen are shown wrapped instead; shorter ones and rich text are
// left to Qt.
class TipWrapper final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        const QString tip = widget->toolTip();
        if (tip.isEmpty() || Qt::mightBeRichText(tip)) return false;
        const QScreen* screen = widget->screen();
        if (!screen) return false;
        const int max_px = std::clamp(screen->availableGeometry().width() * 3 / 5, 240, 720);
        // The tooltips' size in the style sheet.
        const QFontMetrics metrics(ui_font(12));
        const QString wrapped = wrap_tip_text(tip, metrics, max_px);
        if (wrapped == tip) return false;
        const auto* help = static_cast<QHelpEvent*>(e);
        QToolTip::showText(help->globalPos(), wrapped, widget, {}, widget->toolTipDuration());
        return true;
    }
};

// The desktop's brightness, read once from the palette Qt started with (before ours).
bool system_prefers_dark()
{
    static const bool dark = [] {
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        return window.lightness() < 128;
    }();
    return dark;
}

// Whether a medium request draws with the very faces a regular one does, on every family
// installed (the fallbacks Qt picks for other scripts included): no face weighs between
// regular and bold, and each family that has a face lighter than regular has a regular one,
// so the nearest face to medium is the regular face, as it is for regular. Then medium is
// asked for as regular, and the two share one font engine (each costs a fontconfig match and
// its own glyph cache) with the same pixels. Bold is never synthesised for either. Looked up
// once, with the font families (any thread).
bool medium_draws_as_regular()
{
    static const bool same = [] {
        FcPattern* all = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_WEIGHT, nullptr);
        FcFontSet* fonts = FcFontList(nullptr, all, objects);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(all);
        if (!fonts) return false;
        struct Weights {
            bool regular = false;
            bool lighter = false;
        };
        std::map<std::string, Weights> families;
        bool ok = true;
        for (int i = 0; ok && i < fonts->nfont; ++i) {
            FcChar8* family = nullptr;
            FcValue weight;
            if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch
                || FcPatternGet(fonts->fonts[i], FC_WEIGHT, 0, &weight) != FcResultMatch) {
                ok = false;
                break;
            }
            // A variable font's weight is a range: it may well have a medium instance.
            double w = 0;
            if (weight.type == FcTypeInteger)
                w = weight.u.i;
            else if (weight.type == FcTypeDouble)
                w = weight.u.d;
            else
                ok = false;
            Weights& f = families[reinterpret_cast<const char*>(family)];
            if (w > FC_WEIGHT_REGULAR && w < FC_WEIGHT_BOLD) ok = false;
            if (w == FC_WEIGHT_REGULAR) f.regular = true;
            if (w < FC_WEIGHT_REGULAR) f.lighter = true;
        }
        FcFontSetDestroy(fonts);
        for (const auto& [name, f] : families)
            ok = ok && (f.regular || !f.lighter);
        return ok;
    }();
    return same;
}

QFont::Weight to_weight(int weight)
{
    if (weight >= 700) return QFont::Bold;
    if (weight >= 600) return QFont::DemiBold;
    if (weight >= 500) return medium_draws_as_regular() ? QFont::Normal : QFont::Medium;
    return QFont::Normal;
}

// The installed families' faces in the order fontconfig ranks them as the fallback for no family at
// all, asked as Qt asks when it looks for the default family. Qt's own lookup (one sort of
// every font) has to wait for its font listing; this needs only fontconfig's configuration,
// so start-up runs it beside the listing. Looked up once (any thread).
const QStringList& default_family_order()
{
    static const QStringList order = [] {
        QStringList out;
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(""));
        FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultMatch;
        FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
        FcPatternDestroy(pattern);
        if (!fonts) return out;
        for (int i = 0; i < fonts->nfont; ++i) {
            FcChar8* family = nullptr;
            if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch)
                continue;
            // Kept with repeats (one per face): only the first installed one is wanted.
            out << QString::fromUtf8(reinterpret_cast<const char*>(family));
        }
        FcFontSetDestroy(fonts);
        return out;
    }();
    return order;
}

// The UI families that exist on this machine, looked up once: every missing family in a
// font's list costs a fontconfig miss each time a font is resolved.
const QStringList& installed_ui_families()
{
    static const QStringList families = [] {
        QStringList wanted { QStringLiteral("Noto Sans") };
        wanted += ui_font_fallbacks();
        // Matched against the installed list: QFontDatabase::hasFamily asks fontconfig to
        // resolve every name it does not know as an alias, a costly miss for each family
        // that is absent (most of the fallbacks on any one machine).
        const QStringList installed = QFontDatabase::families();
        // Qt's default family: the best fallback for no family at all that Qt lists.
        QString first;
        for (const QString& family : default_family_order()) {
            if (installed.contains(family, Qt::CaseInsensitive)) {
                first = family;
                break;
            }
        }
        QStringList found { first.isEmpty() ? QFont().defaultFamily() : first };
        for (const QString& family : wanted) {
            if (installed.contains(family, Qt::CaseInsensitive)) found << family;
        }
        return found;
    }();
    return families;
}

} // namespace

QFont ui_font(double pixel_size, int weight)
{
    QFont font;
    font.setFamilies(installed_ui_families());
    font.setPointSizeF(pixel_size * 0.75);
    font.setWeight(to_weight(weight));
    return font;
}

void prepare_default_family()
{
    (void)default_family_order();
    (void)medium_draws_as_regular();
    // The sign-in page draws icons too.
    prepare_icon_family();
}

void prepare_ui_fonts()
{
    (void)installed_ui_families();
    (void)medium_draws_as_regular();
}

namespace {

// Every role of Qt's palette, in each of its three groups, so no stock widget falls back on
// the platform's colours. The inactive group is the active one (a window without focus keeps
// its look); the disabled group fades texts and fills.
QPalette build_palette(const IdeColors& c)
{
    QPalette p;
    const QColor shadow(0, 0, 0, c.is_dark ? 128 : 41);
    const struct {
        QPalette::ColorRole role;
        QColor active;
        QColor disabled;
    } roles[] = {
        { QPalette::Window, c.bg, c.bg },
        { QPalette::WindowText, c.text, c.text_muted },
        { QPalette::Base, c.input_bg, c.panel },
        { QPalette::AlternateBase, c.panel, c.panel },
        { QPalette::ToolTipBase, c.raised, c.raised },
        { QPalette::ToolTipText, c.text, c.text_muted },
        { QPalette::PlaceholderText, with_alpha(c.text_muted, 0.85),
            with_alpha(c.text_muted, 0.5) },
        { QPalette::Text, c.text, c.text_muted },
        { QPalette::Button, c.raised, c.panel },
        { QPalette::ButtonText, c.text, c.text_muted },
        { QPalette::BrightText, c.is_dark ? QColor(Qt::white) : QColor(Qt::black), c.text_muted },
        { QPalette::Light, c.hover, c.hover },
        { QPalette::Midlight, c.control_border, c.border },
        { QPalette::Dark, c.control_border, c.border },
        { QPalette::Mid, c.border, c.border },
        { QPalette::Shadow, shadow, shadow },
        { QPalette::Highlight, c.selection, with_alpha(c.selection, 0.5) },
        { QPalette::HighlightedText, c.text, c.text_muted },
        { QPalette::Link, c.accent, with_alpha(c.accent, 0.5) },
        { QPalette::LinkVisited, c.accent, with_alpha(c.accent, 0.5) },
    };
    for (const auto& r : roles) {
        p.setColor(QPalette::Active, r.role, r.active);
        p.setColor(QPalette::Inactive, r.role, r.active);
        p.setColor(QPalette::Disabled, r.role, r.disabled);
    }
    return p;
}

} // namespace

namespace {

// Stock widgets the IDE still uses, in the looks of the kit: buttons (filled, outlined, flat
// and icon), fields, choices, lists, tables, tabs, bars, cards and dialogs.
QString style_sheet_for(const IdeColors& c)
{
    static const bool registered = (init_theme_assets(), true);
    Q_UNUSED(registered);
    return QStringLiteral(R"(
QToolTip { background: %1; color: %2; border: 1px solid %3; border-radius: 5px; padding: 4px 8px; font-size: 12px; }
QMenu { background: %1; border: 1px solid %3; border-radius: 8px; padding: 4px 0px; color: %2; font-size: 13px; }
QMenu::item { padding: 6px 14px; }
QMenu::item:selected { background: %4; }
QMenu::item:disabled { color: %10; }
QMenu::separator { height: 1px; background: %3; margin: 4px 0px; }
QMenuBar { background: %11; color: %2; }
QMenuBar::item:selected { background: %4; }
QDialog { background: %1; }
QLineEdit, QPlainTextEdit, QTextEdit, QAbstractSpinBox, QComboBox { background: %5; color: %2; border: 1px solid %6; border-radius: 6px; padding: 10px; font-size: 13px; selection-background-color: %7; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QAbstractSpinBox:focus, QComboBox:focus { border: 1.2px solid %8; }
QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QAbstractSpinBox:disabled, QComboBox:disabled { color: %10; }
QComboBox { padding: 4px 10px; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 26px; border: none; background: transparent; }
QComboBox::down-arrow { image: url(%18); width: 10px; height: 6px; }
QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3; selection-background-color: %4; selection-color: %2; }
QPushButton { background: %1; color: %2; border: 1px solid %6; border-radius: 6px; min-height: 30px; padding: 0px 12px; font-size: 13px; font-weight: 500; }
QPushButton:hover { background: %12; }
QPushButton:pressed { background: %13; }
QPushButton:disabled { color: %10; }
QPushButton:default { background: %8; color: white; border: none; font-weight: 600; }
QPushButton:default:disabled { background: %14; color: rgba(255,255,255,204); }
QPushButton:flat { background: transparent; border: none; color: %8; min-height: 28px; padding: 0px 10px; }
QToolButton { background: transparent; color: %10; border: none; border-radius: 6px; padding: 4px; min-width: 20px; min-height: 20px; }
QToolButton:hover { background: %12; color: %2; }
QToolButton:pressed, QToolButton:checked { background: %13; color: %2; }
QCheckBox, QRadioButton { color: %2; spacing: 8px; }
QCheckBox:disabled, QRadioButton:disabled { color: %10; }
QCheckBox::indicator, QRadioButton::indicator { width: 14px; height: 14px; border: 1px solid %6; background: %5; }
QCheckBox::indicator { border-radius: 4px; }
QRadioButton::indicator { border-radius: 8px; }
QCheckBox::indicator:checked, QRadioButton::indicator:checked { background: %8; border: 1px solid %8; }
QAbstractItemView { background: %15; color: %2; border: 1px solid %3; alternate-background-color: %11; selection-background-color: %7; selection-color: %2; outline: none; }
QAbstractItemView::item:hover { background: %16; }
QHeaderView::section { background: %11; color: %10; border: none; border-bottom: 1px solid %3; padding: 4px 8px; }
QTableView { gridline-color: %3; }
QTabWidget::pane { border: 1px solid %3; background: %15; }
QTabBar::tab { background: %11; color: %10; border: none; padding: 6px 12px; }
QTabBar::tab:selected { background: %15; color: %2; border-bottom: 2px solid %8; }
QToolBar { background: %11; border: none; spacing: 4px; }
QStatusBar { background: %11; color: %10; }
QGroupBox { background: %17; border: 1px solid %3; border-radius: 8px; margin-top: 18px; color: %2; }
QGroupBox::title { subcontrol-origin: margin; left: 10px; color: %2; }
QSplitter::handle { background: %3; }
QTextBrowser { background: %15; color: %2; }
QLabel:disabled { color: %10; }
QScrollBar:vertical { width: 11px; background: transparent; margin: 2px; }
QScrollBar:horizontal { height: 11px; background: transparent; margin: 2px; }
QScrollBar::handle { background: %9; border-radius: 4px; min-height: 24px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QProgressBar { background: %3; border: none; border-radius: 2px; max-height: 4px; text-align: center; color: transparent; }
QProgressBar::chunk { background: %8; border-radius: 2px; }
QSlider::groove:horizontal { height: 3px; background: %3; }
QSlider::sub-page:horizontal { background: %8; }
QSlider::handle:horizontal { background: %8; width: 14px; height: 14px; margin: -6px 0px; border-radius: 7px; }
)")
        .arg(css(c.raised), css(c.text), css(c.border), css(with_alpha(c.text, 0.06)),
            css(c.input_bg), css(c.control_border), css(c.selection), css(c.accent))
        .arg(css(with_alpha(c.text_muted, 0.32)), css(c.text_muted), css(c.bar),
            css(blend(c.raised, with_alpha(c.text, 0.06))),
            css(blend(c.raised, with_alpha(c.text, 0.10))), css(with_alpha(c.accent, 0.35)),
            css(c.bg), css(c.hover), css(c.panel),
            c.is_dark ? QStringLiteral(":/theme/assets/chevron_down_dark.png")
                      : QStringLiteral(":/theme/assets/chevron_down_light.png"));
}

// The style, the palette, the font when given and the style sheet, in that order.
void apply_look(const IdeColors& colors, const std::optional<QFont>& font)
{
    // Read the desktop's brightness before our palette replaces Qt's.
    (void)system_prefers_dark();
    // Once a style sheet is set Qt hands out the sheet's own style, so ours is known by its
    // pointer (Qt deletes it when another style replaces it): set again, it would make Qt
    // polish every widget anew and add a second tooltip filter on each theme change.
    static QPointer<QStyle> s_style;
    static QPointer<TipWrapper> s_tips;
    if (!s_style) {
        s_style = new IdeStyle;
        QApplication::setStyle(s_style);
    }
    if (!s_tips) {
        s_tips = new TipWrapper(qApp);
        qApp->installEventFilter(s_tips);
    }
    QApplication::setPalette(build_palette(colors));
    if (font) QApplication::setFont(*font);
    const QString sheet = style_sheet_for(colors);
    if (qApp->styleSheet() != sheet) qApp->setStyleSheet(sheet);
}

} // namespace

AppTheme build_theme(const IdeColors& c)
{
    AppTheme theme;
    theme.palette = build_palette(c);
    theme.font = ui_font(13);
    theme.style_sheet = style_sheet_for(c);
    return theme;
}

void prepare_theme(const IdeColors& colors)
{
    apply_look(colors, std::nullopt);
}

const IdeColors& colors_for(app::ThemeMode mode)
{
    switch (mode) {
    case app::ThemeMode::Light:
        return IdeColors::light();
    case app::ThemeMode::Dark:
        return IdeColors::dark();
    case app::ThemeMode::System:
        break;
    }
    return system_prefers_dark() ? IdeColors::dark() : IdeColors::light();
}

void apply_theme(QWidget& root, const IdeColors& colors)
{
    // The root takes its colour set first: the palette and style changes that follow are sent
    // at once, and the widgets that redraw for them read the new set.
    IdeTheme::install(root, colors);
    apply_look(colors, ui_font(13));
    root.update();
}

QString wrap_tip_text(const QString& text, const QFontMetrics& metrics, int max_px)
{
    const auto separator = [](QChar c) {
        return c == u'/' || c == u'?' || c == u'&' || c == u'=' || c == u',' || c == u';'
            || c == u'-' || c == u'_' || c == u'.';
    };
    QString out;
    out.reserve(text.size() + text.size() / 32);
    const QStringList lines = text.split(u'\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        if (n > 0) out += u'\n';
        const QString& line = lines[n];
        if (metrics.horizontalAdvance(line) <= max_px) {
            out += line;
            continue;
        }
        qsizetype start = 0;
        while (start < line.size()) {
            // The longest piece from `start` that fits, whole characters (pairs kept).
            qsizetype end = start;
            int width = 0;
            while (end < line.size()) {
                const qsizetype step = line[end].isHighSurrogate() && end + 1 < line.size() ? 2 : 1;
                const int w = metrics.horizontalAdvance(line.mid(end, step));
                if (end > start && width + w > max_px) break;
                width += w;
                end += step;
            }
            qsizetype cut = end;
            if (end < line.size()) {
                // A break at a space or after a separator in the piece's last third.
                const qsizetype floor = start + (end - start) * 2 / 3;
                for (qsizetype i = end; i > floor; --i) {
                    if (line[i - 1] == u' ' || separator(line[i - 1])) {
                        cut = i;
                        break;
                    }
                }
            }
            QStringView piece = QStringView(line).mid(start, cut - start);
            if (cut < line.size() && piece.endsWith(u' ')) piece.chop(1);
            out += piece;
            start = cut;
            if (start < line.size()) out += u'\n';
        }
    }
    return out;
}

} // namespace zrv::ui
