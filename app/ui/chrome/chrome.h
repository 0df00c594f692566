#pragma once

#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QWidget>

#include <optional>

namespace zrv::ui {

class IconBtn;

// The IDE's navigator: a stack of pages, the first one never popped. UI thread only.
class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);

    void push(QWidget* page);
    // Pops the top page unless it is the first; returns whether it did.
    bool pop();
    // Replaces the whole stack with one page.
    void reset(QWidget* first);
    [[nodiscard]] bool can_pop() const { return count() > 1; }

signals:
    void stack_changed();
};

// Global hooks for code outside the screens: the navigator and the widget whose image is
// a screenshot of the whole window.
class ProbeHooks {
public:
    [[nodiscard]] static Navigator* nav();
    [[nodiscard]] static QWidget* shot();
    static void install(Navigator* nav, QWidget* shot);
    // The window's image at a pixel ratio, as PNG bytes (empty when nothing is installed).
    [[nodiscard]] static QByteArray shot_png(double pixel_ratio);
};

// The bar across the top of a page, 40 high in the bar colour: a small gap at the left, then
// `child`, which doubles as the window's drag area (double click maximises or restores).
// On Linux the window manager keeps its own title bar, so the gap for window buttons
// shrinks to 8 px. UI thread only.
class ChromeBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 40;
    static constexpr int kWindowButtonsGap = 8;

    explicit ChromeBar(QWidget* child = nullptr, QWidget* parent = nullptr);
    void set_child(QWidget*);
    void set_bottom_border(bool);

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject*, QEvent*) override;

private:
    QPointer<QWidget> m_child;
    bool m_bottom_border = false;
    std::optional<QPoint> m_press;
};

// A page header: back (or close) button when the navigator can go back, the title, then
// the actions. UI thread only.
class IdeAppBar : public ChromeBar {
    Q_OBJECT
public:
    IdeAppBar(const QString& title, QList<QWidget*> actions = {}, bool close = false,
        QWidget* parent = nullptr);
    void set_title(const QString&);
    [[nodiscard]] bool shows_back_button() const;
    // The title as drawn: the whole title, or its start and an ellipsis when it does not fit.
    [[nodiscard]] QString shown_title() const;

protected:
    void showEvent(QShowEvent*) override;
    void changeEvent(QEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void elide_title();
    QString m_full_title;
    QLabel* m_title;
    IconBtn* m_back;
    bool m_close;
};

} // namespace zrv::ui
