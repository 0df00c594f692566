#pragma once

#include "app/core/net/qr_login_ticket.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace zrv::cloud {
class Api;
class Session;
} // namespace zrv::cloud

namespace zrv::ui {

class Btn;
class Labeled;
class QrLoginPanel;
class Seg;

// The screen shown while nobody is signed in: e-mail sign-in and registration, with the QR
// sign-in panel beside the form when the window is wide enough. It never navigates: the root
// view replaces it once the session has a user. Made by the root view's gate; UI thread only.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    // initial_error: a text to show under the fields from the start (why the stored login
    // could not be checked).
    LoginPage(cloud::Api& api, cloud::Session& session, std::optional<QString> initial_error = {},
        QWidget* parent = nullptr);
    ~LoginPage() override;

    // Tests shorten the QR panel's waits; applies to panels made afterwards.
    void set_qr_timing(cloud::QrLoginTicket::Timing timing) { m_qr_timing = timing; }

    // Signs in or registers with the typed texts, after checking them.
    void submit();
    // Gives up the running sign-in or registration: nothing changes and no error shows.
    void cancel();
    void set_register_mode(bool on);

    [[nodiscard]] bool register_mode() const { return m_register; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] QrLoginPanel* qr_panel() const;
    [[nodiscard]] bool wide() const { return m_wide; }

    // The note that the login is kept only until the IDE closes (no system keychain).
    [[nodiscard]] bool memory_only_note_shown() const;

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    // Escape cancels a running request.
    void keyPressEvent(QKeyEvent*) override;

private:
    void build();
    // The sign-up form's nickname field, made the first time sign-up is chosen: a start on
    // the sign-in form never builds it.
    void ensure_nickname_field();
    // The error row and the cancel button, made with the first error and the first request:
    // a start without either never builds or polishes them.
    void ensure_error_row();
    void ensure_cancel_button();
    void refresh();
    void set_error(std::optional<QString> error);
    void update_layout();

    cloud::Api& m_api;
    cloud::Session& m_session;
    cloud::QrLoginTicket::Timing m_qr_timing;
    bool m_register { false };
    bool m_busy { false };
    bool m_wide { false };
    bool m_focused_once { false };
    std::optional<QString> m_error;
    // The running request; deleting it cancels the request.
    QPointer<QObject> m_attempt;

    QScrollArea* m_scroll { nullptr };
    QWidget* m_card { nullptr };
    QWidget* m_qr_side { nullptr };
    QWidget* m_divider { nullptr };
    QPointer<QrLoginPanel> m_qr;
    QLabel* m_title { nullptr };
    Seg* m_mode { nullptr };
    QVBoxLayout* m_form { nullptr };
    QLineEdit* m_email { nullptr };
    Labeled* m_email_field { nullptr };
    QLineEdit* m_nickname { nullptr };
    QLineEdit* m_password { nullptr };
    Labeled* m_nickname_field { nullptr };
    Labeled* m_password_field { nullptr };
    QWidget* m_error_row { nullptr };
    QLabel* m_error_text { nullptr };
    Btn* m_submit { nullptr };
    Btn* m_cancel { nullptr };
    QLabel* m_storage_note { nullptr };
};

// The row of legal links under the sign-in card, opening the service's pages.
class LegalLinks : public QWidget {
    Q_OBJECT
public:
    LegalLinks(cloud::Api& api, bool with_prefix, QWidget* parent = nullptr);
};

} // namespace zrv::ui
