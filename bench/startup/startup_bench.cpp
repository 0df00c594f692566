// Launch to first painted frame: the Tobrin IDE runner beside a minimal Qt Widgets window
// with one label, each started as a fresh process and timed from spawn until it reports
// its first frame. Runs offscreen unless a display is set. Prints medians and the ratio.
// On a loaded machine the wall time mostly measures the wait for a core: beside it come the
// main thread's CPU time up to the first frame and the wall time less the main thread's wait
// in the run queue (both from /proc/<pid>/schedstat). --baseline=<tobrin-ide> adds another
// build of the runner (main's, say) to the same alternation. Each round launches every
// program once, one after the other; the median of the per-round ratios follows the load of
// the moment better than the ratio of the medians. --rounds=<n> sets the number of rounds (15);
// on a busy machine more rounds steady the medians.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

QTemporaryDir* g_home = nullptr;
QString g_baseline;
int g_rounds = 15;

struct Launch {
    double wall_ms = -1;
    // The main thread's time on a core, and the wall time less its wait for one; -1 when
    // the scheduler's figures could not be read.
    double main_cpu_ms = -1;
    double wall_less_queue_ms = -1;
};

// Spawn to the "first-frame-ms" line; wall_ms stays -1 on failure.
Launch launch(const QString& program, const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("DISPLAY"))
        && !env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A fresh settings folder, so the runner's migration and preferences start clean each time.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), g_home->path());
    process.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    Launch out;
    while (process.waitForReadyRead(10000) || process.state() == QProcess::Running) {
        if (process.readAllStandardOutput().contains("first-frame-ms")) {
            out.wall_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            // The process quits after the line: read before it goes.
            QFile stat(QStringLiteral("/proc/%1/schedstat").arg(process.processId()));
            if (stat.open(QIODevice::ReadOnly)) {
                const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
                if (fields.size() >= 2) {
                    out.main_cpu_ms = fields[0].toDouble() / 1e6;
                    out.wall_less_queue_ms = out.wall_ms - fields[1].toDouble() / 1e6;
                }
            }
            process.waitForFinished(10000);
            return out;
        }
        if (timer.elapsed() > 20000) break;
    }
    process.kill();
    process.waitForFinished();
    return out;
}

double launch_ms(const QString& program, const QStringList& args)
{
    return launch(program, args).wall_ms;
}

const QString kRunner = QStringLiteral(TOBRIN_RUNNER_PATH);
const QString kPeer = QStringLiteral(TOBRIN_PEER_PATH);
const QStringList kRunnerArgs { QStringLiteral("--quit-after-first-frame") };

void BM_RunnerFirstFrame(benchmark::State& state)
{
    for (auto _ : state) {
        const double ms = launch_ms(kRunner, kRunnerArgs);
        if (ms < 0) {
            state.SkipWithError("runner did not report a first frame");
            return;
        }
        state.SetIterationTime(ms / 1000);
    }
}

void BM_MinimalQtWindowFirstFrame(benchmark::State& state)
{
    for (auto _ : state) {
        const double ms = launch_ms(kPeer, {});
        if (ms < 0) {
            state.SkipWithError("minimal window did not report a first frame");
            return;
        }
        state.SetIterationTime(ms / 1000);
    }
}

BENCHMARK(BM_RunnerFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_MinimalQtWindowFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // Ours, before the benchmark library reads the rest.
    for (int i = 1; i < argc;) {
        if (std::strncmp(argv[i], "--baseline=", 11) == 0) {
            g_baseline = QString::fromLocal8Bit(argv[i] + 11);
        } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            g_rounds = std::max(1, std::atoi(argv[i] + 9));
        } else {
            ++i;
            continue;
        }
        std::copy(argv + i + 1, argv + argc, argv + i);
        argv[--argc] = nullptr;
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    g_home = &home;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // Side by side: alternate them so drift on the machine hits all alike.
    struct Series {
        const char* name;
        QString program;
        QStringList args;
        std::vector<double> wall, cpu, unqueued;
        // Per round, the wall time over the minimal window's in the same round (rounds where
        // both reported): launches next to each other share the machine's load of the moment.
        std::vector<double> paired;
    };
    std::vector<Series> series { { "tobrin-ide", kRunner, kRunnerArgs, {}, {}, {} },
        { "minimal Qt label", kPeer, {}, {}, {}, {} } };
    if (!g_baseline.isEmpty())
        series.insert(
            series.begin() + 1, { "baseline runner", g_baseline, kRunnerArgs, {}, {}, {} });
    const int rounds = g_rounds;
    for (int i = 0; i < rounds; ++i) {
        std::vector<double> round;
        for (Series& s : series) {
            const Launch l = launch(s.program, s.args);
            round.push_back(l.wall_ms);
            if (l.wall_ms < 0) continue;
            s.wall.push_back(l.wall_ms);
            if (l.main_cpu_ms < 0) continue;
            s.cpu.push_back(l.main_cpu_ms);
            s.unqueued.push_back(l.wall_less_queue_ms);
        }
        const double peer_ms = round.back();
        for (size_t k = 0; k + 1 < series.size(); ++k) {
            if (round[k] > 0 && peer_ms > 0) series[k].paired.push_back(round[k] / peer_ms);
        }
    }
    const Series& peer = series.back();
    const auto row = [&](const char* what, std::vector<double> Series::*figure) {
        std::printf("%s:\n", what);
        const double p = median(peer.*figure);
        for (const Series& s : series) {
            const std::vector<double>& v = s.*figure;
            const double m = median(v);
            const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
            std::printf("  %-17s %7.1f ms  (%.1f-%.1f)", s.name, m, v.empty() ? -1 : *lo,
                v.empty() ? -1 : *hi);
            if (&s != &peer && p > 0) std::printf("  %5.2fx", m / p);
            std::printf("\n");
        }
    };
    std::printf("\nlaunch to first frame, medians (range) of %d alternating runs; goal: within "
                "1.5x the minimal Qt label\n",
        rounds);
    row("wall time", &Series::wall);
    row("wall time less the main thread's wait for a core", &Series::unqueued);
    row("main thread's CPU time", &Series::cpu);
    std::printf("wall time over the minimal Qt label's in the same round, median (range):\n");
    for (const Series& s : series) {
        if (&s == &peer || s.paired.empty()) continue;
        const auto [lo, hi] = std::minmax_element(s.paired.begin(), s.paired.end());
        std::printf("  %-17s %7.2fx     (%.2f-%.2f)\n", s.name, median(s.paired), *lo, *hi);
    }
    benchmark::Shutdown();
    return 0;
}
