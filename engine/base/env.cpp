/*
 * Reads settings from the environment with host defaults behind them, and remembers the first
 * answer for each name. Two maps, one of answers and one of defaults, share a single lock. A
 * default therefore has to be set before the first read of its name, and the flag and integer
 * readers go through the same lookup.
 */
#include "engine/base/env.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace zrv::env {

namespace {

std::mutex s_lock;

std::map<std::string, std::optional<std::string>, std::less<>>& cache()
{
    static std::map<std::string, std::optional<std::string>, std::less<>> values;
    return values;
}

std::map<std::string, std::string, std::less<>>& defaults()
{
    static std::map<std::string, std::string, std::less<>> values;
    return values;
}
}

std::optional<std::string> get(std::string_view name)
{
    std::lock_guard guard(s_lock);
    auto& values = cache();
    // A remembered answer may be "not set", which is also final.
    if (auto it = values.find(name); it != values.end()) return it->second;
    std::string key(name);
    std::optional<std::string> value;
    // A variable set to an empty string still beats the default.
    if (const char* raw = std::getenv(key.c_str()))
        value = raw;
    else if (auto d = defaults().find(name); d != defaults().end())
        value = d->second;
    values.emplace(std::move(key), value);
    return value;
}

bool set_default(std::string_view name, std::string value)
{
    std::lock_guard guard(s_lock);
    if (cache().find(name) != cache().end()) return false;
    defaults().insert_or_assign(std::string(name), std::move(value));
    return true;
}

bool flag(std::string_view name)
{
    // get takes the lock itself; holding it here would lock a non-recursive mutex twice.
    auto value = get(name);
    if (!value) return false;
    const std::string& v = *value;
    return !(v.empty() || v == "0" || v == "false" || v == "off" || v == "no");
}

long long integer(std::string_view name, long long fallback, long long min, long long max)
{
    auto value = get(name);
    if (!value || value->empty()) return fallback;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an old error would look like a new
    // one.
    errno = 0;
    long long parsed = std::strtoll(value->c_str(), &end, 10);
    // "12x" and numbers too big for long long give the fallback; only parsed values are clamped.
    if (errno != 0 || end == value->c_str() || *end != '\0') return fallback;
    if (parsed < min) return min;
    if (parsed > max) return max;
    return parsed;
}

void reset_for_testing()
{
    std::lock_guard guard(s_lock);
    cache().clear();
    defaults().clear();
}

} // namespace zrv::env
