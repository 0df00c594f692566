#pragma once

#include <QObject>
#include <QWidget>

#include <functional>

namespace zrv::settings {

// Makes a painted control usable from the keyboard: it takes Tab focus, shows a ring while
// focused, and Space or Enter runs `activate`. The helper is a child of the control and lives
// as long as it. UI thread only.
class KeyboardOperable : public QObject {
    Q_OBJECT
public:
    KeyboardOperable(QWidget* control, std::function<void()> activate);

protected:
    bool eventFilter(QObject*, QEvent*) override;

private:
    QWidget* m_control;
    QWidget* m_ring;
    std::function<void()> m_activate;
};

// A one-pixel line in the theme's border colour, read when painted so that it follows the
// theme.
class Divider final : public QWidget {
public:
    Divider();

protected:
    void paintEvent(QPaintEvent*) override;
};

inline void make_operable(QWidget* control, std::function<void()> activate)
{
    new KeyboardOperable(control, std::move(activate));
}

} // namespace zrv::settings
