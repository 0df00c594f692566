#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::text::system {

// A font file and the face inside it, with variation coordinates (0 = the face's default).
// Text form: "path", "path@W" or "path@W@O"; a path may end in "#N" to pick face N of a
// collection ("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc#2").
struct FaceSpec {
    std::string path;
    uint32_t index { 0 };
    float weight { 0 };
    float optical_size { 0 };

    bool operator==(const FaceSpec&) const = default;
};

[[nodiscard]] FaceSpec font_spec(std::string_view text);

// A face to try as the main font. `require_cjk`: accept it only if it maps U+56FD.
struct Candidate {
    std::string path;
    uint32_t index { 0 };
    float weight { 0 };
    bool require_cjk { false };

    bool operator==(const Candidate&) const = default;
};

// ZORV_MAIN_FONT first, then the Simplified Chinese sans face fontconfig finds, then the
// Debian files at their known places.
[[nodiscard]] std::vector<Candidate> main_font_candidates();

// The bold face that belongs with the discovered main font, when no ZORV_MAIN_FONT is set.
[[nodiscard]] std::optional<FaceSpec> discovered_bold_font();

// Asks fontconfig for the best file and face index for a pattern such as
// "Noto Sans CJK SC:weight=bold"; none when it finds nothing that exists.
[[nodiscard]] std::optional<FaceSpec> fontconfig_match(const std::string& pattern, bool require_family_match);

// Android's fonts.xml: the regular faces of the sans-serif family (which must map CJK) and
// of the zh-Hans families, in that order, without repeats.
[[nodiscard]] std::vector<Candidate> parse_fonts_xml(std::string_view xml, std::string_view font_dir);

// The value of ` name="…"` in a start tag.
[[nodiscard]] std::optional<std::string> attr(std::string_view tag, std::string_view name);

} // namespace zrv::text::system
