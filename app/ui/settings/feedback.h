#pragma once

#include "app/core/net/api_error.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QObject;
class QWidget;

namespace zrv::cloud {
class Api;
class Session;
} // namespace zrv::cloud

namespace zrv::settings {

// The reasons offered, as (label sent to the service, key for usage metrics).
[[nodiscard]] const std::vector<std::pair<QString, QString>>& feedback_reasons();
// The shown text of a reason label: translated for the known ones, else unchanged.
[[nodiscard]] QString feedback_label(const QString& label);
// The metrics key of a reason label ("other" for any unknown label).
[[nodiscard]] QString feedback_reason_key(const QString& label);

// What the live preview tells the diagnostics. The workbench installs the real answer;
// until then no project is open.
struct PreviewState {
    QString project_name;
    QString project_id;
    int file_count = 0;
    bool game = false;
    QString kind; // "native", "game" or "web"
    bool ready = false;
    QString start_error;
    int error_count = 0;
    std::vector<std::pair<QString, QString>> console; // (level, text), oldest first
};
using PreviewStateHook = std::function<std::optional<PreviewState>()>;
void set_preview_state_hook(PreviewStateHook);

// Everything the diagnostic text is made of, gathered by collect_diagnostics_input().
struct DiagnosticsInput {
    QString os; // "linux Debian GNU/Linux 12 (bookworm)"
    QString model;
    std::optional<QSize> window; // logical size
    double pixel_ratio = 1;
    QString locale;
    std::optional<PreviewState> preview;
    std::vector<std::pair<qint64, QString>> recent; // (msecs since epoch, event name)
};
[[nodiscard]] DiagnosticsInput collect_diagnostics_input();

// Hides the value after anything that names a secret (token, cookie, password, session,
// authorization, bearer...) in a line copied from the preview's console. Feedback leaves the
// machine, and a console may print a login cookie or a key.
[[nodiscard]] QString redact_secrets(const QString& line);

// The diagnostic text (Chinese whatever the UI language, at most 7,800 characters).
[[nodiscard]] QString diagnostics(const DiagnosticsInput&);

// "linux " + the product name of the system, at most 80 characters.
[[nodiscard]] QString os_text();

// Shrinks images for upload: decodes each (dropping what cannot be decoded), fits the longer
// side into 1600 px and encodes as JPEG under 900 KiB where quality allows. Data URLs.
[[nodiscard]] QStringList shrink_all(const QList<QByteArray>& images);

// One feedback as the dialog gathers it.
struct FeedbackForm {
    QString contact;
    bool logs = true;
    QString page;
    QString reason;
    QList<QByteArray> shots;
    QString text;
};

// The request body; `shots` are the data URLs already shrunk.
[[nodiscard]] cloud::Json feedback_body(
    const FeedbackForm&, const QStringList& shots, const QString& logs);

// Shrinks the images on the thread pool and posts the feedback; done gets the outcome (skipped
// when context is gone).
void submit_feedback(
    cloud::Api&, FeedbackForm, QObject* context, std::function<void(cloud::ApiVoid)> done);

// One ticket of "My feedback".
struct MyTicket {
    QString text;
    QString reply;
    QString reason;
    QString status;
    std::optional<QDateTime> created;
    [[nodiscard]] static MyTicket of(const cloud::Json& object);
};
// The label and colour of a ticket status.
[[nodiscard]] std::pair<QString, QColor> ticket_status(const QString& status);

void load_my_tickets(cloud::Api&, QObject* context,
    std::function<void(cloud::ApiResult<std::vector<MyTicket>>)> done);

// The window's image as PNG at most at 1.5 pixel ratio; empty when there is none.
[[nodiscard]] QByteArray capture_app();

// The feedback dialog over `context`'s window, with a screenshot of the screen it came from.
// `page` names where it was opened ("设置", "首页"...) and goes to the service untranslated.
void show_feedback(QWidget* context, cloud::Api&, cloud::Session&, const QString& page);
// The list of the user's tickets with the platform's replies.
void show_my_feedback(QWidget* context, cloud::Api&);

} // namespace zrv::settings
