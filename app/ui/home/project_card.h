#pragma once

#include "app/core/project/project.h"
#include "app/ui/kit/panel.h"

#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace zrv::ui {
struct IdeColors;
}

namespace zrv::ui::home {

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
};

// The phone-shaped thumbnail of a card: the preview's picture when there is one (decoded off
// the UI thread; the previous picture stays until the new one is ready), else a drawn
// mini-program or mini-game screen. UI thread only.
class PhoneThumb : public QWidget {
    Q_OBJECT
public:
    PhoneThumb(bool game, const QString& name, QWidget* parent = nullptr);
    void set_bytes(const std::optional<QByteArray>& bytes);
    [[nodiscard]] bool has_image() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    [[nodiscard]] QPixmap draw(qreal dpr, const IdeColors&) const;
    // A thumbnail without a picture, all but the app screen's initial; kept in the pixmap
    // cache.
    [[nodiscard]] static QPixmap drawn_screen(QSize, qreal dpr, bool game, const IdeColors&);
    void paint_initial(QPainter&, const QRectF& screen) const;
    static void paint_app_screen(QPainter&, const QRectF& screen);
    static void paint_game_screen(QPainter&, const QRectF& screen);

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
// the latest chat or the file count. Owned by the grid; UI thread only.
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
    [[nodiscard]] QString status() const;
    [[nodiscard]] QString bottom_text() const;

private:
    PhoneThumb* m_thumb;
    TextLine* m_status;
    TextLine* m_bottom;
};

} // namespace zrv::ui::home
