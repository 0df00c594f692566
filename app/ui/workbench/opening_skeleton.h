#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace zrv::ui {
class IdeAppBar;
}

namespace zrv::ui::workbench {

// A 2-pixel indeterminate progress line in the accent colour on a transparent track; runs
// only while shown. UI thread only.
class ProgressLine final : public QWidget {
    Q_OBJECT
public:
    explicit ProgressLine(QWidget* parent = nullptr);
    void set_running(bool running);
    [[nodiscard]] bool running() const { return m_running; }

protected:
    void paintEvent(QPaintEvent*) override;
    void timerEvent(QTimerEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    bool m_running { true };
    int m_timer { 0 };
    int m_phase { 0 };
};

// What the project window shows while its project loads: the name in an app bar with the
// back button, a progress line and a static grey outline of the workbench in the mode it
// opens in; after a failure the error with a retry button. UI thread only.
class OpeningSkeleton final : public QWidget {
    Q_OBJECT
public:
    enum class Form { Center, Ide, Agent, Error };

    OpeningSkeleton(QWidget* parent = nullptr);

    void set_state(const QString& name, bool agent, const std::optional<QString>& error,
        std::function<void()> on_retry);
    // What the body shows at its current width.
    [[nodiscard]] Form form() const;
    [[nodiscard]] QWidget* retry_button() const { return m_retry; }

private:
    class Body;
    void refresh();

    IdeAppBar* m_bar;
    ProgressLine* m_progress;
    Body* m_body;
    QWidget* m_error { nullptr };
    QWidget* m_retry { nullptr };
    QString m_name;
    bool m_agent { false };
    std::optional<QString> m_error_text;
    std::function<void()> m_on_retry;
};

} // namespace zrv::ui::workbench
