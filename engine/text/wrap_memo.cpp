#include "engine/text/wrap_memo.h"

#include <bit>

namespace zrv::text {

namespace {

constexpr uint64_t rotl(uint64_t x, int b)
{
    return (x << b) | (x >> (64 - b));
}

struct SipState {
    uint64_t v0 = 0x736f6d6570736575ULL;
    uint64_t v1 = 0x646f72616e646f6dULL;
    uint64_t v2 = 0x6c7967656e657261ULL;
    uint64_t v3 = 0x7465646279746573ULL;

    void round()
    {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void compress(uint64_t m)
    {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

// Streams bytes into SipHash-1-3 eight at a time.
class Sip13 {
public:
    void write(const void* data, size_t n)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        m_length += n;
        // Whole little-endian words straight from the text while nothing is pending.
        if constexpr (std::endian::native == std::endian::little) {
            if (m_ntail == 0) {
                for (; n >= 8; p += 8, n -= 8) {
                    uint64_t word;
                    std::memcpy(&word, p, 8);
                    m_state.compress(word);
                }
            }
        }
        while (n > 0) {
            m_tail |= static_cast<uint64_t>(*p++) << (8 * m_ntail);
            --n;
            if (++m_ntail == 8) {
                m_state.compress(m_tail);
                m_tail = 0;
                m_ntail = 0;
            }
        }
    }
    uint64_t finish()
    {
        const uint64_t b = (static_cast<uint64_t>(m_length & 0xff) << 56) | m_tail;
        m_state.compress(b);
        m_state.v2 ^= 0xff;
        for (int i = 0; i < 3; ++i)
            m_state.round();
        return m_state.v0 ^ m_state.v1 ^ m_state.v2 ^ m_state.v3;
    }

private:
    SipState m_state;
    uint64_t m_tail { 0 };
    size_t m_ntail { 0 };
    uint64_t m_length { 0 };
};

void write_f32(Sip13& h, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    const uint8_t le[4] = { static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
        static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24) };
    h.write(le, 4);
}

} // namespace

uint64_t memo_key(std::string_view text, float width, float size, float spacing, uint8_t flag)
{
    Sip13 h;
    h.write(text.data(), text.size());
    const uint8_t sep = 0xFF;
    h.write(&sep, 1);
    write_f32(h, width);
    write_f32(h, size);
    write_f32(h, spacing);
    h.write(&flag, 1);
    return h.finish();
}

} // namespace zrv::text
