#pragma once

#include "engine/base/lazy_library.h"
#include "engine/base/result.h"

#include <curl/curl.h>

// libcurl, opened the first time a picture, a font or a mini program's request needs it rather
// than at every engine start. Fields drop the "curl_" prefix: curl's header turns curl_easy_setopt
// and curl_easy_getinfo calls into type-checking macros that a table call cannot go through.
#define ZRV_CURL_FUNCTIONS(X)                                                                      \
    X(global_init)                                                                                 \
    X(easy_init)                                                                                   \
    X(easy_setopt)                                                                                 \
    X(easy_perform)                                                                                \
    X(easy_getinfo)                                                                                \
    X(easy_cleanup)                                                                                \
    X(easy_strerror)                                                                               \
    X(multi_init)                                                                                  \
    X(multi_add_handle)                                                                            \
    X(multi_remove_handle)                                                                         \
    X(multi_perform)                                                                               \
    X(multi_poll)                                                                                  \
    X(multi_wakeup)                                                                                \
    X(multi_info_read)                                                                             \
    X(multi_cleanup)                                                                               \
    X(slist_append)                                                                                \
    X(slist_free_all)

namespace zrv {

struct CurlLibrary {
#define ZRV_CURL_FIELD(name) decltype(&::curl_##name) name = nullptr;
    ZRV_CURL_FUNCTIONS(ZRV_CURL_FIELD)
#undef ZRV_CURL_FIELD
};

inline constexpr const char* kCurlSoname = "libcurl.so.4";

// The library with curl_global_init done, loaded once for the process (thread-safe); an error
// that says so when it cannot be loaded.
[[nodiscard]] Result<const CurlLibrary*> curl_library();

// What every transfer of outside content gets: http and https only, for the request and every
// redirect (never file:, ftp: …), at most `max_redirects` of them followed, certificates and
// host names checked against the system store (or the file SSL_CERT_FILE names), no signals.
void limit_to_web(const CurlLibrary& lib, CURL* curl, long max_redirects);

} // namespace zrv
