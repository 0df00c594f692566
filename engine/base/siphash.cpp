#include "engine/base/siphash.h"

#include <bit>
#include <cstring>

namespace zrv {

namespace {

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3)
{
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
}

} // namespace

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1)
    : m_v0(k0 ^ 0x736f6d6570736575ull)
    , m_v1(k1 ^ 0x646f72616e646f6dull)
    , m_v2(k0 ^ 0x6c7967656e657261ull)
    , m_v3(k1 ^ 0x7465646279746573ull)
{
}

void SipHasher13::compress(std::uint64_t m)
{
    m_v3 ^= m;
    sip_round(m_v0, m_v1, m_v2, m_v3);
    m_v0 ^= m;
}

void SipHasher13::write(std::span<const std::uint8_t> bytes)
{
    m_length += bytes.size();
    size_t i = 0;
    while (m_ntail != 0 && i < bytes.size()) {
        m_tail |= static_cast<std::uint64_t>(bytes[i++]) << (8 * m_ntail);
        if (++m_ntail == 8) {
            compress(m_tail);
            m_tail = 0;
            m_ntail = 0;
        }
    }
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t m;
        std::memcpy(&m, bytes.data() + i, 8);
        compress(m);
    }
    for (; i < bytes.size(); ++i)
        m_tail |= static_cast<std::uint64_t>(bytes[i]) << (8 * m_ntail++);
}

void SipHasher13::write(std::string_view bytes)
{
    write(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::uint64_t SipHasher13::finish() const
{
    std::uint64_t v0 = m_v0, v1 = m_v1, v2 = m_v2, v3 = m_v3;
    const std::uint64_t b = (m_length << 56) | m_tail;
    v3 ^= b;
    sip_round(v0, v1, v2, v3);
    v0 ^= b;
    v2 ^= 0xff;
    for (int i = 0; i < 3; ++i)
        sip_round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t siphash13(std::span<const std::uint8_t> bytes, std::uint64_t k0, std::uint64_t k1)
{
    SipHasher13 h(k0, k1);
    h.write(bytes);
    return h.finish();
}

} // namespace zrv
