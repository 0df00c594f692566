/*
 * Parses a JSON script of audio calls, replays it against a live audio object and gathers the
 * answers and the sound. Untimed calls run at once; timed ones wait in a sorted list that the
 * render loop drains between quanta of 128 frames. Sound travels through a dump file in the
 * scratch directory, so it is read back after the last pump. Both kinds of call go through one
 * lambda, so answers stand in the order the calls ran.
 */
#include "tests/support/webaudio_render/webaudio_render.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "engine/game/audio/web/args.h"
#include "engine/game/game_audio.h"
#include "engine/json/json.h"

namespace zrv::test::webaudio {

std::vector<float> noise(std::uint32_t seed, std::size_t count)
{
    std::vector<float> out(count);
    // Zero maps to itself under the shifts and xors, so seed 0 shares the sequence of seed 1. From
    // 1 the first step gives 8193, then 8193, then 270369, which becomes about -0.499937.
    std::uint32_t x = seed ? seed : 1;
    for (float& v : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<float>(double(x) / 4294967296.0 - 0.5);
    }
    return out;
}

namespace {

std::vector<std::uint8_t> bytes_of(const std::vector<float>& f)
{
    std::vector<std::uint8_t> b;
    for (float v : f)
        game::audio::web::args::put_float(b, v);
    return b;
}

} // namespace

Result<Rendered> render(const std::string& text, const std::string& scratch)
{
    auto doc = json::parse(text);
    if (!doc) return doc.error();
    const JsonValue& fx = doc.value();
    if (!fx.is_object() || !fx.contains("frames") || !fx["frames"].is_number_unsigned())
        return Error::make(ErrorKind::InvalidArgument, "fixture needs frames");
    const std::uint64_t frames = fx["frames"].get<std::uint64_t>();
    const std::string dump = scratch + "/render.f32";
    ::setenv("ZORV_AUDIO_DUMP", dump.c_str(), 1);
    // The dump path is in the environment only while this object and its output are constructed.
    game::audio::GameAudio audio("", game::audio::open_output(true, std::nullopt));
    ::unsetenv("ZORV_AUDIO_DUMP");
    Rendered out;
    auto call = [&](const JsonValue& op) {
        // Stays empty for a call without a block, which differs from a block of zero length, as
        // "noise" with count 0 gives.
        std::optional<std::vector<std::uint8_t>> bytes;
        if (op.contains("f32")) {
            std::vector<float> f;
            for (const JsonValue& v : op["f32"])
                f.push_back(v.is_number() ? v.get<float>() : 0.0f);
            bytes = bytes_of(f);
        } else if (op.contains("noise")) {
            const JsonValue& n = op["noise"];
            bytes = bytes_of(noise(n.value("seed", 1u), n.value("count", std::size_t(0))));
        }
        const std::string name = op.value("op", std::string());
        const JsonValue args = op.contains("args") ? op["args"] : JsonValue::object();
        game::audio::web::Answer a = audio.web_call(name, args, std::move(bytes));
        std::string line = name;
        line += ' ';
        line += a.json;
        if (a.bytes) {
            // These answers hold one value per byte; read as floats, four values would merge into
            // one.
            if (name == "analyser" && args.value("what", std::string()).starts_with("byte")) {
                for (std::uint8_t b : *a.bytes)
                    line += fmt::format(" {}", b);
            } else {
                for (float v : game::audio::web::args::floats(*a.bytes)) {
                    line += ' ';
                    line += json::float_text(v);
                }
            }
        }
        out.answers.push_back(std::move(line));
    };
    std::vector<const JsonValue*> later;
    if (fx.contains("ops") && fx["ops"].is_array()) {
        for (const JsonValue& op : fx["ops"]) {
            if (op.contains("at"))
                later.push_back(&op);
            else
                call(op);
        }
    }
    // Stable, so calls due at the same frame keep their fixture order.
    std::stable_sort(later.begin(), later.end(), [](const JsonValue* a, const JsonValue* b) {
        return (*a)["at"].get<std::uint64_t>() < (*b)["at"].get<std::uint64_t>();
    });
    // The clock starts at 0 on the first pump; each later step asks for one more quantum.
    audio.drain_backlog();
    audio.pump_offline(0);
    std::uint64_t rendered = 0;
    std::size_t next = 0;
    // Rounds up: 300 frames take 3 quanta, and the 84 extra frames are cut off below.
    const std::uint64_t quanta = (frames + 127) / 128;
    // The extra pass renders nothing; it runs calls due exactly at the end.
    for (std::uint64_t q = 0; q <= quanta; ++q) {
        while (next < later.size() && (*later[next])["at"].get<std::uint64_t>() <= rendered)
            call(*later[next++]);
        if (q == quanta) break;
        audio.drain_backlog();
        // 128 frames last 2666.67 µs, so the clock goes to 2667; 2666 would fall short of the last
        // frame.
        rendered += 128;
        // The clock of `rendered` frames, rounded up to a whole microsecond so that exactly
        // that many frames are due.
        audio.pump_offline((rendered * 1000000 + 47999) / 48000);
        audio.web_tick();
    }
    std::ifstream in(dump, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t want = frames * 2;
    if (raw.size() / 4 < want)
        return Error::make(
            ErrorKind::Io, fmt::format("dump holds {} samples, {} wanted", raw.size() / 4, want));
    out.samples.resize(want);
    std::memcpy(out.samples.data(), raw.data(), want * 4);
    return out;
}

} // namespace zrv::test::webaudio
