#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/wxfs/extra.h"
#include "engine/wxfs/ops.h"
#include "fuzz/wxfs_resolve/wxfs_resolve_fuzz.h"

namespace zrv::fuzz {

// One operation: the first byte picks it, the rest is its JSON arguments, run in the
// sandbox's roots under a small quota. The answer is always an envelope, and the file outside
// keeps its bytes. Shared by the libFuzzer target and the corpus replay test.
inline bool fs_ops_input_holds(const std::uint8_t* data, std::size_t size)
{
    static ResolveSandbox sandbox;
    static const bool ready = [] {
        std::ofstream(sandbox.dir / "outside/canary") << "canary";
        std::ofstream(sandbox.dir / "pkg/data/p.txt") << "package";
        wxfs::extra::set_quota_for_testing(1 << 20);
        return true;
    }();
    (void)ready;
    static const char* const kOps[] = { "open", "close", "read", "write", "fstat", "ftruncate",
        "readFile", "writeFile", "appendFile", "copyFile", "truncate", "rename", "unlink", "access",
        "stat", "readdir", "mkdir", "rmdir", "saveFile", "removeSavedFile", "getSavedFileList",
        "getFileInfo", "unzip", "readZipEntry", "readCompressedFile" };
    if (size == 0) return true;
    const char* op = kOps[data[0] % std::size(kOps)];
    const std::string args(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string answer = wxfs::ops::call(wxfs::ops::Context { 7, sandbox.roots }, op, args);
    (void)wxfs::extra::take_raw_out();
    auto parsed = nlohmann::json::parse(answer, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("ok")) return false;
    if (!parsed["ok"].is_boolean()) return false;
    if (!parsed["ok"].get<bool>() && !parsed["err"].is_string()) return false;
    std::ifstream canary(sandbox.dir / "outside/canary");
    const std::string kept(
        (std::istreambuf_iterator<char>(canary)), std::istreambuf_iterator<char>());
    std::error_code ec;
    return kept == "canary" && std::filesystem::exists(sandbox.dir / "pkg/data/p.txt", ec);
}

} // namespace zrv::fuzz
