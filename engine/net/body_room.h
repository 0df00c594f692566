#pragma once

#include <atomic>
#include <cstddef>

namespace zrv::net {

// The untouched room of one large response body, faulted in ahead of the transfer that fills
// it by one process-wide thread ("zorv-http-room"): the kernel zeroes (and a virtual machine's
// host backs) those pages there while the transfer thread copies into the pages before them.
// Owned by the transfer; its calls come from the transfer's thread. The pages' contents never
// change (the kernel only maps them in), so no byte the transfer wrote is touched.
class BodyRoom {
public:
    BodyRoom() = default;
    ~BodyRoom() { stop(); }
    BodyRoom(const BodyRoom&) = delete;
    BodyRoom& operator=(const BodyRoom&) = delete;

    // Faults in [data + filled, data + size) a few MiB ahead of the fill from now on. Without a
    // thread (it could not start, or the kernel cannot prefault) the fill faults its own pages.
    void start(char* data, size_t size, size_t filled);
    // The fill has reached `filled` bytes of the room.
    void fill(size_t filled);
    // Waits until no page of the room is being faulted in and stops; the room may then move or
    // go.
    void stop();
    // Stops, and gives the pages faulted in past the first `used` bytes and the byte after them
    // back to the kernel: a finished body holds only the memory it uses.
    void finish(size_t used);

private:
    friend class RoomFaulter;
    char* m_data { nullptr };
    size_t m_size { 0 };
    std::atomic<size_t> m_filled { 0 };
    // The transfer thread's: the fill at which it last woke the faulting thread.
    size_t m_woken_at { 0 };
    // How far the room was faulted in when it stopped.
    size_t m_faulted_to { 0 };
    // The faulting thread's lock guards these.
    size_t m_faulted { 0 };
    bool m_listed { false };
};

} // namespace zrv::net
