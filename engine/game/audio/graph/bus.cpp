/*
 * Allocates the sample blocks and mixes one bus into another. sum_from() picks its rule from the
 * two channel counts and adds to what the destination already holds, so a caller that wants a
 * plain sum calls reset() first. The source is read through the const accessor and may therefore
 * be a view of another bus.
 */
#include "engine/game/audio/graph/bus.h"

#include <algorithm>
#include <new>

namespace zrv::game::audio::graph {

namespace {

constexpr float kHalfRoot = 0.70710677f;

void add(float* d, const float* s)
{
    for (std::size_t i = 0; i < kQuantum; ++i)
        d[i] += s[i];
}

void add_scaled(float* d, const float* s, float k)
{
    for (std::size_t i = 0; i < kQuantum; ++i)
        d[i] += k * s[i];
}

} // namespace

Bus::Bus(std::size_t n)
    : m_capacity(n == 0 ? 1 : n)
{
    m_data.reset(new (std::nothrow) float[m_capacity * kQuantum]());
    // With capacity 0 every later channel count clamps to 0, so reset() and sum_from() never touch
    // the null block.
    if (!m_data) m_capacity = 0;
}

void Bus::reset(std::size_t n)
{
    set_channels(n);
    if (m_channels > 0) std::fill_n(m_data.get(), m_channels * kQuantum, 0.0f);
}

void Bus::sum_from(Bus& d, const Bus& s, bool discrete)
{
    const std::size_t dn = d.channels();
    const std::size_t sn = s.channels();
    if (dn == 0 || sn == 0) return;
    // Channels without a partner are dropped from the source, or left as they were in the
    // destination.
    auto channel_by_channel = [&] {
        for (std::size_t c = 0; c < std::min(dn, sn); ++c)
            add(d.channel(c), s.channel(c));
    };
    if (discrete || dn == sn) {
        channel_by_channel();
        return;
    }
    const float k = kHalfRoot;
    // Widths above 6 must leave before the switch, whose key is unique only for single digits: 1
    // into 11 would give 21, the key for stereo to mono.
    if (sn > 6 || dn > 6) {
        channel_by_channel();
        return;
    }
    switch (sn * 10 + dn) {
    case 12:
    case 14:
        add(d.channel(0), s.channel(0));
        add(d.channel(1), s.channel(0));
        return;
    case 16:
        // Here mono goes to the third channel alone, while the stereo and four-channel cases copy
        // it to the first two.
        add(d.channel(2), s.channel(0));
        return;
    case 21:
        add_scaled(d.channel(0), s.channel(0), 0.5f);
        add_scaled(d.channel(0), s.channel(1), 0.5f);
        return;
    case 24:
    case 26:
        add(d.channel(0), s.channel(0));
        add(d.channel(1), s.channel(1));
        return;
    case 41: {
        float* m = d.channel(0);
        const float *l = s.channel(0), *r = s.channel(1), *sl = s.channel(2), *sr = s.channel(3);
        for (std::size_t i = 0; i < kQuantum; ++i)
            m[i] += 0.25f * (l[i] + r[i] + sl[i] + sr[i]);
        return;
    }
    case 42: {
        float *l = d.channel(0), *r = d.channel(1);
        const float *sl = s.channel(0), *sr = s.channel(1), *ssl = s.channel(2),
                    *ssr = s.channel(3);
        for (std::size_t i = 0; i < kQuantum; ++i) {
            l[i] += 0.5f * (sl[i] + ssl[i]);
            r[i] += 0.5f * (sr[i] + ssr[i]);
        }
        return;
    }
    case 46:
        add(d.channel(0), s.channel(0));
        add(d.channel(1), s.channel(1));
        add(d.channel(4), s.channel(2));
        add(d.channel(5), s.channel(3));
        return;
    // The fourth source channel (index 3) is left out here and in the two cases below.
    case 61: {
        float* m = d.channel(0);
        const float *l = s.channel(0), *r = s.channel(1), *c = s.channel(2), *sl = s.channel(4),
                    *sr = s.channel(5);
        for (std::size_t i = 0; i < kQuantum; ++i)
            m[i] += k * l[i] + k * r[i] + c[i] + 0.5f * sl[i] + 0.5f * sr[i];
        return;
    }
    case 62: {
        float *l = d.channel(0), *r = d.channel(1);
        const float *sl = s.channel(0), *sr = s.channel(1), *c = s.channel(2), *ssl = s.channel(4),
                    *ssr = s.channel(5);
        for (std::size_t i = 0; i < kQuantum; ++i) {
            l[i] += sl[i] + k * c[i] + k * ssl[i];
            r[i] += sr[i] + k * c[i] + k * ssr[i];
        }
        return;
    }
    case 64: {
        float *l = d.channel(0), *r = d.channel(1);
        const float *sl = s.channel(0), *sr = s.channel(1), *c = s.channel(2);
        for (std::size_t i = 0; i < kQuantum; ++i) {
            l[i] += sl[i] + k * c[i];
            r[i] += sr[i] + k * c[i];
        }
        add(d.channel(2), s.channel(4));
        add(d.channel(3), s.channel(5));
        return;
    }
    // Pairs in which one width is 3 or 5 end up here.
    default:
        channel_by_channel();
        return;
    }
}

} // namespace zrv::game::audio::graph
