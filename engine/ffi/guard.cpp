/*
 * Keeps one process-wide hook pointer that guarded bodies call first, and converts text at the C
 * boundary in both directions.
 */
#include "engine/ffi/guard.h"

#include "engine/base/utf8.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace zrv::ffi {

namespace {

std::atomic<FaultHook> s_fault_hook { nullptr };

} // namespace

void set_fault_hook(FaultHook hook)
{
    s_fault_hook.store(hook, std::memory_order_release);
}

void run_fault_hook(std::string_view function)
{
    if (FaultHook hook = s_fault_hook.load(std::memory_order_acquire)) hook(function);
}

std::string describe_current_fault()
{
    try {
        // Rethrows the exception being handled to learn its type, so call this only inside a catch
        // block; with none active, the bare throw terminates the process.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "未知异常";
    }
}

std::optional<std::string> cstr(const char* text)
{
    if (!text) return std::nullopt;
    std::string out(text, std::strlen(text));
    if (!utf8::is_valid(out)) return std::nullopt;
    return out;
}

std::string strip_nul(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

} // namespace zrv::ffi
