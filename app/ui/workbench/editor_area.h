#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QHBoxLayout;

namespace zrv::project {
class ProjectWorkspace;
}

namespace zrv::ui::workbench {

class CodeEditorView;
class ConflictBanner;
class EditorControllers;

// The tab menu's entries for one tab: value, text, whether it can be chosen. Value 6 is the
// divider.
struct TabMenuEntry {
    int value;
    QString text;
    QString keys; // the shortcut shown, "" for none
    bool enabled;
};
[[nodiscard]] QList<TabMenuEntry> tab_menu_entries(
    const project::ProjectWorkspace& workspace, const QString& path);
// Runs a tab menu entry over the tabs as they were when the menu opened.
void run_tab_menu_entry(project::ProjectWorkspace& workspace, const QStringList& tabs,
    const QString& path, int value, const std::function<void(const QString&)>& reveal);

// One tab of the strip.
class EditorTab final : public QWidget {
    Q_OBJECT
public:
    EditorTab(project::ProjectWorkspace& workspace, const QString& path,
        std::function<void(const QString&, QPoint)> menu, QWidget* parent = nullptr);

    // The close button's "关闭" waits this long under the pointer.
    static constexpr int kCloseTipMs = 600;

    [[nodiscard]] const QString& path() const { return m_path; }
    QSize sizeHint() const override;

protected:
    bool event(QEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;

private:
    [[nodiscard]] QRect close_rect() const;

    QPointer<project::ProjectWorkspace> m_workspace;
    QString m_path;
    std::function<void(const QString&, QPoint)> m_menu;
    bool m_hover = false;
    bool m_hover_close = false;
    // A press held without moving opens the menu where it started, as a secondary click
    // would; the release that ends it then does nothing.
    QTimer* m_hold;
    QPoint m_press_global;
    QPoint m_press_local;
    bool m_held = false;
    QTimer* m_close_tip;
};

// The editor column of the IDE layout: the tabs of the open files, the conflict banner, and
// the current file's editor, picture or note. Keeps the editors of the five most recently
// used text files alive and hands the keyboard along when the file changes. UI thread only.
class EditorArea final : public QWidget {
    Q_OBJECT
public:
    EditorArea(project::ProjectWorkspace& workspace, EditorControllers& controllers,
        std::function<void(const QString&)> reveal, QWidget* parent = nullptr);
    ~EditorArea() override;

    static constexpr int kKeptViews = 5;

    [[nodiscard]] EditorControllers& controllers() const { return *m_controllers; }
    [[nodiscard]] ConflictBanner* banner() const { return m_banner; }
    // The shown editor view, if the current file has one.
    [[nodiscard]] CodeEditorView* current_view() const;
    [[nodiscard]] QStringList kept() const { return m_kept; }
    [[nodiscard]] int live_views() const { return int(m_views.size()); }
    [[nodiscard]] CodeEditorView* view_of(const QString& path) const;
    [[nodiscard]] QList<EditorTab*> tabs() const;
    // "placeholder", "editor", "binary", "image", "broken-image" or "none".
    [[nodiscard]] QString body_kind() const;
    [[nodiscard]] QString image_caption() const;
    // Opens the tab menu of a path at a global position.
    QMenu* open_tab_menu(const QString& path, QPoint global);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    void rebuild();
    void rebuild_tabs();
    void show_body();
    void activate(const QString& path);
    CodeEditorView* view(const QString& path);
    void show_image(const QString& path);
    [[nodiscard]] bool body_too_small() const;

    QPointer<project::ProjectWorkspace> m_workspace;
    QPointer<EditorControllers> m_controllers;
    std::function<void(const QString&)> m_reveal;

    QWidget* m_tab_bar;
    QScrollArea* m_tab_scroll;
    QHBoxLayout* m_tab_row;
    ConflictBanner* m_banner;
    QStackedWidget* m_body;
    QWidget* m_placeholder;
    QLabel* m_binary;
    QWidget* m_image_page;
    QLabel* m_image;
    QLabel* m_caption;
    QStackedWidget* m_editors;
    QWidget* m_nothing;

    QStringList m_kept;
    QHash<QString, quint64> m_last_use;
    quint64 m_use_clock = 0;
    QHash<QString, CodeEditorView*> m_views;
    QString m_last_path;
    QStringList m_tab_paths;
    QString m_image_path;
    qint64 m_image_rev = -1;
};

} // namespace zrv::ui::workbench
