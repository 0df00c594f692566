#pragma once

#include "app/ui/theme/icons.h"

#include <QIcon>
#include <QLabel>
#include <QWidget>

#include <initializer_list>

namespace zrv::ui {

class IconTile;

// A centred placeholder: a muted icon tile, a title, an optional subtitle and an optional
// action widget. UI thread only.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(Icon, const QString& title, const QString& subtitle = {}, QWidget* action = nullptr,
        QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent*) override;

private:
    void restyle();
    QLabel* m_title;
    QLabel* m_subtitle;
};

// A block of selectable monospace code with a copy button that copies it and says so.
// UI thread only.
class CodeBox : public QWidget {
    Q_OBJECT
public:
    explicit CodeBox(const QString& code, QWidget* parent = nullptr);
    [[nodiscard]] const QString& code() const { return m_code; }
    // What the copy button does.
    void copy();

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void restyle();
    QString m_code;
    QLabel* m_text;
};

// The product mark at `size` × `size`, drawn crisp at the screen's pixel ratio.
class BrandMark : public QWidget {
    Q_OBJECT
public:
    // The side of the application icon's picture.
    static constexpr int kIconSide = 64;

    explicit BrandMark(double size, QWidget* parent = nullptr);

    // Draws the mark into the square (0, 0, size, size) of `painter`.
    static void paint(QPainter& painter, double size);
    // The mark as the application's icon, in the sizes window managers ask for.
    [[nodiscard]] static QIcon icon();
    // Draws the marks of these sizes at `ratio` device pixels per pixel into the pictures the
    // marks and the icon are copied from, so a screen shown later only copies them. Any thread.
    static void prepare(std::initializer_list<double> sizes, qreal ratio);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_size;
};

// Puts `text` on the system clipboard as plain text.
void copy_text(const QString& text);

// Colours a label's text through its palette. A style sheet of the label's own would do the
// same at a price: each time one is set, the label's style rules are worked out again and its
// text is measured again. Does nothing when the colour is in place already.
void set_text_color(QWidget& label, const QColor& color);

} // namespace zrv::ui
