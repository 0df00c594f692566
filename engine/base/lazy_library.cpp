/*
 * Opens shared libraries on demand, has a resolver fill the caller's function table, and remembers
 * the outcome. LazyLibrary::load asks the test refusals first, then makes its one attempt under a
 * once flag and returns a copy of any stored error.
 */
#include "engine/base/lazy_library.h"

#include "engine/base/log.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace zrv {

namespace {

// Libraries tests make fail. The count lets every load outside such a test skip the lock.
struct Refusals {
    std::atomic<int> count { 0 };
    std::mutex lock;
    std::vector<std::string> sonames;
};

Refusals& refusals()
{
    // Never deleted, so it stays usable while static objects are destroyed at exit.
    static Refusals* r = new Refusals();
    return *r;
}

bool refused(const char* soname)
{
    Refusals& r = refusals();
    if (r.count.load(std::memory_order_acquire) == 0) return false;
    std::lock_guard lock(r.lock);
    return std::find(r.sonames.begin(), r.sonames.end(), soname) != r.sonames.end();
}

Error load_error(const char* soname, std::string_view reason)
{
    return Error::make(ErrorKind::Unsupported, fmt::format("无法加载 {}：{}", soname, reason));
}

} // namespace

void* find_symbol(void* handle, const char* name)
{
    return ::dlsym(handle, name);
}

Result<void> LazyLibrary::load()
{
    // Checked outside call_once, so a refusal neither uses up the one attempt nor gets stored in
    // m_error.
    if (refused(m_soname)) return load_error(m_soname, "测试中设为加载失败");
    std::call_once(m_once, [this] {
        // Kept open for the rest of the process: the table points into it.
        void* handle = ::dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            m_error = load_error(m_soname, why ? why : "dlopen 失败");
        } else if (const char* missing = m_resolve(handle)) {
            // Fields that were found stay set, so only the result of load() tells whether the
            // table is complete.
            m_error = load_error(m_soname, fmt::format("缺少函数 {}", missing));
        }
        if (m_error) log::write("lib", m_error->message);
    });
    if (m_error) return *m_error;
    return {};
}

ScopedLibraryFailureForTesting::ScopedLibraryFailureForTesting(std::string soname)
    : m_soname(std::move(soname))
{
    Refusals& r = refusals();
    std::lock_guard lock(r.lock);
    r.sonames.push_back(m_soname);
    r.count.fetch_add(1, std::memory_order_release);
}

ScopedLibraryFailureForTesting::~ScopedLibraryFailureForTesting()
{
    Refusals& r = refusals();
    std::lock_guard lock(r.lock);
    // Removes a single entry: with two scopes for the same soname, loading keeps failing until
    // both have ended.
    r.sonames.erase(std::find(r.sonames.begin(), r.sonames.end(), m_soname));
    r.count.fetch_sub(1, std::memory_order_release);
}

} // namespace zrv
