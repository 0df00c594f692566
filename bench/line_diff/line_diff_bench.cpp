// The versions view's line diff beside GNU diff (minimal and default) and git diff --no-index
// on the same pairs of files: wall time, CPU time and peak memory of each, the peers' start-up
// (two one-line files) subtracted. Ours runs in a forked child per pair so that its peak is its
// own. Below the edit cap the numbers of changed lines must agree with diff --minimal. Prints the
// ratios.

#include "app/core/project/line_diff.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

extern char** environ;

namespace {

struct Run {
    double ms { 0 };
    // User + system time: on a loaded machine the steadier figure.
    double cpu_ms { 0 };
    double peak_mb { 0 };
    int edits { -1 };
};

QString make_lines(int count, std::mt19937& rng)
{
    // Source-like lines: a few repeat often (braces, blank lines), most are distinct.
    std::uniform_int_distribution<int> pick(0, 9);
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        switch (pick(rng)) {
        case 0:
            lines.append(QStringLiteral("  }"));
            break;
        case 1:
            lines.append(QString());
            break;
        default:
            lines.append(QStringLiteral("  const value%1 = compute(%2, %3);")
                             .arg(i)
                             .arg(i % 97)
                             .arg(pick(rng)));
        }
    }
    return lines.join(u'\n') + u'\n';
}

// Moves lines around: every edit is a line both sides share, so nothing is set aside and the
// search does all the work.
QString move_lines(const QString& text, int moves, std::mt19937& rng)
{
    QStringList lines = text.split(u'\n');
    lines.removeLast();
    for (int k = 0; k < moves; ++k) {
        std::uniform_int_distribution<int> at(0, int(lines.size()) - 1);
        lines.move(at(rng), at(rng));
    }
    return lines.join(u'\n') + u'\n';
}

QString edit(const QString& text, int edits, std::mt19937& rng)
{
    QStringList lines = text.split(u'\n');
    lines.removeLast();
    for (int k = 0; k < edits; ++k) {
        std::uniform_int_distribution<int> at(0, int(lines.size()) - 1);
        const int i = at(rng);
        switch (k % 3) {
        case 0:
            lines.removeAt(i);
            break;
        case 1:
            lines.insert(i, QStringLiteral("  inserted(%1);").arg(k));
            break;
        default:
            lines[i] = lines[i] + QStringLiteral(" // edited");
            break;
        }
    }
    return lines.join(u'\n') + u'\n';
}

bool write(const QString& path, const QString& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    return f.write(text.toUtf8()) >= 0;
}

double cpu_ms(const rusage& usage)
{
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double thread_cpu_ms()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double peak_mb(const rusage& usage)
{
    return double(usage.ru_maxrss) / 1024.0;
}

// Runs a program with its output to a file; time and the child's peak memory (through
// /usr/bin/time, whose own start-up is small and included in the start-up subtracted).
Run run_peer(
    const std::vector<std::string>& given, const QString& out_path, const QString& peak_path)
{
    std::vector<std::string> args { "/usr/bin/time", "-f", "%M", "-o", peak_path.toStdString() };
    args.insert(args.end(), given.begin(), given.end());
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray out = out_path.toLocal8Bit();
    posix_spawn_file_actions_addopen(
        &actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    Run run;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return run;
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    run.ms = double(clock.nsecsElapsed()) / 1e6;
    run.cpu_ms = cpu_ms(usage);
    QFile peak(peak_path);
    // A peer that exits with 1 (files differ) gets a note line before the figure.
    if (peak.open(QIODevice::ReadOnly))
        run.peak_mb = peak.readAll().trimmed().split('\n').last().toDouble() / 1024.0;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

int count_changed(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    int n = 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith('<') || line.startsWith('>')) ++n;
    return n;
}

double resident_mb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1
        ? double(fields[1].toLongLong()) * double(sysconf(_SC_PAGESIZE)) / 1048576.0
        : 0;
}

// Ours in process, warm: the best wall and CPU times of fifteen runs of the diff as the diff
// dialog takes it (lines as places in the texts), and the best CPU time of the form with a
// copy of every line.
void time_ours(const QString& before, const QString& after, Run& run, double& copied_cpu_ms)
{
    run.ms = 1e9;
    run.cpu_ms = 1e9;
    copied_cpu_ms = 1e9;
    for (int k = 0; k < 15; ++k) {
        QElapsedTimer clock;
        clock.start();
        double cpu = thread_cpu_ms();
        const auto spans = zrv::project::line_diff_spans(before, after);
        run.cpu_ms = std::min(run.cpu_ms, thread_cpu_ms() - cpu);
        run.ms = std::min(run.ms, double(clock.nsecsElapsed()) / 1e6);
        cpu = thread_cpu_ms();
        const auto entries = zrv::project::line_diff(before, after);
        copied_cpu_ms = std::min(copied_cpu_ms, thread_cpu_ms() - cpu);
    }
}

// Ours in a forked child: the texts are read there, so the peak counts what the diff takes
// on top of the texts.
Run run_ours(const QString& a_path, const QString& b_path)
{
    int pipe_fd[2];
    if (pipe(pipe_fd) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fd[0]);
        QFile a(a_path);
        QFile b(b_path);
        a.open(QIODevice::ReadOnly);
        b.open(QIODevice::ReadOnly);
        const QString before = QString::fromUtf8(a.readAll());
        const QString after = QString::fromUtf8(b.readAll());
        const double resident = resident_mb();
        const double cpu = thread_cpu_ms();
        const auto entries = zrv::project::line_diff_spans(before, after);
        Run run;
        // The first search of a process, with nothing of its memory faulted in yet.
        run.cpu_ms = thread_cpu_ms() - cpu;
        rusage end {};
        getrusage(RUSAGE_SELF, &end);
        // What the diff added on top of the texts (the peak a fork inherits only overstates).
        run.peak_mb = peak_mb(end) - resident;
        run.edits = int(std::count_if(
            entries.begin(), entries.end(), [](const auto& e) { return e.kind != ' '; }));
        // GNU diff counts a missing final line feed as a change; both files end in one, and
        // the empty last line it leaves is common to both.
        [[maybe_unused]] auto n = ::write(pipe_fd[1], &run, sizeof run);
        _exit(0);
    }
    close(pipe_fd[1]);
    Run run;
    [[maybe_unused]] auto n = read(pipe_fd[0], &run, sizeof run);
    close(pipe_fd[0]);
    waitpid(pid, nullptr, 0);
    return run;
}

} // namespace

int main()
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.txt"));
    const QString b = dir.filePath(QStringLiteral("b.txt"));
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    const QString peak = dir.filePath(QStringLiteral("peak.txt"));
    const QString one_a = dir.filePath(QStringLiteral("one_a.txt"));
    const QString one_b = dir.filePath(QStringLiteral("one_b.txt"));
    write(one_a, QStringLiteral("a\n"));
    write(one_b, QStringLiteral("b\n"));
    auto peers = [&](const QString& x, const QString& y) {
        const std::string sx = x.toStdString();
        const std::string sy = y.toStdString();
        return std::vector<std::vector<std::string>> {
            { "diff", "--minimal", sx, sy },
            { "diff", sx, sy },
            { "git", "diff", "--no-index", "--no-color", "--no-ext-diff", sx, sy },
        };
    };
    const char* const names[] = { "diff --minimal", "diff", "git diff" };
    struct Pair {
        const char* name;
        int lines;
        int edits;
        bool beyond_cap;
        bool moves { false };
    };
    const Pair pairs[] = {
        { "10,000 lines, 20 edits", 10'000, 20, false },
        { "10,000 lines, ~1,900 edits", 10'000, 1'450, false },
        { "10,000 lines, ~1,900 edits by moving shared lines", 10'000, 960, false, true },
        { "100,000 lines, 1 edit", 100'000, 1, false },
        { "20,000 lines, beyond the cap", 20'000, 6'000, true },
    };
    int failures = 0;
    for (const Pair& p : pairs) {
        std::mt19937 rng(p.lines + p.edits);
        const QString before = make_lines(p.lines, rng);
        write(a, before);
        write(b, p.moves ? move_lines(before, p.edits, rng) : edit(before, p.edits, rng));
        Run ours = run_ours(a, b);
        const double first_cpu_ms = ours.cpu_ms;
        double copied_cpu_ms = 0;
        {
            QFile fb(b);
            fb.open(QIODevice::ReadOnly);
            time_ours(before, QString::fromUtf8(fb.readAll()), ours, copied_cpu_ms);
        }
        std::printf("\n%s: ours %.2f ms (CPU %.2f ms; %.2f ms with a copy of every line, %.2f ms "
                    "the first search of a process), peak %.1f MB, %d changed lines\n",
            p.name, ours.ms, ours.cpu_ms, copied_cpu_ms, first_cpu_ms, ours.peak_mb, ours.edits);
        const auto list = peers(a, b);
        const auto ones = peers(one_a, one_b);
        for (size_t i = 0; i < list.size(); ++i) {
            // The pair and the peer's start-up alternate, so that both best times are taken
            // under the same load.
            Run best;
            double start = 1e9;
            double best_cpu = 1e9;
            double start_cpu = 1e9;
            int counted = -1;
            for (int k = 0; k < 12; ++k) {
                const Run one = run_peer(ones[i], out, peak);
                start = std::min(start, one.ms);
                start_cpu = std::min(start_cpu, one.cpu_ms);
                const Run r = run_peer(list[i], out, peak);
                if (k == 0 || r.ms < best.ms) best = r;
                best_cpu = std::min(best_cpu, r.cpu_ms);
                if (i == 0 && k == 0) counted = count_changed(out);
            }
            best.edits = counted;
            const double net = std::max(0.01, best.ms - start);
            const double net_cpu = std::max(0.01, best_cpu - start_cpu);
            std::printf("  %-15s %8.2f ms (%.2f net of start-up %.2f), CPU %.2f ms net, peak %.1f "
                        "MB; ours/peer %.2f wall, %.2f CPU\n",
                names[i], best.ms, net, start, net_cpu, best.peak_mb, ours.ms / net,
                ours.cpu_ms / net_cpu);
            if (i == 0 && !p.beyond_cap && best.edits != ours.edits) {
                std::printf("  MISMATCH: diff --minimal counts %d changed lines\n", best.edits);
                ++failures;
            }
        }
    }
    double load[3] = { 0, 0, 0 };
    const bool loaded = getloadavg(load, 3) == 3;
    std::printf("\nnproc %ld, load average %s%.2f %.2f %.2f\n", sysconf(_SC_NPROCESSORS_ONLN),
        loaded ? "" : "(unknown) ", load[0], load[1], load[2]);
    return failures ? 1 : 0;
}
