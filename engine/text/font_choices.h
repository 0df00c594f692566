#pragma once

#include "engine/text/system.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::text::system {

// The system faces the engine starts with, as fontconfig picks them. Loading fontconfig's
// configuration costs tens of milliseconds of CPU on every process start, so the answers are
// kept in a small file of the user's cache folder together with the state of every file and
// folder that could change them (configuration files and their folders, font folders, the
// chosen files) and a hash of fontconfig's version and the environment it reads; a start whose
// stamp still matches takes the answers from the file and never loads fontconfig's
// configuration. Anything changed, missing or unreadable falls back to fontconfig and rewrites
// the file. Free functions, any thread; font_choices() asks at most once per process.
struct FontChoices {
    // "Noto Sans CJK SC:lang=zh-cn" when the match is that family.
    std::optional<FaceSpec> cjk;
    // "sans-serif:lang=zh-cn", whatever the family.
    std::optional<FaceSpec> sans;
    // "Noto Sans CJK SC:lang=zh-cn:weight=bold" when the match is that family.
    std::optional<FaceSpec> cjk_bold;
    // The file of the "emoji:color=true" match when it is a colour font; empty when none.
    std::string color_emoji;

    bool operator==(const FontChoices&) const = default;
};

// A file or folder as it was when the choices were made.
struct PathState {
    std::string path;
    bool exists { false };
    uint64_t size { 0 };
    int64_t mtime_ns { 0 };
    int64_t ctime_ns { 0 };
    uint64_t inode { 0 };

    bool operator==(const PathState&) const = default;
};

struct ChoiceStamp {
    // fontconfig's version and the environment variables it reads, hashed.
    uint64_t context { 0 };
    std::vector<PathState> paths;

    bool operator==(const ChoiceStamp&) const = default;
};

struct StampedChoices {
    FontChoices choices;
    ChoiceStamp stamp;
};

// The stat() of `path` (following links): absent when it cannot be looked at.
[[nodiscard]] PathState path_state(const std::string& path);

// The hash of fontconfig's version and of the environment variables it reads now.
[[nodiscard]] uint64_t fontconfig_context();

// True when the context and every path's state are as stamped.
[[nodiscard]] bool stamp_holds(const ChoiceStamp& stamp);

// The cache file's text and back; none for text that is not a whole, well-formed cache.
// Paths holding a tab or a line break cannot be written: serialise() answers none then.
[[nodiscard]] std::optional<std::string> serialise(const StampedChoices& stamped);
[[nodiscard]] std::optional<StampedChoices> parse_choices(std::string_view text);

// Asks fontconfig (loading its configuration when this process has not yet) and stamps the
// answers with the files and folders its configuration names; none when fontconfig has no
// configuration.
[[nodiscard]] std::optional<StampedChoices> ask_fontconfig();

// The cached answers when `cache_file` holds a stamp that still holds; otherwise fontconfig's,
// written to `cache_file` (atomically, private to the user) for the next process. An empty
// path skips the file.
[[nodiscard]] FontChoices load_font_choices(const std::string& cache_file);

// The process's choices: load_font_choices() on ZORV_FONT_CACHE ("off" or "0": no file), else
// on "zorvane/font-choices" under $XDG_CACHE_HOME or ~/.cache. Computed once.
[[nodiscard]] const FontChoices& font_choices();

} // namespace zrv::text::system
