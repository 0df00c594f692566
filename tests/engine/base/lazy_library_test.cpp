/*
 * Checks that a shared library is opened on demand and that its functions reach a table of
 * pointers. A resolve function gets the library handle, fills the table and returns the name of a
 * missing function, or null when all were found. The outcome, good or bad, is kept for later
 * loads.
 */
#include "engine/base/lazy_library.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <string>

namespace zrv {
namespace {

// One list drives both the struct's fields and their lookup, so a function added here gets both.
#define ZRV_ZLIB_FUNCTIONS(X) X(zlibVersion)

struct ZlibLibrary {
    ZRV_ZLIB_FUNCTIONS(ZRV_LIBRARY_FIELD)
};

ZlibLibrary s_zlib;
int s_resolves = 0;

const char* resolve_zlib(void* handle)
{
    ++s_resolves;
    ZlibLibrary& table = s_zlib;
    const char* missing = nullptr;
    ZRV_ZLIB_FUNCTIONS(ZRV_LIBRARY_RESOLVE)
    return missing;
}

const char* resolve_absent_function(void* handle)
{
    ZlibLibrary table;
    const char* missing = nullptr;
    resolve_symbol(handle, "zrv_no_such_function", table.zlibVersion, missing);
    return missing;
}

TEST(LazyLibrary, OpensOnceAndFillsTheTable)
{
    // Static like s_resolves, so a repeated run in one process still finds one resolve.
    static LazyLibrary library { "libz.so.1", resolve_zlib };
    ASSERT_TRUE(library.load().is_ok());
    ASSERT_TRUE(library.load().is_ok());
    EXPECT_EQ(s_resolves, 1);
    EXPECT_STREQ(s_zlib.zlibVersion(), ZLIB_VERSION);
}

TEST(LazyLibrary, FailuresNameTheLibraryAndAreKept)
{
    struct Case {
        const char* name;
        const char* soname;
        LazyLibrary::Resolve resolve;
        const char* says;
    };
    const Case cases[] = {
        { "no such library", "libzrv-absent.so.9", resolve_zlib, "libzrv-absent.so.9" },
        { "function missing", "libz.so.1", resolve_absent_function, "zrv_no_such_function" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LazyLibrary library { c.soname, c.resolve };
        const auto first = library.load();
        ASSERT_TRUE(first.is_error());
        EXPECT_NE(first.error().message.find(c.says), std::string::npos) << first.error().message;
        // Holds for the missing function too: the message names both it and the library it was
        // sought in.
        EXPECT_NE(first.error().message.find(c.soname), std::string::npos);
        const auto again = library.load();
        ASSERT_TRUE(again.is_error());
        EXPECT_EQ(again.error().message, first.error().message);
    }
}

} // namespace
} // namespace zrv
