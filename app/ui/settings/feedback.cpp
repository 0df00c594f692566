/*
 * Collects, cleans up and sends user feedback, and reads back the user's own tickets. A submission
 * crosses threads: the diagnostics are gathered on the caller's thread, the images are shrunk on
 * the thread pool, and the request is built and posted on the application's thread. Console text
 * passes through redact_secrets() before it enters the diagnostics. Reason labels stay in Chinese
 * as identifiers for the service and are translated only for display.
 */
#include "app/ui/settings/feedback.h"

#include "app/core/app/app_constants.h"
#include "app/core/metrics/metrics.h"
#include "app/core/net/api.h"
#include "app/l10n/l10n.h"
#include "app/ui/chrome/chrome.h"

#include <QApplication>
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThreadPool>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace zrv::settings {

using app::t;

namespace {

// Empty until set_preview_state_hook() is called, which the diagnostics report as no open project.
// No lock guards it, so set it on the thread that collects the diagnostics.
PreviewStateHook g_preview_state;

constexpr int kMaxSide = 1600;
constexpr qsizetype kMaxJpeg = 921600;
constexpr qsizetype kMaxDiagnostics = 7800;

QByteArray jpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

// Reads a field leniently: a missing or null one gives the fallback, and a value of another type
// gives its JSON text, so the number 5 becomes "5".
QString text_of(const cloud::Json& object, const char* key, const QString& fallback = {})
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return fallback;
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

QString two(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

const std::vector<std::pair<QString, QString>>& feedback_reasons()
{
    static const std::vector<std::pair<QString, QString>> reasons {
        { QString::fromUtf8("功能建议"), QStringLiteral("idea") },
        { QString::fromUtf8("使用问题"), QStringLiteral("usage") },
        { QString::fromUtf8("报错 / 崩溃"), QStringLiteral("bug") },
        { QString::fromUtf8("其他"), QStringLiteral("other") },
    };
    return reasons;
}

QString feedback_label(const QString& label)
{
    // Translates at each call instead of in the static table, so the labels sent to the service
    // stay the same in every UI language.
    for (const auto& reason : feedback_reasons()) {
        if (reason.first == label) return t(label);
    }
    // A label that is not offered in feedback_reasons() but is still translated when shown; its
    // metrics key is "other".
    if (label == QString::fromUtf8("开发者入驻")) return t(label);
    return label;
}

QString feedback_reason_key(const QString& label)
{
    for (const auto& [l, key] : feedback_reasons()) {
        if (l == label) return key;
    }
    return QStringLiteral("other");
}

void set_preview_state_hook(PreviewStateHook hook)
{
    g_preview_state = std::move(hook);
}

QString os_text()
{
    return (QStringLiteral("linux ") + QSysInfo::prettyProductName()).left(80);
}

DiagnosticsInput collect_diagnostics_input()
{
    DiagnosticsInput in;
    in.os = os_text();
    if (auto* metrics = metrics::Metrics::instance()) {
        in.model = metrics->model();
        in.recent.assign(metrics->recent().begin(), metrics->recent().end());
    }
    const auto windows = QGuiApplication::topLevelWindows();
    // The first visible window stands for the application. If there is none, the size stays unset
    // and diagnostics() leaves out the window line.
    for (QWindow* w : windows) {
        if (!w->isVisible()) continue;
        in.pixel_ratio = w->devicePixelRatio();
        in.window = w->size();
        break;
    }
    const QLocale system = QLocale::system();
    // Language, script and territory, such as zh_Hans_CN.
    in.locale = QLocale::languageToCode(system.language()) + QLatin1Char('_')
        + QLocale::scriptToCode(system.script()) + QLatin1Char('_')
        + QLocale::territoryToCode(system.territory());
    if (g_preview_state) in.preview = g_preview_state();
    return in;
}

QString redact_secrets(const QString& line)
{
    // name=value, name: value, "name":"value" for names that hold secrets, also inside a
    // longer name ("session_id", "secret_key", "access_token"); then bare bearer tokens.
    static const QRegularExpression named(
        QStringLiteral(
            R"((["']?\b[\w-]*(?:token|cookie|password|passwd|pwd|secret|session|sessionid|authorization|api[_-]?key|sid)[\w-]*["']?\s*[:=]\s*)((?:bearer\s+|basic\s+)?(?:"[^"]*"|'[^']*'|[^\s,;&]+)))"),
        QRegularExpression::CaseInsensitiveOption);
    // Catches tokens with no name in front: "sent Bearer abc.def" keeps the word Bearer and loses
    // the token.
    static const QRegularExpression bearer(
        QStringLiteral(R"(\b(bearer|basic)\s+[A-Za-z0-9._~+/=-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = line;
    // Must run before the bearer pass. "access_token=abc&x=1" keeps its name and "&x=1". In
    // "Authorization: Bearer abc" the optional scheme word in the pattern makes the token go too;
    // without it the match would end at the space after "Bearer" and leave "abc" in place.
    out.replace(named, QStringLiteral("\\1[已隐去]"));
    out.replace(bearer, QStringLiteral("\\1 [已隐去]"));
    return out;
}

QString diagnostics(const DiagnosticsInput& in)
{
    QStringList lines;
    lines << QStringLiteral("Tobrin IDE %1+%2（%3）")
                 .arg(QLatin1String(app::kVersion))
                 .arg(app::kBuildNumber)
                 .arg(QLatin1String(app::kPlatformKey));
    QString system = QString::fromUtf8("系统：") + in.os;
    if (!in.model.isEmpty()) system += QString::fromUtf8("，机型 ") + in.model;
    lines << system;
    // Optional parts are left out rather than printed empty, so the number of lines varies.
    if (in.window) {
        lines << QString::fromUtf8("窗口：%1×%2 @%3")
                     .arg(in.window->width())
                     .arg(in.window->height())
                     .arg(QString::number(in.pixel_ratio, 'f', 1));
    }
    lines << QString::fromUtf8("语言：") + in.locale;
    if (!in.preview) {
        lines << QString::fromUtf8("没有打开项目");
    } else {
        const PreviewState& p = *in.preview;
        lines << QString::fromUtf8("项目：%1（%2 个文件，%3，%4）")
                     .arg(p.project_name)
                     .arg(p.file_count)
                     .arg(p.game ? QString::fromUtf8("小游戏") : QString::fromUtf8("小程序"))
                     .arg(p.project_id);
        QString preview = QString::fromUtf8("预览：") + p.kind + QString::fromUtf8("，")
            + (p.ready ? QString::fromUtf8("出页了") : QString::fromUtf8("没出页"));
        if (!p.start_error.isEmpty())
            preview += QString::fromUtf8("，启动错误：") + redact_secrets(p.start_error);
        preview += QString::fromUtf8("，报错 %1 条").arg(p.error_count);
        lines << preview;
        if (!p.console.empty()) {
            lines << QString::fromUtf8("— 最近的控制台 —");
            // Keeps the newest 30 lines: with 45 the loop starts at index 15. The size is compared
            // first because an unsigned subtraction would wrap for shorter consoles.
            const size_t from = p.console.size() > 30 ? p.console.size() - 30 : 0;
            for (size_t i = from; i < p.console.size(); ++i) {
                const auto& [level, text] = p.console[i];
                // Hides secrets before cutting to 300 characters. The other way round, a quoted
                // value could lose its closing quote and match only up to its first space.
                lines << (QLatin1Char('[') + level + QStringLiteral("] ") + redact_secrets(text))
                             .left(300);
            }
        }
    }
    if (!in.recent.empty()) {
        lines << QString::fromUtf8("— 最近的操作 —");
        QStringList events;
        for (const auto& [ms, name] : in.recent) {
            // Local time of day without a date, padded to two digits each, as in 07:05:09.
            const QTime time = QDateTime::fromMSecsSinceEpoch(ms).time();
            events << two(time.hour()) + QLatin1Char(':') + two(time.minute()) + QLatin1Char(':')
                    + two(time.second()) + QLatin1Char(' ') + name;
        }
        lines << events.join(QStringLiteral("  "));
    }
    // The cut takes the end of the text, so the version, system and project lines at the top
    // survive and the recent actions are lost first.
    return lines.join(QLatin1Char('\n')).left(kMaxDiagnostics);
}

QStringList shrink_all(const QList<QByteArray>& images)
{
    QStringList out;
    for (const QByteArray& bytes : images) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        QImage image = reader.read();
        // Skipped images leave no gap, so the result can be shorter than the input and its indexes
        // need not match.
        if (image.isNull()) continue;
        // Scales by the longer side and keeps the proportions: 3200×1200 becomes 1600×600. Smaller
        // images are never enlarged.
        if (image.width() > kMaxSide || image.height() > kMaxSide) {
            image = image.width() >= image.height()
                ? image.scaledToWidth(kMaxSide, Qt::SmoothTransformation)
                : image.scaledToHeight(kMaxSide, Qt::SmoothTransformation);
        }
        // JPEG has no alpha: flatten onto white.
        if (image.hasAlphaChannel()) {
            QImage flat(image.size(), QImage::Format_RGB32);
            flat.fill(Qt::white);
            QPainter p(&flat);
            p.drawImage(0, 0, image);
            p.end();
            image = flat;
        }
        int quality = 80;
        QByteArray encoded = jpeg(image, quality);
        // Tries qualities 80, 65, 50 and 35 in turn and stops at the first result that fits. Each
        // try encodes the decoded image again, so losses do not add up.
        while (encoded.size() > kMaxJpeg && quality > 40) {
            quality -= 15;
            encoded = jpeg(image, quality);
        }
        // Last resort for an image still too big at quality 35: 60 % of the width at quality 60,
        // so 1600 px becomes 960 px. The result is not measured again, which makes the limit a
        // target and not a guarantee.
        if (encoded.size() > kMaxJpeg) {
            const int width = static_cast<int>(std::lround(image.width() * 0.6));
            encoded = jpeg(image.scaledToWidth(std::max(1, width), Qt::SmoothTransformation), 60);
        }
        out << QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(encoded.toBase64());
    }
    return out;
}

cloud::Json feedback_body(const FeedbackForm& form, const QStringList& shots, const QString& logs)
{
    cloud::Json list = cloud::Json::array();
    for (const QString& shot : shots)
        list.push_back(shot.toStdString());
    QString device;
    // Without metrics the device id is sent as an empty string.
    if (auto* metrics = metrics::Metrics::instance()) device = metrics->device_id();
    return cloud::Json {
        { "kind", "msg" },
        { "reason", form.reason.toStdString() },
        { "text", form.text.trimmed().toStdString() },
        { "contact", form.contact.trimmed().toStdString() },
        { "page", (form.page.isEmpty() ? QStringLiteral("Tobrin IDE") : form.page).toStdString() },
        { "source", app::kPlatformKey },
        { "version",
            QStringLiteral("%1+%2")
                .arg(QLatin1String(app::kVersion))
                .arg(app::kBuildNumber)
                .toStdString() },
        { "os", os_text().toStdString() },
        { "did", device.toStdString() },
        { "logs", logs.toStdString() },
        { "shots", list },
    };
}

void submit_feedback(
    cloud::Api& api, FeedbackForm form, QObject* context, std::function<void(cloud::ApiVoid)> done)
{
    QPointer<QObject> guard(context);
    // Remembers whether a context was given at all: later a null guard alone could mean either
    // that none was passed or that it has been destroyed.
    const bool has_context = context != nullptr;
    // Gathered before the work moves to the pool, because it walks the application's windows,
    // which belong to the GUI thread.
    const QString logs = form.logs ? diagnostics(collect_diagnostics_input()) : QString();
    QPointer<cloud::Api> api_guard(&api);
    // The task works on copies, as the caller's form may be gone by the time it runs. The guarded
    // pointers are only carried along here and are tested back on the application's thread.
    QThreadPool::globalInstance()->start([form, logs, guard, has_context, api_guard, done]() {
        const QStringList shots = shrink_all(form.shots);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [form, logs, shots, guard, has_context, api_guard, done] {
                // Ends without calling done when the context or the API object has been destroyed,
                // so callers must not rely on done for cleanup.
                if ((has_context && !guard) || !api_guard) return;
                const cloud::Json body = feedback_body(form, shots, logs);
                api_guard->post_gz(
                    QStringLiteral("/api/feedback"), body, guard.data(),
                    [form, done](cloud::ApiResult<cloud::Json> answer) {
                        if (!answer.is_ok()) {
                            done(answer.error());
                            return;
                        }
                        // Tracked only after the service has accepted the feedback. The count is
                        // of the images attached, including those shrink_all() could not decode.
                        if (auto* metrics = metrics::Metrics::instance()) {
                            metrics->track(QStringLiteral("feedback_submit"),
                                cloud::Json {
                                    { "kind", feedback_reason_key(form.reason).toStdString() },
                                    { "shots", std::to_string(form.shots.size()) } });
                        }
                        done(cloud::ApiVoid {});
                    },
                    std::chrono::seconds(60));
            });
    });
}

MyTicket MyTicket::of(const cloud::Json& object)
{
    MyTicket ticket;
    ticket.text = text_of(object, "text");
    ticket.reply = text_of(object, "reply");
    ticket.reason = text_of(object, "reason");
    // A ticket without a status counts as new.
    ticket.status = text_of(object, "status", QStringLiteral("new"));
    const QString created = text_of(object, "created");
    if (!created.isEmpty()) {
        const QDateTime when = QDateTime::fromString(created, Qt::ISODateWithMs);
        // A missing or unreadable date leaves the field unset rather than failing the ticket.
        if (when.isValid()) ticket.created = when.toLocalTime();
    }
    return ticket;
}

std::pair<QString, QColor> ticket_status(const QString& status)
{
    if (status == QLatin1String("new")) return { t("待处理"), QColor(0xD0, 0x8A, 0x0E) };
    if (status == QLatin1String("doing")) return { t("处理中"), QColor(0x2F, 0x7D, 0xEB) };
    if (status == QLatin1String("done")) return { t("已处理"), QColor(0x1F, 0x9D, 0x55) };
    if (status == QLatin1String("closed")) return { t("不予处理"), QColor(0x5B, 0x6B, 0x7F) };
    // An unknown status is shown as received, in the same grey as a closed ticket.
    return { status, QColor(0x5B, 0x6B, 0x7F) };
}

void load_my_tickets(cloud::Api& api, QObject* context,
    std::function<void(cloud::ApiResult<std::vector<MyTicket>>)> done)
{
    api.get(QStringLiteral("/api/feedback/mine"), context,
        [done](cloud::ApiResult<cloud::Json> answer) {
            if (!answer.is_ok()) {
                done(answer.error());
                return;
            }
            std::vector<MyTicket> tickets;
            const cloud::Json& body = answer.value();
            // A body without an items array gives an empty list, not an error, and entries that
            // are not objects are skipped.
            if (body.is_object() && body.contains("items") && body["items"].is_array()) {
                for (const auto& item : body["items"]) {
                    if (item.is_object()) tickets.push_back(MyTicket::of(item));
                }
            }
            done(std::move(tickets));
        });
}

QByteArray capture_app()
{
    QWidget* shot = ui::ProbeHooks::shot();
    // Checked first, so that with nothing to capture the caller gets an empty array.
    if (!shot) return {};
    double ratio = 1;
    const auto windows = QGuiApplication::topLevelWindows();
    if (!windows.isEmpty()) ratio = windows.first()->devicePixelRatio();
    // A screen at ratio 2 is captured at 1.5, one at ratio 1 stays at 1.
    return ui::ProbeHooks::shot_png(std::min(ratio, 1.5));
}

} // namespace zrv::settings
