#include "tests/engine/renderer/wxml_renderer/paint/paint_support.h"

#include <gtest/gtest.h>

#include <string>

namespace zrv::wxml_renderer::test::button_label {
namespace {

// A label written over several lines in the markup paints and measures as the same label on
// one line: the line breaks and indentation around it are neither drawn (as a missing-glyph
// box) nor counted in a mini button's width.
TEST(ButtonLabel, MarkupWhitespaceAroundTheLabelIsTrimmed)
{
    for (const char* attrs : { "", " size=\"mini\"", " type=\"primary\"" }) {
        SCOPED_TRACE(attrs);
        const std::string open = std::string("<button id=\"b\"") + attrs + ">";
        Page one_line("", open + "default</button>", "{}", 2);
        Page written("", open + "\n    default\n  </button>", "{}", 2);
        one_line.layout();
        written.layout();
        EXPECT_EQ(written.find("b")->text, "default");
        EXPECT_EQ(written.box("b").size.width, one_line.box("b").size.width);
        EXPECT_EQ(written.box("b").size.height, one_line.box("b").size.height);
        EXPECT_TRUE(same_pixels(paint_page(written, 0, 100), paint_page(one_line, 0, 100)));
    }
}

} // namespace
} // namespace zrv::wxml_renderer::test::button_label
