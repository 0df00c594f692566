/*
 * Checks how style_imports::expand replaces @import statements with the sheets they name, and when
 * it leaves them as written. The fixture lays out a package and a file beside it; each case passes
 * a sheet as text together with the path it would have, then compares the resulting text and the
 * number of warnings captured. A second test builds a doubling chain of imports to show that the
 * total amount of expansion is bounded.
 */
#include "engine/parser/wxml/diagnostics.h"
#include "engine/parser/wxml/style_imports.h"
#include "tests/support/temp_folder.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zrv::wxml {
namespace {

namespace fs = std::filesystem;

// A small package: "styles/base.wxss" imports "vars" (no extension) beside it, which
// imports "/styles/base.wxss" back (a cycle); "pages/a/a.wxss" is what the cases import
// from. Outside the package lies "secret.wxss", reached both by ".." and by a link.
class StyleImports : public ::testing::Test {
protected:
    void SetUp() override
    {
        write("pkg/styles/base.wxss", ".base{color:red}\n@import \"vars\";");
        write("pkg/styles/vars.wxss", "@import '/styles/base.wxss';\n.vars{}");
        write("pkg/styles/flat.wxss", ".flat{}");
        write("pkg/pages/a/local.wxss", ".local{}");
        write("secret.wxss", ".secret{}");
        // The link's own path lies inside the package and only its target is outside, so a check
        // of the written path alone would let it through.
        fs::create_symlink(m_folder.path() / "secret.wxss", root() / "pages/a/linked.wxss");
    }

    // Names are relative to the temporary folder and not to the package, hence the "pkg/" prefix
    // on most of them.
    void write(const std::string& name, const std::string& text)
    {
        const fs::path path = m_folder.path() / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    [[nodiscard]] fs::path root() const { return m_folder.path() / "pkg"; }

    test_support::TempFolder m_folder { "zrv-style-imports" };
};

TEST_F(StyleImports, PutsImportedSheetsInPlaceOfTheirStatements)
{
    struct Case {
        const char* name;
        const char* sheet;
        const char* want;
        std::size_t warnings;
    };
    // A statement is replaced, semicolon included, by the sheet's text and one line feed. A line
    // feed that ends a statement stays, hence the two in "EndsAtLineFeed". In the cycle, the
    // refused import stays inside the text of "vars", and each of the two expanded sheets adds its
    // own line feed at the end. A refused import costs one warning; text that is not taken as an
    // import costs none.
    const Case cases[] = {
        { "Relative", "@import \"local.wxss\";.p{}", ".local{}\n.p{}", 0 },
        { "FromTheRoot", "@import '/styles/flat.wxss';", ".flat{}\n", 0 },
        { "UpAndDown", "@import \"../../styles/flat.wxss\";", ".flat{}\n", 0 },
        { "WithoutExtension", "@import \"local\";", ".local{}\n", 0 },
        { "Url", "@import url( 'local.wxss' ) ;.p{}", ".local{}\n.p{}", 0 },
        { "EndsAtLineFeed", "@import \"local.wxss\"\n.p{}", ".local{}\n\n.p{}", 0 },
        { "SeveralInOrder", "@import \"local.wxss\";\n@import \"/styles/flat.wxss\";",
            ".local{}\n\n.flat{}\n", 0 },
        // The chain is followed; the import back into a sheet being expanded stays written.
        { "ChainWithACycle", "@import \"/styles/base.wxss\";",
            ".base{color:red}\n@import '/styles/base.wxss';\n.vars{}\n\n", 1 },
        { "UnquotedUrlIsNoImport", "@import url(local.wxss);", "@import url(local.wxss);", 0 },
        { "InsideABlockUntouched", "@media (min-width:1px){@import \"local.wxss\";}",
            "@media (min-width:1px){@import \"local.wxss\";}", 0 },
        { "InACommentUntouched", "/* @import \"local.wxss\"; */", "/* @import \"local.wxss\"; */",
            0 },
        { "InAStringUntouched", ".a::after{content:\"@import 'local.wxss';\"}",
            ".a::after{content:\"@import 'local.wxss';\"}", 0 },
        { "Missing", "@import \"none.wxss\";.p{}", "@import \"none.wxss\";.p{}", 1 },
        { "Empty", "@import \"\";", "@import \"\";", 1 },
        { "OutsideThePackage", "@import \"../../../secret.wxss\";",
            "@import \"../../../secret.wxss\";", 1 },
        { "LinkOutOfThePackage", "@import \"linked.wxss\";", "@import \"linked.wxss\";", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedWarningCapture capture;
        // a.wxss is not written to disk: its path only tells from which folder relative imports
        // start.
        EXPECT_EQ(style_imports::expand(root(), root() / "pages/a/a.wxss", c.sheet), c.want);
        EXPECT_EQ(capture.lines().size(), c.warnings);
    }
}

TEST_F(StyleImports, SelfImportsStopAtTheBudget)
{
    // Each sheet imports the next one twice: sixteen levels would load 65,535 copies.
    for (int i = 0; i < 16; ++i)
        write("pkg/deep/" + std::to_string(i) + ".wxss",
            "@import \"" + std::to_string(i + 1) + ".wxss\";@import \"" + std::to_string(i + 1)
                + ".wxss\";.d" + std::to_string(i) + "{}");
    // The last sheet imports nothing and exists, so a warning below cannot come from a missing
    // file.
    write("pkg/deep/16.wxss", ".leaf{}");
    ScopedWarningCapture capture;
    const std::string out = style_imports::expand(root(), root() / "deep/x.wxss", "@import \"0\";");
    // Only an upper bound of 1 MiB is checked, so the exact budget can change without touching
    // this test.
    EXPECT_LT(out.size(), std::size_t { 1 } << 20);
    // ".d0{}" stands after both imports of the first sheet, so finding it shows that a sheet's
    // remaining text is kept once the budget is spent.
    EXPECT_NE(out.find(".d0{}"), std::string::npos);
    EXPECT_FALSE(capture.lines().empty());
}

} // namespace
} // namespace zrv::wxml
