// Rendering allocates nothing: a counter behind this test binary's operator new is armed
// around Mixer::render over a graph with every node kind and playing voices.
#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "engine/game/game_audio.h"

namespace {

thread_local bool t_counting = false;
std::atomic<std::size_t> g_allocations { 0 };

} // namespace

void* operator new(std::size_t n)
{
    if (t_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t n)
{
    return ::operator new(n);
}

void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    if (t_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}

void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept
{
    return ::operator new(n, t);
}

void operator delete(void* p) noexcept
{
    if (p && t_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    ::operator delete(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    ::operator delete(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    ::operator delete(p);
}

namespace zrv::game::audio {
namespace {

TEST(AudioRender, AllocatesAndFreesNothing)
{
    auto counters = std::make_shared<graph::Counters>();
    GameAudio audio("", Output::offline(counters, "test"), counters, true);
    auto call = [&](const char* op, const char* args,
                    std::optional<std::vector<std::uint8_t>> bytes = {}) {
        const web::Answer a = audio.web_call(op, json::parse(args).value(), std::move(bytes));
        ASSERT_FALSE(web::failed(a)) << op << " " << args << " → " << a.json;
    };
    call("ctxNew", "{}");
    call("bufNew", R"({"channels":2,"length":4800,"sampleRate":44100})",
        std::vector<std::uint8_t>(4800 * 8, 0x3e));
    const char* kinds[] = { "buffer", "oscillator", "constant", "gain", "delay", "biquad",
        "waveshaper", "compressor", "panner", "merger", "splitter", "analyser", "script" };
    for (const char* k : kinds)
        call("node", (std::string(R"({"ctx":0,"kind":")") + k + "\"}").c_str());
    call("node", R"({"ctx":0,"kind":"iir","opts":{"feedforward":[1,0.5],"feedback":[1,-0.3]}})");
    call("prop", R"({"node":2,"k":"buffer","v":1})");
    call("prop", R"({"node":2,"k":"loop","v":true})");
    call("prop", R"({"node":8,"k":"curve"})", std::vector<std::uint8_t>(16, 0x3f));
    // A chain through every processing node, the sources feeding its head, a feedback loop.
    const int chain[] = { 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };
    for (int s : { 2, 3, 4 })
        call("connect", (R"({"from":)" + std::to_string(s) + R"(,"to":5})").c_str());
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i)
        call("connect",
            (R"({"from":)" + std::to_string(chain[i]) + R"(,"to":)" + std::to_string(chain[i + 1])
                + "}")
                .c_str());
    call("connect", R"({"from":15,"to":1})");
    call("connect", R"({"from":7,"to":6})");
    call("connect", R"({"from":3,"to":5,"param":"gain"})");
    for (int s : { 2, 3, 4 })
        call("start", (R"({"node":)" + std::to_string(s) + "}").c_str());
    call("param", R"({"node":5,"name":"gain","op":"linear","v":0.2,"t":0.5})");
    call("param", R"({"node":10,"name":"positionX","op":"target","v":3,"t":0,"tau":0.1})");
    std::vector<float> pcm(44100 * 2, 0.25f);
    for (std::uint64_t v = 0; v < 32; ++v)
        audio.send(cmd::Play {
            inner_audio::Pcm { std::make_shared<const std::vector<float>>(pcm), 44100, 2 }, v, 0, 1,
            0.5f, 1.1f, true });
    Mixer& mixer = *audio.output().offline_mixer();
    std::vector<float> buffer(2 * 441);
    mixer.render(buffer.data(), buffer.size()); // applies the commands
    audio.web_tick();
    audio.send(cmd::SetVolume { 3, 1, 0.1f });
    g_allocations = 0;
    t_counting = true;
    delete new std::vector<float>(1); // the counter itself works: two news, two deletes
    const std::size_t own = g_allocations.exchange(0);
    for (int i = 0; i < 50; ++i)
        mixer.render(buffer.data(), buffer.size());
    t_counting = false;
    EXPECT_EQ(own, 4u);
    EXPECT_EQ(g_allocations.load(), 0u);
    EXPECT_GT((*counters)[0].load(), 128u * 100);
}

} // namespace
} // namespace zrv::game::audio
