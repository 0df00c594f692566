#include "engine/text/ios_box.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <mutex>

#include "engine/base/env.h"

namespace zrv::text::ios_box {

namespace {
std::once_flag s_once;
std::optional<float> s_factor;
std::atomic<bool> s_overridden { false };
std::optional<float> s_override;

void ascent_descent(float size, float d, float& ascent, float& descent)
{
    const float s = size / d;
    ascent = std::ceil(1950.0f * s / 2048.0f) * d;
    descent = std::ceil(494.0f * s / 2048.0f) * d;
}
}

std::optional<float> parse_line_box(std::string_view value)
{
    if (value.substr(0, 3) != "ios")
        return std::nullopt;
    if (value.size() > 3 && value[3] == '@') {
        const std::string_view rest = value.substr(4);
        float f = 0;
        auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), f);
        if (ec == std::errc() && ptr == rest.data() + rest.size() && std::isfinite(f) && f > 0)
            return f;
    }
    return 1.0f;
}

std::optional<float> ios_dpr()
{
    if (s_overridden.load(std::memory_order_acquire))
        return s_override;
    std::call_once(s_once, [] {
        if (auto v = env::get("ZORV_LINE_BOX"))
            s_factor = parse_line_box(*v);
    });
    return s_factor;
}

void override_for_testing(std::optional<float> factor)
{
    s_override = factor;
    s_overridden.store(true, std::memory_order_release);
}

std::optional<float> ios_baseline(float size, float line_height)
{
    const auto d = ios_dpr();
    if (!d)
        return std::nullopt;
    float ascent, descent;
    ascent_descent(size, *d, ascent, descent);
    return ascent + (line_height - (ascent + descent)) / 2;
}

EmojiMetrics emoji_metrics(float size)
{
    const auto d = ios_dpr();
    if (!d)
        return { size, 0, 0 };
    const float s = size / *d;
    float s2 = s;
    if (s <= 16)
        s2 = s * 1.273f;
    else if (s < 24)
        s2 = 20.368f + (s - 16) * 3.632f / 8;
    return { *d * s2, size * 0.125f, *d * (s2 - s) * 0.3f };
}

} // namespace zrv::text::ios_box
