#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QObject;

namespace zrv::ext {

// A launcher that local MCP servers are started through, and where to read how to install it.
struct Runtime {
    QString id;
    QString name;
    QStringList commands;
    QString docs_url;
};

// The known runtimes: uv, then Node.js.
[[nodiscard]] const std::vector<Runtime>& runtimes();
// The runtime a command launches through ("/usr/local/bin/npx", "NPX.CMD": Node.js), or none.
[[nodiscard]] std::optional<Runtime> runtime_for(const QString& command);

// Runs a script in the user's login shell with the extra folders on PATH, its input closed,
// its output and errors read as one text; a script still running after `timeout_ms` is killed
// and answers -1. The answer arrives on the caller's thread through `context`.
void run_in_login_shell(QObject* context, const QString& script, int timeout_ms,
    std::function<void(int code, QString output)> done);
// Whether the command exists in the user's login shell; answers from a 20 s cache unless
// `fresh`.
void has_command(QObject* context, const QString& name, bool fresh, std::function<void(bool)> done);
// Forgets what has_command found (an install may have changed it).
void forget_commands();
// The shell command that installs the runtime here, or none (Node.js without Homebrew).
void install_command(
    QObject* context, const Runtime& runtime, std::function<void(std::optional<QString>)> done);
// Installs the runtime with the command install_command gave, which the user has seen and
// confirmed; answers none when its first command is found afterwards, else why not.
void install_runtime(QObject* context, const Runtime& runtime, const QString& command,
    std::function<void(std::optional<QString>)> done);

// The uv installer: fetched over https only (redirects too), failing on an error status, and
// run only once the whole script has arrived.
inline constexpr const char* kUvInstall
    = "script=\"$(curl --proto '=https' --proto-redir '=https' --tlsv1.2 -fsSL "
      "https://astral.sh/uv/install.sh)\" && printf '%s\\n' \"$script\" | sh";

} // namespace zrv::ext
