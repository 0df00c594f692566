#pragma once

#include "app/core/app/prefs.h"
#include "app/ui/theme/ide_colors.h"

#include <QFont>
#include <QPalette>
#include <QString>

class QFontMetrics;
class QWidget;

namespace zrv::ui {

// What a colour set makes of Qt's own widgets: the palette, a style sheet for the stock
// widgets the IDE still uses (text fields, menus, tooltips, scroll bars, sliders, progress
// bars, dialogs) and the default font.
struct AppTheme {
    QPalette palette;
    QString style_sheet;
    QFont font;
};

[[nodiscard]] AppTheme build_theme(const IdeColors&);

// A property that makes a password field mask its characters with the small bullet (U+2022)
// instead of the style's large dot. Set it before the field goes into its window.
inline constexpr const char* kSmallBulletEcho = "zrvSmallBulletEcho";

// The set the theme mode stands for; "system" follows the desktop's brightness.
[[nodiscard]] const IdeColors& colors_for(app::ThemeMode);

// Applies `colors` to the application and marks `root` as drawn under them. UI thread.
void apply_theme(QWidget& root, const IdeColors& colors);
// What apply_theme sets but the font (the style, the palette and the style sheet, whose
// parse is most of it), for a start-up that has time before Qt's font database is filled:
// nothing here asks for a font. apply_theme then finds it done. UI thread.
void prepare_theme(const IdeColors& colors);

// A UI font of `pixel_size` logical pixels at `weight` (400 regular, 500, 600, 700), with
// the CJK fallbacks.
[[nodiscard]] QFont ui_font(double pixel_size, int weight = 400);

// Looks up the UI font families once, which loads Qt's font database and asks fontconfig for
// the default family: start-up runs it on the font thread right after the listing, so the
// first screen's build does not. Any thread; later calls return at once.
void prepare_ui_fonts();
// What prepare_ui_fonts needs from fontconfig alone (the order behind Qt's default family,
// whether medium faces exist), for start-up to run beside Qt's font listing once fontconfig
// has loaded its configuration. Any thread; later calls return at once.
void prepare_default_family();

// `text` broken into lines no wider than `max_px` in `metrics`: at a space, or after a
// separator of paths and addresses (/ ? & = , ; - _ .) near the end of the line, else between
// any two characters. Lines already short enough stay as they are, and nothing but line
// breaks is added (a space a line ends at is dropped).
[[nodiscard]] QString wrap_tip_text(const QString& text, const QFontMetrics& metrics, int max_px);

} // namespace zrv::ui
