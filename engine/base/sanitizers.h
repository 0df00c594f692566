#pragma once

// Whether this build runs under AddressSanitizer. GCC names it with a macro, clang only
// through __has_feature, so every check goes through this one.
#if defined(__SANITIZE_ADDRESS__)
#define ZRV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZRV_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef ZRV_ADDRESS_SANITIZER
#define ZRV_ADDRESS_SANITIZER 0
#endif
