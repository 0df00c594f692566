// Game audio: the mixer's voices beside a plain scalar mixing loop, WebAudio graphs rendered
// offline (real-time factor), render plans of 4096 nodes and wave-table builds per rate.
// Chromium's side of the graph figures: bench/audio/chromium.py.
#include <cmath>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/game/audio/graph/osc.h"
#include "engine/game/audio/web/plan.h"
#include "engine/game/game_audio.h"

namespace zrv::game::audio {
namespace {

// Two mixing cases loop a one-second sound in a chosen number of voices, once through Mixer's
// command and report queues and once in a hand-written loop, and both give frames per second. The
// graph cases send JSON web calls to build chains of nodes, check the node count, then pull blocks
// from the offline mixer and give audio time over measured time. The last two cases time plan and
// wave-table building alone, without rendering a block.
constexpr std::size_t kFrames = 480; // 10 ms at 48000 Hz

// 88200 interleaved floats are one second of stereo at 44100 Hz. The sine runs over the
// interleaved index, so the right channel is 0.01 rad ahead of the left. The samples sit behind a
// shared pointer, so voices that copy the Pcm share one buffer.
inner_audio::Pcm sound()
{
    std::vector<float> s(44100 * 2);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = 0.3f * std::sin(float(i) * 0.01f);
    return inner_audio::Pcm { std::make_shared<const std::vector<float>>(std::move(s)), 44100, 2 };
}

void BM_MixerVoices(benchmark::State& state)
{
    auto counters = std::make_shared<graph::Counters>();
    auto [mixer, ends] = Mixer::create(counters, 48000, 2);
    const auto pcm = sound();
    for (std::int64_t v = 0; v < state.range(0); ++v)
        (void)ends.commands.push(
            cmd::Play { pcm, std::uint64_t(v), double(v) * 0.01, 1, 0.05f, 1, true });
    std::vector<float> buf(kFrames * 2);
    for (auto _ : state) {
        mixer->render(buf.data(), buf.size());
        // Emptied after each block, so unread reports do not pile up over the many iterations.
        while (ends.reports.pop()) { }
        benchmark::DoNotOptimize(buf.data());
    }
    // kIsRate divides the total by the measured time: 1000 iterations are 480000 frames, and 0.1 s
    // for them would show 4.8 million frames/s, or 100 times real time at 48000 Hz.
    state.counters["frames/s"] = benchmark::Counter(
        double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixerVoices)->Arg(1)->Arg(8)->Arg(32);

// The same work as a plain loop: linear interpolation of stereo sounds at the rate ratio, no
// commands, reports, ramps or clipping.
void BM_PlainMix(benchmark::State& state)
{
    const auto pcm = sound();
    const float* s = pcm.samples->data();
    const std::size_t n = pcm.samples->size() / 2;
    // Fractional read positions in source frames, one per voice. They live outside the timed loop,
    // so a block continues where the previous one stopped.
    std::vector<double> pos(std::size_t(state.range(0)));
    // 441 frames are 10 ms at 44100 Hz: voice 3 starts at frame 1323.
    for (std::size_t v = 0; v < pos.size(); ++v)
        pos[v] = double(v) * 441;
    // 0.91875 source frames per output frame, so a block of 480 consumes 441.
    const double step = 44100.0 / 48000.0;
    std::vector<float> buf(kFrames * 2);
    for (auto _ : state) {
        std::fill(buf.begin(), buf.end(), 0.0f);
        for (double& p : pos) {
            for (std::size_t j = 0; j < kFrames; ++j) {
                // One subtraction is enough: the largest start is 31 * 441 = 13671, below n =
                // 44100, and a step adds less than 1.
                if (p >= double(n)) p -= double(n);
                const std::size_t k = std::size_t(p);
                // The last frame, 44099, interpolates towards frame 0, which closes the loop.
                const std::size_t next = k + 1 < n ? k + 1 : 0;
                const float r = float(p - double(k));
                buf[j * 2] += 0.05f * (s[k * 2] + (s[next * 2] - s[k * 2]) * r);
                buf[j * 2 + 1] += 0.05f * (s[k * 2 + 1] + (s[next * 2 + 1] - s[k * 2 + 1]) * r);
                p += step;
            }
        }
        benchmark::DoNotOptimize(buf.data());
    }
    state.counters["frames/s"] = benchmark::Counter(
        double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainMix)->Arg(1)->Arg(8)->Arg(32);

// `sources` chains of four nodes; with `short_chain` one more of three (no biquad).
std::unique_ptr<GameAudio> graph_of(std::int64_t sources, bool short_chain = false)
{
    // The calls below rely on ids by number: context 0, buffer 1, and node 1 as the end of the
    // chains. The context and buffer are therefore made before the loop.
    auto counters = std::make_shared<graph::Counters>();
    auto audio
        = std::make_unique<GameAudio>("", Output::offline(counters, "bench"), counters, true);
    auto call = [&](const std::string& op, const std::string& args,
                    std::optional<std::vector<std::uint8_t>> bytes = {}) {
        return json::parse(audio->web_call(op, json::parse(args).value(), std::move(bytes)).json)
            .value();
    };
    call("ctxNew", "{}");
    // Two channels of 44100 samples at 4 bytes each, matching the sizes passed to bufNew.
    std::vector<std::uint8_t> data(44100 * 2 * 4);
    for (std::size_t i = 0; i < data.size(); i += 4)
        data[i + 3] = 0x3c;
    call("bufNew", R"({"channels":2,"length":44100,"sampleRate":44100})", std::move(data));
    const std::int64_t chains = sources + (short_chain ? 1 : 0);
    for (std::int64_t i = 0; i < chains; ++i) {
        const bool last_short = short_chain && i == sources;
        const std::uint32_t src = call("node", R"({"ctx":0,"kind":"buffer"})")["node"];
        const std::uint32_t gain = call("node", R"({"ctx":0,"kind":"gain"})")["node"];
        const std::uint32_t pan = call("node", R"({"ctx":0,"kind":"panner"})")["node"];
        // In the short chain bq is the panner itself, so link(bq, 1) still joins the end of the
        // chain to node 1. The link from pan to bq has to be skipped there, or the panner would
        // feed itself.
        const std::uint32_t bq = last_short
            ? pan
            : std::uint32_t(call("node", R"({"ctx":0,"kind":"biquad"})")["node"]);
        auto link = [&](std::uint32_t a, std::uint32_t b) {
            call("connect",
                R"({"from":)" + std::to_string(a) + R"(,"to":)" + std::to_string(b) + "}");
        };
        call("prop", R"({"node":)" + std::to_string(src) + R"(,"k":"buffer","v":1})");
        call("prop", R"({"node":)" + std::to_string(src) + R"(,"k":"loop","v":true})");
        // Positions cycle from -3 to 3: chain 0 gets -3, chain 6 gets 3 and chain 7 gets -3 again.
        call("param",
            R"({"node":)" + std::to_string(pan) + R"(,"name":"positionX","op":"value","v":)"
                + std::to_string(i % 7 - 3) + "}");
        link(src, gain);
        link(gain, pan);
        if (!last_short) link(pan, bq);
        link(bq, 1);
        call("start", R"({"node":)" + std::to_string(src) + "}");
    }
    audio->drain_backlog();
    return audio;
}

// Ten seconds of the graph per iteration; the real-time factor is audio time / wall time.
void render_seconds(benchmark::State& state, std::int64_t sources, bool short_chain = false)
{
    auto audio = graph_of(sources, short_chain);
    // 16 sources need 65 nodes: 64 in chains and node 1. With the short chain, 1023 * 4 + 4 =
    // 4096. Without this check a smaller graph would show a flattering factor.
    if (audio->web().slot_nodes.size() != std::size_t(sources * 4 + (short_chain ? 4 : 1))) {
        state.SkipWithError("the graph did not get every node");
        return;
    }
    Mixer& mixer = *audio->output().offline_mixer();
    std::vector<float> buf(kFrames * 2);
    for (auto _ : state) {
        // 1000 blocks of 480 frames are 480000 frames, 10 s at 48000 Hz; the 10.0 in the counter
        // must change with this count.
        for (int i = 0; i < 1000; ++i) {
            mixer.render(buf.data(), buf.size());
            audio->drain_backlog();
        }
        audio->web_tick();
        benchmark::DoNotOptimize(buf.data());
    }
    state.counters["rtf"]
        = benchmark::Counter(10.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_GraphChains(benchmark::State& state)
{
    render_seconds(state, state.range(0));
}
BENCHMARK(BM_GraphChains)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(2);

// 1023 chains of four nodes, one of three and the destination: 4096 nodes, every slot.
void BM_Graph4096(benchmark::State& state)
{
    render_seconds(state, 1023, true);
}
BENCHMARK(BM_Graph4096)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PlanBuild4096(benchmark::State& state)
{
    // Sized before the loop because live keeps pointers to its elements; growing it later would
    // leave them dangling.
    std::vector<std::vector<web::Conn>> conns(4096);
    std::vector<web::plan::LiveNode> live;
    for (std::uint32_t i = 0; i < 4096; ++i) {
        // Entry i has id i + 1. Its connection names id 1 when i is a multiple of 4 and the next
        // id otherwise: i = 1, 2, 3 name 3, 4, 5, and i = 4 names 1. Entry 0 has none.
        if (i > 0) conns[i].push_back(web::Conn { i % 4 == 0 ? 1u : i + 2, 0, 0, false });
        live.push_back({ i + 1, i, &conns[i] });
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(web::plan::build(live, 0));
}
BENCHMARK(BM_PlanBuild4096)->Unit(benchmark::kMicrosecond);

void BM_WaveTables(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            graph::WaveTables::builtin(graph::Builtin::Sawtooth, double(state.range(0))));
}
BENCHMARK(BM_WaveTables)->Arg(22050)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zrv::game::audio

BENCHMARK_MAIN();
