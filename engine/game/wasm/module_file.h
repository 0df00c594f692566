#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/base/result.h"
#include "engine/js/forward.h"

// WebAssembly module files of a game package, and the one native that hands them to the
// game's WebAssembly layer. Any thread; each runtime registers its own native.
namespace zrv::game::wasm {

// The most bytes a module file may hold, compressed or not.
constexpr uint64_t kMaxModuleBytes = 268435456;

// The bytes of the module file `path` names below `root`: a package path ("./", "/" in front
// are ignored) ending in ".wasm", or ".wasm.br" for a Brotli-compressed one. Refused, with
// the message as its error: a component that is empty, "." or "..", a path that leaves the
// package through a link, any other name, a file that cannot be read, a ".wasm" of more than
// kMaxModuleBytes, a stream that does not decompress or decompresses to more.
[[nodiscard]] Result<std::vector<uint8_t>> read_module(
    const std::filesystem::path& root, std::string_view path);

// Registers `__wasm_read(path)`: an ArrayBuffer of the module's bytes, or a thrown Error whose
// message is "CompileError: " and the refusal.
Result<void> register_natives(js::JsRuntime& runtime, const std::filesystem::path& root);

} // namespace zrv::game::wasm
