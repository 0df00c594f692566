#include "app/ui/kit/ime_safe_shortcuts.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QWidget>

namespace zrv::ui {

ImeSafeShortcuts::ImeSafeShortcuts(QWidget& field, QList<Shortcut> shortcuts)
    : QObject(&field)
    , m_shortcuts(std::move(shortcuts))
{
    field.installEventFilter(this);
}

bool ImeSafeShortcuts::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::InputMethod) {
        // A non-empty pre-edit text is a composition in progress; a commit ends it.
        m_composing = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
        return false;
    }
    if (event->type() == QEvent::FocusOut) m_composing = false;
    // Key-down and key-repeat both arrive as KeyPress.
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag does not make Enter a different shortcut.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    int code = key->key();
    if (code == Qt::Key_Enter) code = Qt::Key_Return;
    for (const Shortcut& s : m_shortcuts) {
        int want = s.keys.key();
        if (want == Qt::Key_Enter) want = Qt::Key_Return;
        if (want != code || s.keys.keyboardModifiers() != mods) continue;
        if (m_composing) return false; // the input method gets the key
        auto run = s.run;
        run();
        return true;
    }
    return false;
}

} // namespace zrv::ui
