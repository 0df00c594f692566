#pragma once

#include "engine/base/result.h"

#include <mutex>
#include <optional>
#include <string>

// Large system libraries that only some pages need (SVG pictures, network downloads) are opened
// on first use instead of at every engine start. A user lists the functions it calls in an
// X-macro, keeps them in a table of pointers typed from the library's own header, and fills the
// table from the opened handle:
//
//     #define ZRV_FOO_FUNCTIONS(X) X(foo_open) X(foo_close)
//     struct FooLibrary { ZRV_FOO_FUNCTIONS(ZRV_LIBRARY_FIELD) };
//     FooLibrary s_foo;
//     ZRV_LIBRARY_RESOLVER(resolve, s_foo, ZRV_FOO_FUNCTIONS)
//     LazyLibrary s_library { "libfoo.so.1", resolve };
//
// The library's header still gives the types; the module compiles against its include folders
// and does not link it.

// One field of a function table, named and typed after the library's function.
#define ZRV_LIBRARY_FIELD(name) decltype(&::name) name = nullptr;
// Resolves field `name` of `table` through `handle`, leaving the first name not found in
// `missing`: all three are local names of the resolving function.
#define ZRV_LIBRARY_RESOLVE(name) ::zrv::resolve_symbol(handle, #name, table.name, missing);
// Defines `const char* fn(void* handle)`, the LazyLibrary::Resolve that fills the table
// `table_object` with every function the X-macro `FUNCTIONS` lists.
#define ZRV_LIBRARY_RESOLVER(fn, table_object, FUNCTIONS)                                          \
    const char* fn(void* handle)                                                                   \
    {                                                                                              \
        auto& table = table_object;                                                                \
        const char* missing = nullptr;                                                             \
        FUNCTIONS(ZRV_LIBRARY_RESOLVE)                                                             \
        return missing;                                                                            \
    }

namespace zrv {

// The address of `name` in `handle` or in a library it depends on; null when absent.
[[nodiscard]] void* find_symbol(void* handle, const char* name);

template <typename F>
void resolve_symbol(void* handle, const char* name, F*& slot, const char*& missing)
{
    slot = reinterpret_cast<F*>(find_symbol(handle, name));
    if (!slot && !missing) missing = name;
}

// A library opened by soname (RTLD_NOW | RTLD_LOCAL) the first time it is asked for and kept
// open for the rest of the process. Meant for objects of static storage duration. Thread-safe:
// the first caller opens it and fills the table, the others wait for that and get its answer.
class LazyLibrary {
public:
    // Fills the user's table from the opened handle; returns the first function not found, or
    // null when every one was.
    using Resolve = const char* (*)(void* handle);

    LazyLibrary(const char* soname, Resolve resolve)
        : m_soname(soname)
        , m_resolve(resolve)
    {
    }
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // Opens the library and fills the table on the first call. A library that cannot be opened
    // or lacks a function gives an error (said once on standard error), and keeps giving it:
    // the attempt is not repeated.
    [[nodiscard]] Result<void> load();
    [[nodiscard]] const char* soname() const { return m_soname; }

private:
    const char* m_soname;
    Resolve m_resolve;
    std::once_flag m_once;
    std::optional<Error> m_error;
};

// Tests only: while alive, loading the library named `soname` fails as when it is missing,
// whether or not it was loaded before.
class ScopedLibraryFailureForTesting {
public:
    explicit ScopedLibraryFailureForTesting(std::string soname);
    ~ScopedLibraryFailureForTesting();
    ScopedLibraryFailureForTesting(const ScopedLibraryFailureForTesting&) = delete;
    ScopedLibraryFailureForTesting& operator=(const ScopedLibraryFailureForTesting&) = delete;

private:
    std::string m_soname;
};

} // namespace zrv
