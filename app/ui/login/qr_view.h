#pragma once

#include <QPixmap>
#include <QStringList>
#include <QWidget>

class QGraphicsOpacityEffect;
class QTimer;
class QVariantAnimation;

namespace zrv::ui {

// Draws a QR module matrix as a white rounded card with dot modules, rounded finder patterns
// and a centre mark; a spinner while no matrix is known. Owned by its parent widget; UI thread.
class QrView : public QWidget {
    Q_OBJECT
public:
    explicit QrView(int size, QWidget* parent = nullptr);

    // Repaints the code only for a different list object; an implicitly shared copy of the
    // current list counts as the same.
    void set_modules(const QStringList& modules);
    void set_dim(bool dim);
    // The brand mark shown in the middle of the code; the view takes ownership.
    void set_center_mark(QWidget* mark);

    [[nodiscard]] const QStringList& modules() const { return m_modules; }
    [[nodiscard]] bool dim() const { return m_dim; }
    [[nodiscard]] int code_renders() const { return m_renders; }
    // The spinner shows while no matrix is known and nothing covers the code (dim): behind a
    // cover nothing is loading, and a still arc would read as a hang. It turns only while it
    // can be seen.
    [[nodiscard]] bool spinning() const { return m_modules.isEmpty() && !m_dim; }
    [[nodiscard]] bool spinner_turning() const;
    QSize sizeHint() const override { return { m_size, m_size }; }

    // Paints one matrix into a square of the given side, for the view and for tests.
    static void paint_code(QPainter& painter, const QStringList& modules, double side);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void update_spinner();
    // The spinner's circle, and the pixels its arc can touch.
    [[nodiscard]] QRectF spinner_circle() const;
    [[nodiscard]] QRect spinner_area() const;
    void render_code();
    void place_mark();

    int m_size;
    QStringList m_modules;
    QPixmap m_code;
    bool m_dim { false };
    double m_opacity { 1.0 };
    int m_spin_angle { 0 };
    int m_renders { 0 };
    QWidget* m_mark { nullptr };
    QGraphicsOpacityEffect* m_mark_opacity { nullptr };
    QVariantAnimation* m_fade { nullptr };
    QTimer* m_spin { nullptr };
};

} // namespace zrv::ui
