#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "engine/js/spidermonkey.h"

namespace zrv::js::bytecode_cache {

// Sources shorter than this are evaluated directly; compiling them is cheaper than a file read.
constexpr size_t kThreshold = 16384;

// False when ZORV_NO_JS_CACHE is exactly "1" (read at each call).
[[nodiscard]] bool enabled();

// Engine version, library version and format number; changes invalidate every file.
[[nodiscard]] std::string fingerprint();

// SipHash-1-3 (keys 0) of the fingerprint, the domain (when not empty) and the source, each
// followed by 0xFF. Scripts use the empty domain; other kinds of cached code use their own,
// so a file written for one kind is never taken for another.
[[nodiscard]] uint64_t key_of(std::string_view source, std::string_view domain = {});

// data_dir()/jscache.
[[nodiscard]] std::filesystem::path folder();

struct EvalOptions {
    std::string_view domain;
    // Runs before a source is compiled (not when it comes from a file); false stops the
    // evaluation with the failure left in the context.
    std::function<bool()> before_compile;
};

// Evaluates the source as strict global code through the cache. Returns false with the
// failure left in the context (a pending exception, or an interrupt).
bool eval(JSContext* cx, std::string_view source, JS::MutableHandleValue rval, bool& from_cache,
    const EvalOptions& options = {});

struct PrecompileCounts {
    size_t candidates { 0 };
    size_t compiled { 0 };
};

// Compiles the sources of the threshold size or more whose files do not exist yet into
// `cache_folder` under the key domain, on the calling thread with a private runtime. Any
// thread.
PrecompileCounts precompile(std::span<const std::string> sources,
    const std::filesystem::path& cache_folder, std::string_view domain = {});

// Cuts the folder down to 48 MiB, oldest files first, once it holds more than 96 MiB; the
// bytes left in it.
uint64_t prune(const std::filesystem::path& cache_folder);

} // namespace zrv::js::bytecode_cache
