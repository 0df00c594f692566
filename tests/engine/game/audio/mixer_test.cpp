// The mixer with its command and notice rings, and the output callbacks that drive it.
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <deque>
#include <thread>

#include <gtest/gtest.h>

#include "engine/game/audio/graph/graph.h"
#include "engine/game/audio/graph/source.h"
#include "engine/game/audio/mixer.h"
#include "engine/game/audio/output.h"
#include "engine/game/audio/ring.h"

namespace zrv::game::audio {
namespace {

// The samples are interleaved, so a stereo sound of 64 frames needs 128 of them. They sit behind a
// shared pointer to const, so copies of the returned sound share one vector.
inner_audio::Pcm pcm(std::vector<float> samples, std::uint32_t rate, std::uint16_t channels)
{
    return inner_audio::Pcm { std::make_shared<const std::vector<float>>(std::move(samples)), rate,
        channels };
}

// A mixer together with the far ends of its rings. A test plays the engine through send and
// reports, and the audio device through render. On a single thread, what a render sees follows
// entirely from the order of these calls.
struct Rig {
    Rig(std::uint32_t rate = 48000, std::size_t channels = 2)
    {
        auto [m, e] = Mixer::create(counters, rate, channels);
        mixer = std::move(m);
        ends = std::move(e);
    }
    // An accepted push returns an empty optional, while a full ring hands the command back, which
    // counts as a failure here. A test that means to fill the ring pushes on ends.commands itself.
    void send(Cmd c) { ASSERT_FALSE(ends.commands.push(std::move(c)).has_value()); }
    // Takes frames, while the mixer takes samples: 100 stereo frames make a buffer of 200, and
    // frame j starts at index j * 2.
    std::vector<float> render(std::size_t frames)
    {
        std::vector<float> b(frames * mixer->channels());
        mixer->render(b.data(), b.size());
        return b;
    }
    // Empties the ring, so the next call returns only what was reported after this one.
    std::vector<Report> reports()
    {
        std::vector<Report> out;
        while (auto r = ends.reports.pop())
            out.push_back(*r);
        return out;
    }
    std::shared_ptr<graph::Counters> counters = std::make_shared<graph::Counters>();
    std::unique_ptr<Mixer> mixer;
    Ends ends;
};

TEST(AudioRing, TheCommandRingHoldsExactly1024)
{
    Rig rig;
    for (int i = 0; i < 1024; ++i)
        ASSERT_FALSE(rig.ends.commands.push(cmd::SetSuspended { false }).has_value()) << i;
    EXPECT_TRUE(rig.ends.commands.push(cmd::SetSuspended { false }).has_value());
    // Rendering a single frame is enough to make the mixer take commands off the ring, which
    // leaves room for the next push.
    rig.render(1);
    EXPECT_FALSE(rig.ends.commands.push(cmd::SetSuspended { false }).has_value());
}

TEST(AudioRing, TwoThreadsPassEveryItemInOrder)
{
    // 200000 items through 64 places wrap the ring about 3125 times, so an error in index wrapping
    // or in the full and empty checks would show as a wrong value.
    auto [tx, rx] = ring::make<std::uint64_t>(64);
    constexpr std::uint64_t kCount = 200000;
    std::thread producer([&tx] {
        for (std::uint64_t i = 0; i < kCount;) {
            // The counter moves on only when the ring took the item. A refused value is offered
            // again, so none is skipped.
            if (!tx.push(i)) ++i;
        }
    });
    std::uint64_t want = 0;
    while (want < kCount) {
        if (auto v = rx.pop()) {
            ASSERT_EQ(*v, want);
            ++want;
        }
    }
    producer.join();
}

// The engine thread feeds commands and takes reports, retired objects and ended sources while
// the mixer renders on its own thread: all four rings in use at once (run under TSan too).
TEST(AudioRing, EveryRingCrossesThreadsWhileTheMixerRenders)
{
    Rig rig;
    std::atomic<bool> stop { false };
    std::thread audio([&] {
        std::vector<float> b(256);
        while (!stop.load(std::memory_order_relaxed))
            rig.mixer->render(b.data(), b.size());
    });
    auto constant = [] {
        auto s = std::make_unique<graph::Slot>();
        s->node = std::make_unique<graph::Constant>();
        s->outputs.emplace_back(1);
        s->params.emplace_back(graph::Rate::A, 1.0, -1.0f, 1.0f);
        return s;
    };
    // A command the full ring hands back is sent again later, in order.
    std::deque<Cmd> backlog;
    auto send = [&](Cmd c) { backlog.push_back(std::move(c)); };
    std::size_t reports = 0, ended_reports = 0, retired = 0, ended = 0;
    auto take = [&] {
        while (!backlog.empty()) {
            // The push moves the command out of the front of the backlog, so a refused one must be
            // put back there before the loop stops. It then goes out first on the next call, ahead
            // of everything queued later.
            auto back = rig.ends.commands.push(std::move(backlog.front()));
            if (back) {
                backlog.front() = std::move(*back);
                break;
            }
            backlog.pop_front();
        }
        while (auto r = rig.ends.reports.pop()) {
            ++reports;
            if (r->kind == ReportKind::Ended) ++ended_reports;
        }
        while (rig.ends.retired.pop())
            ++retired;
        while (rig.ends.ended.pop())
            ++ended;
    };
    send(cmd::SetRunning { true, 0, true });
    constexpr std::uint32_t kRounds = 3000;
    for (std::uint32_t i = 0; i < kRounds; ++i) {
        // The first 16 rounds fill the slots from 0 upwards, so a plan listing 0 to slot names
        // only slots that were inserted before it: round 5 lists 0 to 5.
        const std::uint32_t slot = i % 16;
        // Replacing a slot and the plan retires the old ones; a constant stopped at 0 ends at
        // once; a 64-frame sound on a voice ends and reports it, and replaces the last one.
        send(cmd::InsertSlot { slot, constant() });
        send(cmd::NodeMsg { slot, graph::msg::Start {} });
        send(cmd::NodeMsg { slot, graph::msg::Stop { 0 } });
        auto plan = std::make_unique<graph::Plan>();
        for (std::uint32_t n = 0; n <= slot; ++n)
            plan->order.push_back(n);
        // One offset more than there are nodes, and all of them zero, says that no node has an
        // incoming edge.
        plan->edge_start.assign(plan->order.size() + 1, 0);
        send(cmd::SetPlan { 0, std::move(plan) });
        send(cmd::Play {
            pcm(std::vector<float>(128, 0.1f), 48000, 2), i % kVoices, 0, i + 1, 1, 1, false });
        take();
        if (i % 64 == 0) std::this_thread::yield();
    }
    while (!backlog.empty())
        take();
    // Let the last commands be rendered, then stop the audio thread and take what is left.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    audio.join();
    // With the audio thread joined, nothing new can enter the notice rings, so this pass counts
    // whatever is left in them.
    take();
    EXPECT_GT(reports, 0u);
    EXPECT_GT(ended_reports, 0u);
    // Replaced slots alone give at most 3000 - 16 = 2984 retired objects and replaced plans alone
    // at most 2999, so passing 3000 takes more than one kind of object coming back.
    EXPECT_GT(retired, kRounds);
    EXPECT_GT(ended, 0u);
}

TEST(AudioMixer, VoiceStepsAtTheRateRatioWithLinearInterpolation)
{
    Rig rig;
    std::vector<float> ramp(44100);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i) / 65536.0f;
    rig.send(cmd::Play { pcm(ramp, 44100, 1), 0, 0, 7, 1, 1, false });
    const std::vector<float> out = rig.render(100);
    for (std::size_t j = 0; j < 100; ++j) {
        // The step is 44100 / 48000 = 0.91875 source frames per output frame. Since the ramp holds
        // i / 65536 at frame i, linear interpolation must give pos / 65536. Taking the nearest
        // sample instead could be off by up to 7.6e-6, well above the tolerance.
        const double pos = double(j) * 0.91875;
        EXPECT_NEAR(out[j * 2], pos / 65536.0, 1e-6) << j;
        EXPECT_EQ(out[j * 2], out[j * 2 + 1]) << j;
    }
    const auto reports = rig.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].generation, 7u);
    // The position is in seconds of the sound, source frames divided by the source rate, which
    // here equals 100 / 48000.
    EXPECT_NEAR(reports[0].position, 100 * 0.91875 / 44100, 1e-12);
}

TEST(AudioMixer, VolumeRampsAcrossTheNextRender)
{
    Rig rig;
    rig.send(cmd::Play { pcm(std::vector<float>(48000, 0.5f), 48000, 1), 3, 0, 1, 1, 1, false });
    rig.render(10);
    rig.send(cmd::SetVolume { 3, 1, 0 });
    rig.send(cmd::SetVolume { 3, 99, 1 }); // a stale generation changes nothing
    // The ramp lasts exactly one render, whatever its length. Frame 0 still has the old volume and
    // frame 99 has a hundredth of it, so only the next render starts at zero.
    const std::vector<float> out = rig.render(100);
    for (std::size_t j = 0; j < 100; ++j)
        EXPECT_NEAR(out[j * 2], 0.5 * (1 - double(j) / 100), 1e-6) << j;
    EXPECT_EQ(rig.render(4)[0], 0.0f);
}

TEST(AudioMixer, EndsLoopsAndClips)
{
    Rig rig;
    // Ends mid-buffer: silent afterwards, one ended report, the voice is free.
    rig.send(cmd::Play { pcm({ 0.25f, 0.25f, 0.25f }, 48000, 1), 0, 0, 1, 1, 1, false });
    // Loops with a step far beyond its length (eight frames per output frame over a sound of
    // three): the read position wraps instead of running past the sound.
    rig.send(cmd::Play { pcm({ 0.1f, 0.2f, 0.3f }, 48000 * 8, 1), 1, 0, 1, 1, 1, true });
    std::vector<float> out = rig.render(6);
    // The looping voice reads frames 0, 8, 16 and so on modulo 3, which is 0, 2, 1 and then again:
    // 0.1, 0.3, 0.2. The first voice adds 0.25 to the first three output frames only.
    const float want[] = { 0.25f + 0.1f, 0.25f + 0.3f, 0.25f + 0.2f, 0.1f, 0.3f, 0.2f };
    for (std::size_t j = 0; j < 6; ++j)
        EXPECT_FLOAT_EQ(out[j * 2], want[j]) << j;
    auto reports = rig.reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].kind, ReportKind::Ended);
    EXPECT_EQ(reports[1].kind, ReportKind::Progress);
    ASSERT_TRUE(rig.ends.retired.pop().has_value());

    // Two full-scale voices clip; NaN never reaches the device.
    Rig loud;
    loud.send(cmd::Play { pcm(std::vector<float>(64, 0.8f), 48000, 1), 0, 0, 1, 1, 1, false });
    loud.send(cmd::Play { pcm(std::vector<float>(64, -0.9f), 48000, 1), 1, 0, 1, 1, 1, false });
    loud.send(cmd::Play { pcm(std::vector<float>(64, 0.8f), 48000, 1), 2, 0, 1, 1, 1, false });
    // Clipping applies to the sum of the voices: 0.8 - 0.9 + 0.8 = 0.7 passes unchanged, and the
    // fourth voice below brings it to 1.5, which is cut to 1.
    EXPECT_FLOAT_EQ(loud.render(4)[0], 0.7f);
    loud.send(cmd::Play { pcm(std::vector<float>(64, 0.8f), 48000, 1), 3, 0, 1, 1, 1, false });
    EXPECT_FLOAT_EQ(loud.render(4)[0], 1.0f);
    Rig nan;
    nan.send(
        cmd::Play { pcm(std::vector<float>(64, std::nanf("")), 48000, 1), 0, 0, 1, 1, 1, false });
    for (float v : nan.render(8))
        EXPECT_EQ(v, 0.0f);
}

TEST(AudioMixer, CommandsForMissingTargetsReleaseWhatTheyCarry)
{
    Rig rig;
    auto sound = pcm({ 1 }, 48000, 1);
    // A weak reference taken before the move shows whether anyone still holds the samples. The
    // refused sound comes back through the retired ring, and popping it below drops the last
    // reference, so an expired watch proves the mixer kept no copy.
    std::weak_ptr<const std::vector<float>> watch = sound.samples;
    rig.send(cmd::Play { std::move(sound), 40, 0, 1, 1, 1, false });
    rig.send(cmd::SetTimeline { 0, 77, 1, std::make_unique<graph::Timeline>() });
    rig.render(1);
    int retired = 0;
    while (auto r = rig.ends.retired.pop())
        ++retired;
    EXPECT_EQ(retired, 2);
    EXPECT_TRUE(watch.expired());
}

TEST(AudioMixer, SuspendedRendersSilenceAndKeepsCommands)
{
    Rig rig;
    rig.send(cmd::SetSuspended { true });
    rig.send(cmd::Play { pcm(std::vector<float>(480, 0.5f), 48000, 1), 0, 0, 1, 1, 1, false });
    rig.send(cmd::SetRunning { true, 0, false });
    for (float v : rig.render(256))
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ((*rig.counters)[0].load(), 0u);
    rig.send(cmd::SetSuspended { false });
    EXPECT_FLOAT_EQ(rig.render(4)[0], 0.5f);
    // Four frames were asked for, yet the context clock moves by a whole quantum of 128, because
    // the graph renders in quanta.
    EXPECT_EQ((*rig.counters)[0].load(), 128u);
}

TEST(AudioMixer, ANewContextStartsAtTimeZeroWhateverWasQueuedBefore)
{
    Rig rig;
    rig.send(cmd::SetRunning { true, 3, false });
    rig.render(256);
    // The engine resets the counter when the id is taken again, but a quantum of the closed
    // context may still render after that reset; the running command zeroes it once more.
    (*rig.counters)[3] = 0;
    rig.render(256);
    EXPECT_EQ((*rig.counters)[3].load(), 256u);
    rig.send(cmd::SetRunning { true, 3, true });
    rig.render(128);
    // Without the zeroing asked for by the last flag of the running command, the clock would go on
    // from 256 and read 384.
    EXPECT_EQ((*rig.counters)[3].load(), 128u);
}

TEST(AudioOutput, SixteenBitChunksAndFullScale)
{
    Rig rig;
    Callback cb;
    // The callback now owns the mixer, while the ring ends stay in the rig. Sending and reading
    // reports still work after this, but rig.render must not be called.
    cb.mixer = std::move(rig.mixer);
    cb.stats = std::make_shared<Stats>();
    cb.channels = 2;
    cb.scratch.assign(2 * 4096, 0.0f);
    std::vector<float> loud(20000);
    for (std::size_t i = 0; i < loud.size(); ++i)
        loud[i] = i % 2 ? -1.0f : 1.0f;
    rig.send(cmd::Play { pcm(std::move(loud), 48000, 2), 0, 0, 1, 1, 1, false });
    std::vector<std::int16_t> out(20000);
    cb.render_s16(out.data(), out.size());
    // Full scale is symmetric: 1 and -1 become 32767 and -32767, so -32768 is not produced for
    // them.
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32767);
    EXPECT_EQ(cb.stats->callbacks.load(), 1u);
    EXPECT_EQ(cb.stats->frames.load(), 10000u);
    // One report per mixer render: chunks of 8192, 8192 and 3616 samples.
    const auto reports = rig.reports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_DOUBLE_EQ(reports[0].position, 4096.0 / 48000);
    EXPECT_DOUBLE_EQ(reports[1].position, 8192.0 / 48000);
    EXPECT_DOUBLE_EQ(reports[2].position, 10000.0 / 48000);
}

TEST(AudioOutput, StallLimitFreezesTheCountersNotTheSound)
{
    Rig rig;
    Callback cb;
    cb.mixer = std::move(rig.mixer);
    cb.stats = std::make_shared<Stats>();
    cb.channels = 2;
    cb.stall = parse_stall("stall@10");
    rig.send(cmd::Play { pcm(std::vector<float>(48000, -0.5f), 48000, 1), 0, 0, 1, 1, 1, true });
    std::vector<float> buf(256);
    for (int i = 0; i < 15; ++i)
        cb.render_f32(buf.data(), buf.size());
    // Of the 15 calls, only the first 10 are counted, at 128 frames each: 1280 frames. The buffer
    // is still filled with sound afterwards.
    EXPECT_EQ(cb.stats->callbacks.load(), 10u);
    EXPECT_EQ(cb.stats->frames.load(), 1280u);
    EXPECT_EQ(buf[0], -0.5f);
    // The peak is a magnitude, stored as the bit pattern of a float inside an integer atomic, so
    // it has to be cast back before comparing.
    EXPECT_EQ(std::bit_cast<float>(cb.stats->peak.load()), 0.5f);
    struct Case {
        const char* text;
        std::optional<std::uint64_t> stall;
    };
    // A plus sign before the digits is accepted, but at least one digit is needed and nothing may
    // follow the digits.
    for (const Case& c : { Case { "stall@10", 10 }, Case { "stall@+3", 3 },
             Case { "stall@", std::nullopt }, Case { "stall@+", std::nullopt },
             Case { "stall@1x", std::nullopt }, Case { "open", std::nullopt } })
        EXPECT_EQ(parse_stall(c.text), c.stall) << c.text;
}

} // namespace
} // namespace zrv::game::audio
