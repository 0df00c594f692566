#pragma once

namespace zrv::detail {
[[noreturn]] void assertion_failed(const char* expr, const char* file, int line);
}

// ZRV_VERIFY is always on: for invariants whose failure would corrupt memory.
#define ZRV_VERIFY(expr)                                                    \
    do {                                                                    \
        if (!(expr)) [[unlikely]]                                           \
            ::zrv::detail::assertion_failed(#expr, __FILE__, __LINE__);     \
    } while (0)

// ZRV_ASSERT is on in test builds and may be compiled out for shipping.
#if defined(ZRV_ENABLE_ASSERTS)
#    define ZRV_ASSERT(expr) ZRV_VERIFY(expr)
#else
#    define ZRV_ASSERT(expr) ((void)0)
#endif

#define ZRV_UNREACHABLE() ::zrv::detail::assertion_failed("unreachable", __FILE__, __LINE__)
