/*
 * Runs one blocking HTTP transfer through a libcurl easy handle. The method and headers are
 * checked before the handle exists, so those early returns have nothing to release. During the
 * transfer the two callbacks gather headers and body in an Exchange on the stack of fetch_bytes,
 * which then turns the outcome into an answer or an error text.
 */
#include "engine/net/fetch.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "engine/base/curl_library.h"
#include "engine/net/http_service.h"

namespace zrv::net {

namespace {

struct Exchange {
    FetchAnswer answer;
    bool too_big { false };
};

// Returns the full count even for lines it drops, such as the blank one that ends a block: libcurl
// takes any other count as a failed transfer.
size_t fetch_on_header(char* data, size_t size, size_t count, void* user)
{
    auto& x = *static_cast<Exchange*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    // Each hop of a redirect starts a new header block; the last one is the answer's.
    if (line.starts_with("HTTP/"))
        x.answer.headers.clear();
    else if (auto h = response_header(line))
        x.answer.headers.push_back(std::move(*h));
    return n;
}

size_t fetch_on_write(char* data, size_t size, size_t count, void* user)
{
    auto& x = *static_cast<Exchange*>(user);
    const size_t n = size * count;
    // Checked before appending, so the body never passes the limit, while one of exactly
    // kBodyLimit bytes is kept. Returning 0 makes libcurl abort.
    if (x.answer.body.size() + n > kBodyLimit) {
        x.too_big = true;
        return 0;
    }
    x.answer.body.append(data, n);
    return n;
}

} // namespace

Result<FetchAnswer, std::string> fetch_bytes(std::string_view method, const std::string& url,
    const HeaderPairs& headers, std::string body, std::chrono::milliseconds timeout)
{
    if (!is_token(method)) return fmt::format("invalid method {}", method);
    if (auto bad = invalid_header(headers)) return fmt::format("invalid header {}", *bad);
    auto curl = curl_library();
    if (!curl) return curl.error().message;
    const CurlLibrary& c = *curl.value();
    CURL* e = c.easy_init();
    if (!e) return std::string(c.easy_strerror(CURLE_OUT_OF_MEMORY));
    char error[CURL_ERROR_SIZE] = {};
    Exchange x;
    const std::string method_text(method);
    curl_slist* list = nullptr;
    // Sources are written as programs write them, with blanks and CJK text in paths and
    // queries; the client refuses those bytes, so they go out encoded as a request's URL does.
    const std::string wire = wire_url(url);
    c.easy_setopt(e, CURLOPT_URL, wire.c_str());
    c.easy_setopt(e, CURLOPT_ERRORBUFFER, error);
    limit_to_web(c, e, 5L);
    // libcurl reads 0 as no timeout, so zero and negative values become 1 ms.
    c.easy_setopt(e, CURLOPT_TIMEOUT_MS, long(std::clamp<int64_t>(timeout.count(), 1, 0x7fffffff)));
    c.easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
    if (auto ca = trusted_test_ca()) c.easy_setopt(e, CURLOPT_CAINFO, ca->c_str());
    c.easy_setopt(e, CURLOPT_HEADERFUNCTION, fetch_on_header);
    c.easy_setopt(e, CURLOPT_HEADERDATA, &x);
    c.easy_setopt(e, CURLOPT_WRITEFUNCTION, fetch_on_write);
    c.easy_setopt(e, CURLOPT_WRITEDATA, &x);
    c.easy_setopt(e, CURLOPT_CUSTOMREQUEST, method_text.c_str());
    if (method_text == "HEAD") c.easy_setopt(e, CURLOPT_NOBODY, 1L);
    if (!body.empty() || (method_text != "GET" && method_text != "HEAD")) {
        // libcurl does not copy these bytes; `body` must stay unchanged until the transfer ends.
        c.easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
        c.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    }
    // libcurl sends an empty header only when written "Name;", since "Name:" removes it.
    for (const auto& [name, value] : headers)
        list = c.slist_append(list, (value.empty() ? name + ";" : name + ": " + value).c_str());
    // Without values, these two lines suppress the Accept and Expect headers libcurl would add
    // itself.
    list = c.slist_append(list, "Accept:");
    list = c.slist_append(list, "Expect:");
    c.easy_setopt(e, CURLOPT_HTTPHEADER, list);
    const CURLcode code = c.easy_perform(e);
    long status = 0;
    c.easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    c.easy_cleanup(e);
    c.slist_free_all(list);
    // Tested before `code`, because the abort also surfaces as a generic write error.
    if (x.too_big) return fmt::format("response body exceeds {} bytes", kBodyLimit);
    if (code != CURLE_OK) return error[0] ? std::string(error) : std::string(c.easy_strerror(code));
    x.answer.status = uint16_t(std::clamp<long>(status, 0, 65535));
    return std::move(x.answer);
}

} // namespace zrv::net
