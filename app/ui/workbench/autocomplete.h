#pragma once

#include "app/core/editor/complete.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QKeyEvent;

namespace zrv::ui::workbench {

class EditorControllers;
class SciEditor;

// One row of the open list: the suggestion and where its text goes.
struct PromptRow {
    editor::Suggestion suggestion;
    int line { 0 };
    int column { 0 }; // where the replaced prefix starts
    int trailing { 0 }; // characters to remove after the insertion (an auto-closed quote)
    QString indent; // the caret line's leading blanks and tabs
};

// The list under the caret: a non-activating child of the editor's window, rows painted on
// demand (only those in view), at most nine visible. Owned by EditorAutocomplete.
class SuggestView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 26;
    static constexpr int kWidth = 380;
    static constexpr int kInset = 5;
    static constexpr int kVisibleRows = 9;

    // `window`: the top-level widget the list floats in; `theme`: the widget whose theme it
    // takes (the editor: a top-level window lies outside the root the theme is installed on).
    SuggestView(QWidget* window, QWidget* theme);

    void set_rows(const QString& prefix, std::vector<PromptRow> rows);
    [[nodiscard]] const std::vector<PromptRow>& rows() const { return m_rows; }
    [[nodiscard]] int selected() const { return m_selected; }
    void select(int index);
    void move_selection(int step);
    [[nodiscard]] int scroll_offset() const { return m_offset; }
    [[nodiscard]] QSize preferred_size() const;

Q_SIGNALS:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    [[nodiscard]] int row_at(QPoint pos) const;
    void follow();

    QPointer<QWidget> m_theme;
    QString m_prefix;
    std::vector<PromptRow> m_rows;
    int m_selected { 0 };
    int m_hovered { -1 };
    int m_offset { 0 };
};

// Completion for one file's editor: asks the completion engine 50 ms after a typed change (a
// collapsed selection, no input-method composition, completion switched on, the schema
// loaded), shows the list at the caret and applies the chosen row. Up, Down, Enter, Tab and
// Esc are taken only while the list is open. Owned by the code editor view; UI thread.
class EditorAutocomplete final : public QObject {
    Q_OBJECT
public:
    EditorAutocomplete(const QString& path, EditorControllers& controllers, SciEditor& editor,
        QObject* parent = nullptr);
    ~EditorAutocomplete() override;

    // The editor's key handler asks first; true when the key was the list's.
    bool handle_key(QKeyEvent* e);
    // Asks the engine now, as the typed-change timer does.
    void ask();
    void close();
    [[nodiscard]] bool is_open() const;
    [[nodiscard]] SuggestView* view() const { return m_view; }
    // Applies a row as a choice of the user would.
    void accept(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void place();

    QString m_path;
    QPointer<EditorControllers> m_controllers;
    QPointer<SciEditor> m_editor;
    QPointer<SuggestView> m_view;
    QTimer m_delay;
    bool m_typing { false };
    bool m_applying { false };
};

} // namespace zrv::ui::workbench
