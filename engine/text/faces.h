#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/result.h"

namespace zrv::text::faces {

// Font families a mini program adds while it runs (`@font-face`, `loadFontFace`): the source
// is a file inside the package or the mini-program file system, or an http(s) URL that a
// small worker pool downloads. Registrations, completed loads and downloads are kept per
// engine and dropped when the engine is disposed. Any thread; one lock held briefly.

using EngineId = uint64_t;
// Loads made outside any engine scope (mini games registering files, tools, tests).
constexpr EngineId kNoEngine = 0;

// Makes `engine` the calling thread's current engine until the scope ends; scopes nest.
class EngineScope {
public:
    explicit EngineScope(EngineId engine);
    ~EngineScope();
    EngineScope(const EngineScope&) = delete;
    EngineScope& operator=(const EngineScope&) = delete;

private:
    EngineId m_previous;
};

[[nodiscard]] EngineId current_engine();

// The quota callbacks live as long as the engine: neither is called once dispose_engine has
// returned, and dispose_engine waits for a call in progress.
struct EngineSettings {
    // Where downloaded fonts are saved: the mini program's temporary folder.
    std::filesystem::path download_folder;
    // Charged with the size of each download before it is written; an error refuses it.
    // Called on a download worker thread.
    std::function<Result<void>(uint64_t bytes)> charge_quota;
    // Given back the size of each downloaded file deleted (a family moved to another file, or
    // the engine disposed). Called on the thread that deletes it, no lock of ours held.
    std::function<void(uint64_t bytes)> release_quota;
};

void configure_engine(EngineId engine, EngineSettings settings);
// Forgets the engine's families, queued completions and download cache, and deletes the
// files downloaded for it (giving their quota back). Downloads still running finish into
// nothing.
void dispose_engine(EngineId engine);

struct Completed {
    uint64_t task_id { 0 };
    std::string family;
    std::optional<std::string> error;
    bool operator==(const Completed&) const = default;
};

// Starts a load for the current engine. `base_folder`: the folder of the style sheet that
// named the source, against which a relative package path is resolved.
void load(uint64_t task_id, std::string family, std::string source,
    std::optional<std::filesystem::path> base_folder = std::nullopt);
[[nodiscard]] Result<void> register_file(std::string_view family, const std::string& path);
[[nodiscard]] Result<void> check_format(std::span<const uint8_t> bytes);
void push(uint64_t task_id, std::string family, std::optional<std::string> error);
[[nodiscard]] std::vector<Completed> take_completed();
[[nodiscard]] bool has_pending();
[[nodiscard]] std::optional<std::string> face_path(std::string_view normalized_name);
[[nodiscard]] uint64_t generation();
[[nodiscard]] bool changed_since(uint64_t* seen);

// Downloads a font into `folder`; the saved file's path.
[[nodiscard]] Result<std::string> download(const std::string& url,
    const std::filesystem::path& folder,
    const std::function<Result<void>(uint64_t)>& charge_quota = {});

struct DownloadLimits {
    long timeout_ms { 60'000 };
    uint64_t max_bytes { 64ull << 20 };
};
void set_download_limits_for_testing(DownloadLimits limits);

} // namespace zrv::text::faces
