/*
 * Reads a WebAssembly module from the game package and hands its bytes to script as an
 * ArrayBuffer. A request passes first through checks on its text, then through link resolution and
 * a containment test, and only then is the file opened. Plain modules are read in one go, while
 * Brotli ones are streamed through inflate, which enforces the size limit as it decodes. Failures
 * travel back as error results, which the native turns into a CompileError message.
 */
#include "engine/game/wasm/module_file.h"

#include <brotli/decode.h>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <system_error>

#include "engine/js/binary.h"
#include "engine/js/js_runtime.h"

namespace zrv::game::wasm {

namespace fs = std::filesystem;

namespace {

// Both the size of one read of compressed input and the initial size of the output buffer.
constexpr size_t kInputChunk = 65536;

Error refusal(std::string message)
{
    return Error::make(ErrorKind::InvalidArgument, std::move(message));
}

std::string outside(std::string_view path)
{
    return fmt::format("只接受代码包内的路径：{}", path);
}

// Whether `inner` lies in `outer`, component by component (both canonical).
bool lies_in(const fs::path& inner, const fs::path& outer)
{
    // Comparing whole components keeps "/a/pkg2" out of "/a/pkg", which a plain string prefix test
    // would let in.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

Result<std::vector<uint8_t>> inflate(std::ifstream& in, std::string_view path)
{
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return refusal(fmt::format("{} brotli 解压失败：内存不足", path));
    // Frees the decoder on each of the returns below.
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> owner(
        state, BrotliDecoderDestroyInstance);
    std::vector<uint8_t> input(kInputChunk);
    // Decoded straight into the result, which grows as needed up to one byte past the limit.
    std::vector<uint8_t> out(kInputChunk);
    size_t used = 0;
    while (true) {
        in.read(reinterpret_cast<char*>(input.data()), static_cast<std::streamsize>(input.size()));
        size_t available_in = static_cast<size_t>(in.gcount());
        if (in.bad()) return refusal(fmt::format("读不出 {}：{}", path, std::strerror(EIO)));
        const uint8_t* next_in = input.data();
        BrotliDecoderResult result;
        // Uses up one input chunk. The decoder advances next_in and available_in itself, so
        // another pass after a request for more output carries on where the last one stopped.
        do {
            // Doubles from 65536 to 131072 and so on, capped at 268435457. The one byte above the
            // limit tells a module of exactly the limit, which is accepted, from a larger one,
            // which the check below refuses before the buffer could need to grow again.
            if (used == out.size())
                out.resize(std::min<size_t>(out.size() * 2, kMaxModuleBytes + 1));
            size_t available_out = out.size() - used;
            uint8_t* next_out = out.data() + used;
            result = BrotliDecoderDecompressStream(
                state, &available_in, &next_in, &available_out, &next_out, nullptr);
            used = static_cast<size_t>(next_out - out.data());
            if (result == BROTLI_DECODER_RESULT_ERROR)
                return refusal(fmt::format("{} brotli 解压失败：{}", path,
                    BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state))));
            if (used > kMaxModuleBytes)
                return refusal(fmt::format("{} 解压后超过 256MB 上限", path));
        } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            out.resize(used);
            return out;
        }
        // The decoder wants more input but the file has ended: the stream was cut short, or the
        // file is empty.
        if (in.eof()) return refusal(fmt::format("{} brotli 解压失败：数据不完整", path));
    }
}

} // namespace

Result<std::vector<uint8_t>> read_module(const fs::path& root, std::string_view path)
{
    // The "./" prefixes go first and the slashes after them, so ".//a.wasm" is read as "a.wasm",
    // while "/./a.wasm" keeps its "." and is refused.
    std::string_view rel = path;
    while (rel.starts_with("./"))
        rel.remove_prefix(2);
    while (rel.starts_with("/"))
        rel.remove_prefix(1);
    // Every component an ordinary name: no "", "." or "..".
    if (!rel.empty()) {
        size_t start = 0;
        while (true) {
            const size_t slash = rel.find('/', start);
            const std::string_view part = rel.substr(start, slash - start);
            if (part.empty() || part == "." || part == ".." || part.find('\0') != part.npos)
                return refusal(outside(path));
            if (slash == std::string_view::npos) break;
            start = slash + 1;
        }
    }
    // An empty path skips the component check above and is refused here, since it has neither
    // ending.
    const bool compressed = rel.size() >= 8 && rel.ends_with(".wasm.br");
    if (!compressed && !(rel.size() >= 5 && rel.ends_with(".wasm")))
        return refusal(fmt::format("只接受 .wasm / .wasm.br：{}", path));

    // Links are followed only as far as they stay inside the package.
    std::error_code ec;
    const fs::path base = fs::canonical(root, ec);
    if (ec) return refusal(fmt::format("读不出 {}：{}", path, ec.message()));
    // The weak form accepts a missing file, so that case is reported by the regular-file test
    // below. Links in the part that exists are resolved, which the containment test depends on.
    const fs::path file = fs::weakly_canonical(base / fs::path(std::string(rel)), ec);
    if (ec) return refusal(fmt::format("读不出 {}：{}", path, ec.message()));
    if (!lies_in(file, base)) return refusal(outside(path));
    if (!fs::is_regular_file(file, ec))
        return refusal(fmt::format("读不出 {}：{}", path,
            ec ? ec.message() : std::string(std::strerror(fs::exists(file) ? EISDIR : ENOENT))));
    const uint64_t size = fs::file_size(file, ec);
    if (ec) return refusal(fmt::format("读不出 {}：{}", path, ec.message()));
    // For a compressed file this size says nothing about the module's, so inflate checks the
    // decoded length instead.
    if (!compressed && size > kMaxModuleBytes)
        return refusal(fmt::format("{} 超过 256MB 上限", path));

    std::ifstream in(file, std::ios::binary);
    if (!in) return refusal(fmt::format("读不出 {}：{}", path, std::strerror(errno)));
    if (compressed) return inflate(in, path);
    std::vector<uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // A file that shrank after it was measured is refused rather than returned with zeros at its
    // end.
    if (static_cast<uint64_t>(in.gcount()) != size)
        return refusal(fmt::format("读不出 {}：{}", path, std::strerror(EIO)));
    return bytes;
}

Result<void> register_natives(js::JsRuntime& runtime, const fs::path& root)
{
    // The lambda holds its own copy of root, so the native does not depend on the caller's path
    // staying alive.
    return runtime.register_raw(
        "__wasm_read", [root](JSContext* cx, JS::CallArgs& args) -> Result<void> {
            std::string path;
            // A missing or non-string argument leaves the path empty, which read_module refuses.
            if (args.length() > 0 && args[0].isString()) {
                // Encoding can allocate and so trigger a collection; the root keeps the string
                // valid meanwhile.
                JS::RootedString text(cx, args[0].toString());
                JS::UniqueChars utf8 = JS_EncodeStringToUTF8(cx, text);
                if (!utf8) return js::pending_exception();
                path = utf8.get();
            }
            auto bytes = read_module(root, path);
            if (bytes.is_error())
                return Error::make(ErrorKind::InvalidArgument,
                    fmt::format("CompileError: {}", bytes.error().message));
            JSObject* buffer = js::binary::array_buffer(cx, bytes.release_value());
            if (!buffer) return js::pending_exception();
            args.rval().setObject(*buffer);
            return {};
        });
}

} // namespace zrv::game::wasm
