/*
 * Maps the operation name of a WebAudio call to the GameAudio method that performs it, and shapes
 * what goes back to script. An answer is JSON alone, "{}" with a byte buffer, or an object with an
 * "error" text. The two float helpers translate between byte buffers and samples in a fixed byte
 * order.
 */
#include "engine/game/audio/web/args.h"
#include "engine/game/audio/web/state.h"
#include "engine/game/game_audio.h"

#include <bit>
#include <cstring>
#include <new>

#include <fmt/format.h>

namespace zrv::game::audio::web {

Answer ok(const JsonValue& value)
{
    return Answer { json::write(value, json::Floats::WholeAsIntegers), std::nullopt };
}

Answer ok_bytes(std::vector<std::uint8_t> bytes)
{
    return Answer { "{}", std::move(bytes) };
}

Answer err(std::string_view kind, std::string_view message)
{
    JsonValue o = JsonValue::object();
    // Script receives the failure as data: err("RangeError", "x") yields {"error":"RangeError:
    // x"}.
    o["error"] = fmt::format("{}: {}", kind, message);
    return Answer { json::write(o), std::nullopt };
}

namespace args {

std::vector<float> floats(const std::vector<std::uint8_t>& bytes)
{
    // Integer division leaves out an incomplete last float: 10 bytes give 2 floats.
    std::vector<float> out(bytes.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Shifting the bytes together makes the result independent of the host's byte order: 00 00
        // 80 3F becomes 0x3F800000, which is 1.0f.
        std::uint32_t bits = std::uint32_t(bytes[i * 4]) | (std::uint32_t(bytes[i * 4 + 1]) << 8)
            | (std::uint32_t(bytes[i * 4 + 2]) << 16) | (std::uint32_t(bytes[i * 4 + 3]) << 24);
        out[i] = std::bit_cast<float>(bits);
    }
    return out;
}

void put_float(std::vector<std::uint8_t>& out, float v)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    // Low byte first, the order that floats reads, so 1.0f is appended as 00 00 80 3F.
    out.push_back(std::uint8_t(bits));
    out.push_back(std::uint8_t(bits >> 8));
    out.push_back(std::uint8_t(bits >> 16));
    out.push_back(std::uint8_t(bits >> 24));
}

} // namespace args

} // namespace zrv::game::audio::web

namespace zrv::game::audio {

using web::Answer;

Answer GameAudio::web_call(
    std::string_view op, const JsonValue& a, std::optional<std::vector<std::uint8_t>> bytes)
{
    // Allocation failures stay inside: the call answers as if memory ran out and the state is
    // left as the operation found it up to that point.
    try {
        // Names must match exactly, case included; a name that matches none of these lines drops
        // out of the try block to the error at the end.
        if (op == "ctxNew") return ctx_new();
        if (op == "time") return web::ok(m_web.now(web::args::id(a, "ctx")));
        if (op == "suspend") return ctx_mode(a, web::CtxMode::Suspended);
        if (op == "resume") return ctx_mode(a, web::CtxMode::Running);
        if (op == "close") return ctx_mode(a, web::CtxMode::Closed);
        if (op == "node") return op_node(a);
        if (op == "connect") return op_connect(a);
        if (op == "disconnect") return op_disconnect(a);
        if (op == "free") return op_free(a);
        if (op == "prop") return op_prop(a, bytes);
        if (op == "param") return op_param(a, bytes);
        if (op == "pget") return op_pget(a);
        if (op == "start") return op_start(a);
        if (op == "stop") return op_stop(a);
        if (op == "wave") return op_wave(a);
        if (op == "bufNew") return op_buf_new(a, bytes);
        if (op == "bufGet") return op_buf_get(a);
        if (op == "bufFree") return op_buf_free(a);
        if (op == "analyser") return op_analyser(a);
        if (op == "freqResponse") return op_freq_response(a, bytes);
        // Moving the bytes out is possible because the function returns at once and nothing reads
        // them afterwards.
        if (op == "decode") return op_decode(a, std::move(bytes));
        if (op == "stats") return op_stats();
    } catch (const std::bad_alloc&) {
        return web::err("NotSupportedError", "内存不足");
    }
    return web::err("NotSupportedError", fmt::format("未知操作 {}", op));
}

Answer GameAudio::op_stats() const
{
    JsonValue o = JsonValue::object();
    o["node"] = m_web.nodes.size();
    // Counts occupied slots. It can be lower than the node count, since retire_node frees the slot
    // of a node whose record stays while script still holds it.
    o["slot"] = m_web.slot_nodes.size();
    o["bufs"] = m_web.buffers.size();
    return web::ok(o);
}

} // namespace zrv::game::audio
