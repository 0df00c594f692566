#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/wxfs/extra.h"
#include "engine/wxfs/ops.h"
#include "fuzz/wxfs_resolve/wxfs_resolve_fuzz.h"

namespace zrv::fuzz {

// A download's writer as the network drives it: the "filePath" argument resolved in the
// sandbox's roots, the text of "data" written in two blocks, then finished. Answers in the
// envelope the operations use.
inline std::string fuzz_download(const wxfs::Roots& roots, const std::string& args)
{
    auto parsed = nlohmann::json::parse(args, nullptr, false);
    std::string path;
    std::string data;
    if (parsed.is_object()) {
        if (auto it = parsed.find("filePath"); it != parsed.end() && it->is_string()) path = *it;
        if (auto it = parsed.find("data"); it != parsed.end() && it->is_string()) data = *it;
    }
    const auto envelope = [](std::optional<std::string> err) {
        return err ? nlohmann::json { { "err", *err }, { "ok", false } }.dump()
                   : std::string(R"({"ok":true})");
    };
    auto target = wxfs::resolve(path, roots);
    if (!target || !target->writable) return envelope("permission denied, open " + path);
    auto file = wxfs::ops::DownloadFile::create(*target, path);
    if (file.is_error()) return envelope(file.error().text);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::size_t half = data.size() / 2;
    for (auto block : { std::span(bytes, half), std::span(bytes + half, data.size() - half) })
        if (auto w = file.value()->write(block); w.is_error()) return envelope(w.error().text);
    auto done = file.value()->finish();
    return envelope(done.is_error() ? std::optional(done.error().text) : std::nullopt);
}

// One operation: the first byte picks it (the last pick is a download's writer), the rest is
// its JSON arguments, run in the sandbox's roots under a small quota. The answer is always an
// envelope, the file outside keeps its bytes and nothing new appears outside. Shared by the
// libFuzzer target and the corpus replay test.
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
        "getFileInfo", "unzip", "readZipEntry", "readCompressedFile", "download" };
    if (size == 0) return true;
    const char* op = kOps[data[0] % std::size(kOps)];
    const std::string args(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string answer = std::string_view(op) == "download"
        ? fuzz_download(sandbox.roots, args)
        : wxfs::ops::call(wxfs::ops::Context { 7, sandbox.roots }, op, args);
    (void)wxfs::extra::take_raw_out();
    auto parsed = nlohmann::json::parse(answer, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("ok")) return false;
    if (!parsed["ok"].is_boolean()) return false;
    if (!parsed["ok"].get<bool>() && !parsed["err"].is_string()) return false;
    std::ifstream canary(sandbox.dir / "outside/canary");
    const std::string kept(
        (std::istreambuf_iterator<char>(canary)), std::istreambuf_iterator<char>());
    std::error_code ec;
    std::size_t outside = 0;
    for (auto it = std::filesystem::directory_iterator(sandbox.dir / "outside", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++outside;
    return kept == "canary" && outside == 1
        && std::filesystem::exists(sandbox.dir / "pkg/data/p.txt", ec);
}

} // namespace zrv::fuzz
