#pragma once

#include "engine/base/result.h"
#include "engine/renderer/components/image_cache.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Pictures loaded off the engine thread: remote "http(s)://" addresses (with retries and a
// disk cache under the engine's data folder) and package files too large to decode during a
// frame ("local:" keys). The work runs on a fixed pool of named workers; the states table,
// the pending count and the arrival list are process-wide, each behind its own lock, and are
// never destroyed, so workers still running at exit touch nothing that is gone. Decoded
// pixels go to the still cache (image_cache), within its budget: an evicted picture is
// fetched again, from the disk cache when it is there.
namespace zrv::components::image_net {

// What a finished load hands over: the picture and, for local files, the file's identity.
struct Loaded {
    SharedImage image;
    std::optional<image_cache::FileIdentity> identity;
};
using LoadFn = std::function<Result<Loaded>()>;
using DecodeFn = std::function<Result<Loaded>(std::span<const uint8_t> bytes)>;

enum class Peek { NotYet = 0, Loaded = 1, GivenUp = 2 };
struct PeekAnswer {
    Peek state { Peek::NotYet };
    uint32_t width { 0 };
    uint32_t height { 0 };
};

constexpr size_t kWorkers = 6;
constexpr size_t kMaxBody = 20 * 1024 * 1024;
constexpr long kTimeoutSeconds = 15;
constexpr long kMaxRedirects = 5;
constexpr uint32_t kGiveUpAttempts = 4;
constexpr size_t kMaxArrivals = 256;
// Appended to a taken arrival list that overflowed.
inline const std::string kOverflowMarker = std::string(1, '\0') + "overflow";

// Remote picture: the still cache's copy when there is one (the caller looks first), else
// starts a download when none runs and the retry pauses (2, 4, 8 s) allow. Never blocks.
void get_or_fetch(std::string_view address, DecodeFn decode);
// A large local file under "local:" + source: starts one background load of a key not seen
// before (or whose picture was evicted); never retries a failure.
void get_or_load(std::string_view key, LoadFn load);
[[nodiscard]] PeekAnswer peek(std::string_view key);
// Forgets the state of one key (a local file that changed on disk).
void forget(std::string_view key);

// Disk cache first, else one GET limited to http and https (also across at most five
// redirects), TLS verified, a 15-second time-out and a 20 MiB body limit enforced while
// streaming. Does not store: the caller stores once the bytes decoded (store_in_disk_cache).
struct Fetched {
    std::vector<uint8_t> bytes;
    bool from_disk { false };
};
[[nodiscard]] Result<Fetched> fetch_bytes(std::string_view address);
void store_in_disk_cache(std::string_view address, std::span<const uint8_t> bytes);
void remove_from_disk_cache(std::string_view address);
// The cache file name: 16 hexadecimal digits of SipHash-1-3 of the address, a dot and the
// address's extension (1 to 4 letters or digits) or "bin".
[[nodiscard]] std::string cache_key(std::string_view address);
[[nodiscard]] std::filesystem::path cache_folder();

void arrived(std::string_view key);
[[nodiscard]] std::optional<std::vector<std::string>> take_arrived();
[[nodiscard]] bool take_dirty();
[[nodiscard]] bool has_pending();
[[nodiscard]] uint32_t pending();

// ZORV_IMG_LOG set to anything, the empty text included; read once per process.
[[nodiscard]] bool log_enabled();

// Forgets every state (given-up addresses and remembered failures included) and the arrival
// list; loads still running finish into a fresh table. For a new or disposed engine.
void reset();

// Tests only: overrides where the disk cache lives and which CA bundle verifies TLS.
void set_cache_folder_for_testing(std::optional<std::filesystem::path> folder);
void set_ca_file_for_testing(std::optional<std::string> path);

} // namespace zrv::components::image_net
