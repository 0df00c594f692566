#pragma once

#include "app/ui/workbench/preview/console_hub.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

class QLabel;
class QStackedLayout;

namespace zrv::ui::preview {

class JsonOrText;

// Polls one script in the running preview for a debug tab: once when started, then every
// 700 ms while running. Keeps the last value and a message; without a ready preview the
// value goes and the message says so. UI thread only.
class TabPoller final : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 700;

    TabPoller(PreviewDebugHub& hub, QString script, QObject* parent = nullptr);

    void start();
    void stop();
    // One evaluation now, unless one is still on its way (a slow engine is not queued up).
    void poll();
    // One evaluation that starts after a change the caller made: now, or once the one on
    // its way is back, since that one may predate the change.
    void poll_after_change();

    [[nodiscard]] const std::optional<QString>& value() const { return m_value; }
    [[nodiscard]] const std::optional<QString>& message() const { return m_message; }

Q_SIGNALS:
    void changed();

private:
    void take(EvalResult result);

    QPointer<PreviewDebugHub> m_hub;
    QString m_script;
    QTimer m_timer;
    std::optional<QString> m_value;
    std::optional<QString> m_message;
    bool m_in_flight = false;
    // A poll after a change was asked for while one was on its way.
    bool m_again = false;
};

// A debug tab showing a script's value from the running preview (AppData, page stack),
// refreshed while shown: a JSON tree, a text, or the tab's empty text. UI thread only.
class JsonTab final : public QWidget {
    Q_OBJECT
public:
    JsonTab(PreviewDebugHub& hub, const QString& script, const QString& empty_text,
        QWidget* parent = nullptr);

    [[nodiscard]] TabPoller& poller() { return m_poller; }
    // The message shown while there is no value, else none.
    [[nodiscard]] std::optional<QString> placeholder() const;
    [[nodiscard]] JsonOrText* content() const { return m_content; }

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void refresh();

    TabPoller m_poller;
    QString m_empty_text;
    QStackedLayout* m_stack;
    QLabel* m_placeholder;
    JsonOrText* m_content;
};

} // namespace zrv::ui::preview
