#include "engine/net/body_room.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <vector>

#include "engine/base/thread.h"

namespace zrv::net {

namespace {

// What the thread faults in at once; steps end on multiples of it in the address space.
constexpr size_t kStep = size_t(2) << 20;
// How far ahead of the fill the room is faulted in at most: enough for the thread to stay ahead
// over a few scheduler time slices of a receive at a few GB/s.
constexpr size_t kLead = size_t(16) << 20;
constexpr uintptr_t kPage = 4096;

uintptr_t address(const char* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

} // namespace

// The thread that faults in the listed rooms, each up to kLead past its fill, a step at a time.
// Never destroyed: its detached thread runs until the process ends.
class RoomFaulter {
public:
    static RoomFaulter& the()
    {
        static auto* s_faulter = new RoomFaulter;
        return *s_faulter;
    }

    void list(BodyRoom& room)
    {
        std::lock_guard lock(m_lock);
        if (!m_started && !m_failed) start_thread();
        if (m_failed) return;
        room.m_faulted = room.m_filled.load(std::memory_order_relaxed);
        room.m_listed = true;
        m_rooms.push_back(&room);
        m_work.notify_one();
    }

    void wake()
    {
        std::lock_guard lock(m_lock);
        m_work.notify_one();
    }

    // Answers how far the room was faulted in.
    size_t unlist(BodyRoom& room)
    {
        std::unique_lock lock(m_lock);
        std::erase(m_rooms, &room);
        m_idle.wait(lock, [&] { return m_busy != &room; });
        room.m_listed = false;
        return room.m_faulted;
    }

private:
    // With the lock held.
    void start_thread()
    {
        const bool started = start_detached_thread(
            "zorv-http-room", [](void* self) { static_cast<RoomFaulter*>(self)->run(); }, this);
        m_started = started;
        m_failed = !started;
    }

    // The next step of some room, [begin, end) in whole pages, at most up to the next step
    // boundary; false when every room is far enough ahead of its fill or faulted to its end.
    // With the lock held.
    bool next_step(BodyRoom*& room, uintptr_t& begin, uintptr_t& end)
    {
        for (BodyRoom* r : m_rooms) {
            const size_t filled = r->m_filled.load(std::memory_order_relaxed);
            // A fill that overtook this thread faults in the rest of its step itself; this one
            // goes on from the next, so that the two never zero the same page.
            size_t from = r->m_faulted;
            if (from < filled)
                from = size_t(((address(r->m_data + filled) + kStep) & ~(uintptr_t(kStep) - 1))
                    - address(r->m_data));
            // As far ahead as the body has grown so far (it may well end soon), at most kLead.
            const size_t until = std::min(r->m_size, filled + std::clamp(filled, kStep, kLead));
            if (from >= until) continue;
            const uintptr_t at = address(r->m_data + from);
            begin = at & ~(kPage - 1);
            end = std::min(
                (at + kStep) & ~(uintptr_t(kStep) - 1), address(r->m_data + until) & ~(kPage - 1));
            if (end > begin) {
                room = r;
                return true;
            }
            // Less than a page to go: the fill faults the room's last page itself.
            if (until == r->m_size) r->m_faulted = r->m_size;
        }
        return false;
    }

    void run()
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            BodyRoom* room = nullptr;
            uintptr_t begin = 0, end = 0;
            if (!next_step(room, begin, end)) {
                m_work.wait(lock);
                continue;
            }
            m_busy = room;
            lock.unlock();
            const int rc
                = ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
            const int error = errno;
            lock.lock();
            m_busy = nullptr;
            room->m_faulted = std::min(room->m_size, size_t(end - address(room->m_data)));
            // A kernel that cannot prefault: the fills fault their own pages from now on.
            if (rc != 0 && error == EINVAL) {
                m_rooms.clear();
                m_failed = true;
            }
            m_idle.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_work;
    std::condition_variable m_idle;
    std::vector<BodyRoom*> m_rooms;
    BodyRoom* m_busy { nullptr };
    bool m_started { false };
    bool m_failed { false };
};

void BodyRoom::start(char* data, size_t size, size_t filled)
{
    stop();
    m_data = data;
    m_size = size;
    m_filled.store(filled, std::memory_order_relaxed);
    m_woken_at = filled;
    RoomFaulter::the().list(*this);
}

void BodyRoom::fill(size_t filled)
{
    if (!m_listed) return;
    m_filled.store(filled, std::memory_order_relaxed);
    if (filled - m_woken_at < kStep) return;
    m_woken_at = filled;
    RoomFaulter::the().wake();
}

void BodyRoom::stop()
{
    if (m_listed) m_faulted_to = RoomFaulter::the().unlist(*this);
}

void BodyRoom::finish(size_t used)
{
    if (!m_listed) return;
    stop();
    // The byte after the used ones stays: a string keeps its terminator there.
    const uintptr_t begin = (address(m_data + used + 1) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = address(m_data + std::min(m_faulted_to, m_size)) & ~(kPage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

} // namespace zrv::net
