/*
 * Passes audio through while keeping a mono copy in a ring of atomic samples, and maps values for
 * the analyser queries. process() writes a quantum and then publishes the new total in written;
 * latest() starts from that total and counts backwards. The total is loaded and stored in separate
 * steps, so there must be just one writer.
 */
#include "engine/game/audio/graph/analyser.h"

#include <bit>
#include <cmath>
#include <numbers>

#include "engine/game/audio/graph/effects.h"

namespace zrv::game::audio::graph {

std::vector<float> Shared::latest(std::size_t n) const
{
    std::vector<float> out(n, 0.0f);
    const std::uint64_t c = written.load(std::memory_order_acquire);
    for (std::size_t k = 0; k < n; ++k) {
        // Counted from the first sample ever written: with 128 written and n = 200 it starts at
        // -72, so the first 72 results stay 0.
        const std::int64_t at = std::int64_t(c) - std::int64_t(n) + std::int64_t(k);
        if (at < 0) continue;
        out[k] = std::bit_cast<float>(
            cells[std::uint64_t(at) % kHistory].load(std::memory_order_relaxed));
    }
    return out;
}

bool Analyser::process(const ProcessCtx&, const std::vector<Bus>& inputs, std::vector<Param>&,
    std::vector<Bus>& outputs)
{
    if (inputs.empty() || outputs.empty()) return false;
    copy_through(inputs[0], outputs[0]);
    m_mono.reset(1);
    Bus::sum_from(m_mono, inputs[0], false);
    const std::uint64_t w = m_shared->written.load(std::memory_order_relaxed);
    const float* s = m_mono.channel(0);
    for (std::size_t i = 0; i < kQuantum; ++i)
        m_shared->cells[(w + i) % kHistory].store(
            std::bit_cast<std::uint32_t>(s[i]), std::memory_order_relaxed);
    // Stored after the cells, so a reader that acquires this count also sees the samples it
    // covers.
    m_shared->written.store(w + kQuantum, std::memory_order_seq_cst);
    return false;
}

double window(double x, std::size_t k, std::size_t n, double a0, double a1, double a2)
{
    const double t = 2 * std::numbers::pi * double(k) / double(n);
    return x * (a0 - a1 * std::cos(t) + a2 * std::cos(2 * t));
}

std::uint8_t byte_of_db(float db, double min_db, double max_db)
{
    const double f = max_db == min_db ? 1.0 : 1.0 / (max_db - min_db);
    // With a range of -100 to -30, -65 dB gives 35 * 255 / 70 = 127.5, cut to 127.
    const double v = (double(db) - min_db) * 255.0 * f;
    if (std::isnan(v)) return 0;
    if (v <= 0) return 0;
    if (v >= 255) return 255;
    return static_cast<std::uint8_t>(v);
}

std::uint8_t byte_of_sample(double sample)
{
    const double v = (sample + 1) * 128;
    // The negated test sends NaN to 0 too; a sample of 0 maps to 128.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<std::uint8_t>(v);
}

} // namespace zrv::game::audio::graph
