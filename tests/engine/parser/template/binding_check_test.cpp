/*
 * Feeds WXML source to warn_unparsable_bindings and compares what reaches stderr, so the exact
 * wording of a warning is part of what is tested. Printed warnings are remembered between calls,
 * so a test resets that memory before it starts capturing. The first two tests pass source text
 * directly. The last one hands the function to read_expanded as its visitor and works on real
 * files in a temporary directory.
 */
#include "engine/parser/template/binding_check.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/parser/template/scope.h"
#include "engine/parser/wxml/wxml_file.h"

namespace zrv::tmpl {
namespace {

namespace fs = std::filesystem;

std::string warnings_of(const fs::path& file, std::string_view source)
{
    // A text that has been printed once stays silent afterwards, so without the reset a repeated
    // run of a case would capture nothing.
    reset_warnings_for_testing();
    testing::internal::CaptureStderr();
    warn_unparsable_bindings(file, source);
    return testing::internal::GetCapturedStderr();
}

TEST(BindingCheck, ReportsUnparsableBindingsByFileAndLine)
{
    struct Case {
        const char* name;
        const char* source;
        const char* warnings;
    };
    const Case cases[] = {
        { "leading dot", "<view>\n<slider step=\"{{ .5 }}\"/></view>",
            "⚠️ WXML pages/a.wxml:2：绑定 {{.5}} 无法解析（unexpected token in "
            "primary: "
            "Dot），"
            "渲染时按 null 处理\n" },
        { "good bindings say nothing", "<view a=\"{{x + 1}}\">{{ list[0].name }}</view>", "" },
        { "object body without braces", "<template is=\"t\" data=\"{{a: 1, ...b}}\"/>", "" },
        { "empty binding", "<view>{{ }}</view>", "" },
        { "script bodies and comments skipped",
            "<wxs module=\"m\">var a = '{{ .5 }}';</wxs><!-- {{ = }} -->", "" },
        { "two on one line, third below", "<a b=\"{{a =}}\" c=\"{{'x}}\"/>\n\n{{ ok }}{{ # }}",
            "⚠️ WXML pages/a.wxml:1：绑定 {{a =}} 无法解析（unexpected '='），渲染时按 "
            "null "
            "处理\n"
            "⚠️ WXML pages/a.wxml:1：绑定 {{'x}} 无法解析（unterminated "
            "string），渲染时按 "
            "null "
            "处理\n"
            "⚠️ WXML pages/a.wxml:3：绑定 {{#}} 无法解析（unexpected char "
            "'#'），渲染时按 "
            "null "
            "处理\n" },
        { "control characters shown as codes", "{{ a \x01 }}",
            "⚠️ WXML pages/a.wxml:1：绑定 {{a \\x01}} 无法解析（unexpected char "
            "'\\x01'），渲染时按 "
            "null 处理\n" },
        { "unclosed binding is text", "{{ .5", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(warnings_of("pages/a.wxml", c.source), c.warnings);
    }
}

TEST(BindingCheck, SameBindingIsReportedOnce)
{
    reset_warnings_for_testing();
    testing::internal::CaptureStderr();
    warn_unparsable_bindings("a.wxml", "{{ .5 }}");
    warn_unparsable_bindings("a.wxml", "{{ .5 }}");
    const std::string err = testing::internal::GetCapturedStderr();
    // The first and last positions agree when the text occurs once, but also when it is absent and
    // both are npos; the next check rules that out.
    EXPECT_EQ(err.find("a.wxml:1"), err.rfind("a.wxml:1")) << err;
    EXPECT_NE(err.find("a.wxml:1"), std::string::npos) << err;
}

// As the visitor of an expansion it sees every file read, included ones too, with their own
// lines.
TEST(BindingCheck, SeesIncludedFiles)
{
    // The process id keeps test processes running side by side out of each other's directory.
    const fs::path root = fs::temp_directory_path() / ("zrv_bind_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    // The temporary stream closes at the end of the statement, so the content is in the file
    // before read_expanded opens it.
    std::ofstream(root / "page.wxml") << "<include src=\"part\"/>{{ ok }}";
    std::ofstream(root / "part.wxml") << "<text/>\n<text>{{ .5 }}</text>";
    reset_warnings_for_testing();
    testing::internal::CaptureStderr();
    auto out = wxml::wxml_file::read_expanded(root, root / "page.wxml", warn_unparsable_bindings);
    const std::string err = testing::internal::GetCapturedStderr();
    // Cleaning up comes before the assertion because a failing ASSERT_TRUE returns from the test
    // at once.
    fs::remove_all(root);
    ASSERT_TRUE(out.is_ok());
    EXPECT_NE(err.find((root / "part.wxml").string() + ":2：绑定 {{.5}}"), std::string::npos)
        << err;
}

} // namespace
} // namespace zrv::tmpl
