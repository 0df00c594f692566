/*
 * Finds the family name inside font bytes, registers font files under that name and computes text
 * line heights, with two native functions exposing this to scripts. load_font and family_of share
 * the same path resolution, size-capped read and naming, and load_font adds the registration.
 * Every offset taken from a font is checked with fits before it is read through. A font that fails
 * to load reaches the script as null, not as an exception.
 */
#include "engine/game/canvas/fonts.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>

#include "engine/base/env.h"
#include "engine/base/file.h"
#include "engine/base/utf8.h"
#include "engine/game/image/image_store.h"
#include "engine/js/js_runtime.h"
#include "engine/js/value_text.h"
#include "engine/json/json.h"
#include "engine/text/code_points.h"
#include "engine/text/faces.h"
#include "engine/text/family.h"
#include "engine/text/ios_box.h"
#include "engine/wxfs/wxfile.h"

namespace zrv::game::canvas::fonts {

namespace {

// 64 MiB, applied to both ways of reading a font.
constexpr uint64_t kMaxFontBytes = 64ull << 20;

// No bounds check here: the caller must already have shown with fits that the bytes at `at` exist.
// The same holds for be32.
uint16_t be16(std::span<const uint8_t> d, size_t at)
{
    return uint16_t(d[at] << 8 | d[at + 1]);
}

uint32_t be32(std::span<const uint8_t> d, size_t at)
{
    return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8
        | uint32_t(d[at + 3]);
}

// Compares the length with what remains after `at`, so at + length is never formed and cannot
// wrap. With 100 bytes, at = 90 accepts length 10 and refuses 11.
bool fits(std::span<const uint8_t> d, uint64_t at, uint64_t length)
{
    return at <= d.size() && length <= d.size() - at;
}

// A trailing odd byte is dropped and a surrogate without its partner becomes U+FFFD. The pair D83D
// DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
std::string decode_utf16be(std::span<const uint8_t> s)
{
    std::u16string units;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        units.push_back(char16_t(s[i] << 8 | s[i + 1]));
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00
            && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        utf8::append(out, c);
    }
    return out;
}

// Each byte becomes the code point of the same value, so bytes from 0x80 up take two bytes in the
// result.
std::string decode_latin1(std::span<const uint8_t> s)
{
    std::string out;
    for (uint8_t b : s)
        utf8::append(out, char32_t(b));
    return out;
}

// Text of nothing but white space comes back empty, which family_name uses to pass over a blank
// record.
std::string trim(std::string s)
{
    const char* space = " \t\r\n\f\v";
    const size_t a = s.find_first_not_of(space);
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(space);
    return s.substr(a, b - a + 1);
}

// Naming works on the bytes while registration takes the path, so both are kept together.
struct Resolved {
    std::filesystem::path path;
    std::vector<uint8_t> bytes;
};

// The scheme picks the route: wxfile and ttfile paths are mapped by wxfs, anything else is taken
// as a path inside the package root. Both routes leave their outcome in `bytes`, so a single check
// below reports read failures.
Result<Resolved> resolve_read(std::string_view text, const std::filesystem::path& root)
{
    std::filesystem::path path;
    Result<std::vector<uint8_t>> bytes = std::vector<uint8_t> {};
    if (text.size() >= 9 && (text.starts_with("wxfile://") || text.starts_with("ttfile://"))) {
        auto p = wxfs::wxfile::to_path(text);
        if (!p) return Error::make(ErrorKind::InvalidArgument, "无效的 wxfile 路径");
        path = *p;
        bytes = read_file_bytes(path, kMaxFontBytes);
    } else {
        auto p = image::package_path(text, {});
        if (!p) return Error::make(ErrorKind::InvalidArgument, "路径不能跑出包根");
        path = root / *p;
        // Neither ".." nor a link inside the package leads out of it.
        bytes = image::read_inside(root, *p, kMaxFontBytes);
    }
    if (bytes.is_error())
        return Error::make(
            ErrorKind::Io, fmt::format("读不出 {}：{}", path.string(), bytes.error().message));
    return Resolved { path, bytes.release_value() };
}

// Decodes and encodes again, because a file name may hold bytes that are not UTF-8 while the
// family name is later turned into a script string as UTF-8.
std::string valid_utf8(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const utf8::Decoded d = utf8::decode(text, i);
        utf8::append(out, d.cp);
        i += d.length;
    }
    return out;
}

std::string family_or_stem(const Resolved& r)
{
    if (auto name = family_name(r.bytes)) return *name;
    return valid_utf8(r.path.stem().string());
}

} // namespace

// Walks from the table directory to the name table and then over its records, keeping the
// best-ranked family name seen so far.
std::optional<std::string> family_name(std::span<const uint8_t> d)
{
    // A plain font has its directory at byte 0; a collection stores the offset of its first font
    // at byte 12.
    size_t dir = 0;
    if (d.size() >= 4 && d[0] == 't' && d[1] == 't' && d[2] == 'c' && d[3] == 'f') {
        if (d.size() < 16) return std::nullopt;
        dir = be32(d, 12);
    }
    if (!fits(d, dir, 6)) return std::nullopt;
    const uint16_t tables = be16(d, dir + 4);
    if (tables == 0) return std::nullopt;
    std::optional<size_t> name_at;
    for (uint32_t i = 0; i < tables; ++i) {
        const uint64_t rec = dir + 12 + uint64_t(i) * 16;
        // A directory entry beyond the end is skipped, whereas a cut-off name record further down
        // abandons the whole search.
        if (!fits(d, rec, 16)) continue;
        if (std::memcmp(d.data() + rec, "name", 4) == 0) {
            // This offset counts from the start of the file, not from `dir`, so it also holds for
            // a font inside a collection.
            name_at = be32(d, rec + 8);
            break;
        }
    }
    if (!name_at || !fits(d, *name_at, 6)) return std::nullopt;
    const size_t table = *name_at;
    const uint16_t count = be16(d, table + 2);
    if (count == 0) return std::nullopt;
    // String offsets in the records are relative to this point, which is itself relative to the
    // name table.
    const uint64_t storage = table + uint64_t(be16(d, table + 4));
    std::optional<std::string> chosen;
    int chosen_rank = 3;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t rec = table + 6 + uint64_t(i) * 12;
        // Returns none even when an earlier record already gave a usable name.
        if (!fits(d, rec, 12)) return std::nullopt;
        const uint16_t platform = be16(d, rec), language = be16(d, rec + 4);
        const uint16_t name_id = be16(d, rec + 6), length = be16(d, rec + 8);
        const uint16_t offset = be16(d, rec + 10);
        // Name id 1 is the font family in the OpenType name table.
        if (name_id != 1) continue;
        if (!fits(d, storage + offset, length)) return std::nullopt;
        const std::span<const uint8_t> s = d.subspan(size_t(storage + offset), length);
        std::string candidate = trim(platform == 1 ? decode_latin1(s) : decode_utf16be(s));
        if (candidate.empty()) continue;
        const int rank = platform == 3 && language == 0x0409 ? 0
            : platform == 1 && language == 0                 ? 1
                                                             : 2;
        // The strict comparison keeps the first of equally ranked records. With ranks 2, 1, 1 in
        // file order, the second record wins.
        if (!chosen || rank < chosen_rank) {
            chosen = std::move(candidate);
            chosen_rank = rank;
        }
    }
    return chosen;
}

Result<std::string> family_of(std::string_view path, const std::filesystem::path& root)
{
    const Resolved r = ZRV_TRY(resolve_read(path, root));
    return family_or_stem(r);
}

Result<std::string> load_font(std::string_view path, const std::filesystem::path& root)
{
    const Resolved r = ZRV_TRY(resolve_read(path, root));
    std::string family = family_or_stem(r);
    // The stem fallback can be empty too, for instance for a path ending in a slash, and there
    // would be no name to register under.
    if (family.empty()) return Error::make(ErrorKind::InvalidArgument, "字体没有字族名");
    ZRV_TRY(text::faces::register_file(family, r.path.string()));
    return family;
}

// A family without a renderer uses 1.375 times the size, so 16 gives 22. Otherwise, when ios_dpr
// gives a unit, the two parts are each rounded up to whole units: size 16 with unit 1 gives 16 + 4
// = 20. Without a unit the text decides: 16 gives 22 with CJK characters and 19 without.
double line_height(float size, std::string_view family, std::string_view text)
{
    double height = 0;
    if (!text::family::renderer_for_family(family)) {
        height = double(size) * 1.375;
    } else if (auto u = text::ios_box::ios_dpr()) {
        const double unit = *u;
        height = unit * std::ceil(size / unit * 1950.0 / 2048.0)
            + unit * std::ceil(size / unit * 494.0 / 2048.0);
    } else {
        height = double(size) * (text::text_has_cjk(text) ? 1.375 : 1.1777);
    }
    // The height is held to at least the font size before it is rounded to a whole number.
    return std::round(std::max(height, double(size)));
}

Result<void> register_natives(js::JsRuntime& runtime, std::filesystem::path root)
{
    // The callback holds its own copy of root, since it runs long after this function has
    // returned.
    ZRV_TRY(runtime.register_fast("__game_load_font",
        [root](JSContext* cx, std::span<const JS::Value> args,
            JS::MutableHandleValue rval) -> Result<void> {
            // A missing or non-string argument leaves the path empty and goes through the same
            // load and failure route.
            std::string path;
            if (!args.empty() && args[0].isString())
                path = js::string_to_utf8(cx, args[0].toString()).value_or(std::string());
            auto loaded = load_font(path, root);
            if (loaded.is_error()) {
                if (env::get("ZORV_FONT_LOG")) {
                    std::string quoted;
                    json::write_string(path, quoted);
                    std::fprintf(stderr, "🔤 loadFont(%s) 失败：%s\n", quoted.c_str(),
                        loaded.error().message.c_str());
                }
                rval.setNull();
                return {};
            }
            const std::string& family = loaded.value();
            JSString* s = JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(family.data(), family.size()));
            // The engine has already set an exception when the string cannot be made, so that one
            // is passed on instead of null.
            if (!s) return js::pending_exception();
            rval.setString(s);
            return {};
        }));
    return runtime.register_fast("__game_text_line_height",
        [](JSContext* cx, std::span<const JS::Value> args,
            JS::MutableHandleValue rval) -> Result<void> {
            // Stays a non-object when the argument is missing or does not parse, and the defaults
            // below then stand.
            JsonValue request;
            if (!args.empty() && args[0].isString())
                if (auto parsed = json::parse(
                        js::string_to_utf8(cx, args[0].toString()).value_or(std::string()));
                    parsed.is_ok())
                    request = parsed.release_value();
            float size = 16;
            std::string family = "sans-serif", text;
            if (request.is_object()) {
                // Zero, negative and NaN sizes all fail v > 0 and leave the default of 16.
                if (auto it = request.find("fontSize"); it != request.end() && it->is_number())
                    if (const float v = it->get<float>(); v > 0) size = v;
                if (auto it = request.find("fontFamily"); it != request.end() && it->is_string())
                    family = it->get<std::string>();
                if (auto it = request.find("text"); it != request.end() && it->is_string())
                    text = it->get<std::string>();
            }
            rval.setDouble(line_height(size, family, text));
            return {};
        });
}

} // namespace zrv::game::canvas::fonts
