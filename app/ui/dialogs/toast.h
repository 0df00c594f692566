#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace zrv::ui {

class Btn;

struct ToastAction {
    QString label;
    std::function<void()> run;
};

// How long a toast stays: 4000 ms for errors (with or without an action), 4500 ms with an
// action, 2200 ms otherwise.
[[nodiscard]] int toast_duration_ms(bool error, bool has_action);

// The message area of a window: shows one toast at a time at the bottom centre, floating
// over the content. The root view installs one per window. UI thread only.
class ToastHost : public QWidget {
    Q_OBJECT
public:
    explicit ToastHost(QWidget& window_content);

    // Replaces the toast shown now, if any.
    void show_toast(const QString& message, std::optional<ToastAction>, bool error);
    void dismiss();

    [[nodiscard]] bool showing() const { return isVisible(); }
    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] bool has_action() const { return m_action.has_value(); }
    // How long the toast shown now stays, in ms.
    [[nodiscard]] int duration_ms() const { return m_timer.interval(); }
    // What a click on the action does.
    void run_action();

    // The host of a widget's window, or null.
    [[nodiscard]] static ToastHost* find(const QWidget* context);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    bool eventFilter(QObject*, QEvent*) override;

private:
    void place();
    [[nodiscard]] QRect action_rect() const;

    QWidget& m_content;
    QString m_message;
    std::optional<ToastAction> m_action;
    bool m_error = false;
    QTimer m_timer;
};

// Shows a short message at the bottom of the context's window; nothing when the window has
// no message area.
void toast(const QWidget* context, const QString& message,
    std::optional<ToastAction> action = std::nullopt, bool error = false);

} // namespace zrv::ui
