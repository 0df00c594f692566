/*
 * Chooses the shell for a local terminal, writes start-up files that make zsh and bash print marks
 * around each command, and reads those marks back out of terminal text. shell_launch prepares the
 * files and the arguments, and falls back to an ordinary login shell whenever a step fails. On the
 * way back, scan_marks finds the marks, done_in uses it to tell whether a command has ended, and
 * cut_output takes the text between the marks. plain, drop_echo and clip are independent string
 * steps that tidy such text. The mark constants must match the strings printed by the embedded
 * scripts.
 */
#include "app/core/terminal/shell_integration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <clocale>
#include <locale.h>
#include <pwd.h>
#include <unistd.h>

namespace zrv::terminal {

namespace {

// The part both marks share, so one search finds either kind and scan_marks tells them apart
// afterwards.
const QString kMarkPrefix = QStringLiteral("\x1b]777;tb");
const QString kRunMark = QStringLiteral("\x1b]777;tb-run\x07");
const QString kPromptPrefix = QStringLiteral("\x1b]777;tb;");
// An unterminated mark start is carried over only while it is shorter than this, so stray text
// cannot pile up in ScannedMarks::rest.
constexpr int kMaxFragment = 64;

bool usable_shell(const QString& path)
{
    if (path.isEmpty() || !path.startsWith(u'/')) return false;
    const QString name = QFileInfo(path).fileName();
    if (name == QLatin1String("nologin") || name == QLatin1String("false")) return false;
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// The integration files; "\033" and "\007" stay the shell's own four-character escapes.
const char* const kZshEnv = R"(_tb_ours="$ZDOTDIR"
ZDOTDIR="${TOBRIN_USER_ZDOTDIR:-$HOME}"
[[ -f "$ZDOTDIR/.zshenv" ]] && source "$ZDOTDIR/.zshenv"
TOBRIN_USER_ZDOTDIR="$ZDOTDIR"
ZDOTDIR="$_tb_ours"
)";

// zsh looks up each start-up file in the ZDOTDIR of that moment. The user's folder is set while
// their file runs, then ours is put back, or zsh would never reach our .zshrc.
const char* const kZshProfile = R"(_tb_ours="$ZDOTDIR"
ZDOTDIR="$TOBRIN_USER_ZDOTDIR"
[[ -f "$ZDOTDIR/.zprofile" ]] && source "$ZDOTDIR/.zprofile"
ZDOTDIR="$_tb_ours"
)";

// The last of our files, so ZDOTDIR stays on the user's folder from here on. The prompt hook goes
// before the user's own hooks, so whatever those print comes after the mark and cut_output drops
// it.
const char* const kZshRc = R"(ZDOTDIR="$TOBRIN_USER_ZDOTDIR"
[[ -f "$ZDOTDIR/.zshrc" ]] && source "$ZDOTDIR/.zshrc"
__tb_precmd() { printf "\033]777;tb;%s\007" "$?"; }
__tb_preexec() { printf "\033]777;tb-run\007"; }
precmd_functions=(__tb_precmd $precmd_functions)
preexec_functions+=(__tb_preexec)
)";

// PS0 gets the run mark as real ESC and BEL characters.
const char* const kBashRc
    = "# Tobrin IDE 的终端集成（每次开终端都会覆盖）\n"
      "if [ -f /etc/profile ]; then . /etc/profile; fi\n"
      "if [ -f ~/.bash_profile ]; then . ~/.bash_profile\n"
      "elif [ -f ~/.bash_login ]; then . ~/.bash_login\n"
      "elif [ -f ~/.profile ]; then . ~/.profile\n"
      "elif [ -f ~/.bashrc ]; then . ~/.bashrc\n"
      "fi\n"
      "__tb_prompt() { local s=$?; printf \"\\033]777;tb;%s\\007\" \"$s\"; return $s; }\n"
      "if [ -n \"$PROMPT_COMMAND\" ]; then PROMPT_COMMAND=\"__tb_prompt;$PROMPT_COMMAND\"; "
      "else PROMPT_COMMAND=__tb_prompt; fi\n"
      "PS0=\"${PS0}\x1b]777;tb-run\x07\"\n";

// An existing folder passes mkpath too, and its permissions are then set again, so a folder with
// wider access is narrowed to the owner at each launch.
bool make_private_dir(const QString& path)
{
    if (!QDir().mkpath(path)) return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Written through a temporary file and a rename, so a second terminal starting at the same
// moment reads either the old or the new file, never half of one.
bool write_atomically(const QString& path, const char* text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray bytes(text);
    // Leaving without commit discards the temporary file, and the file already at path keeps its
    // content.
    if (file.write(bytes) != bytes.size()) return false;
    return file.commit();
}

} // namespace

QString user_shell()
{
    const QString env = qEnvironmentVariable("SHELL");
    if (usable_shell(env)) return env;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_shell) {
        const QString from_passwd = QString::fromLocal8Bit(entry->pw_shell);
        if (usable_shell(from_passwd)) return from_passwd;
    }
    return QStringLiteral("/bin/bash");
}

QString shell_lang()
{
    const QString own = qEnvironmentVariable("LANG");
    if (!own.isEmpty()) return own;
    // Only tests whether the locale can be loaded; the process's own locale is not switched, and
    // the probe is freed at once.
    if (const locale_t probe = newlocale(LC_ALL_MASK, "en_US.UTF-8", locale_t(nullptr))) {
        freelocale(probe);
        return QStringLiteral("en_US.UTF-8");
    }
    return QStringLiteral("C.UTF-8");
}

ShellLaunch shell_launch(const QString& shell, const QString& support_dir)
{
    // The answer for other shells and for every failure below: no extra environment, and
    // integrated stays false so the caller knows not to expect marks.
    ShellLaunch plain_launch { shell, { QStringLiteral("-l") }, {}, false };
    const QString kind = shell.section(u'/', -1);
    if (kind != QLatin1String("zsh") && kind != QLatin1String("bash")) return plain_launch;

    const QString support = support_dir.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        : support_dir;
    if (support.isEmpty()) return plain_launch;
    const QString folder = support + QStringLiteral("/shell");
    if (!make_private_dir(folder)) return plain_launch;

    if (kind == QLatin1String("zsh")) {
        const QString zdot = folder + QStringLiteral("/zsh");
        if (!make_private_dir(zdot) || !write_atomically(zdot + QStringLiteral("/.zshenv"), kZshEnv)
            || !write_atomically(zdot + QStringLiteral("/.zprofile"), kZshProfile)
            || !write_atomically(zdot + QStringLiteral("/.zshrc"), kZshRc))
            return plain_launch;
        // ZDOTDIR now points at our folder, so the user's own value travels in a second variable
        // that the scripts read. Without one, zsh's default of the home folder applies.
        QString user_zdot = qEnvironmentVariable("ZDOTDIR");
        if (user_zdot.isEmpty()) user_zdot = qEnvironmentVariable("HOME");
        return { shell, { QStringLiteral("-l"), QStringLiteral("-i") },
            { { QStringLiteral("ZDOTDIR"), zdot },
                { QStringLiteral("TOBRIN_USER_ZDOTDIR"), user_zdot } },
            true };
    }

    const QString rc = folder + QStringLiteral("/bashrc");
    if (!write_atomically(rc, kBashRc)) return plain_launch;
    // bash ignores --rcfile in a login shell, so "-l" is left out and the file sources the profile
    // files itself. Long options must come before "-i".
    return { shell, { QStringLiteral("--rcfile"), rc, QStringLiteral("-i") }, {}, true };
}

ScannedMarks scan_marks(const QString& text)
{
    ScannedMarks out;
    qsizetype i = 0;
    while (true) {
        const qsizetype b = text.indexOf(kMarkPrefix, i);
        if (b < 0) break;
        const qsizetype bel = text.indexOf(u'\x07', b);
        if (bel < 0) {
            // The closing BEL may still arrive in the next chunk, so the start is handed back as
            // rest; marks already found are returned with it.
            if (text.size() - b < kMaxFragment) out.rest = text.mid(b);
            return out;
        }
        const QStringView candidate = QStringView(text).mid(b, bel - b + 1);
        i = bel + 1;
        if (candidate == kRunMark) {
            out.marks.push_back({ true, 0 });
        } else if (candidate.startsWith(kPromptPrefix)) {
            bool ok = false;
            // The digits lie between the 9-character prefix and the BEL: for status 130 the
            // candidate has 13 characters, and mid(9, 3) gives "130". A mark whose status is not a
            // number is dropped.
            const int status
                = candidate.mid(kPromptPrefix.size(), candidate.size() - kPromptPrefix.size() - 1)
                      .toInt(&ok);
            if (ok) out.marks.push_back({ false, status });
        }
    }
    // The chunk may also end inside the shared prefix, for example after ESC "]77", which the
    // search above cannot find. Only an ESC behind the last complete mark counts, and the tail
    // must be a beginning of the prefix.
    const qsizetype j = text.lastIndexOf(u'\x1b');
    if (j >= i && text.size() - j < 10) {
        const QStringView tail = QStringView(text).mid(j);
        if (QStringView(kMarkPrefix).startsWith(tail)) out.rest = tail.toString();
    }
    return out;
}

Done done_in(const QString& text)
{
    // Starting at the run mark skips the prompt mark printed before the command was typed, which
    // would otherwise look like its end.
    qsizetype a = text.indexOf(kRunMark);
    if (a < 0) a = text.indexOf(u'\n');
    if (a < 0) return {};
    for (const Mark& mark : scan_marks(text.mid(a)).marks) {
        if (!mark.run) return { true, mark.status };
    }
    return {};
}

// Without a prompt mark the result runs to the end of the text, so it also serves a command that
// is still running. With neither a run mark nor a newline the whole text counts as output.
QString cut_output(const QString& text)
{
    QString rest;
    if (const qsizetype run = text.indexOf(kRunMark); run >= 0)
        rest = text.mid(run + kRunMark.size());
    else if (const qsizetype nl = text.indexOf(u'\n'); nl >= 0)
        rest = text.mid(nl + 1);
    else
        rest = text;
    if (const qsizetype prompt = rest.indexOf(kPromptPrefix); prompt >= 0) rest.truncate(prompt);
    return rest;
}

QString plain(const QString& text)
{
    static const QRegularExpression osc(QStringLiteral("\\x1b\\][^\\x07\\x1b]*(\\x07|\\x1b\\\\)"));
    static const QRegularExpression csi(QStringLiteral("\\x1b\\[[0-?]*[ -/]*[@-~]"));
    static const QRegularExpression esc(QStringLiteral("\\x1b[@-Z\\\\-_()#][0-9A-Za-z]?"));
    static const QRegularExpression trailing(QStringLiteral("[ \\t]+$"));
    static const QRegularExpression edges(QStringLiteral("^\\n+|\\n+$"));

    QString s = text;
    // OSC sequences must go first: the esc pattern also matches ESC "]" and would take only ESC
    // "]7" from a mark, leaving "77;tb-run" in the text.
    s.remove(osc);
    s.remove(csi);
    s.remove(esc);
    // Must precede the carriage-return step, which would otherwise see the "\r" at the end of each
    // line and throw the line's text away.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = s.split(u'\n');
    for (QString& line : lines) {
        // Keeps what was written after the last return: "10%\r50%" becomes "50%".
        if (const qsizetype cr = line.lastIndexOf(u'\r'); cr >= 0) line = line.mid(cr + 1);
        line.remove(trailing);
    }
    s = lines.join(u'\n');
    s.remove(edges);
    return s;
}

QString drop_echo(const QString& output, const QString& command)
{
    const QString first = command.section(u'\n', 0, 0).trimmed();
    // Every line ends with an empty string, so an empty command would make the loop remove all the
    // output.
    if (first.isEmpty()) return output;
    QString rest = output;
    while (true) {
        const qsizetype nl = rest.indexOf(u'\n');
        const QString line = (nl < 0 ? rest : rest.left(nl)).trimmed();
        // Compares the end of the line because the echo usually stands behind a prompt, as in "$
        // ls -l".
        if (!line.endsWith(first)) break;
        rest = nl < 0 ? QString() : rest.mid(nl + 1);
        if (rest.isEmpty()) break;
    }
    return rest;
}

QString clip(const QString& text, int max)
{
    if (text.size() <= max) return text;
    // With 1000 characters and max 300, the first 100 and the last 200 stay and the notice reports
    // 700 left out. The notice itself comes on top of max.
    const int head = max / 3;
    return text.left(head) + QStringLiteral("\n…（中间省略了 ") + QString::number(text.size() - max)
        + QStringLiteral(" 字）…\n") + text.right(max - head);
}

} // namespace zrv::terminal
