/*
 * Helpers that unwrap a Result for assertions, recording a wrong outcome as a non-fatal failure so
 * the test goes on.
 */
#pragma once

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "engine/js/js_runtime.h"

namespace zrv::js::testing {

inline std::unique_ptr<JsRuntime> make_runtime()
{
    auto r = JsRuntime::create();
    EXPECT_TRUE(r.is_ok()) << (r.is_error() ? r.error().message : "");
    return r.release_value();
}

inline std::string ok(const Result<std::string>& r)
{
    EXPECT_TRUE(r.is_ok()) << (r.is_error() ? r.error().message : "");
    // The placeholder avoids calling value() on an error.
    return r.is_ok() ? r.value() : std::string("<error>");
}

inline std::string err(const Result<std::string>& r)
{
    EXPECT_TRUE(r.is_error()) << (r.is_ok() ? r.value() : "");
    return r.is_error() ? r.error().message : std::string("<ok>");
}

// Lines printed through __native_print, collected for assertions.
inline std::shared_ptr<std::vector<std::string>> capture_print(JsRuntime& rt)
{
    auto lines = std::make_shared<std::vector<std::string>>();
    // The callback shares ownership of the list, so it outlives whichever holder goes first. A
    // call without arguments still adds an empty line; arguments after the first are dropped.
    auto r = rt.register_function("__native_print", [lines](std::vector<std::string>& args) {
        lines->push_back(args.empty() ? std::string() : args[0]);
        return std::string();
    });
    EXPECT_TRUE(r.is_ok());
    return lines;
}

} // namespace zrv::js::testing
