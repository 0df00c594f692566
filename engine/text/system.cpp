/*
 * Works out which font files to try, without loading any of them as a face. Configured text is
 * read by font_spec(), installed fonts come through fontconfig, and Android's list through
 * parse_fonts_xml(); each gives a path and a face index, sometimes with a weight. The candidate
 * lists are ordered proposals without repeats: whoever takes them must load each in turn and check
 * the coverage that require_cjk asks for.
 */
#include "engine/text/system.h"

#include "engine/base/ascii.h"
#include "engine/base/file.h"
#include "engine/text/font_choices.h"

#include <charconv>
#include <cmath>

#include <fontconfig/fontconfig.h>

#include "engine/base/env.h"

namespace zrv::text::system {

namespace {

// The whole string must be one finite number, so "14px", "nan" and an empty string give nothing.
// from_chars refuses a leading plus, hence the skip.
std::optional<double> parse_number(std::string_view s)
{
    if (s.empty()) return std::nullopt;
    double v = 0;
    const char* begin = s.data();
    if (*begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Splits a trailing "#N" face index off a path.
void split_index(std::string& path, uint32_t& index)
{
    // Anything but digits after the last '#', or nothing at all, leaves the path whole: "a.ttc#2"
    // becomes "a.ttc" with index 2, while "a#b.ttf" stays as it is.
    const auto hash = path.rfind('#');
    if (hash == std::string::npos || hash + 1 >= path.size()) return;
    uint32_t value = 0;
    auto [ptr, ec] = std::from_chars(path.data() + hash + 1, path.data() + path.size(), value);
    if (ec != std::errc() || ptr != path.data() + path.size()) return;
    index = value;
    path.resize(hash);
}

bool is_blank(char c)
{
    return ascii::is_space(c);
}

std::string_view trim(std::string_view s)
{
    return ascii::trim(s);
}

// Debian's files for the main and bold faces; face 2 of the CJK collections is Simplified
// Chinese (face 0 is Japanese and would draw Japanese glyph shapes).
constexpr const char* kDebianMain = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* kDebianBold = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
constexpr uint32_t kSimplifiedChineseFace = 2;

} // namespace

// Reads the numbers from the right, and only positive ones count, so an '@' inside a path
// survives. "f.ttc#2@400@14" finds 14, then 400, giving weight 400 and optical size 14; what is
// left, "f.ttc#2", splits into "f.ttc" and index 2.
FaceSpec font_spec(std::string_view text)
{
    FaceSpec spec;
    spec.path = std::string(text);
    const auto last = text.rfind('@');
    if (last != std::string_view::npos) {
        const auto w = parse_number(text.substr(last + 1));
        if (w && *w > 0) {
            // With the last '@' at position 0, last - 1 would wrap round to npos and the search
            // would find that same '@' again.
            const auto first = last > 0 ? text.rfind('@', last - 1) : std::string_view::npos;
            const auto m = first != std::string_view::npos
                ? parse_number(text.substr(first + 1, last - first - 1))
                : std::nullopt;
            if (m && *m > 0) {
                spec.path = std::string(text.substr(0, first));
                spec.weight = static_cast<float>(*m);
                spec.optical_size = static_cast<float>(*w);
            } else {
                spec.path = std::string(text.substr(0, last));
                spec.weight = static_cast<float>(*w);
            }
        }
    }
    // Done last, since the index reaches the end of the path only once the coordinates are cut
    // off.
    split_index(spec.path, spec.index);
    return spec;
}

std::optional<FaceSpec> fontconfig_match(const std::string& pattern_text, bool require_family_match)
{
    // The process's one configuration, loaded by its first user (parsing the configuration
    // files is most of a lookup's cost) and shared by every later lookup; the reference taken
    // here is dropped by FcConfigDestroy below.
    FcConfig* config = FcConfigReference(nullptr);
    if (!config) return std::nullopt;
    std::optional<FaceSpec> out;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text.c_str()));
    if (pattern) {
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        if (match) {
            FcChar8* file = nullptr;
            int index = 0;
            bool family_ok = !require_family_match;
            // FcFontMatch returns the nearest font even when the family is not installed, so the
            // name is checked against the families the match lists. The wanted name is read after
            // substitution, so it is the first family the configuration left in the pattern.
            if (require_family_match) {
                FcChar8* wanted = nullptr;
                FcChar8* got = nullptr;
                if (FcPatternGetString(pattern, FC_FAMILY, 0, &wanted) == FcResultMatch)
                    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &got) == FcResultMatch;
                         ++i)
                        if (FcStrCmpIgnoreCase(wanted, got) == 0) family_ok = true;
            }
            if (family_ok && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
                FcPatternGetInteger(match, FC_INDEX, 0, &index);
                FaceSpec spec;
                spec.path = reinterpret_cast<const char*>(file);
                spec.index = static_cast<uint32_t>(std::max(index, 0));
                if (file_exists(spec.path)) out = spec;
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return out;
}

std::vector<Candidate> main_font_candidates()
{
    std::vector<Candidate> out;
    // The weight is not compared, so the first entry for a face wins. If ZORV_MAIN_FONT names the
    // Debian file with face 2, only that entry stays, with its own weight and require_cjk false.
    auto add = [&](Candidate c) {
        for (const auto& e : out)
            if (e.path == c.path && e.index == c.index) return;
        out.push_back(std::move(c));
    };
    if (auto main = env::get("ZORV_MAIN_FONT")) {
        const auto spec = font_spec(*main);
        add({ spec.path, spec.index, spec.weight, false });
    }
    const FontChoices& found = font_choices();
    if (found.cjk) add({ found.cjk->path, found.cjk->index, 0, true });
    add({ kDebianMain, kSimplifiedChineseFace, 0, true });
    if (found.sans) add({ found.sans->path, found.sans->index, 0, true });
    return out;
}

std::optional<FaceSpec> discovered_bold_font()
{
    // The discovered face counts only if its path contains "Bold" and the file exists; otherwise
    // the Debian file gets its turn.
    if (const auto& found = font_choices().cjk_bold)
        if (found->path.find("Bold") != std::string::npos && file_exists(found->path)) return found;
    if (file_exists(kDebianBold)) return FaceSpec { kDebianBold, kSimplifiedChineseFace, 0, 0 };
    return std::nullopt;
}

std::optional<std::string> attr(std::string_view tag, std::string_view name)
{
    // The leading space keeps a name from matching the tail of a longer one: "index" is not found
    // inside "ttcindex".
    std::string needle = " ";
    needle += name;
    needle += "=\"";
    const auto at = tag.find(needle);
    if (at == std::string_view::npos) return std::nullopt;
    const auto start = at + needle.size();
    const auto end = tag.find('"', start);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(tag.substr(start, end - start));
}

namespace {

struct XmlFont {
    std::string tag;
    std::string file;
    uint32_t index { 0 };
};

// The name includes the opening bracket. The character after it must end the name, so a search for
// the font tag does not stop at "fonts"; text that ends right there does not count.
bool tag_starts_at(std::string_view text, size_t pos, std::string_view name)
{
    if (text.compare(pos, name.size(), name) != 0) return false;
    const size_t after = pos + name.size();
    return after < text.size() && (is_blank(text[after]) || text[after] == '>');
}

// Takes the first weight 400 face that is neither italic nor a fallback for another family, else
// whatever the family lists first, else nothing when the list is empty.
std::optional<XmlFont> regular_font(const std::vector<XmlFont>& fonts)
{
    for (const auto& f : fonts) {
        const auto style = attr(f.tag, "style");
        if (attr(f.tag, "weight") == std::optional<std::string>("400")
            && !attr(f.tag, "fallbackFor") && (!style || *style != "italic"))
            return f;
    }
    if (fonts.empty()) return std::nullopt;
    return fonts.front();
}

} // namespace

std::vector<Candidate> parse_fonts_xml(std::string_view xml_in, std::string_view font_dir)
{
    // Comments first: a family or font inside one does not count.
    std::string xml;
    for (size_t pos = 0; pos < xml_in.size();) {
        const auto open = xml_in.find("<!--", pos);
        if (open == std::string_view::npos) {
            xml.append(xml_in.substr(pos));
            break;
        }
        xml.append(xml_in.substr(pos, open - pos));
        const auto close = xml_in.find("-->", open + 4);
        // An unclosed comment swallows the rest of the document.
        if (close == std::string_view::npos) break;
        pos = close + 3;
    }
    const std::string_view text = xml;

    std::vector<Candidate> sans, hans;
    for (size_t pos = text.find("<family"); pos != std::string_view::npos;
         pos = text.find("<family", pos + 1)) {
        if (!tag_starts_at(text, pos, "<family")) continue;
        const auto tag_end = text.find('>', pos);
        if (tag_end == std::string_view::npos) break;
        const std::string_view tag = text.substr(pos, tag_end - pos);
        auto body_end = text.find("</family>", tag_end);
        if (body_end == std::string_view::npos) body_end = text.size();
        const std::string_view body = text.substr(tag_end + 1, body_end - tag_end - 1);

        const bool is_sans = attr(tag, "name") == std::optional<std::string>("sans-serif");
        bool is_hans = false;
        if (auto lang = attr(tag, "lang")) {
            std::string_view rest = *lang;
            // The attribute is a comma-separated list: "zh-Hant, zh-Hans" is read as two items and
            // the second matches. On the last item comma is npos, so substr takes all that is
            // left.
            while (true) {
                const auto comma = rest.find(',');
                if (trim(rest.substr(0, comma)) == "zh-Hans") is_hans = true;
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
        }
        if (!is_sans && !is_hans) continue;

        std::vector<XmlFont> fonts;
        for (size_t f = body.find("<font"); f != std::string_view::npos;
             f = body.find("<font", f + 1)) {
            if (!tag_starts_at(body, f, "<font")) continue;
            const auto fend = body.find('>', f);
            if (fend == std::string_view::npos) break;
            XmlFont font;
            font.tag = std::string(body.substr(f, fend - f));
            // The file name is the first word after the start tag; it ends at whitespace or at the
            // next tag, so child elements after it are left out. With no name the font is skipped.
            size_t s = fend + 1;
            while (s < body.size() && is_blank(body[s]))
                ++s;
            size_t e = s;
            while (e < body.size() && !is_blank(body[e]) && body[e] != '<')
                ++e;
            font.file = std::string(body.substr(s, e - s));
            if (font.file.empty()) continue;
            // A missing or malformed index means face 0, and a leading plus is accepted, so "+2"
            // gives 2.
            if (auto idx = attr(font.tag, "index")) {
                std::string_view v = *idx;
                if (!v.empty() && v.front() == '+') v.remove_prefix(1);
                uint32_t n = 0;
                auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
                font.index
                    = (ec == std::errc() && ptr == v.data() + v.size() && !v.empty()) ? n : 0;
            }
            fonts.push_back(std::move(font));
        }
        if (auto pick = regular_font(fonts)) {
            // A family that is both kinds goes to the sans list and must still prove it maps CJK;
            // one that is only zh-Hans is taken at its tag's word.
            Candidate c { std::string(font_dir) + "/" + pick->file, pick->index, 0, is_sans };
            (is_sans ? sans : hans).push_back(std::move(c));
        }
    }

    std::vector<Candidate> out;
    // The sans list goes first, so a face found in both keeps the entry with require_cjk set.
    for (auto* list : { &sans, &hans })
        for (auto& c : *list) {
            bool seen = false;
            for (const auto& e : out)
                seen = seen || (e.path == c.path && e.index == c.index);
            if (!seen) out.push_back(std::move(c));
        }
    return out;
}

} // namespace zrv::text::system
