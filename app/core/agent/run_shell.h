#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace zrv::agent {

// What a shell command printed and how it ended.
struct ShellResult {
    // Set only when the shell could not be started ("起不来：…"); nothing else is then.
    std::optional<QString> error;
    // The exit status; -1 when the time limit struck or the shell died of a signal.
    int code { -1 };
    QString out;
    QString err;
    qint64 ms { 0 };
    bool timeout { false };
};

// Longest text kept of each stream; longer output keeps its end after a cut note.
inline constexpr int kShellKeepChars = 24000;

// Runs one command without a terminal in the user's login shell ($SHELL, else the passwd
// entry's, else bash, with "-lc") in `folder`, with the program's environment. The command
// gets a process group of its own; at the time limit the whole group is killed. Output still
// in the pipes when the shell exits is read before done runs. UI thread only; done runs once
// on the UI thread. Several runs may overlap.
void run_shell(const QString& command, const QString& folder, int timeout_ms,
    std::function<void(ShellResult)> done);

// The shell run_shell starts; tests may point it elsewhere (empty: the user's shell).
void set_shell_for_tests(const QString& shell);

} // namespace zrv::agent
