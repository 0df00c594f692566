#pragma once

#include "app/core/editor/language_commands.h"

#include <QString>

#include <functional>

namespace zrv::agent {
class LocalMirror;
}

namespace zrv::terminal {
class TermHub;
}

namespace zrv::project {
class ProjectWorkspace;
}

namespace zrv::ui::workbench {

struct EditorCtx;

// What the language commands need from the window around them.
struct LanguageCommandDeps {
    // The project's terminal hub; none while the window has no terminals (then running a file
    // says so).
    std::function<terminal::TermHub*(project::ProjectWorkspace&)> hub;
    // The local copy of the project's terminals; none without terminals (then formatting
    // works in a copy of its own).
    std::function<agent::LocalMirror*(project::ProjectWorkspace&)> mirror;
    // The local shell runner; the login-shell runner when unset. Tests give their own.
    editor::ShellRunner shell;
    int format_timeout_ms { 30'000 };
};

// Hands the editor's run and format-by-command commands to the language definitions of the
// installed extensions. UI thread only.
void install_language_commands(LanguageCommandDeps deps = {});

// The language of the path has a format command.
[[nodiscard]] bool has_format_command(const QString& path);

// Types the language's run command for the current file into a visible terminal, after the
// user has allowed that command text.
void run_file(const EditorCtx& ctx);

// Formats the current file with the language's own command in the project's local copy and
// replaces the editor's text with the result; done gets whether it did. Quiet leaves out the
// "nothing to do" messages, never the errors.
void format_by_command(
    const EditorCtx& ctx, bool quiet = false, std::function<void(bool)> done = {});

// The window's save. With format-on-save on and a current file in an editor, the file is
// formatted first: by its language's own command when it has one (the workspace is flushed
// as the command starts and again when it changed the text), else by the built-in
// formatters before the flush. `ctx.path` is empty without a current file.
void save_current(const EditorCtx& ctx, const std::function<void()>& flush);

} // namespace zrv::ui::workbench
