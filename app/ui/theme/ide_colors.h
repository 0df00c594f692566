#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QString>

#include <utility>

class QWidget;

namespace zrv::ui {

// The IDE's colour set for one brightness. Exactly two exist, dark() and light(); views
// take their colours from the set of the theme they are drawn under (IdeTheme::ide).
struct IdeColors {
    QColor bg;
    QColor panel;
    QColor bar;
    QColor border;
    QColor text;
    QColor text_muted;
    QColor accent;
    QColor input_bg;
    QColor selection;
    QColor hover;
    QColor danger;
    QColor warning;
    QColor success;
    QColor raised;
    QColor control_border;
    bool is_dark = true;

    [[nodiscard]] static const IdeColors& dark();
    [[nodiscard]] static const IdeColors& light();

    // Syntax styles of the code views for this set's brightness, in table order, as a new
    // list the caller may change. "root" always carries this set's text on bg.
    struct CodeStyle {
        QColor color; // invalid = the view's default
        QColor background; // invalid = none
        bool italic = false;
        bool bold = false;
    };
    [[nodiscard]] QList<std::pair<QString, CodeStyle>> code_theme() const;
};

// `color` at `alpha` (0..1).
[[nodiscard]] QColor with_alpha(const QColor& color, double alpha);
// `over` laid over `base` by alpha blending; the result is opaque when `base` is.
[[nodiscard]] QColor blend(const QColor& base, const QColor& over);

// Finds the colour set a widget is drawn under: the nearest ancestor (or the widget itself)
// that carries a theme decides, else a themed root inside the window the widget hangs from
// (overlays and dialogs beside the root); without one the dark set. UI thread only.
class IdeTheme {
public:
    [[nodiscard]] static const IdeColors& ide(const QWidget* widget);
    // Marks `root` (and so everything below it) as drawn under `colors`.
    static void install(QWidget& root, const IdeColors& colors);
};

// Monospace text for code: family "Menlo" with its fallbacks, line height 1.45.
struct MonoStyle {
    QFont font;
    QColor color;
    double line_height = 1.45;
};
[[nodiscard]] MonoStyle mono_style(const QWidget* context, double size, QColor color = {});

// The two shadows of floating panels and pop-ups, outermost first.
struct BoxShadow {
    QColor color;
    QPointF offset;
    double blur = 0;
    double spread = 0;
};
[[nodiscard]] QList<BoxShadow> pop_shadow(const IdeColors&);

// The font fallbacks every UI text carries, after the platform's default family.
[[nodiscard]] QStringList ui_font_fallbacks();

} // namespace zrv::ui
