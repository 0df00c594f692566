#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include <fmt/format.h>

#include "engine/js/bytecode_cache.h"
#include "engine/base/data_dir.h"
#include "engine/js/js_runtime.h"

namespace zrv::fuzz {

// One fuzz input for bytecode cache files, which sit in a folder other programs can write:
// the input becomes the cache file of a script (see input_holds for its first byte), and evaluating
// the script through the cache must still give the script's own value, from a fresh compile
// whenever the file is not the one the engine wrote. Shared by the libFuzzer target and the corpus
// replay test. One runtime and one cache folder per process, on the calling thread.
class BytecodeCacheFuzz {
public:
    // Destroyed at exit before SpiderMonkey shuts down, which a runtime still alive would stop.
    static BytecodeCacheFuzz& instance()
    {
        static BytecodeCacheFuzz fuzz;
        return fuzz;
    }

    ~BytecodeCacheFuzz()
    {
        m_runtime.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }

    bool input_holds(const std::uint8_t* data, std::size_t size)
    {
        if (!m_runtime) return false;
        set_data_dir(m_folder);
        const auto folder = js::bytecode_cache::folder();
        std::filesystem::create_directories(folder);
        const std::uint64_t key = js::bytecode_cache::key_of(m_source);
        const auto file = folder / fmt::format("{:016x}.qbc", key);
        // First byte odd: the rest follows a header that names this script (magic, key,
        // source length), so inputs reach the signature check and what lies behind it.
        // Otherwise the rest is the whole file.
        std::string bytes;
        if (size > 0 && (data[0] & 1)) {
            bytes = "ZVSMBC01";
            for (const std::uint64_t v : { key, std::uint64_t(m_source.size()) })
                for (int i = 0; i < 8; ++i)
                    bytes.push_back(char((v >> (8 * i)) & 0xFF));
        }
        if (size > 0) bytes.append(reinterpret_cast<const char*>(data) + 1, size - 1);
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), std::streamsize(bytes.size()));
        }
        auto first = m_runtime->eval_cached(m_source);
        if (first.result.is_error() || first.result.value() != "fuzzed") return false;
        // The file the engine wrote back (or kept) serves the next evaluation.
        auto second = m_runtime->eval_cached(m_source);
        return second.result.is_ok() && second.result.value() == "fuzzed";
    }

private:
    BytecodeCacheFuzz()
    {
        m_folder = std::filesystem::temp_directory_path()
            / ("zrv-fuzz-jscache-" + std::to_string(::getpid()));
        set_data_dir(m_folder);
        const std::string head = "var fuzzTag = 'fuzzed'; fuzzTag;//";
        m_source = head + std::string(js::bytecode_cache::kThreshold + 16 - head.size(), 'x');
        if (auto r = js::JsRuntime::create(); r.is_ok()) m_runtime = r.release_value();
    }

    std::filesystem::path m_folder;
    std::string m_source;
    std::unique_ptr<js::JsRuntime> m_runtime;
};

inline bool bytecode_cache_input_holds(const std::uint8_t* data, std::size_t size)
{
    return BytecodeCacheFuzz::instance().input_holds(data, size);
}

} // namespace zrv::fuzz
