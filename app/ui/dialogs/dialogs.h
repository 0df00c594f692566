#pragma once

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace zrv::ui {

enum class Icon;

// The part of a file name a rename prompt preselects: from after the last "/" to the last
// "." that follows it, else to the end. Returns [start, end).
[[nodiscard]] std::pair<int, int> name_part_selection(const QString& text);

struct PromptOptions {
    // Given the trimmed text: an error to show under the field, or nothing when acceptable.
    std::function<std::optional<QString>(const QString&)> check;
    QString hint;
    QString initial;
    bool obscure = false;
    QString ok; // empty = "确定"
    // Given the trimmed text: a help text under the field, or nothing.
    std::function<std::optional<QString>(const QString&)> preview;
};

// A modal dialog drawn inside the window: a dimmed scrim over the whole window with a
// card in the middle. A click on the scrim or Escape dismisses it. Deletes itself once
// closed. UI thread only.
class ModalOverlay : public QWidget {
    Q_OBJECT
public:
    explicit ModalOverlay(QWidget* parent);

    [[nodiscard]] QWidget* card() const { return m_card; }
    // Closes as a tap outside or Escape would.
    void dismiss();

protected:
    virtual void on_dismiss() = 0;
    void close_overlay();
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool eventFilter(QObject*, QEvent*) override;
    bool focusNextPrevChild(bool next) override;

private:
    QWidget* m_card;
    // What had the keyboard when the dialog opened; it gets it back when the dialog closes.
    QPointer<QWidget> m_return_focus;
    bool m_closed = false;
};

// The one-line question dialog. Emits done() once with the trimmed text, or with nothing
// when cancelled or dismissed.
class PromptDialog : public ModalOverlay {
    Q_OBJECT
public:
    PromptDialog(QWidget* parent, const QString& title, PromptOptions);
    void cancel();

    [[nodiscard]] QLineEdit* field() const { return m_field; }
    [[nodiscard]] QString error_text() const;
    [[nodiscard]] QString preview_text() const;
    void submit();

signals:
    void done(std::optional<QString> text);

protected:
    void on_dismiss() override { cancel(); }

private:
    void refresh_preview();

    PromptOptions m_options;
    QLineEdit* m_field;
    QLabel* m_preview;
    QLabel* m_error;
    bool m_finished = false;
};

// Asks for one line of text; `done` gets the trimmed text, or nothing when cancelled.
PromptDialog* prompt(QWidget* parent, const QString& title, PromptOptions options,
    std::function<void(std::optional<QString>)> done);

// The yes-or-no dialog: emits done(true) only for the confirm button.
class ConfirmDialog : public ModalOverlay {
    Q_OBJECT
public:
    ConfirmDialog(QWidget* parent, const QString& title, const QString& body,
        const QString& confirm_label, bool danger);
    void answer(bool yes);

signals:
    void done(bool yes);

protected:
    void on_dismiss() override { answer(false); }

private:
    bool m_finished = false;
};

// A yes-or-no question; `done` gets true only for the confirm button.
ConfirmDialog* confirm(QWidget* parent, const QString& title, const QString& body,
    const QString& confirm_label, bool danger, std::function<void(bool)> done);

// One entry of pop_menu; an absent entry is a divider.
struct MenuEntry {
    QString value;
    std::optional<Icon> icon;
    QString label;
    bool danger = false;
};

// Opens a context menu at a global position; `done` gets the chosen value, or nothing
// when the menu closes without a choice.
QWidget* pop_menu(QWidget* parent, QPoint global, const QList<std::optional<MenuEntry>>& entries,
    std::function<void(std::optional<QString>)> done);

} // namespace zrv::ui
