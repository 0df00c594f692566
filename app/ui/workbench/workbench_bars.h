#pragma once

#include "app/ui/kit/hover.h"
#include "app/ui/theme/icons.h"
#include "app/ui/workbench/workbench_agent.h"
#include "app/ui/workbench/workbench_layout.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace zrv::ui {
class Seg;
}

namespace zrv::ui::workbench {

class Recorder;

// The title bar's controls, left to right.
enum class TitleControl {
    Back,
    Switcher,
    SaveBadge,
    Mode,
    PaneToggle,
    AiToggle,
    Separator,
    Record,
    Share,
    Publish,
    PaneSwitch,
    CompileMode,
    Run,
};

struct TitleSpec {
    ProjectKind kind { ProjectKind::Program };
    bool agent { false };
    // Below 720 pixels: one pane at a time, chosen in the title bar.
    bool compact { false };
    // The project's preview runs the mini-program engine.
    bool native_preview { false };
    // This build has the AI assistant; without it the AI panel's controls are left out.
    bool assistant { false };
};

// Which controls a title bar shows, in order.
[[nodiscard]] std::vector<TitleControl> title_controls(const TitleSpec& spec);

// A rounded pill with an icon and a label, on when its state is on.
class PillToggle final : public Hover {
    Q_OBJECT
public:
    PillToggle(Icon icon, const QString& label, const QString& tip, QWidget* parent = nullptr);

    void set_on(bool on);
    void set_label(const QString& label)
    {
        m_label = label;
        updateGeometry();
        update();
    }
    [[nodiscard]] bool on() const { return m_on; }
    [[nodiscard]] const QString& label() const { return m_label; }
    // Without its label the toggle is its icon alone; the tooltip still says what it does.
    void set_label_shown(bool shown);
    [[nodiscard]] bool label_shown() const { return m_label_shown; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Icon m_icon;
    QString m_label;
    bool m_on { false };
    bool m_label_shown { true };
};

// The record control: a pill with the elapsed time while recording, a toggle (or an icon
// button when compact) otherwise. A tap while the recorder is busy does nothing.
class RecordToggle final : public Hover {
    Q_OBJECT
public:
    RecordToggle(
        Recorder& recorder, bool compact, std::function<void()> on_tap, QWidget* parent = nullptr);

    [[nodiscard]] QString text() const;
    // A wide toggle without its label is drawn as the compact one.
    void set_label_shown(bool shown);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    [[nodiscard]] bool compact() const { return m_compact || !m_label_shown; }

    Recorder& m_recorder;
    bool m_compact;
    bool m_label_shown { true };
};

// The project window's title bar. The workbench owns the state; the bar lays out controls
// for the given title state and calls back. UI thread only.
class TitleBar final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> back;
        std::function<void()> run;
        std::function<void()> ai;
        std::function<void()> share;
        std::function<void()> publish;
        std::function<void()> record;
        std::function<void(bool agent)> mode;
        std::function<void(int)> pane;
        std::function<void(bool)> preview;
        // The preview's compile-mode chip of the current project, or null without one.
        std::function<QWidget*(bool compact)> compile_mode;
    };

    TitleBar(Recorder& recorder, Actions actions, QWidget* parent = nullptr);

    // The switcher region (project switcher and save badge) comes from the workbench.
    void set_switcher(QWidget* switcher);
    void set_save_badge(QWidget* badge);
    // The next set_state rebuilds every control (the project changed under the same state).
    void invalidate() { m_built = false; }
    // Rebuilds the controls when the title state changed; updates the toggles' states always.
    void set_state(const TitleSpec& spec, int pane, bool ai_open, bool preview_open);

    [[nodiscard]] QWidget* control(TitleControl control) const;
    [[nodiscard]] const TitleSpec& spec() const { return m_spec; }

protected:
    // The controls are made again in the new language.
    void changeEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void rebuild();
    void fit_labels();

    Recorder& m_recorder;
    Actions m_actions;
    TitleSpec m_spec;
    bool m_built { false };
    int m_pane { 0 };
    bool m_ai_open { false };
    bool m_preview_open { true };
    QPointer<QWidget> m_switcher;
    QPointer<QWidget> m_badge;
    std::map<TitleControl, QPointer<QWidget>> m_controls;
};

// The column of side-view buttons at the window's left edge. An item is drawn selected only
// while the side area is shown.
class ActivityBar final : public QWidget {
    Q_OBJECT
public:
    enum class Item { Files, Search, Versions, Extensions, Feedback, Settings };

    struct Actions {
        std::function<void(SideView)> side;
        std::function<void()> extensions;
        std::function<void()> feedback;
        std::function<void()> settings;
    };

    explicit ActivityBar(Actions actions, QWidget* parent = nullptr);

    void set_state(SideView view, bool open);
    [[nodiscard]] std::optional<Item> selected() const;
    [[nodiscard]] QRect item_rect(Item item) const;
    // Whether the bar shows the item: one without an action is left out.
    [[nodiscard]] bool offers(Item item) const;
    void click(Item item);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    bool event(QEvent*) override;

private:
    [[nodiscard]] std::optional<Item> item_at(QPoint point) const;

    Actions m_actions;
    SideView m_view { SideView::Files };
    bool m_open { true };
    std::optional<Item> m_hover;
};

} // namespace zrv::ui::workbench
