#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/result.h"
#include "engine/net/headers.h"

namespace zrv::net {

// One whole HTTP answer held in memory.
struct FetchAnswer {
    HeaderPairs headers;
    uint16_t status { 0 };
    std::string body;
};

// One HTTP exchange on the calling thread, configured as a program's requests are (http and
// https only, every hop too; 5 redirects; gzip; verified TLS), returning the whole response:
// header names in lower case, values with other bytes than tab and 0x20 to 0x7E left out, the
// body decoded and at most 209,715,200 bytes. Every status is an answer; a failure is the
// client's description, with no partial body. Raises no events and knows no owner: callers
// (the audio decoder fetching a remote source) run it on threads of their own.
Result<FetchAnswer, std::string> fetch_bytes(std::string_view method, const std::string& url,
    const HeaderPairs& headers, std::string body, std::chrono::milliseconds timeout);

} // namespace zrv::net
