// A 50 MB text file through `cat` in a real bash on our pseudo-terminal, into the session and
// an offscreen view, beside: the same bytes into libvterm alone, a plain forkpty read loop of
// `cat`, and `script -qc 'cat FILE' /dev/null`. Run by hand:
//   QT_QPA_PLATFORM=offscreen build/bench/terminal/bench_terminal
#include "app/core/terminal/term_session.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/terminal/terminal_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <vterm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr qint64 kFileBytes = 50LL * 1024 * 1024;

QByteArray make_text()
{
    QByteArray out;
    out.reserve(kFileBytes + 200);
    qint64 line = 0;
    while (out.size() < kFileBytes) {
        out += "line ";
        out += QByteArray::number(line++);
        out += (line % 7 == 0) ? " 终端输出的中文行 with some words\n"
                               : " the quick brown fox jumps over the lazy dog\n";
    }
    return out;
}

double mb_per_s(qint64 bytes, qint64 ms)
{
    return ms <= 0
        ? 0
        : (static_cast<double>(bytes) / (1024.0 * 1024.0)) / (static_cast<double>(ms) / 1000.0);
}

// At the grid the view gave our session: libvterm's cost per scrolled line grows with the
// width of the screen, so the peer scrolls the same number of cells.
qint64 libvterm_alone(const QByteArray& bytes, int columns, int rows)
{
    VTerm* vt = vterm_new(rows, columns);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    QElapsedTimer clock;
    clock.start();
    for (qsizetype at = 0; at < bytes.size(); at += 64 * 1024) {
        const qsizetype len = std::min<qsizetype>(64 * 1024, bytes.size() - at);
        vterm_input_write(vt, bytes.constData() + at, static_cast<size_t>(len));
        vterm_screen_flush_damage(screen);
    }
    const qint64 ms = clock.elapsed();
    vterm_free(vt);
    return ms;
}

qint64 forkpty_loop(const QString& file)
{
    const QByteArray path = QFile::encodeName(file);
    QElapsedTimer clock;
    clock.start();
    int master = -1;
    winsize size { 24, 80, 0, 0 };
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        execlp("cat", "cat", path.constData(), static_cast<char*>(nullptr));
        _exit(127);
    }
    char buffer[64 * 1024];
    qint64 total = 0;
    while (true) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) {
            total += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    waitpid(pid, nullptr, 0);
    close(master);
    (void)total;
    return clock.elapsed();
}

qint64 script_cat(const QString& file)
{
    const QByteArray command
        = "script -qc 'cat " + QFile::encodeName(file) + "' /dev/null > /dev/null";
    QElapsedTimer clock;
    clock.start();
    if (std::system(command.constData()) != 0) return -1;
    return clock.elapsed();
}

struct Ours {
    qint64 ms { -1 };
    int columns { 80 };
    int rows { 24 };
};

Ours ours(const QString& folder, const QString& file, const QString& support)
{
    using namespace zrv::terminal;
    auto started = LocalTerm::start(1, folder, { QStringLiteral("/bin/bash"), support });
    if (started.is_error()) return {};
    LocalTerm* term = started.release_value();
    TerminalView view(*term, terminal_theme(zrv::ui::IdeColors::dark()));
    view.resize(800, 400);
    view.show();
    while (term->prompts() == 0)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    QElapsedTimer clock;
    clock.start();
    term->type(QStringLiteral("cat '") + file + QStringLiteral("'; exit\r"));
    while (!term->exited())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    const Ours out { clock.elapsed(), term->screen().columns(), term->screen().rows() };
    delete term;
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QByteArray text = make_text();
    const QString file = dir.path() + QStringLiteral("/big.txt");
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(text);
    out.close();
    qputenv("HOME", dir.path().toLocal8Bit());

    const Ours run = ours(dir.path(), file, dir.path());
    const qint64 ours_ms = run.ms;
    const qint64 vterm_ms = libvterm_alone(text, run.columns, run.rows);
    const qint64 forkpty_ms = forkpty_loop(file);
    const qint64 script_ms = script_cat(file);

    const double mb = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    std::printf("terminal throughput, %.1f MB of text, %d×%d cells, nproc %d\n", mb, run.columns,
        run.rows, QThread::idealThreadCount());
    std::printf("  libvterm alone          %7lld ms  %8.1f MB/s\n",
        static_cast<long long>(vterm_ms), mb_per_s(text.size(), vterm_ms));
    std::printf("  ours: bash+pty+session+view %4lld ms  %8.1f MB/s\n",
        static_cast<long long>(ours_ms), mb_per_s(text.size(), ours_ms));
    std::printf("  forkpty read loop (cat) %7lld ms  %8.1f MB/s\n",
        static_cast<long long>(forkpty_ms), mb_per_s(text.size(), forkpty_ms));
    std::printf("  script -qc cat          %7lld ms  %8.1f MB/s\n",
        static_cast<long long>(script_ms), mb_per_s(text.size(), script_ms));
    if (vterm_ms > 0)
        std::printf("  ours / libvterm alone   %.2f× (goal ≤ 1.5×)\n",
            static_cast<double>(ours_ms) / static_cast<double>(vterm_ms));
    if (forkpty_ms > 0)
        std::printf("  ours / forkpty loop     %.2f×\n",
            static_cast<double>(ours_ms) / static_cast<double>(forkpty_ms));
    if (script_ms > 0)
        std::printf("  ours / script           %.2f×\n",
            static_cast<double>(ours_ms) / static_cast<double>(script_ms));
    return 0;
}
