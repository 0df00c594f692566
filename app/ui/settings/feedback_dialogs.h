#pragma once

#include "app/ui/dialogs/dialogs.h"
#include "app/ui/settings/feedback.h"

#include <QByteArray>
#include <QList>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QHBoxLayout;

namespace zrv::ui {
class Btn;
class Toggle;
} // namespace zrv::ui

namespace zrv::settings {

// The feedback form: reason chips, the text, up to three images (the first the screenshot
// taken before it opened), the diagnostics switch and a contact. Emits finished(true) only
// after a successful submit; a failed one keeps everything the user entered. UI thread only.
class FeedbackDialog : public ui::ModalOverlay {
    Q_OBJECT
public:
    FeedbackDialog(
        QWidget* parent, cloud::Api& api, cloud::Session& session, QByteArray shot, QString page);

    [[nodiscard]] QPlainTextEdit* text_field() const { return m_text; }
    [[nodiscard]] QLineEdit* contact_field() const { return m_contact; }
    [[nodiscard]] QString error_text() const;
    [[nodiscard]] int image_count() const { return static_cast<int>(m_shots.size()); }
    [[nodiscard]] bool sending() const { return m_sending; }
    void set_reason(const QString& label);
    void add_images(const QList<QByteArray>& images);
    void remove_image(int index);
    // Validates and sends; false when refused at once.
    bool submit();
    void close_with(bool ok);

signals:
    void finished(bool submitted);

protected:
    void on_dismiss() override { close_with(false); }

private:
    void refresh();
    void pick_images();

    cloud::Api& m_api;
    QString m_page;
    QString m_reason;
    QList<QByteArray> m_shots;
    QByteArray m_captured;
    bool m_logs = true;
    bool m_sending = false;
    bool m_done = false;
    QPlainTextEdit* m_text;
    QLineEdit* m_contact;
    QLabel* m_error;
    QLabel* m_shot_note;
    QHBoxLayout* m_images;
    QHBoxLayout* m_chips;
    ui::Btn* m_cancel;
    ui::Btn* m_send;
};

// The user's tickets with their status and the platform's replies. UI thread only.
class MyFeedbackDialog : public ui::ModalOverlay {
    Q_OBJECT
public:
    MyFeedbackDialog(QWidget* parent, cloud::Api& api);
    [[nodiscard]] QString body_text() const; // the texts shown in the body, for tests

protected:
    void on_dismiss() override { close_overlay(); }

private:
    void show_tickets(const cloud::ApiResult<std::vector<MyTicket>>& answer);
    QWidget* m_body;
};

} // namespace zrv::settings
