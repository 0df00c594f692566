#pragma once

#include "engine/base/result.h"

#include <nlohmann/json.hpp>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace zrv::preview {

class PreviewHub;
class PreviewDriver;
struct ConsoleLine;

// How the console report picks and counts its rows.
enum class ConsoleMode { All, Errors };

// The AI agent's hands on one project's running preview: screenshots, inspection, the console,
// taps, swipes, typing, evaluating and navigating, each answered with a text written for the
// model. Owned by the project's agent; the hub may go away first. UI thread only.
class PreviewCtl final : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;
    using Done = std::function<void(Result<Json>)>;

    explicit PreviewCtl(PreviewHub& hub, QObject* parent = nullptr);

    [[nodiscard]] PreviewHub* hub() const { return m_hub; }

    // Runs one tool ("preview_tap", ...) with its arguments; answers {"text"} (and "image"
    // for a screenshot) or a failure whose message the model reads.
    void exec(const QString& name, const Json& args, Done done);

    // The console's lines as the model reads them, oldest first; `since_build` only names the
    // range in the header (the hub's console starts again at each build).
    [[nodiscard]] static QString console_report(
        const QList<ConsoleLine>& lines, ConsoleMode mode, int limit, bool since_build);
    // A number argument: a finite number, else its text read as one, else `fallback`.
    [[nodiscard]] static double number_arg(const Json& args, const char* key, double fallback);
    // Whole numbers as integers, others in their shortest decimal form.
    [[nodiscard]] static QString number_text(double value);
    // Texts up to 4000 characters unchanged, longer ones cut with a note of their length.
    [[nodiscard]] static QString clip(const QString& text);
    // The script that opens `url`: switchTab for a tab page of `app_json`, else navigateTo
    // falling back to switchTab, then reLaunch.
    [[nodiscard]] static QString navigate_script(const QString& url, const QString& app_json);

private:
    using TextDone = std::function<void(QString)>;

    void screenshot(Done done);
    void inspect(Done done);
    void read_console(const Json& args, Done done);
    void tap(double x, double y, Done done);
    void swipe(double x, double y, double dx, double dy, Done done);
    void type(const QString& text, bool enter, Done done);
    void evaluate(const QString& code, Done done);
    void navigate(const QString& url, Done done);

    // The running program's driver, or the failure that says why there is none.
    [[nodiscard]] Result<PreviewDriver*> find_driver() const;
    // Evaluates for a tool: failures of the script come back as "ERROR: " texts.
    void eval_text(const QString& code, std::function<void(Result<QString>)> done);
    void wait_for_build(std::function<void()> then);
    void after(int ms, std::function<void()> then);
    [[nodiscard]] QString recent_logs() const;
    [[nodiscard]] QString device_line() const;

    QPointer<PreviewHub> m_hub;
};

} // namespace zrv::preview
