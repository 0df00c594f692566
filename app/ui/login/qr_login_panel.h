#pragma once

#include "app/core/net/qr_login_ticket.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace zrv::cloud {
class Api;
class Session;
} // namespace zrv::cloud

namespace zrv::ui {

class Btn;
class QrView;
class QrRingView;

// The QR half of the sign-in card: a code the phone app scans, with its countdown, state
// cover and status line. Owns one ticket, started once the panel is first painted and the
// client is ready to send (its network set-up then does not hold the first frame back) and
// disposed with it, so a ticket lives as long as the panel. UI thread only.
class QrLoginPanel : public QWidget {
    Q_OBJECT
public:
    QrLoginPanel(cloud::Api& api, cloud::Session& session, QWidget* parent = nullptr);
    QrLoginPanel(cloud::Api& api, cloud::Session& session, cloud::QrLoginTicket::Timing timing,
        QWidget* parent = nullptr);
    ~QrLoginPanel() override;

    [[nodiscard]] cloud::QrLoginTicket& ticket() { return *m_ticket; }
    [[nodiscard]] QString status_text() const;
    [[nodiscard]] QString cover_text() const;
    [[nodiscard]] bool ring_shown() const;
    [[nodiscard]] bool refresh_shown() const;
    [[nodiscard]] bool account_shown() const;
    [[nodiscard]] QrView& code_view() { return *m_code; }
    // What the refresh button does.
    void refresh();
    // The error the page's form shows now; the status line does not repeat it.
    void set_page_error(const std::optional<QString>& error);

protected:
    void changeEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void build();
    void update_from_ticket();
    void start_ticket();

    const cloud::Api& m_api;
    cloud::QrLoginTicket* m_ticket;
    QLabel* m_title { nullptr };
    QrView* m_code { nullptr };
    QWidget* m_cover { nullptr };
    QLabel* m_cover_avatar { nullptr };
    QLabel* m_cover_icon { nullptr };
    QLabel* m_cover_text { nullptr };
    Btn* m_refresh { nullptr };
    QrRingView* m_ring { nullptr };
    QLabel* m_caption { nullptr };
    QLabel* m_status { nullptr };
    QLabel* m_account { nullptr };
    std::optional<QString> m_page_error;
    bool m_started { false };
};

// The countdown to the next code: a small ring in the accent colour that empties as the
// rotation approaches. Redraws only as often as its arc visibly moves, and only while shown
// and not yet empty.
class QrRingView : public QWidget {
    Q_OBJECT
public:
    explicit QrRingView(QWidget* parent = nullptr);
    void set_rotation(const QDateTime& rotate_at, qint64 period_ms);
    [[nodiscard]] double value() const;
    // Milliseconds between two redraws (0 while it does not redraw).
    [[nodiscard]] int frame_interval() const;
    QSize sizeHint() const override { return { 14, 14 }; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void schedule();

    QDateTime m_rotate_at;
    qint64 m_period_ms { 10'000 };
    QTimer* m_frames;
};

} // namespace zrv::ui
