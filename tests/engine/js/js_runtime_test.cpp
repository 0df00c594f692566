#include "engine/js/js_runtime.h"

#include <gtest/gtest.h>

namespace zrv::js {
namespace {

std::unique_ptr<JsRuntime> make_runtime()
{
    auto r = JsRuntime::create();
    EXPECT_TRUE(r.is_ok()) << (r.is_error() ? r.error().message : "");
    return r.release_value();
}

TEST(JsRuntime, EvaluatesBasics)
{
    auto rt = make_runtime();
    EXPECT_EQ(rt->eval("1+1").value(), "2");
    EXPECT_EQ(rt->eval("({a:[1,2]})").value(), "{\"a\":[1,2]}");
    EXPECT_EQ(rt->eval("undefined").value(), "undefined");
    auto err = rt->eval("undeclared = 1");
    ASSERT_TRUE(err.is_error());
    EXPECT_EQ(err.error().message.rfind("JS Exception: ReferenceError: ", 0), 0u) << err.error().message;
}

} // namespace
} // namespace zrv::js
