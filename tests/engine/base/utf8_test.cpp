#include "engine/base/utf8.h"

#include <gtest/gtest.h>

namespace zrv {
namespace {

TEST(Utf8Append, EncodesEachLengthAndReplacesValuesBeyondUnicode)
{
    struct Case {
        const char* name;
        char32_t in;
        const char* out;
    } cases[] = {
        { "ascii", U'A', "A" },
        { "two bytes", 0xE9, "\xC3\xA9" },
        { "three bytes", 0x4E2D, "\xE4\xB8\xAD" },
        { "four bytes", 0x1F600, "\xF0\x9F\x98\x80" },
        { "last code point", 0x10FFFF, "\xF4\x8F\xBF\xBF" },
        { "beyond unicode", 0x110000, "\xEF\xBF\xBD" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        utf8::append(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

} // namespace
} // namespace zrv
