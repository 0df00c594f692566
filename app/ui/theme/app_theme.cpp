#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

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

// Fusion with the IDE's timings: tooltips after 500 ms of hovering.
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
        return QProxyStyle::styleHint(hint, option, widget, ret);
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

QFont::Weight to_weight(int weight)
{
    if (weight >= 700) return QFont::Bold;
    if (weight >= 600) return QFont::DemiBold;
    if (weight >= 500) return QFont::Medium;
    return QFont::Normal;
}

// The UI families that exist on this machine, looked up once: every missing family in a
// font's list costs a fontconfig miss each time a font is resolved.
const QStringList& installed_ui_families()
{
    static const QStringList families = [] {
        QStringList wanted { QStringLiteral("Noto Sans") };
        wanted += ui_font_fallbacks();
        QStringList found { QFont().defaultFamily() };
        for (const QString& family : wanted) {
            if (QFontDatabase::hasFamily(family)) found << family;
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

AppTheme build_theme(const IdeColors& c)
{
    AppTheme theme;
    QPalette& p = theme.palette;
    p.setColor(QPalette::Window, c.bg);
    p.setColor(QPalette::WindowText, c.text);
    p.setColor(QPalette::Base, c.input_bg);
    p.setColor(QPalette::AlternateBase, c.panel);
    p.setColor(QPalette::Text, c.text);
    p.setColor(QPalette::PlaceholderText, with_alpha(c.text_muted, 0.85));
    p.setColor(QPalette::Button, c.raised);
    p.setColor(QPalette::ButtonText, c.text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, c.selection);
    p.setColor(QPalette::HighlightedText, c.text);
    p.setColor(QPalette::ToolTipBase, c.raised);
    p.setColor(QPalette::ToolTipText, c.text);
    p.setColor(QPalette::Link, c.accent);
    p.setColor(QPalette::Mid, c.border);
    p.setColor(QPalette::Dark, c.control_border);
    p.setColor(QPalette::Disabled, QPalette::Text, c.text_muted);
    p.setColor(QPalette::Disabled, QPalette::WindowText, c.text_muted);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c.text_muted);

    theme.font = ui_font(13);

    theme.style_sheet
        = QStringLiteral(R"(
QToolTip { background: %1; color: %2; border: 1px solid %3; border-radius: 5px; padding: 4px 8px; font-size: 12px; }
QMenu { background: %1; border: 1px solid %3; border-radius: 8px; padding: 4px 0px; color: %2; font-size: 13px; }
QMenu::item { padding: 6px 14px; }
QMenu::item:selected { background: %4; }
QMenu::separator { height: 1px; background: %3; margin: 4px 0px; }
QDialog { background: %1; }
QLineEdit, QPlainTextEdit, QTextEdit { background: %5; color: %2; border: 1px solid %6; border-radius: 6px; padding: 10px; font-size: 13px; selection-background-color: %7; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 1.2px solid %8; }
QLineEdit[error="true"] { border: 1px solid %9; }
QScrollBar:vertical { width: 11px; background: transparent; margin: 2px; }
QScrollBar:horizontal { height: 11px; background: transparent; margin: 2px; }
QScrollBar::handle { background: %10; border-radius: 4px; min-height: 24px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QProgressBar { background: %3; border: none; border-radius: 2px; max-height: 4px; text-align: center; color: transparent; }
QProgressBar::chunk { background: %8; border-radius: 2px; }
QSlider::groove:horizontal { height: 3px; background: %3; }
QSlider::sub-page:horizontal { background: %8; }
QSlider::handle:horizontal { background: %8; width: 14px; height: 14px; margin: -6px 0px; border-radius: 7px; }
)")
              .arg(css(c.raised), css(c.text), css(c.border), css(with_alpha(c.text, 0.06)),
                  css(c.input_bg), css(c.control_border), css(c.selection), css(c.accent),
                  css(c.danger))
              .arg(css(with_alpha(c.text_muted, 0.32)));
    return theme;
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
    // Read the desktop's brightness before our palette replaces Qt's.
    (void)system_prefers_dark();
    if (!dynamic_cast<IdeStyle*>(QApplication::style())) QApplication::setStyle(new IdeStyle);
    const AppTheme theme = build_theme(colors);
    QApplication::setPalette(theme.palette);
    QApplication::setFont(theme.font);
    if (qApp->styleSheet() != theme.style_sheet) qApp->setStyleSheet(theme.style_sheet);
    IdeTheme::install(root, colors);
    root.update();
}

} // namespace zrv::ui
