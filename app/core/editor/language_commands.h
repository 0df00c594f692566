#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zrv::editor {

// The text quoted for a POSIX shell: a non-empty run of ASCII letters, digits, "_", ".", "/",
// ":" and "-" stays bare; anything else (the empty text included) goes in single quotes, each
// single quote in it written as '\''.
[[nodiscard]] QString shell_quote(const QString& text);

// A language's run or format command with its placeholders ${file}, ${dir}, ${name}, ${stem}
// and ${workspace} filled for one file. Each value is escaped for the quoting the template
// puts around that spot: inside double quotes, backslash, double quote, dollar and backquote
// get a backslash; inside single quotes, each single quote becomes '\''; anywhere else the
// value is shell_quote'd. So "${dir}/${name}" stays one double-quoted word. Other ${...}
// texts stay as written.
[[nodiscard]] QString fill_command(
    const QString& command, const QString& file, const QString& workspace);

// How a shell command ended, as the format runner needs it.
struct ShellEnd {
    // The shell could not be started.
    std::optional<QString> error;
    int code { -1 };
    QString err;
    bool timeout { false };
};

// Runs a command in a login shell in a folder within a time limit (the local shell runner).
using ShellRunner = std::function<void(
    const QString& command, const QString& folder, int timeout_ms, std::function<void(ShellEnd)>)>;

struct FormatOutcome {
    enum class Kind {
        // The command changed the text: `text` holds the new one.
        Changed,
        // The command ran and left the text as it was.
        Unchanged,
        // The command failed: `code`, `reason` and `timeout` say how.
        Failed,
        // The command ran but its result could not be read back: `reason` says why.
        ReadFailed,
        // Another run for the same file is under way; nothing was started.
        Busy,
    };
    Kind kind { Kind::Failed };
    QString text;
    int code { -1 };
    QString reason;
    bool timeout { false };
};

// The reason of a failed run for the user: the start error, then standard error, then
// `timeout_note` when the time limit struck, trimmed and cut to 300 characters and "…"; the
// command itself when all of that is empty.
[[nodiscard]] QString failure_reason(
    const FormatOutcome& outcome, const QString& command, const QString& timeout_note);

// Formats files of the local copy with a language's own command. Each run works on a fresh
// copy of the text in a hidden folder beside the file (hidden folders are never synced back
// into the project), under the file's own name, so runs never meet and a failed run leaves
// the file untouched; a successful one writes its result to the file too. One run per file
// at a time. UI thread only; done runs once, on the UI thread.
class FormatRunner {
public:
    explicit FormatRunner(ShellRunner shell, int timeout_ms = 30'000);

    // `file` is the absolute path of the file in the copy `folder`; `text` what the editor
    // shows. The command template's placeholders name the run's own copy of the file.
    void run(const QString& command, const QString& folder, const QString& file,
        const QString& text, std::function<void(FormatOutcome, QString filled)> done);
    [[nodiscard]] bool busy(const QString& file) const;

private:
    ShellRunner m_shell;
    int m_timeout_ms;
    std::shared_ptr<QStringList> m_busy;
};

} // namespace zrv::editor
