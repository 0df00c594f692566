// Launch to first painted frame: the Tobrin IDE runner beside a minimal Qt Widgets window
// with one label, each started as a fresh process and timed from spawn until it reports
// its first frame. Runs offscreen unless a display is set. Prints medians and the ratio.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QTemporaryDir* g_home = nullptr;

// Spawn to the "first-frame-ms" line, in milliseconds; -1 on failure.
double launch_ms(const QString& program, const QStringList& args)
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
    while (process.waitForReadyRead(10000) || process.state() == QProcess::Running) {
        if (process.readAllStandardOutput().contains("first-frame-ms")) {
            const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            process.waitForFinished(10000);
            return ms;
        }
        if (timer.elapsed() > 20000) break;
    }
    process.kill();
    process.waitForFinished();
    return -1;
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
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    g_home = &home;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // Side by side: alternate the two so drift on the machine hits both alike.
    std::vector<double> runner;
    std::vector<double> peer;
    for (int i = 0; i < 15; ++i) {
        runner.push_back(launch_ms(kRunner, kRunnerArgs));
        peer.push_back(launch_ms(kPeer, {}));
    }
    const double r = median(runner);
    const double p = median(peer);
    std::printf("\nlaunch to first frame, median of 15 alternating runs:\n");
    std::printf("  tobrin-ide       %8.1f ms\n", r);
    std::printf("  minimal Qt label %8.1f ms\n", p);
    std::printf("  ratio            %8.2fx (goal: within 1.5x)\n", p > 0 ? r / p : 0.0);
    benchmark::Shutdown();
    return 0;
}
