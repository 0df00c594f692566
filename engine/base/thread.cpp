#include "engine/base/thread.h"

#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace zrv {

std::string clamp_thread_name(std::string_view name)
{
    if (name.size() <= kMaxThreadNameLength) return std::string(name);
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

bool start_detached_thread(std::string_view name, void (*run)(void*), void* arg)
{
    struct Start {
        std::string name;
        void (*run)(void*);
        void* arg;
    };
    auto* start = new Start { clamp_thread_name(name), run, arg };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            auto* s = static_cast<Start*>(p);
            pthread_setname_np(pthread_self(), s->name.c_str());
            const auto run = s->run;
            void* const arg = s->arg;
            delete s;
            run(arg);
            return nullptr;
        },
        start);
    pthread_attr_destroy(&attr);
    if (rc != 0) delete start;
    return rc == 0;
}

Result<void> run_on_engine_thread(std::string_view name, std::function<void()> work)
{
    struct Start {
        std::string name;
        std::function<void()> work;
    };
    Start start { clamp_thread_name(name), std::move(work) };

    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0)
        return Error::make(
            ErrorKind::Internal, std::string("pthread_attr_init: ") + std::strerror(rc));
    int rc = pthread_attr_setstacksize(&attr, kEngineThreadStackSize);
    pthread_t thread {};
    if (rc == 0) {
        rc = pthread_create(
            &thread, &attr,
            [](void* arg) -> void* {
                auto& s = *static_cast<Start*>(arg);
                set_current_thread_name(s.name);
                s.work();
                return nullptr;
            },
            &start);
    }
    pthread_attr_destroy(&attr);
    if (rc != 0)
        return Error::make(
            ErrorKind::Internal, std::string("pthread_create: ") + std::strerror(rc));
    pthread_join(thread, nullptr);
    return {};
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
