#include "plugin/zorv_fonts.h"

#include <fontconfig/fontconfig.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

namespace zrv::plugin::ZorvFonts {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEmojiFamily = "Noto Color Emoji";
// Debian's fontconfig names the family without the space ("Noto Sans Symbols2").
constexpr const char* kSymbolFamily = "Noto Sans Symbols2";

// One fontconfig answer: a file and the face inside it.
struct Match {
    std::string file;
    int index { 0 };
    std::string family;
};

std::optional<Match> fontconfig_match(const char* pattern_text)
{
    // The process's one configuration, shared with the engine's own lookups: loading it parses
    // every configuration file, so it is loaded once; FcConfigDestroy below drops this reference.
    FcConfig* config = FcConfigReference(nullptr);
    if (!config) return std::nullopt;
    std::optional<Match> out;
    if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text))) {
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
            FcChar8* file = nullptr;
            FcChar8* family = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
                Match m;
                m.file = reinterpret_cast<const char*>(file);
                FcPatternGetInteger(match, FC_INDEX, 0, &m.index);
                if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch)
                    m.family = reinterpret_cast<const char*>(family);
                out = std::move(m);
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return out;
}

// Family names compared without spaces and case: "Noto Sans Symbols 2" is "Noto Sans Symbols2".
bool same_family(std::string_view a, std::string_view b)
{
    auto squeeze = [](std::string_view text) {
        std::string out;
        for (char c : text)
            if (c != ' ') out.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
        return out;
    };
    return squeeze(a) == squeeze(b);
}

bool readable(const std::string& path)
{
    return ::access(path.c_str(), R_OK) == 0;
}

// The engine's face spec of a match: the file, with "#<face>" inside a collection.
std::string face_spec(const Match& match)
{
    if (match.index <= 0) return match.file;
    return match.file + "#" + std::to_string(match.index);
}

// A system font by family, only when fontconfig answers with that very family (no
// substitute) and its file can be read.
std::optional<std::string> exact_family(const char* family)
{
    auto match = fontconfig_match(family);
    if (!match || !same_family(match->family, family) || !readable(match->file))
        return std::nullopt;
    return face_spec(*match);
}

std::optional<fs::path> library_folder()
{
    Dl_info info {};
    if (::dladdr(reinterpret_cast<const void*>(&library_folder), &info) == 0 || !info.dli_fname)
        return std::nullopt;
    std::error_code ec;
    fs::path file = fs::canonical(info.dli_fname, ec);
    if (ec) return std::nullopt;
    return file.parent_path();
}

std::vector<fs::path> font_folders()
{
    std::vector<fs::path> out;
    if (auto folder = library_folder()) {
        out.push_back(*folder / "share/zorvane/fonts");
        out.push_back(folder->parent_path() / "share/zorvane/fonts");
    }
    const char* xdg = std::getenv("XDG_DATA_DIRS");
    std::string dirs = xdg && *xdg ? xdg : "/usr/local/share:/usr/share";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        if (end > start) out.push_back(fs::path(dirs.substr(start, end - start)) / "zorvane/fonts");
        start = end + 1;
    }
    return out;
}

} // namespace

std::optional<fs::path> find(std::string_view name)
{
    const std::string file = std::string(name) + ".ttf";
    for (const fs::path& folder : font_folders()) {
        std::error_code ec;
        const fs::path candidate = folder / file;
        if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

std::string line_box(float dpr)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "ios@%g", double(dpr));
    return buffer;
}

void install(float dpr, const Setter& set)
{
    static std::mutex s_lock;
    static bool s_installed = false;
    std::lock_guard hold(s_lock);
    // Set before any work, so that a failure below is never tried again.
    if (s_installed) return;
    s_installed = true;

    // "Already set" means set in the environment; the engine lets the environment win anyway.
    auto set_if_absent = [&set](const char* name, const std::string& value) {
        if (!std::getenv(name)) set(name, value);
    };
    const bool has_emoji = std::getenv("ZORV_EMOJI_FONT") != nullptr;
    const bool has_symbol = std::getenv("ZORV_SYMBOL_FONT") != nullptr;
    const bool has_main = std::getenv("ZORV_MAIN_FONT") != nullptr;

    if (!has_emoji)
        if (auto emoji = exact_family(kEmojiFamily)) set_if_absent("ZORV_EMOJI_FONT", *emoji);
    if (!has_symbol)
        if (auto symbol = exact_family(kSymbolFamily)) set_if_absent("ZORV_SYMBOL_FONT", *symbol);
    if (has_main) return;

    // The product ships no face of its own; one a packager installs under
    // "<data dir>/zorvane/fonts" is taken. Without it the system's faces serve, which is the
    // normal case and nothing to report.
    auto regular = find("ZorvaneSans-Regular");
    if (!regular) return;
    set_if_absent("ZORV_MAIN_FONT", regular->string());
    if (auto bold = find("ZorvaneSans-Bold")) set_if_absent("ZORV_BOLD_FONT", bold->string());
    if (auto ui = fontconfig_match("sans-serif"); ui && readable(ui->file)) {
        const std::string spec = face_spec(*ui);
        set_if_absent("ZORV_LATIN_FONT", spec + "@400@17");
        set_if_absent("ZORV_LATIN_BOLD_FONT", spec + "@700@17");
    }
    set_if_absent("ZORV_LINE_BOX", line_box(dpr));
}

} // namespace zrv::plugin::ZorvFonts
