/*
 * Pins down the text rules for what goes into and comes out of an HTTP message: header JSON,
 * outgoing and incoming header lines, multipart framing, body text and URLs. The functions under
 * test take plain values and return plain values, so no server or shared state is involved.
 */
#include <gtest/gtest.h>

#include "engine/net/headers.h"

namespace zrv::net {
namespace {

// Values that are not strings are sent as their JSON text, so 1 becomes "1" and a nested object
// stays compact JSON. Input that is no object, or does not parse, gives an empty list and no
// error.
TEST(NetHeaders, ParseSortsNamesAndDropsNull)
{
    const HeaderPairs got = parse_headers(R"({"b":"x","a":1,"c":null,"d":{"k":[1]}})");
    const HeaderPairs want { { "a", "1" }, { "b", "x" }, { "d", R"({"k":[1]})" } };
    EXPECT_EQ(got, want);
    EXPECT_TRUE(parse_headers("[1]").empty());
    EXPECT_TRUE(parse_headers("{bad").empty());
}

// The answer is the name of the header that fails, or nullopt if all pass. An empty name is itself
// invalid and comes back as "", so callers must test the optional, not the string.
TEST(NetHeaders, OnlyTokensAndClean_valuesMaySend)
{
    struct Case {
        HeaderPairs headers;
        std::optional<std::string> bad;
    };
    const Case cases[] = {
        { { { "X-Ok", "a b\tc" } }, std::nullopt },
        { { { "X-Ok", "" }, { "X-Evil", "a\r\nX-Injected: 1" } }, "X-Evil" },
        { { { "X-Lf", "a\nb" } }, "X-Lf" },
        { { { "X-Nul", std::string("a\0b", 3) } }, "X-Nul" },
        { { { "Bad Name", "v" } }, "Bad Name" },
        { { { "Bad:Name", "v" } }, "Bad:Name" },
        { { { "", "v" } }, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(invalid_header(c.headers), c.bad);
}

// Blanks around the value go while a tab inside it stays. Lines with no colon, such as the status
// line and the closing blank line, give nullopt, and so does a value with bytes outside ASCII.
TEST(NetHeaders, ResponseLinesAreLowerCasedAndFiltered)
{
    using Pair = std::pair<std::string, std::string>;
    EXPECT_EQ(response_header("Content-Type: text/plain\r\n"), Pair("content-type", "text/plain"));
    EXPECT_EQ(response_header("X-Tab:\ta\tb \r\n"), Pair("x-tab", "a\tb"));
    EXPECT_EQ(response_header("X-High: caf\xc3\xa9\r\n"), std::nullopt);
    EXPECT_EQ(response_header("HTTP/1.1 200 OK\r\n"), std::nullopt);
    EXPECT_EQ(response_header("\r\n"), std::nullopt);
}

// The request body is head, file bytes, tail. The fields come first, and the head ends just where
// the file's bytes begin. A quote or line break in a name is percent-encoded, so it can't end the
// quoted name or start a header.
TEST(NetHeaders, MultipartNamesCannotLeaveTheirQuotes)
{
    const auto f = multipart_frame({ { "n\"x", "5" } }, "fi\r\nle", "a\"b.txt", "----B");
    EXPECT_EQ(f.head,
        "------B\r\nContent-Disposition: form-data; name=\"n%22x\"\r\n\r\n5\r\n"
        "------B\r\nContent-Disposition: form-data; name=\"fi%0D%0Ale\"; filename=\"a%22b.txt\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n");
    EXPECT_EQ(f.tail, "\r\n------B--\r\n");
}

TEST(NetHeaders, LossyTextReplacesInvalidBytes)
{
    EXPECT_EQ(lossy_text("ok"), "ok");
    // The literal is split because a hex escape takes in every hex digit after it, and "b" is one.
    EXPECT_EQ(lossy_text("a\xff"
                         "b"),
        "a\xef\xbf\xbd"
        "b");
}

TEST(NetHeaders, WireUrlsEncodeWhatAUrlCannotCarryAfterTheAuthority)
{
    struct Case {
        const char* url;
        const char* wire;
    };
    // Host names keep their characters even outside ASCII; encoding starts at the first slash,
    // question mark or hash. An existing %20 is not encoded a second time.
    const Case cases[] = {
        { "http://h/a b?q=中", "http://h/a%20b?q=%E4%B8%AD" },
        { "ws://127.0.0.1:9/echo?q=a b", "ws://127.0.0.1:9/echo?q=a%20b" },
        { "https://例子.cn/x", "https://例子.cn/x" },
        { "https://h?q=\"<>\"%20", "https://h?q=%22%3C%3E%22%20" },
        { "https://h#a b", "https://h#a%20b" },
        { "https://h", "https://h" },
        { "https://h/\r\n\x7f", "https://h/%0D%0A%7F" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(wire_url(c.url), c.wire);
    }
}

} // namespace
} // namespace zrv::net
