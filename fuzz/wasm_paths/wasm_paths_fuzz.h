#pragma once

#include "engine/game/wasm/module_file.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace zrv::fuzz {

// A package with module files inside and one beside it, reached through links and "..".
inline const std::filesystem::path& wasm_paths_root()
{
    static const std::filesystem::path root = [] {
        namespace fs = std::filesystem;
        const fs::path base
            = fs::temp_directory_path() / ("zrv-wasm-paths-" + std::to_string(::getpid()));
        fs::remove_all(base);
        fs::create_directories(base / "game" / "sub");
        std::ofstream(base / "outside.wasm") << "outside";
        std::ofstream(base / "game" / "a.wasm") << "inside a";
        std::ofstream(base / "game" / "sub" / "b.wasm") << "inside b";
        std::error_code ec;
        fs::create_symlink(base / "outside.wasm", base / "game" / "out.wasm", ec);
        fs::create_directory_symlink(base, base / "game" / "up", ec);
        fs::create_symlink("a.wasm", base / "game" / "in.wasm", ec);
        return base / "game";
    }();
    return root;
}

// Whatever path a script passes, the reader hands back only bytes of a file inside the
// package, or refuses with a message that names the path.
inline bool wasm_paths_input_holds(const std::uint8_t* data, std::size_t size)
{
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    auto read = game::wasm::read_module(wasm_paths_root(), path);
    if (read.is_ok()) {
        const auto& bytes = read.value();
        return bytes.size() >= 6
            && std::string_view(reinterpret_cast<const char*>(bytes.data()), 6) == "inside";
    }
    const std::string& message = read.error().message;
    return !message.empty() && message.find(path) != std::string::npos;
}

} // namespace zrv::fuzz
