/*
 * Feeds a shell's output into a screen model, a capped text log and a scanner of prompt and run
 * marks, from which idle() and busy() are worked out. LocalTerm::start launches the shell and
 * wires the signals: output passes the decoder to on_output(), while keys pass note_input() and
 * then send(). Notices go to the screen alone, so they shift no log offset.
 */
#include "app/core/terminal/term_session.h"

#include "app/core/terminal/pty.h"
#include "app/core/terminal/shell_integration.h"
#include "app/l10n/l10n.h"

#include <QProcessEnvironment>

namespace zrv::terminal {

TermSession::TermSession(int n, bool integrated, QObject* parent)
    : QObject(parent)
    , m_integrated(integrated)
    , m_n(n)
    , m_screen(new TermScreen(80, 24, this))
{
    // Each chunk after the user's Enter restarts this timer, so on_settled runs once output has
    // paused for 1.5 seconds. Output after that does not start it until another Enter.
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietMs);
    connect(&m_quiet, &QTimer::timeout, this, [this] {
        m_user_ran = false;
        if (on_settled) on_settled();
    });
}

TermSession::~TermSession() = default;

bool TermSession::idle() const
{
    return m_integrated && !m_exited && m_at_prompt && !m_typing && !reserved;
}

void TermSession::type(const QString& text)
{
    note_input(text, false);
    send(text);
}

QString TermSession::since(qint64 offset) const
{
    // m_output begins at absolute offset m_dropped. With 65,537 units dropped, offset 70,000 maps
    // to index 4,463, and offset 10 is clamped to 0.
    const qint64 start = std::clamp<qint64>(offset - m_dropped, 0, m_output.size());
    return m_output.mid(static_cast<qsizetype>(start));
}

void TermSession::close()
{
    m_quiet.stop();
    ended();
}

void TermSession::on_output(const QString& chunk, const QByteArray& raw)
{
    m_screen->write(raw);
    m_output += chunk;
    m_total += chunk.size();
    if (m_output.size() > kOutputLimit) {
        // Cutting to 196,608 units leaves room for 65,536 more, so the text is not shifted on
        // every chunk. Adding the same cut to m_dropped keeps m_total equal to m_dropped plus
        // m_output.size().
        qsizetype cut = m_output.size() - kOutputKeep;
        // Never keep the second half of a surrogate pair without its first.
        if (m_output.at(cut).isLowSurrogate()) ++cut;
        m_output.remove(0, cut);
        m_dropped += cut;
    }
    if (m_integrated) {
        // A mark cut between two chunks is completed here: the unfinished tail is carried over and
        // put before the next chunk.
        ScannedMarks scanned = scan_marks(m_mark_carry + chunk);
        m_mark_carry = std::move(scanned.rest);
        for (const Mark& mark : scanned.marks) {
            if (mark.run) {
                m_at_prompt = false;
            } else {
                m_at_prompt = true;
                m_typing = false;
                m_last_exit = mark.status;
                ++m_prompts;
            }
        }
    }
    if (m_user_ran) m_quiet.start();
    emit output_arrived();
}

void TermSession::note_input(const QString& text, bool from_user)
{
    if (from_user && text.contains(u'\r')) m_user_ran = true;
    // Away from a prompt the text leaves the prompt state alone. At a prompt, Enter clears
    // m_at_prompt at once, so idle() turns false before the shell's run mark arrives.
    if (!m_at_prompt) return;
    m_typing = true;
    if (text.contains(u'\r') || text.contains(u'\n')) m_at_prompt = false;
}

void TermSession::ended()
{
    if (!m_exited) {
        m_exited = true;
        emit exited_changed();
    }
    emit output_arrived();
}

void TermSession::notice(const QString& text)
{
    m_screen->write(text.toUtf8());
}

Result<LocalTerm*> LocalTerm::start(
    int n, const QString& folder, const LocalTermOptions& options, QObject* parent)
{
    const QString shell = options.shell.isEmpty() ? user_shell() : options.shell;
    const ShellLaunch launch = shell_launch(shell, options.support_dir);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = launch.environment.cbegin(); it != launch.environment.cend(); ++it)
        env.insert(it.key(), it.value());
    env.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    env.insert(QStringLiteral("LANG"), shell_lang());
    env.insert(QStringLiteral("TOBRIN_WORKSPACE"), QStringLiteral("1"));

    PtyStart start;
    start.program = launch.program;
    start.arguments = launch.arguments;
    start.environment = env.toStringList();
    start.folder = folder;
    auto pty = Pty::start(start);
    if (pty.is_error()) return pty.error();

    auto* term = new LocalTerm(n, launch.integrated, parent);
    term->m_pty = pty.release_value().release();
    term->m_pty->setParent(term);
    Pty* p = term->m_pty;
    connect(p, &Pty::output, term, [term](const QByteArray& bytes) {
        // The decoder holds back a character split between two reads; the screen takes the raw
        // bytes instead.
        QString const text = term->m_decoder.decode(bytes);
        term->on_output(text, bytes);
    });
    connect(p, &Pty::exited, term, [term](int code) {
        term->notice(QStringLiteral("\r\n")
            + app::t("（shell 已退出，代码 {code}）", { { "code", QString::number(code) } })
            + QStringLiteral("\r\n"));
        term->ended();
        if (term->on_settled) term->on_settled();
    });
    connect(&term->screen(), &TermScreen::typed, term, [term](const QByteArray& bytes) {
        QString const text = QString::fromUtf8(bytes);
        term->note_input(text, true);
        term->send(text);
    });
    // These bytes skip note_input(), so an answer sent at a prompt does not count as typing.
    connect(&term->screen(), &TermScreen::reply, term, [term](const QByteArray& bytes) {
        // Answers to the program's queries; a full queue has nothing to answer to.
        if (term->m_pty) (void)term->m_pty->write(bytes);
    });
    connect(&term->screen(), &TermScreen::resized, term, [term](int columns, int rows) {
        if (term->m_pty) term->m_pty->resize(columns, rows);
    });
    return term;
}

LocalTerm::LocalTerm(int n, bool integrated, QObject* parent)
    : TermSession(n, integrated, parent)
{
}

LocalTerm::~LocalTerm()
{
    if (m_pty) m_pty->release();
}

bool LocalTerm::busy() const
{
    // Without marks the state is unknown, so idle() and busy() are both false. Half-typed text at
    // a prompt also makes both false, unless the session is reserved.
    if (!m_integrated || m_exited) return false;
    return at_prompt() ? reserved : true;
}

void LocalTerm::send(const QString& text)
{
    if (!m_pty || m_pty->write(text.toUtf8())) return;
    notice(QStringLiteral("\r\n\x1b[31m") + app::t("等程序读走的输入会超过 16 MB，这次的没有发送")
        + QStringLiteral("\x1b[0m\r\n"));
}

void LocalTerm::close()
{
    // The base class emits its signals while m_pty is still set. Nulling it afterwards turns later
    // sends and resizes into no-ops.
    TermSession::close();
    if (m_pty) {
        m_pty->release();
        m_pty = nullptr;
    }
}

bool LocalTerm::kill_foreground()
{
    return m_pty && m_pty->kill_foreground();
}

} // namespace zrv::terminal
