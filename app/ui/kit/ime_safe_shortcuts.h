#pragma once

#include <QKeyCombination>
#include <QList>
#include <QObject>

#include <functional>

class QWidget;

namespace zrv::ui {

// Key shortcuts for a text field that stay silent while an input method is composing, so
// Enter confirms a pinyin candidate instead of sending. Watches the field's key and input
// method events; owned by the field. UI thread only.
class ImeSafeShortcuts : public QObject {
    Q_OBJECT
public:
    struct Shortcut {
        QKeyCombination keys; // exact modifiers
        std::function<void()> run;
    };

    ImeSafeShortcuts(QWidget& field, QList<Shortcut> shortcuts);

    [[nodiscard]] bool composing() const { return m_composing; }

protected:
    bool eventFilter(QObject*, QEvent*) override;

private:
    QList<Shortcut> m_shortcuts;
    bool m_composing = false;
};

} // namespace zrv::ui
