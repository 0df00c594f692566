#include "engine/base/thread.h"

#include <pthread.h>
#include <unistd.h>

namespace zrv {

std::string clamp_thread_name(std::string_view name)
{
    if (name.size() <= kMaxThreadNameLength)
        return std::string(name);
    size_t cut = kMaxThreadNameLength;
    // Step back over continuation bytes so a multi-byte character is not split.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(name.substr(0, cut));
}

void set_current_thread_name(std::string_view name)
{
    std::string clamped = clamp_thread_name(name);
    pthread_setname_np(pthread_self(), clamped.c_str());
}

std::string current_thread_name()
{
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    return buffer;
}

size_t available_processors()
{
    static const size_t count = [] {
        const long n = sysconf(_SC_NPROCESSORS_ONLN);
        return n < 1 ? size_t(1) : size_t(n);
    }();
    return count;
}

} // namespace zrv
