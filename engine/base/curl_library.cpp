#include "engine/base/curl_library.h"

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

} // namespace zrv
