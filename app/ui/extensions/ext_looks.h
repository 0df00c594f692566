#pragma once

#include <QChar>
#include <QColor>
#include <QString>
#include <QWidget>

namespace zrv::ext {
class ExtItem;
}

namespace zrv::ui::extensions {

// The extension pages' palette: the looks' colours, and the tags, states and callouts of the
// detail page.
inline constexpr QRgb kGreen = 0x1F9D55;
inline constexpr QRgb kBlue = 0x2F7DEB;
inline constexpr QRgb kSlate = 0x5B6B7F;
inline constexpr QRgb kAmber = 0xD08A0E;
inline constexpr QRgb kTeal = 0x0E8F8F;
inline constexpr QRgb kRed = 0xD64545;

// The icon and colour that stand for an extension. `code` is the mark's own number (one per
// symbol, the same for every item that shows it); `glyph` is where the IDE's icon font draws it.
struct ExtLook {
    unsigned code { 0 };
    QChar glyph;
    QColor color;
};

// The label of an extension kind: plugin, MCP, or skills for anything else.
[[nodiscard]] QString ext_kind(const QString& kind);
// The kind colour of tags: blue for plugins, teal for MCP, amber for anything else.
[[nodiscard]] QColor ext_kind_color(const QString& kind);
// Whether the item comes from one of the publishers the market vouches for (exact author).
// A user's own extension never counts, whatever author it names.
[[nodiscard]] bool ext_official(const ext::ExtItem& item);
// Picks the look: a fixed one for known ids, else the first keyword found in the item's name,
// category and tags, else one by kind.
[[nodiscard]] ExtLook ext_look(const ext::ExtItem& item);
// The glyph of the icon font that draws a mark number.
[[nodiscard]] QChar ext_glyph(unsigned code);

// The extension's icon: a rounded square in its look colour with the mark in white.
class ExtIcon : public QWidget {
public:
    ExtIcon(const ext::ExtItem& item, int size, QWidget* parent = nullptr);
    // An empty box of the size, for an id the catalogue does not know.
    explicit ExtIcon(int size, QWidget* parent = nullptr);

    [[nodiscard]] const ExtLook& look() const { return m_look; }
    [[nodiscard]] bool empty() const { return m_empty; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ExtLook m_look;
    bool m_empty = false;
};

}
