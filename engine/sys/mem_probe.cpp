#include "engine/sys/mem_probe.h"

#include <algorithm>

#include <sys/mman.h>
#include <unistd.h>

namespace zrv::sys::mem_probe {

size_t resident(const void* data, size_t bytes)
{
    if (!data || bytes == 0) return 0;
    const long reported = ::sysconf(_SC_PAGESIZE);
    const uintptr_t page = uintptr_t(std::max<long>(reported, 4096));
    const uintptr_t start = reinterpret_cast<uintptr_t>(data) / page * page;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes + page - 1) / page * page;
    const size_t pages = size_t((end - start) / page);
    // One byte per page of scratch.
    std::vector<unsigned char> residency(pages);
    if (::mincore(reinterpret_cast<void*>(start), end - start, residency.data()) != 0) return bytes;
    size_t in = 0;
    for (const unsigned char r : residency)
        in += r & 1;
    return in * size_t(page);
}

} // namespace zrv::sys::mem_probe
