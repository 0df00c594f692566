#pragma once

#include <QWidget>

#include <functional>

namespace zrv::ui::workbench {

// A pane size in logical pixels that views follow: the workbench owns it, a Sash changes it
// while dragged, a SizedBy sizes its pane from it. Tells listeners only on a real change.
// UI thread only.
class SizeValue final : public QObject {
    Q_OBJECT
public:
    explicit SizeValue(double value = 0, QObject* parent = nullptr)
        : QObject(parent)
        , m_value(value)
    {
    }

    [[nodiscard]] double value() const { return m_value; }
    void set_value(double value)
    {
        if (value == m_value) return;
        m_value = value;
        Q_EMIT changed(value);
    }

Q_SIGNALS:
    void changed(double value);

private:
    double m_value;
};

// The drag handle on a resizable pane's edge: a 6-pixel strip that takes every pointer event
// inside it and draws a centred line, thicker and in the accent colour while hovered or
// dragged. Each drag step moves the size by the pointer's movement, clamped to the limits
// asked anew at every step; a double-click restores the reset size. Stores nothing: onDone
// tells the owner a resize has ended. UI thread only.
class Sash final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThickness = 6;

    struct Options {
        SizeValue* size { nullptr };
        double min { 0 };
        std::function<double()> max;
        double reset { 0 };
        std::function<void()> on_done;
        // Between stacked panes (dragged up and down) rather than side by side.
        bool vertical { false };
        // The sized pane lies after the sash, so dragging towards it shrinks it.
        bool reverse { false };
    };

    explicit Sash(Options options, QWidget* parent = nullptr);

    // One drag step by d logical pixels (positive right or down).
    void move_by(double d);
    void end_drag();
    void reset_size();

    [[nodiscard]] bool active() const { return m_hover || m_dragging; }
    [[nodiscard]] bool dragging() const { return m_dragging; }
    [[nodiscard]] const Options& options() const { return m_options; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    [[nodiscard]] double along(const QPointF& global) const;

    Options m_options;
    bool m_hover { false };
    bool m_dragging { false };
    bool m_pressed { false };
    double m_last { 0 };
};

// Sizes its pane from a SizeValue: the width (or, vertical, the height) follows the value;
// the pane itself is never rebuilt. UI thread only.
class SizedBy final : public QWidget {
    Q_OBJECT
public:
    SizedBy(SizeValue& size, QWidget* child, bool vertical, QWidget* parent = nullptr);

    [[nodiscard]] QWidget* child() const { return m_child; }
    [[nodiscard]] int extent() const;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    SizeValue& m_size;
    QWidget* m_child;
    bool m_vertical;
};

} // namespace zrv::ui::workbench
