/*
 * Finds the font files for CJK, sans, bold CJK and colour emoji text by asking fontconfig, and
 * saves the answers in a text file so that later processes can skip the query. Saved with them is
 * a stamp: a hash of fontconfig's version and environment, and the stat results of its
 * configuration, the font folders and the chosen files. A saved answer is used only if it parses
 * completely and its stamp still matches; otherwise fontconfig is asked again and the file
 * rewritten. Failing to read or write the file therefore costs time, not correctness of the
 * answer. The process does this once and keeps the result.
 */
#include "engine/text/font_choices.h"

#include "engine/base/env.h"
#include "engine/base/file.h"
#include "engine/base/fnv1a.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zrv::text::system {

namespace {

// Both the first line of the saved file and the seed of the context hash, so changing it makes
// files saved earlier unusable.
constexpr std::string_view kMagic = "zorvane-font-choices 2";
constexpr uint64_t kMaxCacheBytes = 1 << 20;

// The environment fontconfig reads while it loads its configuration and matches: where the
// configuration lives, the user's folders it expands, and the default languages.
constexpr const char* kContextVariables[]
    = { "FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "FC_LANG", "LC_ALL", "LC_CTYPE",
          "LANG", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" };

int64_t nanoseconds(const timespec& t)
{
    // The cast comes before the multiplication so that it is done in 64 bits: 2 s and 5 ns give
    // 2000000005.
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// "/etc/fonts/fonts.conf" gives "/etc/fonts", "/fonts" gives "/", and a name without a slash gives
// an empty string, which the caller skips.
std::string parent_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

// An environment value when set to an absolute path, else `home` + `fallback`.
std::string xdg_folder(const char* name, const std::string& home, const char* fallback)
{
    if (const char* v = std::getenv(name); v && v[0] == '/') return v;
    // Joining an empty home would yield a folder at the root, such as "/.cache"; the empty result
    // tells callers there is none.
    if (home.empty()) return {};
    return home + fallback;
}

std::string home_folder()
{
    const char* home = std::getenv("HOME");
    return home && home[0] == '/' ? std::string(home) : std::string();
}

// Files and folders that do not exist on a stock system but would change fontconfig's answers
// once made: the user's configuration and font folders.
std::vector<std::string> user_paths()
{
    std::vector<std::string> out;
    const std::string home = home_folder();
    if (const auto config = xdg_folder("XDG_CONFIG_HOME", home, "/.config"); !config.empty()) {
        out.push_back(config + "/fontconfig");
        out.push_back(config + "/fontconfig/fonts.conf");
        out.push_back(config + "/fontconfig/conf.d");
    }
    if (const auto data = xdg_folder("XDG_DATA_HOME", home, "/.local/share"); !data.empty()) {
        out.push_back(data + "/fonts");
    }
    if (!home.empty()) {
        out.push_back(home + "/.fonts.conf");
        out.push_back(home + "/.fonts.conf.d");
        out.push_back(home + "/.fonts");
    }
    return out;
}

// Copies the strings, so they outlive the configuration, and frees the list. A null list adds
// nothing.
void take_list(FcStrList* list, std::vector<std::string>& out)
{
    if (!list) return;
    while (const FcChar8* s = FcStrListNext(list))
        out.emplace_back(reinterpret_cast<const char*>(s));
    FcStrListDone(list);
}

std::string color_emoji_file(FcConfig* config)
{
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("emoji:color=true"));
    if (!pattern) return {};
    // Both substitutions have to run before FcFontMatch, which expects a pattern already completed
    // by the configuration's rules and the defaults.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    std::string path;
    FcBool color = FcFalse;
    FcChar8* file = nullptr;
    // FcFontMatch returns the nearest font even when none has colour, so the match itself must say
    // it is a colour font. `file` points into `match`, so the path is copied before the pattern is
    // destroyed.
    if (match && FcPatternGetBool(match, FC_COLOR, 0, &color) == FcResultMatch && color
        && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
        path = reinterpret_cast<const char*>(file);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}

// The number must fill the whole field: "", " 5" and "12x" all fail. A minus sign is accepted only
// for signed types.
template <typename T> bool parse_int(std::string_view s, T& out)
{
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && ptr == s.data() + s.size() && !s.empty();
}

// Splits off the text up to the next blank; false when there is none.
bool next_field(std::string_view& rest, std::string_view& field)
{
    // Paths come last on their line and are never split, so they may contain blanks: from "cjk 2
    // /a b.ttc" two calls take "cjk" and "2" and leave "/a b.ttc".
    const auto blank = rest.find(' ');
    if (blank == std::string_view::npos) return false;
    field = rest.substr(0, blank);
    rest.remove_prefix(blank + 1);
    return true;
}

// The saved format has one record per line and no escaping, so a path with a line break cannot be
// stored.
bool writable_path(const std::string& path)
{
    return !path.empty() && path.find('\n') == std::string::npos
        && path.find('\r') == std::string::npos;
}

std::string default_cache_file()
{
    const auto cache = xdg_folder("XDG_CACHE_HOME", home_folder(), "/.cache");
    return cache.empty() ? std::string() : cache + "/zorvane/font-choices";
}

} // namespace

// Any failure of stat counts as "does not exist" and leaves the other fields at their defaults.
// The change time shows edits whose modification time was set back, and the inode shows a file
// swapped for another.
PathState path_state(const std::string& path)
{
    PathState out;
    out.path = path;
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0) return out;
    out.exists = true;
    out.size = uint64_t(st.st_size);
    out.mtime_ns = nanoseconds(st.st_mtim);
    out.ctime_ns = nanoseconds(st.st_ctim);
    out.inode = uint64_t(st.st_ino);
    return out;
}

// Hashes what can alter fontconfig's answers without altering a file: its version and the
// variables listed above.
uint64_t fontconfig_context()
{
    uint64_t hash = fnv1a_update(kFnv1aOffset, kMagic);
    hash = fnv1a_update(hash, std::to_string(FcGetVersion()));
    for (const char* name : kContextVariables) {
        hash = fnv1a_update(hash, name);
        const char* value = std::getenv(name);
        // A set variable differs from an unset one even when empty.
        hash = fnv1a_update(hash, value ? std::string_view("=") : std::string_view("!"));
        if (value) hash = fnv1a_update(hash, value);
        // Ends each variable with a byte no environment value can contain, so the end of one value
        // cannot pass for the start of the next name.
        hash = fnv1a_update(hash, std::string_view("\0", 1));
    }
    return hash;
}

// A stamp without paths proves nothing and is refused. The context is compared first since it
// needs no file access; after that one changed, created or deleted path is enough to reject the
// answers.
bool stamp_holds(const ChoiceStamp& stamp)
{
    if (stamp.paths.empty() || stamp.context != fontconfig_context()) return false;
    return std::all_of(stamp.paths.begin(), stamp.paths.end(),
        [](const PathState& p) { return path_state(p.path) == p; });
}

// Writes what parse_choices reads, so the two must change together. A chosen face becomes a line
// such as "face cjk 2 /fonts/a.ttc", and a missing one is left out. Gives nothing if any path
// cannot be written on one line.
std::optional<std::string> serialise(const StampedChoices& stamped)
{
    const FontChoices& c = stamped.choices;
    std::string out;
    out += kMagic;
    out += fmt::format("\ncontext {:016x}\n", stamped.stamp.context);
    auto face = [&](std::string_view role, const std::optional<FaceSpec>& spec) {
        if (!spec) return true;
        out += fmt::format("face {} {} {}\n", role, spec->index, spec->path);
        return writable_path(spec->path);
    };
    bool ok = face("cjk", c.cjk) && face("sans", c.sans) && face("bold", c.cjk_bold);
    if (!c.color_emoji.empty()) {
        ok = ok && writable_path(c.color_emoji);
        out += fmt::format("emoji {}\n", c.color_emoji);
    }
    for (const auto& p : stamped.stamp.paths) {
        ok = ok && writable_path(p.path);
        out += fmt::format("path {} {} {} {} {} {}\n", p.exists ? 1 : 0, p.size, p.mtime_ns,
            p.ctime_ns, p.inode, p.path);
    }
    out += "end\n";
    if (!ok) return std::nullopt;
    return out;
}

// Strict on purpose of the cache: an unknown, repeated or malformed record rejects the whole text,
// and the caller asks fontconfig instead of using half an answer. Only "path" records may repeat.
std::optional<StampedChoices> parse_choices(std::string_view text)
{
    StampedChoices out;
    bool context = false, ended = false;
    bool first = true;
    while (!text.empty()) {
        const auto eol = text.find('\n');
        // Each line, the last included, ends in a newline, so a missing one means the text was cut
        // short.
        if (eol == std::string_view::npos) return std::nullopt;
        std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol + 1);
        if (ended) return std::nullopt;
        if (first) {
            if (line != kMagic) return std::nullopt;
            first = false;
            continue;
        }
        std::string_view kind;
        if (line == "end") {
            ended = true;
            continue;
        }
        if (!next_field(line, kind)) return std::nullopt;
        if (kind == "context") {
            auto [ptr, ec]
                = std::from_chars(line.data(), line.data() + line.size(), out.stamp.context, 16);
            // The value is hexadecimal and must fill the rest of the line; a second context line
            // is refused.
            if (ec != std::errc() || ptr != line.data() + line.size() || context)
                return std::nullopt;
            context = true;
        } else if (kind == "face") {
            std::string_view role, index;
            FaceSpec spec;
            if (!next_field(line, role) || !next_field(line, index) || !parse_int(index, spec.index)
                || line.empty() || line.front() != '/')
                return std::nullopt;
            spec.path = std::string(line);
            std::optional<FaceSpec>* slot = role == "cjk" ? &out.choices.cjk
                : role == "sans"                          ? &out.choices.sans
                : role == "bold"                          ? &out.choices.cjk_bold
                                                          : nullptr;
            // Refuses an unknown role and a second line for a role already filled.
            if (!slot || *slot) return std::nullopt;
            *slot = std::move(spec);
        } else if (kind == "emoji") {
            if (line.empty() || line.front() != '/' || !out.choices.color_emoji.empty())
                return std::nullopt;
            out.choices.color_emoji = std::string(line);
        } else if (kind == "path") {
            std::string_view exists, size, mtime, ctime, inode;
            PathState p;
            if (!next_field(line, exists) || !next_field(line, size) || !next_field(line, mtime)
                || !next_field(line, ctime) || !next_field(line, inode)
                || (exists != "0" && exists != "1") || !parse_int(size, p.size)
                || !parse_int(mtime, p.mtime_ns) || !parse_int(ctime, p.ctime_ns)
                || !parse_int(inode, p.inode) || line.empty())
                return std::nullopt;
            p.exists = exists == "1";
            p.path = std::string(line);
            out.stamp.paths.push_back(std::move(p));
        } else {
            return std::nullopt;
        }
    }
    // Catches a text cut exactly between two lines, which has no "end", as well as an empty one.
    if (!context || !ended) return std::nullopt;
    return out;
}

std::optional<StampedChoices> ask_fontconfig()
{
    // The process's one configuration, loaded by its first user; the reference taken here is
    // dropped by FcConfigDestroy below.
    FcConfig* config = FcConfigReference(nullptr);
    if (!config) return std::nullopt;
    StampedChoices out;
    out.choices.cjk = fontconfig_match("Noto Sans CJK SC:lang=zh-cn", true);
    out.choices.sans = fontconfig_match("sans-serif:lang=zh-cn", false);
    out.choices.cjk_bold = fontconfig_match("Noto Sans CJK SC:lang=zh-cn:weight=bold", true);
    out.choices.color_emoji = color_emoji_file(config);

    std::vector<std::string> paths;
    take_list(FcConfigGetConfigFiles(config), paths);
    take_list(FcConfigGetConfigDirs(config), paths);
    // A file made beside a configuration file (an optional include) changes its folder.
    const size_t named = paths.size();
    // The bound is fixed before the loop because the body appends to the same vector:
    // "/etc/fonts/fonts.conf" adds "/etc/fonts", but the added folders do not add their own
    // parents.
    for (size_t i = 0; i < named; ++i)
        if (auto up = parent_of(paths[i]); !up.empty()) paths.push_back(std::move(up));
    // The font folders and every folder below them: fonts added or removed change them.
    take_list(FcConfigGetFontDirs(config), paths);
    FcConfigDestroy(config);
    for (auto& p : user_paths())
        paths.push_back(std::move(p));
    // Rewriting a font in place need not change its folder's times, so the chosen files are
    // stamped themselves.
    for (const auto* spec : { &out.choices.cjk, &out.choices.sans, &out.choices.cjk_bold })
        if (*spec) paths.push_back((*spec)->path);
    if (!out.choices.color_emoji.empty()) paths.push_back(out.choices.color_emoji);
    // Sources overlap, for instance a configuration folder that is also a file's parent; sorting
    // lets unique drop the repeats, so each path is checked once.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());

    out.stamp.context = fontconfig_context();
    // Relative paths depend on the working directory, so they are left out of the stamp.
    for (const auto& p : paths)
        if (!p.empty() && p.front() == '/') out.stamp.paths.push_back(path_state(p));
    return out;
}

// An empty `cache_file` turns off both reading and writing.
FontChoices load_font_choices(const std::string& cache_file)
{
    if (!cache_file.empty())
        if (auto bytes = read_file_bytes(cache_file, kMaxCacheBytes); bytes.is_ok()) {
            const auto& b = bytes.value();
            const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
            if (auto cached = parse_choices(text); cached && stamp_holds(cached->stamp))
                return std::move(cached->choices);
        }
    auto asked = ask_fontconfig();
    // Without a configuration the choices come back empty and are not saved, so the next process
    // asks again.
    if (!asked) return {};
    if (!cache_file.empty())
        if (auto text = serialise(*asked)) (void)write_file_private(cache_file, *text);
    return std::move(asked->choices);
}

// Threads arriving during the first call wait for it, and the reference stays valid for the life
// of the process. Fonts installed afterwards are noticed only by a new process.
const FontChoices& font_choices()
{
    static std::once_flag once;
    static FontChoices choices;
    std::call_once(once, [] {
        std::string file;
        const auto configured = env::get("ZORV_FONT_CACHE");
        if (!configured)
            file = default_cache_file();
        else if (*configured != "off" && *configured != "0")
            file = *configured;
        choices = load_font_choices(file);
    });
    return choices;
}

} // namespace zrv::text::system
