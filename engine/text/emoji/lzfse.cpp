#include "engine/text/emoji/lzfse.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

namespace zrv::text::emoji::lzfse {

namespace {

constexpr uint32_t kEndOfStream = 0x24787662; // "bvx$"
constexpr uint32_t kRaw = 0x2d787662; // "bvx-"
constexpr uint32_t kFseV1 = 0x31787662; // "bvx1"
constexpr uint32_t kFseV2 = 0x32787662; // "bvx2"
constexpr uint32_t kLzvn = 0x6e787662; // "bvxn"

constexpr uint32_t kLiteralStates = 1024, kLStates = 64, kMStates = 64, kDStates = 256;
constexpr size_t kLSymbols = 20, kMSymbols = 20, kDSymbols = 64, kLiteralSymbols = 256;
// Counts a block may declare; real blocks hold at most 40000 literals and 10000 matches.
constexpr uint32_t kMaxLiterals = 1u << 20, kMaxMatches = 1u << 20;

// Extra bits of the length and distance symbols; each symbol's base follows from the ones
// before it.
constexpr std::array<uint8_t, kLSymbols> kLExtra { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    2, 3, 5, 8 };
constexpr std::array<uint8_t, kMSymbols> kMExtra { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    3, 5, 8, 11 };
constexpr std::array<uint8_t, kDSymbols> kDExtra { 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
    4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 11, 11,
    11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15 };

template <size_t N> constexpr std::array<uint32_t, N> bases(const std::array<uint8_t, N>& extra)
{
    std::array<uint32_t, N> out {};
    for (size_t i = 1; i < N; ++i)
        out[i] = out[i - 1] + (1u << extra[i - 1]);
    return out;
}

uint32_t le32(std::span<const uint8_t> b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16
        | uint32_t(b[at + 3]) << 24;
}

uint64_t le64(std::span<const uint8_t> b, size_t at)
{
    return uint64_t(le32(b, at)) | uint64_t(le32(b, at + 4)) << 32;
}

enum class Status : uint8_t {
    Ok,
    Full, // the caller's buffer is full; stop and report its size
    Bad,
};

// The caller's buffer being filled.
struct Output {
    std::span<uint8_t> buf;
    size_t pos = 0;

    Status literal(const uint8_t* src, size_t n)
    {
        const size_t k = std::min(n, buf.size() - pos);
        std::memcpy(buf.data() + pos, src, k);
        pos += k;
        return k < n ? Status::Full : Status::Ok;
    }
    // n bytes from `distance` back, byte by byte so that overlapping copies repeat.
    Status match(size_t distance, size_t n)
    {
        if (n == 0) return Status::Ok;
        if (distance == 0 || distance > pos) return Status::Bad;
        for (size_t i = 0; i < n; ++i) {
            if (pos == buf.size()) return Status::Full;
            buf[pos] = buf[pos - distance];
            ++pos;
        }
        return Status::Ok;
    }
};

// Reads an FSE bit stream backwards: the bytes form one little-endian number whose top
// `-initial_bits` bits are zero padding; fields are taken from the top down.
class BackwardBits {
public:
    BackwardBits(std::span<const uint8_t> bytes, int initial_bits)
        : m_bytes(bytes)
    {
        const int64_t total = int64_t(bytes.size()) * 8;
        m_pos = total + initial_bits;
        if (initial_bits > 0 || initial_bits < -7 || m_pos < 0) {
            m_ok = false;
            return;
        }
        for (int64_t i = m_pos; i < total; ++i)
            if (bit(i)) m_ok = false;
    }

    uint32_t pull(int n)
    {
        if (n == 0) return 0;
        if (m_pos < n) {
            m_ok = false;
            m_pos = 0;
            return 0;
        }
        m_pos -= n;
        // At most 25 bits from any bit offset: five bytes hold them.
        const size_t first = size_t(m_pos / 8);
        uint64_t window = 0;
        for (size_t k = 0; k < 5 && first + k < m_bytes.size(); ++k)
            window |= uint64_t(m_bytes[first + k]) << (8 * k);
        return uint32_t((window >> (m_pos % 8)) & ((uint64_t(1) << n) - 1));
    }
    [[nodiscard]] bool ok() const { return m_ok; }

private:
    uint32_t bit(int64_t i) const { return (m_bytes[size_t(i / 8)] >> (i % 8)) & 1; }

    std::span<const uint8_t> m_bytes;
    int64_t m_pos = 0;
    bool m_ok = true;
};

// One state of an FSE decoding table: the symbol it gives, how many bits the next state
// takes, and the base those bits are added to.
struct State {
    uint16_t symbol = 0;
    uint8_t bits = 0;
    int32_t delta = 0;
};

// Symbol s holds freq[s] consecutive states; none when the frequencies pass the state count.
std::optional<std::vector<State>> build_table(uint32_t states, std::span<const uint16_t> freq)
{
    uint32_t sum = 0;
    for (uint16_t f : freq)
        sum += f;
    if (sum > states) return std::nullopt;
    std::vector<State> table(states);
    const int clz_states = std::countl_zero(states);
    uint32_t at = 0;
    for (size_t s = 0; s < freq.size(); ++s) {
        const uint32_t f = freq[s];
        if (f == 0) continue;
        // f << k lands in [states, 2 states); the first j0 slots take k bits, the rest k - 1.
        const int k = std::countl_zero(f) - clz_states;
        const uint32_t j0 = ((2 * states) >> k) - f;
        for (uint32_t j = 0; j < f; ++j) {
            State& e = table[at++];
            e.symbol = uint16_t(s);
            if (j < j0) {
                e.bits = uint8_t(k);
                e.delta = int32_t(((f + j) << k) - states);
            } else {
                e.bits = uint8_t(k - 1);
                e.delta = int32_t((j - j0) << (k - 1));
            }
        }
    }
    return table;
}

struct Header {
    uint32_t n_raw = 0, n_literals = 0, n_matches = 0;
    uint32_t literal_payload = 0, lmd_payload = 0;
    int literal_bits = 0, lmd_bits = 0;
    std::array<uint16_t, 4> literal_state {};
    uint16_t l_state = 0, m_state = 0, d_state = 0;
    std::array<uint16_t, kLSymbols> l_freq {};
    std::array<uint16_t, kMSymbols> m_freq {};
    std::array<uint16_t, kDSymbols> d_freq {};
    std::array<uint16_t, kLiteralSymbols> literal_freq {};
    size_t size = 0; // bytes of header before the payloads
};

template <size_t N>
void read_freqs(std::span<const uint8_t> b, size_t at, std::array<uint16_t, N>& out)
{
    for (size_t i = 0; i < N; ++i)
        out[i] = uint16_t(b[at + 2 * i] | b[at + 2 * i + 1] << 8);
}

constexpr size_t kV1HeaderSize = 772;

std::optional<Header> read_v1(std::span<const uint8_t> b)
{
    if (b.size() < kV1HeaderSize) return std::nullopt;
    Header h;
    h.n_raw = le32(b, 4);
    h.n_literals = le32(b, 12);
    h.n_matches = le32(b, 16);
    h.literal_payload = le32(b, 20);
    h.lmd_payload = le32(b, 24);
    h.literal_bits = int32_t(le32(b, 28));
    for (size_t i = 0; i < 4; ++i)
        h.literal_state[i] = uint16_t(b[32 + 2 * i] | b[33 + 2 * i] << 8);
    h.lmd_bits = int32_t(le32(b, 40));
    h.l_state = uint16_t(b[44] | b[45] << 8);
    h.m_state = uint16_t(b[46] | b[47] << 8);
    h.d_state = uint16_t(b[48] | b[49] << 8);
    read_freqs(b, 50, h.l_freq);
    read_freqs(b, 90, h.m_freq);
    read_freqs(b, 130, h.d_freq);
    read_freqs(b, 258, h.literal_freq);
    h.size = kV1HeaderSize;
    return h;
}

// One frequency of a v2 header from the low bits of `bits`: value and bits used.
std::pair<uint16_t, int> read_freq_code(uint32_t bits)
{
    if ((bits & 3) == 0) return { 0, 2 };
    if ((bits & 3) == 2) return { 1, 2 };
    if ((bits & 7) == 1) return { 2, 3 };
    if ((bits & 7) == 5) return { 3, 3 };
    if ((bits & 7) == 3) return { uint16_t(4 + ((bits >> 3) & 3)), 5 };
    if ((bits & 15) == 7) return { uint16_t(8 + ((bits >> 4) & 15)), 8 };
    return { uint16_t(24 + ((bits >> 4) & 1023)), 14 };
}

std::optional<Header> read_v2(std::span<const uint8_t> b)
{
    if (b.size() < 32) return std::nullopt;
    Header h;
    h.n_raw = le32(b, 4);
    const uint64_t f0 = le64(b, 8), f1 = le64(b, 16), f2 = le64(b, 24);
    const auto field = [](uint64_t v, int at, int bits) {
        return uint32_t((v >> at) & ((uint64_t(1) << bits) - 1));
    };
    h.n_literals = field(f0, 0, 20);
    h.literal_payload = field(f0, 20, 20);
    h.n_matches = field(f0, 40, 20);
    h.literal_bits = int(field(f0, 60, 3)) - 7;
    for (int i = 0; i < 4; ++i)
        h.literal_state[size_t(i)] = uint16_t(field(f1, 10 * i, 10));
    h.lmd_payload = field(f1, 40, 20);
    h.lmd_bits = int(field(f1, 60, 3)) - 7;
    h.size = field(f2, 0, 32);
    h.l_state = uint16_t(field(f2, 32, 10));
    h.m_state = uint16_t(field(f2, 42, 10));
    h.d_state = uint16_t(field(f2, 52, 10));
    if (h.size < 32 || h.size > b.size()) return std::nullopt;
    // The frequency tables, coded with variable-length codes read from the low bits up.
    size_t at = 32;
    uint32_t acc = 0;
    int acc_bits = 0;
    const auto next = [&](uint16_t& out) {
        while (acc_bits <= 24 && at < h.size) {
            acc |= uint32_t(b[at++]) << acc_bits;
            acc_bits += 8;
        }
        const auto [value, used] = read_freq_code(acc);
        if (used > acc_bits) return false;
        out = value;
        acc >>= used;
        acc_bits -= used;
        return true;
    };
    const std::span<uint16_t> tables[] = { h.l_freq, h.m_freq, h.d_freq, h.literal_freq };
    for (const std::span<uint16_t> table : tables)
        for (uint16_t& f : table)
            if (h.size > 32 && !next(f)) return std::nullopt;
    return h;
}

// One value of a length or distance: the symbol's base plus its extra bits, then the state.
template <size_t N>
uint32_t value(BackwardBits& in, const std::vector<State>& table, uint16_t& state,
    const std::array<uint8_t, N>& extra, const std::array<uint32_t, N>& base)
{
    const State& e = table[state];
    const uint8_t x = e.symbol < N ? extra[e.symbol] : 0;
    const uint32_t bits = in.pull(e.bits + x);
    state = uint16_t(e.delta + int32_t(bits >> x));
    return (e.symbol < N ? base[e.symbol] : 0) + (bits & ((1u << x) - 1));
}

Status decode_fse(const Header& h, std::span<const uint8_t> payload, Output& out)
{
    static constexpr auto kLBase = bases(kLExtra);
    static constexpr auto kMBase = bases(kMExtra);
    static constexpr auto kDBase = bases(kDExtra);
    if (h.n_literals > kMaxLiterals || h.n_matches > kMaxMatches
        || uint64_t(h.literal_payload) + h.lmd_payload > payload.size())
        return Status::Bad;
    for (uint16_t s : h.literal_state)
        if (s >= kLiteralStates) return Status::Bad;
    if (h.l_state >= kLStates || h.m_state >= kMStates || h.d_state >= kDStates) return Status::Bad;
    const auto lit_table = build_table(kLiteralStates, h.literal_freq);
    const auto l_table = build_table(kLStates, h.l_freq);
    const auto m_table = build_table(kMStates, h.m_freq);
    const auto d_table = build_table(kDStates, h.d_freq);
    if (!lit_table || !l_table || !m_table || !d_table) return Status::Bad;

    // Literals, four interleaved states, in groups of four.
    std::vector<uint8_t> literals((size_t(h.n_literals) + 3) / 4 * 4);
    BackwardBits lit_in(payload.first(h.literal_payload), h.literal_bits);
    auto states = h.literal_state;
    for (size_t i = 0; i < literals.size(); ++i) {
        uint16_t& s = states[i % 4];
        const State& e = (*lit_table)[s];
        literals[i] = uint8_t(e.symbol);
        s = uint16_t(e.delta + int32_t(lit_in.pull(e.bits)));
    }
    if (!lit_in.ok()) return Status::Bad;

    BackwardBits lmd_in(payload.subspan(h.literal_payload, h.lmd_payload), h.lmd_bits);
    uint16_t l_state = h.l_state, m_state = h.m_state, d_state = h.d_state;
    size_t lit_at = 0, produced = 0;
    uint32_t distance = 0;
    for (uint32_t i = 0; i < h.n_matches; ++i) {
        const uint32_t L = value(lmd_in, *l_table, l_state, kLExtra, kLBase);
        const uint32_t M = value(lmd_in, *m_table, m_state, kMExtra, kMBase);
        const uint32_t D = value(lmd_in, *d_table, d_state, kDExtra, kDBase);
        if (!lmd_in.ok() || l_state >= kLStates || m_state >= kMStates || d_state >= kDStates)
            return Status::Bad;
        if (D != 0) distance = D;
        if (L > h.n_literals - std::min<size_t>(lit_at, h.n_literals)
            || uint64_t(produced) + L + M > h.n_raw)
            return Status::Bad;
        if (const Status s = out.literal(literals.data() + lit_at, L); s != Status::Ok) return s;
        lit_at += L;
        if (const Status s = out.match(distance, M); s != Status::Ok) return s;
        produced += L + M;
    }
    return produced == h.n_raw ? Status::Ok : Status::Bad;
}

// LZVN: byte-aligned opcodes of literal runs and matches, ending in an end-of-stream opcode.
Status decode_lzvn(std::span<const uint8_t> in, uint32_t n_raw, Output& out)
{
    size_t at = 0, produced = 0, distance = 0;
    const auto need = [&](size_t n) { return in.size() - at >= n; };
    while (true) {
        if (!need(1)) return Status::Bad;
        const uint8_t op = in[at];
        size_t L = 0, M = 0, D = distance, length = 1;
        if (op == 0x06) break; // end of stream
        if (op == 0x0e || op == 0x16) { // nop
            ++at;
            continue;
        }
        if ((op & 0xf0) == 0x70 || (op & 0xf0) == 0xd0 || (op < 0x40 && (op & 7) == 6))
            return Status::Bad; // undefined
        if ((op & 0xf0) == 0xe0) { // literals
            if (op == 0xe0) {
                if (!need(2)) return Status::Bad;
                L = size_t(in[at + 1]) + 16;
                length = 2;
            } else {
                L = op & 15;
            }
        } else if ((op & 0xf0) == 0xf0) { // match at the previous distance
            if (op == 0xf0) {
                if (!need(2)) return Status::Bad;
                M = size_t(in[at + 1]) + 16;
                length = 2;
            } else {
                M = op & 15;
            }
        } else if ((op & 0xe0) == 0xa0) { // medium distance
            if (!need(3)) return Status::Bad;
            const uint32_t v = uint32_t(in[at + 1]) | uint32_t(in[at + 2]) << 8;
            L = (op >> 3) & 3;
            M = (size_t(op & 7) << 2 | (v & 3)) + 3;
            D = v >> 2;
            length = 3;
        } else { // small, large or previous distance, with up to three literals
            L = op >> 6;
            M = ((op >> 3) & 7) + 3;
            if ((op & 7) == 7) {
                if (!need(3)) return Status::Bad;
                D = size_t(in[at + 1]) | size_t(in[at + 2]) << 8;
                length = 3;
            } else if ((op & 7) != 6) {
                if (!need(2)) return Status::Bad;
                D = size_t(op & 7) << 8 | in[at + 1];
                length = 2;
            }
        }
        at += length;
        if (!need(L) || produced + L + M > n_raw) return Status::Bad;
        if (const Status s = out.literal(in.data() + at, L); s != Status::Ok) return s;
        at += L;
        if (M > 0) {
            distance = D;
            if (const Status s = out.match(D, M); s != Status::Ok) return s;
        }
        produced += L + M;
    }
    return produced == n_raw ? Status::Ok : Status::Bad;
}

} // namespace

size_t decode(std::span<const uint8_t> in, std::span<uint8_t> out_buf)
{
    Output out { out_buf };
    size_t at = 0;
    while (true) {
        if (in.size() - at < 4) return 0;
        const uint32_t magic = le32(in, at);
        const std::span<const uint8_t> rest = in.subspan(at);
        Status status = Status::Ok;
        if (magic == kEndOfStream) return out.pos;
        if (magic == kRaw) {
            if (rest.size() < 8) return 0;
            const uint32_t n = le32(rest, 4);
            if (rest.size() - 8 < n) return 0;
            status = out.literal(rest.data() + 8, n);
            at += 8 + size_t(n);
        } else if (magic == kLzvn) {
            if (rest.size() < 12) return 0;
            const uint32_t n_raw = le32(rest, 4), n_payload = le32(rest, 8);
            if (rest.size() - 12 < n_payload) return 0;
            status = decode_lzvn(rest.subspan(12, n_payload), n_raw, out);
            at += 12 + size_t(n_payload);
        } else if (magic == kFseV1 || magic == kFseV2) {
            const auto header = magic == kFseV1 ? read_v1(rest) : read_v2(rest);
            if (!header) return 0;
            const std::span<const uint8_t> payload = rest.subspan(header->size);
            status = decode_fse(*header, payload, out);
            at += header->size + size_t(header->literal_payload) + header->lmd_payload;
        } else {
            return 0;
        }
        if (status == Status::Full) return out.buf.size();
        if (status == Status::Bad) return 0;
    }
}

} // namespace zrv::text::emoji::lzfse
