#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace zrv::ui {
class Btn;
class IconBtn;
}

namespace zrv::ui::workbench {

class FindController;

// The find-and-replace bar over the top of a code editor, a view of the file's find
// controller. Hidden (height 0) while no search is open. UI thread only.
class FindBar final : public QWidget {
    Q_OBJECT
public:
    FindBar(FindController& find, bool read_only, QWidget* parent = nullptr);

    // 0 while closed, 88 with the replace row, else 48.
    [[nodiscard]] int preferred_height() const;
    [[nodiscard]] QString counter_text() const;
    [[nodiscard]] QLineEdit* find_field() const { return m_find; }
    [[nodiscard]] QLineEdit* replace_field() const { return m_replace; }
    [[nodiscard]] bool replace_row_shown() const;
    [[nodiscard]] IconBtn* replace_toggle() const { return m_toggle_replace; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    // Escape closes the bar and hands the keyboard back to the text.
    void keyPressEvent(QKeyEvent*) override;

private:
    void refresh();

    QPointer<FindController> m_find_controller;
    bool m_read_only;
    QLineEdit* m_find;
    QLineEdit* m_replace;
    QLabel* m_counter;
    IconBtn* m_case;
    IconBtn* m_regex;
    IconBtn* m_toggle_replace;
    QWidget* m_replace_row;
    bool m_was_open = false;
};

}
