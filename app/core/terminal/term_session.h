#pragma once

#include "app/core/terminal/term_screen.h"
#include "engine/base/result.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringDecoder>
#include <QTimer>

#include <functional>

namespace zrv::terminal {

class Pty;

// One terminal of the panel: the emulator model the view draws, a bounded plain copy of the
// output for the agent, and the prompt and run marks read into idle and busy. The hub owns
// it and sets `on_settled`. UI thread only.
class TermSession : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kOutputLimit = 0x40000;
    static constexpr qsizetype kOutputKeep = 0x30000;
    static constexpr int kQuietMs = 1500;

    ~TermSession() override;

    [[nodiscard]] int n() const { return m_n; }
    [[nodiscard]] TermScreen& screen() { return *m_screen; }
    [[nodiscard]] bool exited() const { return m_exited; }
    [[nodiscard]] bool integrated() const { return m_integrated; }
    [[nodiscard]] bool at_prompt() const { return m_at_prompt; }
    [[nodiscard]] bool typing() const { return m_typing; }
    [[nodiscard]] int prompts() const { return m_prompts; }
    [[nodiscard]] int last_exit() const { return m_last_exit; }
    [[nodiscard]] qint64 total() const { return m_total; }
    [[nodiscard]] qint64 dropped() const { return m_dropped; }
    [[nodiscard]] bool idle() const;
    [[nodiscard]] virtual bool busy() const = 0;
    [[nodiscard]] virtual bool is_cloud() const = 0;

    bool reserved { false };
    QString title;
    QDateTime used_at { QDateTime::fromMSecsSinceEpoch(0, Qt::UTC) };
    std::function<void()> on_settled;

    // Text sent to the shell as if typed, without counting as the user's input.
    void type(const QString& text);
    // The output from an absolute offset to the end ("" past the end, everything kept when
    // the offset was already dropped).
    [[nodiscard]] QString since(qint64 offset) const;
    virtual void close();

signals:
    // Fired on every output chunk and when the session ends.
    void output_arrived();
    void exited_changed();

protected:
    TermSession(int n, bool integrated, QObject* parent);

    void on_output(const QString& chunk, const QByteArray& raw);
    void note_input(const QString& text, bool from_user);
    void ended();
    // A notice of the session itself: shown in the terminal, never part of the output.
    void notice(const QString& text);
    virtual void send(const QString& text) = 0;

    bool m_integrated { false };
    bool m_exited { false };

private:
    int m_n;
    TermScreen* m_screen;
    bool m_user_ran { false };
    QTimer m_quiet;
    bool m_at_prompt { false };
    bool m_typing { false };
    int m_prompts { 0 };
    int m_last_exit { 0 };
    QString m_mark_carry;
    QString m_output;
    qint64 m_dropped { 0 };
    qint64 m_total { 0 };
};

struct LocalTermOptions {
    QString shell; // the user's shell when empty
    QString support_dir; // the IDE's application-data folder when empty
};

// A shell on a local pseudo-terminal, in the project's local folder.
class LocalTerm final : public TermSession {
    Q_OBJECT
public:
    static Result<LocalTerm*> start(int n, const QString& folder,
        const LocalTermOptions& options = {}, QObject* parent = nullptr);
    ~LocalTerm() override;

    bool busy() const override;
    bool is_cloud() const override { return false; }
    // Hangs up the shell and its jobs as closing a terminal window does.
    void close() override;
    // Kills a foreground command that ignored Ctrl-C; the shell itself is spared.
    bool kill_foreground();
    [[nodiscard]] Pty* pty() const { return m_pty; }

protected:
    void send(const QString& text) override;

private:
    LocalTerm(int n, bool integrated, QObject* parent);

    Pty* m_pty { nullptr };
    QStringDecoder m_decoder { QStringDecoder::Utf8 };
};

} // namespace zrv::terminal
