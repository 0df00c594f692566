#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

namespace zrv::ui {

// Runs a warm action once: 250 ms after the pointer came to rest on the watched widget
// (leaving earlier cancels), or at once when it is pressed there. Owned by the widget it
// watches; UI thread only.
class WarmOnHover : public QObject {
    Q_OBJECT
public:
    static constexpr int kDelayMs = 250;

    WarmOnHover(QWidget& target, std::function<void()> warm);

    [[nodiscard]] bool warmed() const { return m_warmed; }

protected:
    bool eventFilter(QObject*, QEvent*) override;

private:
    void warm();

    std::function<void()> m_warm;
    QTimer m_timer;
    bool m_warmed = false;
};

} // namespace zrv::ui
