/*
 * Maps icon roles to code points of one icon font and hands them out as a character, a string or a
 * painted QIcon, along with the font that draws them. The font's family is settled once per
 * process: fontconfig is asked first, and Qt loads the file only when that answer is empty. Both
 * answers stay in function-local statics, so a failed lookup is not tried again. A string from
 * icon_text shows its picture only when drawn in icon_font; icon_image pairs the two itself.
 */
#include "app/ui/theme/icons.h"

#include "engine/base/log.h"

#include <fontconfig/fontconfig.h>

#include <QColor>
#include <QFontDatabase>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QStringList>

namespace zrv::ui {

namespace {

// Both lookups use this one path, so a copy of the font installed elsewhere counts as absent.
constexpr char kIconFontFile[]
    = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

// The icon font's family when fontconfig already lists its file (the package installs it
// as a system font): asking Qt to add it as an application font would then only empty Qt's
// font cache, and every font in use would load again. Looked up once (any thread).
const QString& installed_icon_family()
{
    // An empty result means fontconfig does not list the file, and it is kept like any other.
    // Threads arriving during the first lookup wait for it.
    static const QString s_family = [] {
        QString family;
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(kIconFontFile));
        FcObjectSet* wanted = FcObjectSetBuild(FC_FAMILY, nullptr);
        if (FcFontSet* found = FcFontList(nullptr, pattern, wanted)) {
            FcChar8* name = nullptr;
            if (found->nfont > 0
                && FcPatternGetString(found->fonts[0], FC_FAMILY, 0, &name) == FcResultMatch)
                family = QString::fromUtf8(reinterpret_cast<const char*>(name));
            // `name` points into this set, so the family has to be copied into the QString before
            // the set is freed.
            FcFontSetDestroy(found);
        }
        FcObjectSetDestroy(wanted);
        FcPatternDestroy(pattern);
        return family;
    }();
    return s_family;
}

const QString& icon_family()
{
    static const QString family = [] {
        if (const QString& installed = installed_icon_family(); !installed.isEmpty())
            return installed;
        // Qt returns -1 for a file it cannot load; that becomes an empty list and takes the same
        // path as a file without families.
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kIconFontFile));
        const QStringList families
            = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList {};
        if (families.isEmpty()) {
            ZRV_LOG("ui", "图标字体加载失败：{}（装上 fonts-material-design-icons-iconfont）",
                kIconFontFile);
            return QStringLiteral("Material Icons");
        }
        return families.first();
    }();
    return family;
}

} // namespace

QChar icon_glyph(Icon icon)
{
    // Every code point here lies in the private use area below U+FFFF, so a single QChar holds it.
    // A value outside the enumerators falls through to the Info glyph.
    switch (icon) {
    case Icon::Add:
        return QChar(0xe145);
    case Icon::Back:
        return QChar(0xe5c4);
    case Icon::Check:
        return QChar(0xe5ca);
    case Icon::ChevronDown:
        return QChar(0xe5cf);
    case Icon::ChevronRight:
        return QChar(0xe5cc);
    case Icon::Close:
        return QChar(0xe5cd);
    case Icon::Code:
        return QChar(0xe86f);
    case Icon::Copy:
        return QChar(0xe14d);
    case Icon::Dark:
        return QChar(0xe51c);
    case Icon::Delete:
        return QChar(0xe872);
    case Icon::Edit:
        return QChar(0xe3c9);
    case Icon::Error:
        return QChar(0xe000);
    case Icon::Folder:
        return QChar(0xe2c7);
    case Icon::FolderOpen:
        return QChar(0xe2c8);
    case Icon::Home:
        return QChar(0xe88a);
    case Icon::Info:
        return QChar(0xe88e);
    case Icon::Language:
        return QChar(0xe894);
    case Icon::Light:
        return QChar(0xe518);
    case Icon::Logout:
        return QChar(0xe9ba);
    case Icon::Menu:
        return QChar(0xe5d2);
    case Icon::Mic:
        return QChar(0xe029);
    case Icon::More:
        return QChar(0xe5d3);
    case Icon::OpenInNew:
        return QChar(0xe89e);
    case Icon::Play:
        return QChar(0xe037);
    case Icon::Record:
        return QChar(0xe061);
    case Icon::Refresh:
        return QChar(0xe5d5);
    case Icon::Search:
        return QChar(0xe8b6);
    case Icon::Settings:
        return QChar(0xe8b8);
    case Icon::Smartphone:
        return QChar(0xe32c);
    case Icon::Stop:
        return QChar(0xe047);
    case Icon::Success:
        return QChar(0xe86c);
    case Icon::Terminal:
        return QChar(0xeb8e);
    case Icon::Warning:
        return QChar(0xe002);
    case Icon::Inbox:
        return QChar(0xe156);
    case Icon::Person:
        return QChar(0xe7fd);
    case Icon::Extension:
        return QChar(0xe87b);
    }
    return QChar(0xe88e);
}

QString icon_text(Icon icon)
{
    return QString(icon_glyph(icon));
}

// Where fontconfig does not list the font, loading its file is still left to the first icon_font
// call.
void prepare_icon_family()
{
    (void)installed_icon_family();
}

QFont icon_font(double pixel_size)
{
    QFont font(icon_family());
    // Rounds to the nearest whole pixel: 13.5 gives 14, 13.4 gives 13. A size of 0.3 would give 0,
    // which QFont rejects, so 1 is the least.
    font.setPixelSize(std::max(1, static_cast<int>(pixel_size + 0.5)));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The colour is painted into the pixels, so a change of theme needs a new icon.
QIcon icon_image(Icon icon, const QColor& color)
{
    // Drawn at twice the logical size, so that it stays sharp on a high-density screen.
    constexpr int kSide = 16;
    QPixmap pixmap(kSide * 2, kSide * 2);
    // Set before the painter opens, so drawing uses 16 logical units across the 32 pixels.
    pixmap.setDevicePixelRatio(2);
    // A new pixmap's contents are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setFont(icon_font(14));
    p.setPen(color);
    p.drawText(QRectF(0, 0, kSide, kSide), Qt::AlignCenter, QString(icon_glyph(icon)));
    p.end();
    return QIcon(pixmap);
}

} // namespace zrv::ui
