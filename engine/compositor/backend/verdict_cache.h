#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zrv::backend {
struct AdapterFacts;
}

// What the GPU self-test concluded per driver and engine build, kept in "gpu/verdict.json" so
// a stored pass skips the self-test and a stored rejection refuses the adapter early. Used on
// the thread that opens the GPU compositor; no lock.
namespace zrv::backend::verdict {

enum class CacheMode : uint8_t { Off, ReadOnly, ReadWrite };
// Read-only while a fault is injected, so a forced failure is never remembered.
[[nodiscard]] CacheMode mode_for_run(bool fault_injected);

struct Pass {
    float gpu_main_ms { 0 };
    float gpu_done_ms { 0 };
    bool shift_ok { false };
    bool xform_ok { false };
    bool operator==(const Pass&) const = default;
};

struct Entry {
    std::string key;
    bool selftest_mismatch { false };
    uint32_t device_lost { 0 };
    std::optional<Pass> pass;
    bool operator==(const Entry&) const = default;
};

struct SelftestMismatch { };
struct DeviceLost { };
using VerdictEvent = std::variant<Pass, SelftestMismatch, DeviceLost>;

inline constexpr size_t kMaxEntries = 32;
// Larger files are not read: the cache holds 32 short entries.
inline constexpr size_t kMaxFileBytes = 1 << 20;
inline constexpr size_t kMaxDepth = 8;

class VerdictCache {
public:
    struct Loaded;
    [[nodiscard]] static Loaded load(std::string path, CacheMode mode);

    // Writes through a new temporary file in the same folder and a rename, so the file on disk
    // is always a whole old or a whole new one. Answers the error text, if any.
    [[nodiscard]] std::optional<std::string> save() const;
    [[nodiscard]] std::optional<Pass> passed(std::string_view key) const;
    [[nodiscard]] std::optional<std::string> rejection(std::string_view key) const;
    void record(std::string_view key, const VerdictEvent& event);

    [[nodiscard]] const std::vector<Entry>& entries() const { return m_entries; }
    [[nodiscard]] const std::string& path() const { return m_path; }
    [[nodiscard]] CacheMode mode() const { return m_mode; }

private:
    std::string m_path;
    std::vector<Entry> m_entries;
    CacheMode m_mode { CacheMode::Off };
};

struct VerdictCache::Loaded {
    VerdictCache cache;
    std::optional<std::string> warning;
};

// The file's JSON text, and its strict reading: duplicate keys, deep nesting, wrong types or a
// missing required key are errors.
[[nodiscard]] std::string serialise(const std::vector<Entry>& entries);
struct ParsedFile {
    uint32_t version { 0 };
    std::vector<Entry> entries;
};
[[nodiscard]] std::variant<ParsedFile, std::string> parse_file(std::string_view text);

// "<data folder>/gpu/verdict.json".
[[nodiscard]] std::string default_path(std::string_view data_dir);

inline constexpr std::string_view kEngineVersion = "0.1.0";
inline constexpr uint32_t kSelftestRev = 6;
// "{version}+{shader hash:016x}+{self-test rev}+{sources hash:016x}".
[[nodiscard]] std::string engine_key(std::string_view shader_source);
// "{api:?}|{vendor:#x}|{device:#x}|{name}|{driver}|{driver_info}|{engine key}".
[[nodiscard]] std::string verdict_key(const AdapterFacts& facts, std::string_view engine_key);
// FNV-1a of each of the compositor's own source files built into the engine, folded in a
// fixed order; any change to them invalidates stored verdicts.
[[nodiscard]] uint64_t sources_hash();
[[nodiscard]] uint64_t fold_hashes(const std::vector<std::string_view>& texts);

} // namespace zrv::backend::verdict
