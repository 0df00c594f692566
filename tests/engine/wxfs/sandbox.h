/*
 * Gives a test its own temporary folder with a file root and a package root, and runs operations
 * against them. The constructor puts both roots into the context that call hands to ops::call, and
 * the destructor deletes the folder. put and get reach the disk directly, so a test can check
 * results without the code under test.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <string>

#include "engine/wxfs/ops.h"

namespace zrv::wxfs::testing {

// A file root and a package folder of their own, removed afterwards; operations run with
// their roots through ops::call.
struct Sandbox {
    std::filesystem::path dir;
    ops::Context context;

    explicit Sandbox(uint64_t owner = 1)
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a modifiable
        // array.
        char name[] = "/tmp/zorv-wxfs-XXXXXX";
        dir = ::mkdtemp(name);
        // files/usr is left out; tests that need it create it.
        std::filesystem::create_directories(dir / "files/tmp");
        std::filesystem::create_directories(dir / "pkg/data");
        context = ops::Context { owner, Roots { dir / "files", dir / "pkg" } };
    }
    ~Sandbox()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string call(std::string_view op, std::string_view args) const
    {
        return ops::call(context, op, args);
    }
    std::filesystem::path files() const { return dir / "files"; }
    std::filesystem::path usr() const { return dir / "files/usr"; }
    std::filesystem::path package() const { return dir / "pkg"; }
};

inline void put(const std::filesystem::path& path, std::string_view bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A missing file reads as an empty string, just like an empty one.
inline std::string get(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace zrv::wxfs::testing
