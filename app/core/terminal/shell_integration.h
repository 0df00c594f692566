#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

namespace zrv::terminal {

// How a local shell starts and how its output reads for the agent. The shell prints two
// invisible marks from start-up files the IDE writes: ESC "]777;tb-run" BEL when a command
// line is about to run and ESC "]777;tb;<status>" BEL before each prompt. Free functions
// without state; any thread.

struct ShellLaunch {
    QString program;
    QStringList arguments;
    QMap<QString, QString> environment; // on top of the IDE's own
    bool integrated { false };
};

// The user's shell: $SHELL, else the passwd entry's shell, else bash; each only when it is
// an executable file and not nologin or false.
[[nodiscard]] QString user_shell();
// LANG for shells: the IDE's own, else en_US.UTF-8 when that locale exists, else C.UTF-8.
[[nodiscard]] QString shell_lang();

// Writes the start-up files for zsh and bash under support_dir + "/shell" (0700, each file
// replaced atomically) and says how to start the shell. An empty support_dir means the
// IDE's application-data folder. Any failure gives the shell with "-l" only, not integrated.
[[nodiscard]] ShellLaunch shell_launch(const QString& shell, const QString& support_dir = {});

struct Mark {
    bool run { false };
    int status { 0 };

    bool operator==(const Mark&) const = default;
};

struct ScannedMarks {
    std::vector<Mark> marks;
    QString rest; // an unfinished mark start to put before the next chunk
};

[[nodiscard]] ScannedMarks scan_marks(const QString& text);

struct Done {
    bool done { false };
    int status { 0 };

    bool operator==(const Done&) const = default;
};

// Whether the output since a command was typed holds its end (a prompt mark after the run
// mark, or after the echoed line when the run mark is missing).
[[nodiscard]] Done done_in(const QString& text);
// The command's own output: after the run mark (or the echoed line), before the next prompt
// mark.
[[nodiscard]] QString cut_output(const QString& text);
// The text as a terminal shows it: no escape sequences, carriage-return overwrites applied,
// trailing blanks and leading and trailing empty lines gone.
[[nodiscard]] QString plain(const QString& text);
// Removes leading output lines that end with the command's first line (its echo).
[[nodiscard]] QString drop_echo(const QString& output, const QString& command);
// At most max characters: a third from the head, a notice, two thirds from the tail.
[[nodiscard]] QString clip(const QString& text, int max);

} // namespace zrv::terminal
