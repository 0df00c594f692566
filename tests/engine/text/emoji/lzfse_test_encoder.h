#pragma once

// A small LZFSE encoder for tests only: it writes streams of one block kind (raw, LZVN, or
// FSE-coded with a v1 or v2 header) from a plain greedy match search, so that the decoder's
// paths can be checked against known content. Not tuned and not used by the engine.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace zrv::text::emoji::lzfse_test {

enum class Kind {
    Raw,
    Lzvn,
    FseV1,
    FseV2,
};

struct Token {
    uint32_t L = 0, M = 0, D = 0; // literals, then a match of M bytes D back
};

inline void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

inline void put64(std::vector<uint8_t>& out, uint64_t v)
{
    put32(out, uint32_t(v));
    put32(out, uint32_t(v >> 32));
}

// Greedy longest matches of at least 3 bytes within `window` (among the last 32 places the
// same three bytes were seen), lengths up to max_match.
inline std::vector<Token> parse(std::span<const uint8_t> data, uint32_t window, uint32_t max_match)
{
    std::vector<Token> tokens;
    std::unordered_map<uint32_t, std::vector<uint32_t>> seen;
    const auto key = [&](size_t i) {
        return uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16;
    };
    size_t i = 0, lit = 0;
    while (i < data.size()) {
        uint32_t best = 0, best_d = 0;
        if (i + 3 <= data.size()) {
            auto& places = seen[key(i)];
            for (size_t k = places.size(); k-- > 0 && places.size() - k <= 32;) {
                const size_t j = places[k];
                if (i - j > window) break;
                uint32_t n = 0;
                while (i + n < data.size() && n < max_match && data[j + n] == data[i + n])
                    ++n;
                if (n > best) {
                    best = n;
                    best_d = uint32_t(i - j);
                }
            }
        }
        const size_t step = best >= 3 ? best : 1;
        for (size_t k = i; k < i + step && k + 3 <= data.size(); ++k)
            seen[key(k)].push_back(uint32_t(k));
        if (best >= 3) {
            tokens.push_back({ uint32_t(i - lit), best, best_d });
            lit = i + best;
        }
        i += step;
    }
    if (lit < data.size()) tokens.push_back({ uint32_t(data.size() - lit), 0, 0 });
    return tokens;
}

// ---- LZVN ----

inline void lzvn_matches_at_previous(std::vector<uint8_t>& out, uint32_t M)
{
    while (M > 0) {
        if (M <= 15) {
            out.push_back(uint8_t(0xf0 | M));
            M = 0;
        } else {
            const uint32_t n = std::min<uint32_t>(M, 271);
            out.push_back(0xf0);
            out.push_back(uint8_t(n - 16));
            M -= n;
        }
    }
}

inline std::vector<uint8_t> lzvn_payload(std::span<const uint8_t> data)
{
    std::vector<uint8_t> out { 0x0e }; // a nop first
    size_t at = 0;
    uint32_t previous = 0;
    for (Token t : parse(data, 65535, 300)) {
        uint32_t L = t.L;
        // Runs longer than three go out on their own.
        if (L > 3 || t.M == 0) {
            while (L > 0) {
                const uint32_t n = std::min<uint32_t>(L, 271);
                if (n <= 15) {
                    out.push_back(uint8_t(0xe0 | n));
                } else {
                    out.push_back(0xe0);
                    out.push_back(uint8_t(n - 16));
                }
                out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + n));
                at += n;
                L -= n;
            }
        }
        if (t.M == 0) continue;
        static constexpr uint32_t kMaxM[4] = { 10, 8, 6, 4 };
        uint32_t M = t.M;
        const auto literals = [&] {
            out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + L));
            at += L;
        };
        if (t.D == previous && L == 0) {
            lzvn_matches_at_previous(out, M);
        } else if (t.D == previous) {
            const uint32_t m = std::min(M, kMaxM[L]);
            out.push_back(uint8_t(L << 6 | (m - 3) << 3 | 6));
            literals();
            lzvn_matches_at_previous(out, M - m);
        } else if (t.D < 1536) { // distances from 1536 would read as other opcodes
            const uint32_t m = std::min(M, kMaxM[L]);
            out.push_back(uint8_t(L << 6 | (m - 3) << 3 | t.D >> 8));
            out.push_back(uint8_t(t.D));
            literals();
            lzvn_matches_at_previous(out, M - m);
        } else if (t.D < 16384) {
            const uint32_t m = std::min<uint32_t>(M, 34);
            const uint32_t v = t.D << 2 | ((m - 3) & 3);
            out.push_back(uint8_t(0xa0 | L << 3 | (m - 3) >> 2));
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
            literals();
            lzvn_matches_at_previous(out, M - m);
        } else {
            const uint32_t m = std::min(M, kMaxM[L]);
            out.push_back(uint8_t(L << 6 | (m - 3) << 3 | 7));
            out.push_back(uint8_t(t.D));
            out.push_back(uint8_t(t.D >> 8));
            literals();
            lzvn_matches_at_previous(out, M - m);
        }
        previous = t.D;
        at += t.M;
    }
    out.push_back(0x06); // end of stream, padded to eight bytes
    out.insert(out.end(), 7, 0);
    return out;
}

// ---- FSE ----

template <size_t N> std::array<uint32_t, N> bases_of(const std::array<uint8_t, N>& extra)
{
    std::array<uint32_t, N> out {};
    for (size_t i = 1; i < N; ++i)
        out[i] = out[i - 1] + (1u << extra[i - 1]);
    return out;
}

constexpr std::array<uint8_t, 20> kLExtra { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 5,
    8 };
constexpr std::array<uint8_t, 20> kMExtra { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 8,
    11 };
constexpr std::array<uint8_t, 64> kDExtra { 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4,
    4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 11, 11, 11, 11,
    12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15 };

template <size_t N> uint16_t symbol_of(uint32_t v, const std::array<uint8_t, N>& extra)
{
    const auto base = bases_of(extra);
    for (size_t s = N; s-- > 0;)
        if (v >= base[s]) return uint16_t(s);
    return 0;
}

// Frequencies summing to `states`, every used symbol at least 1.
inline std::vector<uint16_t> normalise(const std::vector<uint32_t>& counts, uint32_t states)
{
    uint64_t total = 0;
    for (uint32_t c : counts)
        total += c;
    std::vector<uint16_t> f(counts.size(), 0);
    if (total == 0) return f;
    uint32_t sum = 0;
    for (size_t i = 0; i < counts.size(); ++i)
        if (counts[i]) {
            f[i] = uint16_t(std::max<uint64_t>(1, uint64_t(counts[i]) * states / total));
            sum += f[i];
        }
    const auto biggest = [&] { return size_t(std::max_element(f.begin(), f.end()) - f.begin()); };
    while (sum > states) {
        --f[biggest()];
        --sum;
    }
    f[biggest()] = uint16_t(f[biggest()] + (states - sum));
    return f;
}

struct Slot {
    uint32_t state; // the table index the decoder is in
    uint32_t bits;
    uint32_t delta;
};

// The decoder's states of each symbol, laid out as the decoder builds them.
inline std::vector<std::vector<Slot>> slots(const std::vector<uint16_t>& freq, uint32_t states)
{
    std::vector<std::vector<Slot>> out(freq.size());
    uint32_t at = 0;
    for (size_t s = 0; s < freq.size(); ++s) {
        const uint32_t f = freq[s];
        if (f == 0) continue;
        const int k = std::countl_zero(f) - std::countl_zero(states);
        const uint32_t j0 = ((2 * states) >> k) - f;
        for (uint32_t j = 0; j < f; ++j) {
            if (j < j0)
                out[s].push_back({ at++, uint32_t(k), ((f + j) << k) - states });
            else
                out[s].push_back({ at++, uint32_t(k - 1), (j - j0) << (k - 1) });
        }
    }
    return out;
}

struct Field {
    uint32_t value, bits;
};

// Encodes symbol `s` so that the decoder lands in `state` afterwards: the field to write and
// the state the decoder must be in before.
inline Field step(const std::vector<std::vector<Slot>>& table, uint16_t s, uint32_t& state)
{
    for (const Slot& slot : table[s])
        if (state >= slot.delta && state < slot.delta + (1u << slot.bits)) {
            const Field f { state - slot.delta, slot.bits };
            state = slot.state;
            return f;
        }
    return { 0, 0 }; // unreachable for a well-formed table
}

// Fields in decode order into a backward stream: the first read sits at the top. Returns the
// bytes and the (non-positive) count of padding bits.
inline std::pair<std::vector<uint8_t>, int> pack_backward(const std::vector<Field>& fields)
{
    uint64_t total = 0;
    for (const Field& f : fields)
        total += f.bits;
    // Eight zero bytes below the stream, never read.
    const uint64_t bytes = (total + 7) / 8 + 8;
    const int padding = int((8 - total % 8) % 8);
    std::vector<uint8_t> out(bytes, 0);
    uint64_t pos = bytes * 8 - uint64_t(padding);
    for (const Field& f : fields)
        for (uint32_t b = f.bits; b-- > 0;) {
            --pos;
            if ((f.value >> b) & 1) out[pos / 8] |= uint8_t(1u << (pos % 8));
        }
    return { out, -padding };
}

inline void put_freq_code(std::vector<uint8_t>& bytes, uint64_t& acc, int& acc_bits, uint32_t v)
{
    uint32_t code, n;
    if (v == 0) {
        code = 0, n = 2;
    } else if (v == 1) {
        code = 2, n = 2;
    } else if (v == 2) {
        code = 1, n = 3;
    } else if (v == 3) {
        code = 5, n = 3;
    } else if (v < 8) {
        code = 3 | (v - 4) << 3, n = 5;
    } else if (v < 24) {
        code = 7 | (v - 8) << 4, n = 8;
    } else {
        code = 15 | (v - 24) << 4, n = 14;
    }
    acc |= uint64_t(code) << acc_bits;
    acc_bits += int(n);
    while (acc_bits >= 8) {
        bytes.push_back(uint8_t(acc));
        acc >>= 8;
        acc_bits -= 8;
    }
}

inline std::vector<uint8_t> fse_block(std::span<const uint8_t> data, bool v1)
{
    const auto tokens = parse(data, 200000, 2000);
    std::vector<uint8_t> literals;
    std::vector<std::array<uint32_t, 3>> lmd;
    size_t at = 0;
    uint32_t previous = 0;
    for (const Token& t : tokens) {
        // Literal runs past what one length symbol holds go out as matches of length 0.
        uint32_t L = t.L;
        while (L > 315) {
            lmd.push_back({ 315, 0, 0 });
            L -= 315;
        }
        lmd.push_back({ L, t.M, t.M == 0 || t.D == previous ? 0 : t.D });
        if (t.M) previous = t.D;
        literals.insert(literals.end(), data.begin() + long(at), data.begin() + long(at + t.L));
        at += t.L + t.M;
    }
    while (literals.size() % 4)
        literals.push_back(0);

    std::vector<uint32_t> lit_count(256), l_count(20), m_count(20), d_count(64);
    for (uint8_t b : literals)
        ++lit_count[b];
    for (const auto& x : lmd) {
        ++l_count[symbol_of(x[0], kLExtra)];
        ++m_count[symbol_of(x[1], kMExtra)];
        ++d_count[symbol_of(x[2], kDExtra)];
    }
    const auto lit_freq = normalise(lit_count, 1024), l_freq = normalise(l_count, 64),
               m_freq = normalise(m_count, 64), d_freq = normalise(d_count, 256);
    const auto lit_slots = slots(lit_freq, 1024), l_slots = slots(l_freq, 64),
               m_slots = slots(m_freq, 64), d_slots = slots(d_freq, 256);

    // Literals backwards over four interleaved states.
    std::vector<Field> lit_fields(literals.size());
    std::array<uint32_t, 4> lit_state {};
    for (size_t i = literals.size(); i-- > 0;)
        lit_fields[i] = step(lit_slots, literals[i], lit_state[i % 4]);
    const auto [lit_bytes, lit_bits] = pack_backward(lit_fields);

    std::vector<Field> lmd_fields(lmd.size() * 3);
    uint32_t ls = 0, ms = 0, ds = 0;
    const auto value_field = [](const auto& table, const auto& extra, uint32_t v, uint32_t& state) {
        const uint16_t s = symbol_of(v, extra);
        const Field f = step(table, s, state);
        const uint32_t x = extra[s];
        return Field { f.value << x | (v - bases_of(extra)[s]), f.bits + x };
    };
    for (size_t i = lmd.size(); i-- > 0;) {
        lmd_fields[3 * i + 2] = value_field(d_slots, kDExtra, lmd[i][2], ds);
        lmd_fields[3 * i + 1] = value_field(m_slots, kMExtra, lmd[i][1], ms);
        lmd_fields[3 * i] = value_field(l_slots, kLExtra, lmd[i][0], ls);
    }
    const auto [lmd_bytes, lmd_bits] = pack_backward(lmd_fields);

    std::vector<uint8_t> out;
    if (v1) {
        put32(out, 0x31787662);
        put32(out, uint32_t(data.size()));
        put32(out, uint32_t(lit_bytes.size() + lmd_bytes.size()));
        put32(out, uint32_t(literals.size()));
        put32(out, uint32_t(lmd.size()));
        put32(out, uint32_t(lit_bytes.size()));
        put32(out, uint32_t(lmd_bytes.size()));
        put32(out, uint32_t(lit_bits));
        for (uint32_t s : lit_state) {
            out.push_back(uint8_t(s));
            out.push_back(uint8_t(s >> 8));
        }
        put32(out, uint32_t(lmd_bits));
        for (uint32_t s : { ls, ms, ds }) {
            out.push_back(uint8_t(s));
            out.push_back(uint8_t(s >> 8));
        }
        for (const auto* f : { &l_freq, &m_freq, &d_freq, &lit_freq })
            for (uint16_t v : *f) {
                out.push_back(uint8_t(v));
                out.push_back(uint8_t(v >> 8));
            }
        out.resize(772, 0);
    } else {
        std::vector<uint8_t> freq_bytes;
        uint64_t acc = 0;
        int acc_bits = 0;
        for (const auto* f : { &l_freq, &m_freq, &d_freq, &lit_freq })
            for (uint16_t v : *f)
                put_freq_code(freq_bytes, acc, acc_bits, v);
        if (acc_bits > 0) freq_bytes.push_back(uint8_t(acc));
        put32(out, 0x32787662);
        put32(out, uint32_t(data.size()));
        put64(out,
            uint64_t(literals.size()) | uint64_t(lit_bytes.size()) << 20
                | uint64_t(lmd.size()) << 40 | uint64_t(lit_bits + 7) << 60);
        put64(out,
            uint64_t(lit_state[0]) | uint64_t(lit_state[1]) << 10 | uint64_t(lit_state[2]) << 20
                | uint64_t(lit_state[3]) << 30 | uint64_t(lmd_bytes.size()) << 40
                | uint64_t(lmd_bits + 7) << 60);
        put64(out,
            uint64_t(32 + freq_bytes.size()) | uint64_t(ls) << 32 | uint64_t(ms) << 42
                | uint64_t(ds) << 52);
        out.insert(out.end(), freq_bytes.begin(), freq_bytes.end());
    }
    out.insert(out.end(), lit_bytes.begin(), lit_bytes.end());
    out.insert(out.end(), lmd_bytes.begin(), lmd_bytes.end());
    return out;
}

// One stream of one block kind, ended by the end-of-stream block.
inline std::vector<uint8_t> encode(std::span<const uint8_t> data, Kind kind)
{
    std::vector<uint8_t> out;
    switch (kind) {
    case Kind::Raw:
        put32(out, 0x2d787662);
        put32(out, uint32_t(data.size()));
        out.insert(out.end(), data.begin(), data.end());
        break;
    case Kind::Lzvn: {
        const auto payload = lzvn_payload(data);
        put32(out, 0x6e787662);
        put32(out, uint32_t(data.size()));
        put32(out, uint32_t(payload.size()));
        out.insert(out.end(), payload.begin(), payload.end());
        break;
    }
    case Kind::FseV1:
    case Kind::FseV2: {
        const auto block = fse_block(data, kind == Kind::FseV1);
        out.insert(out.end(), block.begin(), block.end());
        break;
    }
    }
    put32(out, 0x24787662);
    return out;
}

} // namespace zrv::text::emoji::lzfse_test
