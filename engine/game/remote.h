#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

// The replay side of the web game mode: typed-array values of the wire decoded into their
// elements, the reply record of one replayed stream, and the one-shot hand-over of that
// record from the replay renderer thread to the request waiting for it.
namespace zrv::game::remote {

enum class Element { Int8, Uint8, Int16, Uint16, Int32, Uint32, Float32, Float64, Bytes };

// Wire kinds 1–9 (2 and 3 both unsigned bytes); any other kind is a plain copy of the bytes.
[[nodiscard]] Element element_of(std::uint8_t kind);
[[nodiscard]] std::size_t element_size(Element);

struct TypedValues {
    Element element { Element::Bytes };
    // The little-endian elements, in order (trailing bytes that fill no element dropped).
    std::vector<double> values;
    // The bytes themselves, for Element::Bytes.
    std::vector<std::uint8_t> bytes;
};

[[nodiscard]] TypedValues decode(std::uint8_t kind, std::span<const std::uint8_t> payload);

struct ReplayOut {
    std::optional<std::vector<std::uint8_t>> reply;
    std::uint32_t calls { 0 };
    bool new_frame { false };
    bool frame_ended { false };
    // Bit 0 new frame, bit 1 frame ended.
    [[nodiscard]] std::uint32_t flags() const
    {
        return (new_frame ? 1u : 0u) | (frame_ended ? 2u : 0u);
    }
};

// One request's hand-over: the renderer thread sends exactly one ReplayOut through the
// Sender; the request waits for it. A Sender dropped unsent (the renderer thread ended) ends
// the wait with no result instead of blocking.
class Rendezvous {
public:
    class Sender {
    public:
        ~Sender();
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&&) noexcept = default;
        void send(ReplayOut out);

    private:
        friend class Rendezvous;
        struct State;
        explicit Sender(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {
        }
        std::shared_ptr<State> m_state;
    };

    Rendezvous();
    [[nodiscard]] Sender sender();
    // Waits for the one reply; none when the sender went away without sending.
    [[nodiscard]] std::optional<ReplayOut> wait();

private:
    std::shared_ptr<Sender::State> m_state;
};

} // namespace zrv::game::remote
