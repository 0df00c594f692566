/*
 * Turns a fault description such as "lost@3" into a FaultSpec, and a FaultSpec back into that
 * text. parse() trims and lower-cases the input, splits it at the first '@' and looks the name up
 * in two tables, one for kinds without a frame number and one for kinds that need it. A failure
 * returns no spec but a message, a success a spec and an empty message.
 */
#include "engine/compositor/backend/fault.h"

#include "engine/base/ascii.h"
#include "engine/compositor/backend/backend_types.h"

#include <fmt/format.h>

namespace zrv::backend::fault {

namespace {

// One leading '+' is accepted, so "+7" is 7, while "+" alone, an empty text and "-1" are rejected.
std::optional<uint32_t> parse_frame(std::string_view s)
{
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + uint64_t(c - '0');
        // Checking after every digit keeps v within 32 bits before the next multiplication, so the
        // 64-bit value cannot overflow. 4294967295 passes, 4294967296 does not.
        if (v > UINT32_MAX) return std::nullopt;
    }
    return uint32_t(v);
}

} // namespace

std::string FaultSpec::text() const
{
    switch (kind) {
    case FaultKind::Init:
        return "init";
    case FaultKind::Selftest:
        return "selftest";
    case FaultKind::Tint:
        return "tint";
    case FaultKind::Lost:
        return fmt::format("lost@{}", frame);
    case FaultKind::SurfaceLost:
        return fmt::format("surface-lost@{}", frame);
    case FaultKind::Timeout:
        return fmt::format("timeout@{}", frame);
    }
    return "init";
}

Parsed parse(std::string_view text)
{
    const std::string lowered = ascii::lower(ascii::trim(text));
    // `name` and `frame` are views into `lowered`, which therefore has to stay alive until the
    // messages are built.
    const std::string_view t = lowered;
    const size_t at = t.find('@');
    const std::string_view name = t.substr(0, at);
    // "lost" has no frame and "lost@" has an empty one, so they get different messages. "lost@5@6"
    // leaves "5@6", which is not a number.
    const std::optional<std::string_view> frame
        = at == std::string_view::npos ? std::nullopt : std::optional(t.substr(at + 1));

    struct Plain {
        std::string_view name;
        FaultKind kind;
    };
    for (const Plain& p : { Plain { "init", FaultKind::Init },
             Plain { "selftest", FaultKind::Selftest }, Plain { "tint", FaultKind::Tint } }) {
        if (name != p.name) continue;
        // Even an empty frame is refused here, so "init@" fails like "init@2".
        if (frame) return { std::nullopt, fmt::format("{} 不带帧号", name) };
        return { FaultSpec { p.kind, 0 }, {} };
    }
    for (const Plain& p :
        { Plain { "lost", FaultKind::Lost }, Plain { "surface-lost", FaultKind::SurfaceLost },
            Plain { "timeout", FaultKind::Timeout } }) {
        if (name != p.name) continue;
        if (!frame) return { std::nullopt, fmt::format("{} 要带帧号，写成 {}@N", name, name) };
        const auto n = parse_frame(*frame);
        if (!n) return { std::nullopt, fmt::format("帧号 {} 不是非负整数", debug_quote(*frame)) };
        return { FaultSpec { p.kind, *n }, {} };
    }
    return { std::nullopt,
        fmt::format(
            "认不出 {}（可选 init / selftest / tint / lost@N / surface-lost@N / timeout@N）",
            debug_quote(name)) };
}

} // namespace zrv::backend::fault
