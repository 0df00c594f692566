#pragma once

#include "app/ui/kit/fade.h"
#include "app/ui/theme/icons.h"

#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

namespace zrv::ui {

// A segmented control: one of several values, each a segment with a label and an optional
// icon. The selected segment does not react; without a change handler the control is inert
// but still shows the selection. UI thread only.
class Seg : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QVariant value;
        QString label;
        std::optional<Icon> icon;
    };

    explicit Seg(QWidget* parent = nullptr);

    void set_segments(QList<Segment>);
    void set_value(const QVariant&);
    void set_on_changed(std::function<void(const QVariant&)>);
    void set_small(bool);
    void set_expand(bool);

    [[nodiscard]] const QVariant& value() const { return m_value; }
    // The segment under a point, or -1.
    [[nodiscard]] int segment_at(QPoint) const;
    [[nodiscard]] QRect segment_rect(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    // Left and Right choose the neighbouring segment; Space and Enter the next one.
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    [[nodiscard]] int segment_width(int index) const;
    [[nodiscard]] bool reacts(int index) const;

    QList<Segment> m_segments;
    QVariant m_value;
    std::function<void(const QVariant&)> m_on_changed;
    bool m_small = false;
    bool m_expand = false;
    int m_hover = -1;
};

// A switch, 36 × 21: accent track with the thumb at the right when on. UI thread only.
class Toggle : public QWidget {
    Q_OBJECT
public:
    explicit Toggle(QWidget* parent = nullptr);

    void set_value(bool);
    void set_on_changed(std::function<void(bool)>);
    [[nodiscard]] bool value() const { return m_value; }

    QSize sizeHint() const override { return { 36, 21 }; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    // Space and Enter flip a focused switch.
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    bool m_value = false;
    std::function<void(bool)> m_on_changed;
    Fade m_fade { *this, 140 };
};

} // namespace zrv::ui
