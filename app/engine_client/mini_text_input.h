#pragma once

#include "app/engine_client/engine_text_mirror.h"
#include "app/engine_client/mini_records.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace zrv::client {

class MiniProgramController;

// The action the Enter key stands for in an engine input.
enum class KeyboardAction { NewLine, Send, Search, Next, Go, Done };

[[nodiscard]] KeyboardAction keyboard_action(const MiniInputFocus&);
[[nodiscard]] Qt::InputMethodHints input_hints(const MiniInputFocus&);

// The host end of text entry into the engine's own inputs: a tiny focus proxy placed over the
// focused engine input that takes input-method and key events. Its value (committed text with
// the running preedit) is mirrored into the engine as key presses and committed text. Child of
// the mini-program view; UI thread.
class MiniTextInput : public QWidget {
    Q_OBJECT
public:
    MiniTextInput(MiniProgramController&, QWidget* view);

    // Engine logical pixels to view pixels.
    void set_scale(double);

    void open(const MiniInputFocus&);
    void close();
    // Open for an engine input.
    [[nodiscard]] bool attached() const { return m_input_id.has_value(); }
    [[nodiscard]] const std::optional<QString>& input_id() const { return m_input_id; }

    // The platform side's new value: sends the difference to the engine and keeps it.
    void update_editing_value(const EditingValue&);
    void perform_action(KeyboardAction);

    [[nodiscard]] const EditingValue& value() const { return m_committed; }
    [[nodiscard]] const QString& preedit() const { return m_preedit; }
    [[nodiscard]] const EngineTextMirror& mirror() const { return m_mirror; }
    [[nodiscard]] KeyboardAction action() const { return m_action; }

    QVariant inputMethodQuery(Qt::InputMethodQuery) const override;

protected:
    void keyPressEvent(QKeyEvent*) override;
    void inputMethodEvent(QInputMethodEvent*) override;

private:
    // Applies an edit made here (keys, paste, input method) and sends it on.
    void apply_local(EditingValue committed);
    // Replaces the selection (or the caret) with `text`; the caret ends after it.
    void replace_selection(const QString& text);
    [[nodiscard]] std::pair<int, int> selection() const;
    [[nodiscard]] bool handle_editing_key(QKeyEvent*);
    void place();

    QPointer<MiniProgramController> m_controller;
    EngineTextMirror m_mirror;
    EditingValue m_committed;
    QString m_preedit;
    std::optional<QString> m_input_id;
    MiniInputFocus m_focus;
    KeyboardAction m_action = KeyboardAction::Done;
    double m_scale = 1;
};

} // namespace zrv::client
