#pragma once

#include "app/core/project/project.h"
#include "app/ui/kit/panel.h"

#include <QImage>
#include <QPixmap>
#include <QTextLayout>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace zrv::ui {
struct IdeColors;
}

namespace zrv::ui::home {

// A one-line text shaped once and drawn as `drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
// text)` draws it, to the pixel: laying the text out again on every paint is most of what
// drawing a short text costs. Shapes are shared by text, font, resolution and direction
// between all lines, so a rebuilt home page draws its cards' texts without shaping them
// again. UI thread only.
class ShapedText {
public:
    // Draws `text` in the painter's font and pen; false, having drawn nothing, for texts that
    // only drawText handles (control characters, line or paragraph separators, length
    // variants, decorated fonts, right-to-left painters).
    bool draw(QPainter&, const QRect& area, const QString& text);

    struct Shape {
        QTextLayout layout;
        qreal height = 0; // the line's ascent and descent
    };

private:
    std::shared_ptr<const Shape> m_shape;
    QString m_key;
};

// One line of text cut with an ellipsis, in a given font and colour.
class TextLine : public QWidget {
    Q_OBJECT
public:
    TextLine(const QString& text, QFont font, QWidget* parent = nullptr);
    void set_text(const QString&);
    void set_color(QColor color);
    [[nodiscard]] const QString& text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    // The text's unelided width in the widget's font, measured once per text and font:
    // laying the text out is the costly part of a card's layout and paint.
    [[nodiscard]] qreal natural_width() const;

    QString m_text;
    QColor m_color;
    mutable std::optional<qreal> m_natural;
    ShapedText m_shaped;
};

// A text's unelided width in `font`, measured once per process for each font and text: cards
// repeat their status and file-count lines, and every new-project tile its labels.
[[nodiscard]] qreal natural_width(const QFont& font, const QString& text);

// Draws a text on one line of `area` in the painter's font, cut with an ellipsis when it is
// wider than the area; `natural` is the text's unelided width in that font. A text that fits
// is drawn through `shaped` when given.
void paint_line(
    QPainter&, const QRect& area, const QString& text, qreal natural, ShapedText* shaped = nullptr);

// paint_line in `font` and `color`, clipped to `area` (the glyphs of a line cut to fit may
// overhang it), the text's width measured once into `natural` and its shape kept in `shaped`:
// a line that a widget used to draw, now painted by the widget that held it.
void paint_clipped_line(QPainter&, const QRect& area, const QString& text, const QFont& font,
    const QColor& color, std::optional<qreal>& natural, ShapedText& shaped);

// The phone-shaped thumbnail of a card, painted by the card over `geometry()`: the preview's
// picture when there is one (decoded off the UI thread; the previous picture stays until the
// new one is ready), else a drawn mini-program or mini-game screen. Owned by the card; UI
// thread only.
class PhoneThumb : public QObject {
    Q_OBJECT
public:
    PhoneThumb(bool game, const QString& name, QWidget& owner);
    void set_bytes(const std::optional<QByteArray>& bytes);
    [[nodiscard]] bool has_image() const { return !m_image.isNull(); }
    void set_geometry(const QRect& area) { m_area = area; }
    [[nodiscard]] const QRect& geometry() const { return m_area; }
    void paint(QPainter&);

private:
    [[nodiscard]] QPixmap draw(qreal dpr, const IdeColors&) const;
    // A thumbnail without a picture, all but the app screen's initial; kept in the pixmap
    // cache, as is the app screen with each initial drawn on it.
    [[nodiscard]] static QPixmap drawn_screen(QSize, qreal dpr, bool game, const IdeColors&);
    // The first grapheme of the name, drawn on an app screen.
    [[nodiscard]] QString initial() const;
    void paint_initial(QPainter&, const QRectF& screen) const;
    static void paint_app_screen(QPainter&, const QRectF& screen);
    static void paint_game_screen(QPainter&, const QRectF& screen);

    QWidget& m_owner;
    QRect m_area;
    bool m_game;
    QString m_name;
    QImage m_image;
    size_t m_bytes_key { 0 };
    // The last drawing and the panel colour it was drawn for.
    QPixmap m_drawn;
    QRgb m_drawn_panel { 0 };
};

// What a card shows besides its project.
struct CardState {
    std::optional<QByteArray> thumb;
    std::optional<project::Json> latest_chat;
    bool busy { false };
    bool waiting { false };
};

// A project's card on the home grid: thumbnail, name with its menu button, status line and
// the latest chat or the file count. The card paints its thumbnail, texts and marks itself;
// only the parts that take the pointer or focus (the menu button, the chat row) and the busy
// spinner are widgets. Owned by the grid; UI thread only.
class ProjectCard : public Panel {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> open;
        std::function<void(QPoint global)> menu;
        std::function<void()> chat;
    };

    ProjectCard(const project::Project& project, const CardState& state, Actions actions,
        QWidget* parent = nullptr);

    // The status text as shown: busy, waiting, or the kind and the time of the last change.
    [[nodiscard]] static QString status_text(
        const project::Project& project, bool busy, bool waiting);
    [[nodiscard]] static bool is_game(const project::Project& project);
    [[nodiscard]] PhoneThumb* thumb() const { return m_thumb; }
    [[nodiscard]] QString name() const { return m_name.text; }
    [[nodiscard]] QString status() const { return m_status.text; }
    [[nodiscard]] QString bottom_text() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    // A painted line of text; its unelided width is measured once.
    struct Line {
        QString text;
        QFont font;
        QColor color; // invalid: the theme's text colour when painted
        QRect area;
        mutable std::optional<qreal> natural;
        mutable ShapedText shaped;
        void paint(QPainter&, const QColor& fallback) const;
    };
    // Places the parts for the card's width.
    void place();

    PhoneThumb* m_thumb;
    QWidget* m_more;
    QWidget* m_chat = nullptr;
    QWidget* m_spinner = nullptr;
    QRect m_divider;
    QColor m_divider_color;
    QRect m_kind_dot;
    QColor m_kind_color;
    bool m_waiting = false;
    QRect m_waiting_dot; // empty unless waiting and not busy
    Line m_name;
    Line m_status;
    Line m_bottom; // drawn when there is no chat row
};

} // namespace zrv::ui::home
