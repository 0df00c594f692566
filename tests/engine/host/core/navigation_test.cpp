/*
 * Pins how a page address becomes a route and a query, how a remembered scroll offset is fitted to
 * the view, and how a route becomes a path under the package root. The address rows run as
 * separately named tests. The route test builds a real directory with a symlink in it, because the
 * answer depends on where a path leads on disk.
 */
#include <gtest/gtest.h>

#include "engine/host/navigation.h"
#include "engine/host/page_loader.h"

namespace zrv::host::navigation {
namespace {

struct UrlCase {
    const char* name;
    const char* url;
    const char* route;
    Query query;
};

// Each pair splits at its first '=', so k=v=w gives k and v=w. A key without '=' is dropped, while
// an empty key with a value is kept.
const UrlCase kUrls[] = {
    { "QueryAndBareKey", "/pages/a/a?x=1&y=2&z", "pages/a/a", { { "x", "1" }, { "y", "2" } } },
    { "ValueKeepsEquals", "a?k=v=w", "a", { { "k", "v=w" } } },
    { "LeadingSlashes", "///p", "p", {} },
    { "EmptyKey", "p?=1", "p", { { "", "1" } } },
    { "NoPercentDecoding", "p?a=%41", "p", { { "a", "%41" } } },
    { "LaterKeyWins", "p?a=1&a=2&&", "p", { { "a", "2" } } },
    { "Empty", "", "", {} },
    { "OnlyQuery", "?a=b", "", { { "a", "b" } } },
};

class ParseUrl : public testing::TestWithParam<UrlCase> { };

TEST_P(ParseUrl, RouteAndQuery)
{
    const auto parsed = parse_url(GetParam().url);
    EXPECT_EQ(parsed.route, GetParam().route);
    EXPECT_EQ(parsed.query, GetParam().query);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseUrl, testing::ValuesIn(kUrls),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageInstance, RestoredScrollClampsTheKeptOffset)
{
    PageInstance page;
    EXPECT_EQ(page.restored_scroll(600).content_size, 600);
    // The pair is offset and content size: in a 600 px view the furthest offset is 1000 - 600 =
    // 400, so 900 becomes 400.
    page.kept_scroll = std::make_pair(900.0f, 1000.0f);
    const auto s = page.restored_scroll(600);
    EXPECT_EQ(s.content_size, 1000);
    EXPECT_EQ(s.offset, 400);
    // Content shorter than the view would give a limit of 100 - 600 = -500; the offset stops at 0.
    page.kept_scroll = std::make_pair(50.0f, 100.0f);
    EXPECT_EQ(page.restored_scroll(600).offset, 0);
}

TEST(PageLoader, SafeRouteRefusesRoutesLeavingThePackage)
{
    const auto root = std::filesystem::temp_directory_path() / "zrv-safe-route";
    std::filesystem::create_directories(root / "pages");
    std::error_code ec;
    std::filesystem::remove(root / "pages/out", ec);
    std::filesystem::create_directory_symlink("/tmp", root / "pages/out", ec);
    struct Case {
        const char* route;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        { "pages/a/a", "pages/a/a" },
        { "pages/./a/a/", "pages/a/a" },
        { "/etc/passwd", std::nullopt },
        { "pages/../../x", std::nullopt },
        { "pages\\a", std::nullopt },
        { "pages/out/x", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(page_loader::safe_route(root, c.route), c.want) << c.route;
    // The explicit length carries the NUL into the view; a plain literal would end at "a".
    EXPECT_EQ(page_loader::safe_route(root, std::string_view("a\0b", 3)), std::nullopt);
    std::filesystem::remove_all(root, ec);
}

TEST(PageLoader, ExtensionReplacesTheLastSegmentsOnly)
{
    EXPECT_EQ(
        page_loader::with_extension("/r", "pages/v1.2/p.min", "wxml"), "/r/pages/v1.2/p.wxml");
    EXPECT_EQ(page_loader::with_extension("/r", "pages/a/a", "js"), "/r/pages/a/a.js");
}

} // namespace
} // namespace zrv::host::navigation
