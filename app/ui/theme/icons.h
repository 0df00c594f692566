#pragma once

#include <QChar>
#include <QFont>
#include <QString>

class QColor;
class QIcon;

namespace zrv::ui {

// The roles the IDE draws line icons for; each maps to one glyph of the line-icon font
// (Material Icons, from Debian's fonts-material-design-icons-iconfont).
enum class Icon {
    Add,
    Back,
    Check,
    ChevronDown,
    ChevronRight,
    Close,
    Code,
    Copy,
    Dark,
    Delete,
    Edit,
    Error,
    Folder,
    FolderOpen,
    Home,
    Info,
    Language,
    Light,
    Logout,
    Menu,
    Mic,
    More,
    OpenInNew,
    Play,
    Record,
    Refresh,
    Search,
    Settings,
    Smartphone,
    Stop,
    Success,
    Terminal,
    Warning,
    Inbox,
    Person,
    Extension,
};

// The glyph of a role.
[[nodiscard]] QChar icon_glyph(Icon);
[[nodiscard]] QString icon_text(Icon);

// The icon font at a pixel size; loads the font file on first use. Without the font
// the glyphs come out as boxes, and a developer message says why.
[[nodiscard]] QFont icon_font(double pixel_size);
// A glyph drawn in the icon font as an icon, for places that draw their text in another font
// (menu entries, line-edit actions): written into such a text, the glyph's code point would
// show whatever character another font has there.
[[nodiscard]] QIcon icon_image(Icon, const QColor& color);
// What icon_font needs from fontconfig alone (whether the icon font is installed, and its
// family), for start-up to look up beside Qt's font listing. Any thread; later calls return
// at once.
void prepare_icon_family();

} // namespace zrv::ui
