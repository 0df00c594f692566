/*
 * Collects the game's console lines: drain asks for a count, splices the buffer out in one
 * evaluation, parses the answer and cuts overlong lines. Every way out of drain passes through
 * flush_dropped, so a drop recorded in one step is announced in the next even if nothing was
 * printed since.
 */
#include "engine/game/engine/log_pump.h"

#include "engine/game/debug.h"

#include <fmt/format.h>

#include "engine/base/env.h"
#include "engine/json/json.h"
#include "engine/runtime/app.h"

namespace zrv::game {

LogPump::LogPump(bool log_all)
    : m_all(log_all || env::get("ZORV_GAME_LOG_ALL").has_value())
{
}

std::vector<std::string> LogPump::flush_dropped()
{
    std::vector<std::string> out;
    if (m_dropped == 0) return out;
    out.push_back(fmt::format(
        "…丢弃 {} 行日志（每帧最多 {} 行，ZORV_GAME_LOG_ALL=1 关闭限流）", m_dropped, kMaxLines));
    m_dropped = 0;
    return out;
}

std::vector<std::string> LogPump::drain(runtime::MiniApp& app)
{
    // One cheap call first: most steps print nothing.
    if (auto count = app.call_num("__gameLogCount", {}); count.is_ok() && count.value() == 0)
        return flush_dropped();
    // "a.length" is pasted in as an expression, which the script evaluates while the buffer is
    // still full.
    const std::string limit = m_all ? std::string("a.length") : std::to_string(kMaxLines);
    // One splice takes the first lines and empties the buffer, so lines beyond the limit are
    // thrown away instead of piling up.
    auto taken = app.eval("(function(){var a=__print_buffer;if(!a.length)return '';var n=a.length;"
                          "var o=a.splice(0,"
        + limit + ");a.length=0;return JSON.stringify([n,o]);})()");
    if (taken.is_error()) return flush_dropped();
    auto parsed = json::parse(taken.value());
    // An empty buffer answers with an empty string, which is no JSON array, so that case ends here
    // at the latest.
    if (parsed.is_error() || !parsed.value().is_array()) return flush_dropped();
    const JsonValue& pair = parsed.value();
    uint64_t total = 0;
    if (!pair.empty() && pair[0].is_number_unsigned()) total = pair[0].get<uint64_t>();
    std::vector<std::string> out = flush_dropped();
    uint64_t lines = 0;
    if (pair.size() > 1 && pair[1].is_array()) {
        for (const JsonValue& line : pair[1]) {
            out.push_back(logs::truncate(logs::arg_text(line)));
            ++lines;
        }
    }
    // With 620 lines printed and a limit of 500, this stores 120. The older count had to be
    // flushed above, before being overwritten.
    m_dropped = total > lines ? total - lines : 0;
    return out;
}

namespace logs {

std::string truncate(std::string text)
{
    if (text.size() <= LogPump::kMaxLineBytes) return text;
    size_t cut = LogPump::kMaxLineBytes;
    // Steps back over UTF-8 continuation bytes. If a three-byte character starts at byte 4095, the
    // cut moves from 4096 to 4095, and a 5000-byte text reports 905 bytes removed. The note comes
    // on top of the limit.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    const size_t removed = text.size() - cut;
    text.resize(cut);
    text += fmt::format("…（截断 {} 字节）", removed);
    return text;
}

} // namespace logs

} // namespace zrv::game
