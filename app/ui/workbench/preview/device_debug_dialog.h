#pragma once

#include "app/core/preview/device_debug.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/kit/hover.h"

#include <QColor>
#include <QPointer>
#include <QStringList>

#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

namespace zrv::project {
class ProjectWorkspace;
}

namespace zrv::ui {
class Btn;
class IconBtn;
class QrView;
} // namespace zrv::ui

namespace zrv::ui::preview {

class LinkChip;
class CatTab;
class DeviceDebugState;

// The label of a phone platform ("安卓" for "android"); unknown texts unchanged.
[[nodiscard]] QString device_platform_label(const std::optional<QString>& platform);
// "HH:mm:ss" of a local time.
[[nodiscard]] QString device_hms(const QDateTime& time);
// "HH:mm:ss.zzz" of a device log: its phone timestamp when it has one of 1 or more, else the
// time it happened.
[[nodiscard]] QString device_log_when(const zrv::preview::DevLog& log);
// The device log as "复制全部日志" copies it: one line per record, then its stack and data.
[[nodiscard]] QString device_logs_text(const std::deque<zrv::preview::DevLog>& logs);

// The device-debugging session of an open project, made on first request with its preview
// hub and living as long as the workspace. UI thread only.
[[nodiscard]] zrv::preview::DeviceDebug& device_debug_for(project::ProjectWorkspace& workspace);

// Ends and drops the project's device session, if it has one (the project window let the
// project go); the next request makes a new one.
void drop_device_debug(project::ProjectWorkspace& workspace);

// What the preview's device button reads of the project's session: the last LAN contact, the
// cloud's word on the phone, and whether a session is open. Lives as long as the session.
[[nodiscard]] DeviceDebugState& device_state_for(project::ProjectWorkspace& workspace);

// One device log row: time, category, text (six lines at most until expanded) and, with a
// stack or data, a chevron; a tap expands it. Owned by the dialog's list. UI thread only.
class DeviceLogRow final : public Hover {
    Q_OBJECT
public:
    DeviceLogRow(const zrv::preview::DevLog& log, QWidget* parent = nullptr);
    [[nodiscard]] bool expandable() const;
    [[nodiscard]] bool expanded() const { return m_expanded; }
    [[nodiscard]] QString text() const;
    [[nodiscard]] QString detail() const;
    void set_expanded(bool expanded);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    zrv::preview::DevLog m_log;
    bool m_expanded { false };
    QLabel* m_text;
    QLabel* m_chevron { nullptr };
    QLabel* m_detail { nullptr };
};

// The real-device debugging dialog over one session: the QR code the phone app scans, how the
// phone is connected, the session's state and expiry, renewing and ending it, and the device
// log by category with copying and clearing. Closing it leaves the session running. Deletes
// itself when closed; UI thread only.
class DeviceDebugDialog final : public ModalOverlay {
    Q_OBJECT
public:
    DeviceDebugDialog(QWidget* parent, zrv::preview::DeviceDebug& session);
    ~DeviceDebugDialog() override;

    [[nodiscard]] QString status_text() const;
    [[nodiscard]] QColor status_dot() const { return m_dot_color; }
    [[nodiscard]] QString detail_text() const;
    [[nodiscard]] QrView* qr_view() const { return m_qr; }
    // What the code carries (empty while none shows), for the IDE's probe.
    Q_INVOKABLE QString probe_text() const { return m_payload; }
    [[nodiscard]] LinkChip* link_chip() const { return m_chip; }
    [[nodiscard]] Btn* again_button() const { return m_again; }
    // None while the session has no token.
    [[nodiscard]] Btn* end_button() const;
    [[nodiscard]] IconBtn* copy_button() const { return m_copy; }
    [[nodiscard]] IconBtn* clear_button() const { return m_clear; }
    // The tabs' texts in order ("全部 12", "console 3", …) and the selected one's index.
    [[nodiscard]] QStringList tab_texts() const;
    [[nodiscard]] const QString& filter() const { return m_filter; }
    void set_filter(const QString& filter);
    [[nodiscard]] QList<DeviceLogRow*> rows() const;
    // The empty-list text when it shows, else empty.
    [[nodiscard]] QString empty_text() const;
    // Whether the list shows its newest row (anchored at the bottom).
    [[nodiscard]] bool at_bottom() const;
    // Rebuilds now rather than at the next turn of the event loop.
    void refresh_now();

protected:
    void on_dismiss() override;
    bool eventFilter(QObject*, QEvent*) override;

private:
    void place();
    void schedule();
    void refresh_session();
    void refresh_logs();
    void copy_logs();

    QPointer<zrv::preview::DeviceDebug> m_session;
    QString m_filter { QStringLiteral("all") };
    QString m_payload;
    bool m_scheduled { false };
    struct LogsKey {
        qint64 received;
        size_t size;
        QString filter;
        bool operator==(const LogsKey&) const = default;
    };
    std::optional<LogsKey> m_logs_key;
    QrView* m_qr;
    LinkChip* m_chip;
    QLabel* m_step2;
    QWidget* m_dot;
    QColor m_dot_color;
    QLabel* m_status;
    QLabel* m_detail;
    Btn* m_again;
    Btn* m_end;
    QHBoxLayout* m_tabs;
    QWidget* m_tabs_box;
    QList<CatTab*> m_tab_widgets;
    IconBtn* m_copy;
    IconBtn* m_clear;
    QScrollArea* m_list;
    QWidget* m_list_body;
    QVBoxLayout* m_list_column;
    QLabel* m_empty;
};

// Opens the dialog over the session from `context`: starts a session first when none is open
// or starting, and opens the dialog once that start ended, if the context is still shown.
void show_device_debug(QWidget* context, zrv::preview::DeviceDebug& session);

} // namespace zrv::ui::preview
