/*
 * Writes the live preview's state as text records to standard output and runs commands read from
 * standard input. A timer calls poll(), which compares hub, console, network log and tick count
 * with what was last seen and prints the news; a socket notifier calls read_input(), which cuts
 * the input into lines and hands them out. Both run in the same event loop and share hub, link and
 * counters without locks. poll() is also what finds the hub and builds the link, so `eval` and
 * `capture` answer "fail" until it has done so.
 */
#include "app/ui/workbench/preview/preview_probe.h"

#include "app/core/preview/preview_hub.h"
#include "app/ui/workbench/preview/engine_view.h"
#include "app/ui/workbench/preview/hub_debug_link.h"
#include "app/ui/workbench/preview/repl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSocketNotifier>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace zrv::ui::preview {

namespace {

// One line per record: breaks inside a text are written as "\n".
void say(const QString& what, const QString& text)
{
    QString flat = text;
    // Backslashes go first; the other way round, the one written for a line break would be
    // doubled. A real line break comes out as \n and a typed backslash followed by n as \\n, so a
    // reader can tell them apart.
    flat.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    flat.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    std::printf("probe %s %s\n", what.toUtf8().constData(), flat.toUtf8().constData());
    // Output into a pipe is buffered in blocks, so without the flush a waiting reader would see
    // records late.
    std::fflush(stdout);
}

// A field of a recorded request as text, whatever JSON type the hook wrote.
std::string field(const nlohmann::ordered_json& row, const char* key)
{
    // A missing key and a JSON null both read as empty text. Strings come back without quotes,
    // other types as their JSON text: 200 becomes "200" and true becomes "true".
    const auto it = row.find(key);
    if (it == row.end() || it->is_null()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// The newest shown widget of that name: a dialog over a page wins over the page's own.
QWidget* shown_named(const QString& name)
{
    QWidget* found = nullptr;
    // isVisible() is false inside a hidden parent, so a widget on a page that is not showing does
    // not match.
    for (QWidget* widget : QApplication::allWidgets())
        if (widget->objectName() == name && widget->isVisible()) found = widget;
    return found;
}

} // namespace

PreviewProbe::PreviewProbe(std::function<std::uint64_t()> ticks, QObject* parent)
    : QObject(parent)
    , m_ticks(std::move(ticks))
{
    // A value that changes and changes back between two polls goes unreported.
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &PreviewProbe::poll);
    m_timer.start();
    // Fires when there is something to read or the input has ended, so the UI thread does not sit
    // waiting in read().
    m_input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_input, &QSocketNotifier::activated, this, &PreviewProbe::read_input);
}

// Defined here because the header only declares HubDebugLink, and the unique_ptr needs the full
// type to delete it.
PreviewProbe::~PreviewProbe() = default;

void PreviewProbe::start_if_asked(std::function<std::uint64_t()> ticks)
{
    // Being set is enough: an empty value or "0" starts the probe too.
    if (!qEnvironmentVariableIsSet("ZORV_PREVIEW_PROBE")) return;
    // The application object owns the probe, so it must exist before this call.
    new PreviewProbe(std::move(ticks), QApplication::instance());
}

void PreviewProbe::poll()
{
    if (m_ticks) {
        const std::uint64_t now = m_ticks();
        // m_last_ticks starts at the largest 64-bit value, so the first poll prints even a count
        // of 0.
        if (now != m_last_ticks) say(QStringLiteral("ticks"), QString::number(now));
        m_last_ticks = now;
    }
    // The QPointer turns null when the watched controller is destroyed, which starts the search
    // again.
    if (!m_controller) watch_controller();
    zrv::preview::PreviewHub* live = zrv::preview::PreviewHub::live();
    if (live != m_hub) {
        // The counters are positions in the old hub's lists, so they start over together with the
        // link.
        m_link.reset();
        m_hub = live;
        m_console_seen = 0;
        m_requests_seen = 0;
        m_net_state.clear();
        if (live) {
            m_link = std::make_unique<HubDebugLink>(*live);
            say(QStringLiteral("status-bar"), QString::number(live->status_bar()));
        }
    }
    if (!m_link) return;
    const QList<ConsoleLine>& lines = m_link->console_lines();
    // The console keeps its newest lines only; a shorter list was cleared or trimmed.
    if (lines.size() < m_console_seen) m_console_seen = 0;
    // With 3 lines seen and 5 present, indexes 3 and 4 are printed; with 50 seen and 10 present,
    // the count went back to 0 and all 10 are.
    for (qsizetype i = m_console_seen; i < lines.size(); ++i)
        say(QStringLiteral("console"), lines[i].level + QLatin1Char(' ') + lines[i].text);
    m_console_seen = lines.size();
    const QString state = m_link->net_hook_state().value_or(QString());
    if (state != m_net_state) say(QStringLiteral("net"), state);
    m_net_state = state;
    const auto& requests = m_link->net_requests();
    if (requests.size() < m_requests_seen) m_requests_seen = 0;
    // A request is printed once it has finished.
    while (m_requests_seen < requests.size()) {
        const nlohmann::ordered_json& row = requests[m_requests_seen];
        // Stops at the first unfinished request to keep the order: if 0 and 2 are done but 1 is
        // not, only 0 is printed and 2 waits for 1. The text comparison accepts both the JSON
        // value true and the string "true".
        if (field(row, "done") != "true") break;
        say(QStringLiteral("request"),
            QString::fromStdString(
                field(row, "method") + ' ' + field(row, "status") + ' ' + field(row, "url")));
        ++m_requests_seen;
    }
}

// Settles on the first engine view that has a controller and ignores the others while that
// controller lives. poll() calls this only when none is held, so no controller is connected twice.
void PreviewProbe::watch_controller()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (EngineView* view : top->findChildren<EngineView*>()) {
            client::MiniProgramController* controller = view->controller();
            if (!controller) continue;
            m_controller = controller;
            // The focused field's value as the engine last reported it.
            connect(
                controller, &client::MiniProgramController::focused_input_changed, this, [this] {
                    if (!m_controller) return;
                    const auto& focus = m_controller->focused_input();
                    say(QStringLiteral("input"), focus ? focus->value : QStringLiteral("(none)"));
                });
            return;
        }
    }
}

// One read takes at most 4096 bytes and may end in the middle of a command or bring several. Bytes
// wait in m_pending until a line break completes them; a last line without one is never run.
void PreviewProbe::read_input()
{
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // An ended input stays readable, so a notifier left enabled would fire without pause.
    if (n <= 0) {
        // Input closed: nothing more to evaluate.
        m_input->setEnabled(false);
        return;
    }
    m_pending.append(buffer, n);
    qsizetype end = 0;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        // Decoding waits for the whole line, so a UTF-8 character split between two reads comes
        // through intact.
        const QString code = QString::fromUtf8(m_pending.left(end)).trimmed();
        m_pending.remove(0, end + 1);
        // The space is part of each prefix: `text.length` is evaluated as code, while `text + 1`
        // is taken as a lookup of the widget named "+ 1".
        if (code.startsWith(QLatin1String("capture ")))
            capture(code.mid(8).trimmed());
        else if (code.startsWith(QLatin1String("where ")))
            where(code.mid(6).trimmed());
        else if (code.startsWith(QLatin1String("text ")))
            text(code.mid(5).trimmed());
        else if (!code.isEmpty())
            eval(code);
    }
}

void PreviewProbe::where(const QString& name)
{
    QWidget* found = shown_named(name);
    if (!found) {
        say(QStringLiteral("where"), name + QStringLiteral(" none"));
        return;
    }
    // The top left corner in global coordinates, in Qt's logical pixels, which differ from
    // physical ones on a scaled display.
    const QPoint at = found->mapToGlobal(QPoint(0, 0));
    say(QStringLiteral("where"),
        QStringLiteral("%1 %2 %3 %4 %5")
            .arg(name)
            .arg(at.x())
            .arg(at.y())
            .arg(found->width())
            .arg(found->height()));
}

void PreviewProbe::text(const QString& name)
{
    QWidget* found = shown_named(name);
    if (!found) {
        say(QStringLiteral("text"), name + QStringLiteral(" none"));
        return;
    }
    // A widget that draws its own content says what it shows through `probe_text`.
    QString shown;
    // Asked through the meta-object, so the widget's class need not be known here; the method has
    // to be a slot or invokable and return a QString. It comes before the casts, so a label or
    // button that has one answers through it. A button without text falls through to its tool tip.
    if (found->metaObject()->indexOfMethod("probe_text()") >= 0)
        QMetaObject::invokeMethod(
            found, "probe_text", Qt::DirectConnection, Q_RETURN_ARG(QString, shown));
    else if (auto* label = qobject_cast<QLabel*>(found))
        shown = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(found);
             button && !button->text().isEmpty())
        shown = button->text();
    else
        shown = found->toolTip();
    say(QStringLiteral("text"), name + QLatin1Char(' ') + shown);
}

void PreviewProbe::capture(const QString& path)
{
    zrv::preview::PreviewDriver* driver = m_hub ? m_hub->driver() : nullptr;
    if (!driver) {
        say(QStringLiteral("capture"), QStringLiteral("fail"));
        return;
    }
    // The answer is printed when the driver calls back, so records of later commands may come
    // before it.
    driver->capture(path, [](bool ok) {
        say(QStringLiteral("capture"), ok ? QStringLiteral("ok") : QStringLiteral("fail"));
    });
}

void PreviewProbe::eval(const QString& code)
{
    if (!m_link) {
        say(QStringLiteral("eval"), QStringLiteral("fail no preview"));
        return;
    }
    // The callback captures nothing of the probe, so an answer may arrive after the probe is gone.
    eval_in_preview(*m_link, code, [](EvalResult result) {
        if (result.is_ok())
            say(QStringLiteral("eval"), QStringLiteral("ok ") + result.value());
        else
            say(QStringLiteral("eval"), QStringLiteral("fail ") + result.error().message);
    });
}

} // namespace zrv::ui::preview
