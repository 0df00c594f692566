/*
 * Holds one process-wide sink pointer in an atomic, null until set, stored with release and loaded
 * with acquire.
 */
#include "engine/renderer/components/canvas/profile.h"

#include <atomic>

namespace zrv::components::canvas::profile {

namespace {
std::atomic<Sink> s_sink { nullptr };
}

void set_sink(Sink sink)
{
    s_sink.store(sink, std::memory_order_release);
}

Sink sink()
{
    return s_sink.load(std::memory_order_acquire);
}

} // namespace zrv::components::canvas::profile
