#include "engine/base/curl_library.h"

#include <cstdlib>

namespace zrv {

namespace {

CurlLibrary s_curl;

const char* resolve(void* handle)
{
    const char* missing = nullptr;
#define ZRV_CURL_RESOLVE(name) resolve_symbol(handle, "curl_" #name, s_curl.name, missing);
    ZRV_CURL_FUNCTIONS(ZRV_CURL_RESOLVE)
#undef ZRV_CURL_RESOLVE
    if (!missing) s_curl.global_init(CURL_GLOBAL_DEFAULT);
    return missing;
}

} // namespace

Result<const CurlLibrary*> curl_library()
{
    static LazyLibrary library { kCurlSoname, resolve };
    ZRV_TRY(library.load());
    return &s_curl;
}

void limit_to_web(const CurlLibrary& lib, CURL* curl, long max_redirects)
{
    lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    lib.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    lib.easy_setopt(curl, CURLOPT_MAXREDIRS, max_redirects);
    lib.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    lib.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl reads the bundle it was built with, OpenSSL (and so the WebSocket client) the
    // file SSL_CERT_FILE names when it is set: every transfer trusts the same store.
    if (const char* store = std::getenv("SSL_CERT_FILE"); store && *store)
        lib.easy_setopt(curl, CURLOPT_CAINFO, store);
    lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
}

} // namespace zrv
