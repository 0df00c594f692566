/*
 * Checks that the parser reports on standard error the rules it drops or can't apply, and whether
 * parse() still succeeds: it fails for a block that ends early, but accepts deep @media,
 * unsupported pseudo-classes and an unfinished last rule. The tests search the captured text for
 * parts of the messages, so rewording a warning means changing it here too.
 */
#include "engine/parser/wxss/calc_env.h"
#include "engine/parser/wxss/parser.h"

#include <gtest/gtest.h>

namespace zrv::wxss {
namespace {

// Moves on one byte after each match, so overlapping matches count: "aa" occurs twice in "aaa".
size_t count_of(const std::string& haystack, std::string_view needle)
{
    size_t count = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
        ++count;
    return count;
}

// Stated behaviours that silently drop rules must say why on standard error, once per sheet.
TEST(WxssWarnings, EarlyEndOfBlockIsReportedOncePerSheet)
{
    testing::internal::CaptureStderr();
    auto failed = WxssParser("a{color:red}\nb{*zoom:1} c{;}").parse();
    auto other = WxssParser("d{;;}").parse();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(failed.is_error());
    EXPECT_TRUE(other.is_error());
    EXPECT_EQ(count_of(err, "提前结束"), 2u) << err;
    EXPECT_NE(err.find("第 2 行的 '*'"), std::string::npos) << err;
}

TEST(WxssWarnings, DeepMediaIsReported)
{
    std::string source;
    // Goes two levels past the limit and closes none of the blocks; the parse still succeeds, but
    // the innermost a{} is dropped.
    for (int i = 0; i < WxssParser::kMaxMediaDepth + 2; ++i)
        source += "@media screen{";
    source += "a{}";
    testing::internal::CaptureStderr();
    auto parsed = WxssParser(source).parse();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(parsed.is_ok());
    EXPECT_TRUE(parsed->rules.empty());
    EXPECT_NE(err.find("@media 嵌套超过"), std::string::npos) << err;
}

TEST(WxssWarnings, UnsupportedPseudoClassIsReportedOncePerSheet)
{
    testing::internal::CaptureStderr();
    auto parsed
        = WxssParser(".btn{color:red}\n.btn:disabled{color:gray} .title:empty{display:none}")
              .parse();
    // Parsed inside the same capture, so the count of one below also proves that these three
    // pseudo-classes give no warning.
    auto clean
        = WxssParser(".a:first-child{color:red} .b:hover{color:red} .c:nth-child(2n){color:red}")
              .parse();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(parsed.is_ok());
    ASSERT_TRUE(clean.is_ok());
    EXPECT_EQ(count_of(err, "暂不支持的伪类"), 1u) << err;
    EXPECT_NE(err.find("第 2 行的选择器 `.btn:disabled` 含有暂不支持的伪类 `:disabled`"),
        std::string::npos)
        << err;
    // The rule stays in the sheet but styles nothing.
    const ElementDesc button = ElementDesc::make("button", std::nullopt, { "btn" });
    // .btn:disabled comes later and would turn the colour gray if it matched, so red shows that it
    // matches nothing.
    const Declarations styles = parsed->get_styles_chain(std::span(&button, 1));
    EXPECT_EQ(styles.find("color")->dump(), "Color(255,0,0,255)");
}

TEST(WxssWarnings, UnfinishedLastRuleIsReported)
{
    testing::internal::CaptureStderr();
    auto parsed = WxssParser(".a{color:red}\n.b").parse();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(parsed.is_ok());
    EXPECT_EQ(parsed->rules.size(), 1u);
    EXPECT_NE(err.find("第 2 行的规则 `.b` 没有写完"), std::string::npos) << err;
}

} // namespace
} // namespace zrv::wxss
