/*
 * Decodes typed-array bytes into doubles and passes one replay result between threads. decode maps
 * the wire kind to an element type, then assembles and converts one element at a time. A
 * Rendezvous and its Sender share a mutex-guarded state: sending or dropping the Sender closes it,
 * and closing is what wakes wait.
 */
#include "engine/game/remote.h"

#include <bit>
#include <cstring>

namespace zrv::game::remote {

Element element_of(std::uint8_t kind)
{
    switch (kind) {
    case 1:
        return Element::Int8;
    case 2:
    case 3:
        return Element::Uint8;
    case 4:
        return Element::Int16;
    case 5:
        return Element::Uint16;
    case 6:
        return Element::Int32;
    case 7:
        return Element::Uint32;
    case 8:
        return Element::Float32;
    case 9:
        return Element::Float64;
    default:
        return Element::Bytes;
    }
}

std::size_t element_size(Element e)
{
    switch (e) {
    case Element::Int8:
    case Element::Uint8:
    case Element::Bytes:
        return 1;
    case Element::Int16:
    case Element::Uint16:
        return 2;
    case Element::Int32:
    case Element::Uint32:
    case Element::Float32:
        return 4;
    case Element::Float64:
        return 8;
    }
    return 1;
}

namespace {

// Builds the number byte by byte, so the host's byte order and the payload's alignment do not
// matter: bytes 34 12 give 0x1234. k must not exceed 8.
std::uint64_t little_endian(const std::uint8_t* p, std::size_t k)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < k; ++i)
        v |= std::uint64_t(p[i]) << (8 * i);
    return v;
}

// Integers are cut to their own width before the signed cast, so a raw 0xFF read as Int8 becomes
// -1 and not 255. Floats reinterpret the bits instead of converting the number.
double element_value(Element e, std::uint64_t raw)
{
    switch (e) {
    case Element::Int8:
        return double(std::int8_t(std::uint8_t(raw)));
    case Element::Uint8:
        return double(std::uint8_t(raw));
    case Element::Int16:
        return double(std::int16_t(std::uint16_t(raw)));
    case Element::Uint16:
        return double(std::uint16_t(raw));
    case Element::Int32:
        return double(std::int32_t(std::uint32_t(raw)));
    case Element::Uint32:
        return double(std::uint32_t(raw));
    case Element::Float32:
        return double(std::bit_cast<float>(std::uint32_t(raw)));
    case Element::Float64:
        return std::bit_cast<double>(raw);
    case Element::Bytes:
        break;
    }
    return 0;
}

} // namespace

TypedValues decode(std::uint8_t kind, std::span<const std::uint8_t> payload)
{
    TypedValues out;
    out.element = element_of(kind);
    if (out.element == Element::Bytes) {
        out.bytes.assign(payload.begin(), payload.end());
        return out;
    }
    const std::size_t k = element_size(out.element);
    out.values.reserve(payload.size() / k);
    // Only whole elements are read: 7 bytes of Int16 give 3 values.
    for (std::size_t at = 0; at + k <= payload.size(); at += k)
        out.values.push_back(element_value(out.element, little_endian(payload.data() + at, k)));
    return out;
}

// closed means that no more will come, with or without a value; it changes only under the mutex.
struct Rendezvous::Sender::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<ReplayOut> value;
    bool closed = false;
};

Rendezvous::Sender::~Sender()
{
    // The state is null after a send or a move, so a Sender that has delivered closes nothing
    // again here.
    if (!m_state) return;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
    }
    m_state->changed.notify_all();
}

void Rendezvous::Sender::send(ReplayOut out)
{
    if (!m_state) return;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->closed) return;
        // The value is stored under the same lock that sets closed, so a woken waiter cannot see
        // the end without the result.
        m_state->value = std::move(out);
        m_state->closed = true;
    }
    m_state->changed.notify_all();
    m_state.reset();
}

Rendezvous::Rendezvous()
    : m_state(std::make_shared<Sender::State>())
{
}

// Senders from repeated calls share one state, and the first to send or be destroyed closes it for
// all, so take one per request.
Rendezvous::Sender Rendezvous::sender()
{
    return Sender(m_state);
}

std::optional<ReplayOut> Rendezvous::wait()
{
    std::unique_lock lock(m_state->mutex);
    // Testing the flag covers both a send that came before the wait and spurious wake-ups. The
    // result is then moved out, so wait is for one call only.
    m_state->changed.wait(lock, [&] { return m_state->closed; });
    return std::move(m_state->value);
}

} // namespace zrv::game::remote
