/*
 * Computes line, baseline and emoji sizes at the font size divided by the device pixel ratio, then
 * scales the results back. ios_dpr reads the setting on first use and keeps it in one atomic word,
 * which the metric functions consult on each call. Without a factor they report no baseline and an
 * unchanged emoji size.
 */
#include "engine/text/ios_box.h"

#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>

#include "engine/base/env.h"

namespace zrv::text::ios_box {

namespace {
// The answer of ios_dpr once known: kKnown, plus kHasFactor and the factor's bits when the box
// is on; 0 until the first call reads the environment. Measuring asks for every character.
constexpr uint64_t kKnown = uint64_t { 1 } << 63;
constexpr uint64_t kHasFactor = uint64_t { 1 } << 32;
std::atomic<uint64_t> s_answer { 0 };

// kKnown is set even without a factor, so "off" differs from the 0 that means not read yet.
uint64_t pack(std::optional<float> factor)
{
    return kKnown | (factor ? kHasFactor | std::bit_cast<uint32_t>(*factor) : 0);
}

// Rounding up comes before scaling by d: size 32 at d 2 gives ceil(15.23) * 2 = 32 and ceil(3.86)
// * 2 = 8.
void ascent_descent(float size, float d, float& ascent, float& descent)
{
    const float s = size / d;
    ascent = std::ceil(1950.0f * s / 2048.0f) * d;
    descent = std::ceil(494.0f * s / 2048.0f) * d;
}
}

std::optional<float> parse_line_box(std::string_view value)
{
    if (value.substr(0, 3) != "ios") return std::nullopt;
    if (value.size() > 3 && value[3] == '@') {
        const std::string_view rest = value.substr(4);
        float f = 0;
        auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), f);
        if (ec == std::errc() && ptr == rest.data() + rest.size() && std::isfinite(f) && f > 0)
            return f;
    }
    // Whatever follows "ios" without being "@" and a whole positive number, as in "ios@2x" or
    // "ios@0", means factor 1.
    return 1.0f;
}

std::optional<float> ios_dpr()
{
    uint64_t answer = s_answer.load(std::memory_order_acquire);
    if (answer == 0) {
        std::optional<float> factor;
        if (auto v = env::get("ZORV_LINE_BOX")) factor = parse_line_box(*v);
        // An override set meanwhile stays.
        uint64_t expected = 0;
        const uint64_t read = pack(factor);
        answer = s_answer.compare_exchange_strong(expected, read, std::memory_order_acq_rel)
            ? read
            : expected;
    }
    if (!(answer & kHasFactor)) return std::nullopt;
    return std::bit_cast<float>(static_cast<uint32_t>(answer));
}

void override_for_testing(std::optional<float> factor)
{
    s_answer.store(pack(factor), std::memory_order_release);
}

std::optional<float> ios_baseline(float size, float line_height)
{
    const auto d = ios_dpr();
    if (!d) return std::nullopt;
    float ascent, descent;
    ascent_descent(size, *d, ascent, descent);
    return ascent + (line_height - (ascent + descent)) / 2;
}

// The enlargement fades as s grows: 16 becomes 20.368, 20 becomes 22.184, and from 24 on the size
// stays as it is.
EmojiMetrics emoji_metrics(float size)
{
    const auto d = ios_dpr();
    if (!d) return { size, 0, 0 };
    const float s = size / *d;
    float s2 = s;
    if (s <= 16)
        s2 = s * 1.273f;
    else if (s < 24)
        s2 = 20.368f + (s - 16) * 3.632f / 8;
    return { *d * s2, size * 0.125f, *d * (s2 - s) * 0.3f };
}

} // namespace zrv::text::ios_box
