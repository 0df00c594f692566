/*
 * Checks text and base64 conversion twice over: through the natives as scripts call them, and
 * through the bridge_bin functions directly. The script tests start from bin_runtime, which
 * registers the natives and defines small helpers that turn bytes, text and thrown errors into
 * strings that a table can compare. The GBK tests run the two-byte range in both directions:
 * decoding is held against a recorded fixture, and encoding against the decoder's own output.
 */
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "engine/js/bridge_bin.h"
#include "tests/engine/js/js_test_support.h"

namespace zrv::js {
namespace {

using bridge_bin::Encoding;
using testing::make_runtime;
using testing::ok;

// Each call returns a new runtime. hex prints bytes, codes prints code points so that invalid
// characters stay readable, and thrown turns an exception into text, so a failing call leaves none
// pending for the next row.
std::unique_ptr<JsRuntime> bin_runtime()
{
    auto rt = make_runtime();
    EXPECT_TRUE(bridge_bin::register_natives(*rt).is_ok());
    EXPECT_TRUE(rt->eval("function hex(b) { return Array.from(new Uint8Array(b), function (x) {"
                         " return (x < 16 ? '0' : '') + x.toString(16); }).join(' '); }"
                         "function codes(s) { return Array.from(s, function (c) { return "
                         "c.codePointAt(0).toString(16); }).join('+'); }"
                         "function thrown(f) { try { f(); return 'no throw'; } catch (e) { return "
                         "e.name + ': ' + e.message; } }")
                    .is_ok());
    return rt;
}

// Names match in any letter case, an empty one means UTF-8, and anything unsupported gives nullopt
// instead of falling back. "utf-16" without "le" is among those refused.
TEST(BridgeBin, NormalisesEncodingNames)
{
    struct Case {
        const char* name;
        std::optional<Encoding> want;
    } cases[] = {
        { "", Encoding::Utf8 },
        { "UTF-8", Encoding::Utf8 },
        { "utf8", Encoding::Utf8 },
        { "UCS2", Encoding::Utf16le },
        { "ucs-2", Encoding::Utf16le },
        { "utf-16le", Encoding::Utf16le },
        { "Latin1", Encoding::Latin1 },
        { "GBK", Encoding::Gbk },
        { "ascii", std::nullopt },
        { "base64", std::nullopt },
        { "hex", std::nullopt },
        { "utf-16", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bridge_bin::norm(c.name), c.want);
    }
}

TEST(BridgeBin, NativesConvertAsTheTableSays)
{
    auto rt = bin_runtime();
    // The rows share one runtime and run in order. Latin-1 keeps the low byte, so U+4E2D becomes
    // 2d. GBK writes a character it lacks as a decimal reference: U+1F600 is 128512, hence the
    // bytes of "&#128512;". Decoding UTF-16 drops an odd last byte, and a lone surrogate becomes
    // U+FFFD.
    struct Case {
        // The encoding name is checked before the data, which is why undefined with 'ascii'
        // reports the encoding. Base64 input may contain white space, even U+3000, and may omit
        // its padding, but leftover bits must be zero: R is 17, or 010001, so "QR" leaves 0001
        // over and is refused.
        const char* expr;
        const char* want;
    } cases[] = {
        { "hex(__native_text_encode('\\u00e9', 'latin1'))", "e9" },
        { "hex(__native_text_encode('\\u4e2d', 'latin1'))", "2d" },
        { "hex(__native_text_encode('\\u4e2d', 'UTF-8'))", "e4 b8 ad" },
        { "hex(__native_text_encode('a\\ud83d\\ude00', 'utf16le'))", "61 00 3d d8 00 de" },
        { "hex(__native_text_encode('a\\ud800'))", "61 ef bf bd" },
        { "hex(__native_text_encode('x', 5))", "78" },
        { "hex(__native_text_encode('\\u4e2d\\u20ac\\ud83d\\ude00', 'gbk'))",
            "d6 d0 80 26 23 31 32 38 35 31 32 3b" },
        { "thrown(function () { __native_text_encode('x', 'ascii'); })",
            "TypeError: 不支持的编码格式 ascii" },
        { "thrown(function () { __native_text_encode(5); })", "TypeError: data 应当是字符串" },
        { "__native_text_decode(new Uint8Array([0x41, 0x00, 0x42]), 'utf16le')", "A" },
        { "codes(__native_text_decode(new Uint8Array([0xff]), 'utf8'))", "fffd" },
        { "codes(__native_text_decode(new Uint8Array([0xf0, 0x9f, 0x98]), 'utf8'))", "fffd" },
        { "codes(__native_text_decode(new Uint8Array([0x3d, 0xd8, 0x41, 0x00]), 'utf16le'))",
            "fffd+41" },
        { "codes(__native_text_decode(new Uint8Array([0xe9, 0x80]).buffer, 'latin1'))", "e9+80" },
        { "codes(__native_text_decode(new DataView(new Uint8Array([0xd6, 0xd0, 0x81]).buffer), "
          "'gbk'))",
            "4e2d+fffd" },
        { "thrown(function () { __native_text_decode(undefined, 'ascii'); })",
            "TypeError: 不支持的编码格式 ascii" },
        { "thrown(function () { __native_text_decode(); })",
            "TypeError: data 必填（ArrayBuffer / TypedArray）" },
        { "thrown(function () { __native_text_decode('abc'); })",
            "TypeError: data 应当是 ArrayBuffer / TypedArray / DataView（且未 detached）" },
        { "__native_b64_encode(new ArrayBuffer(0))", "" },
        { "__native_b64_encode(new Uint8Array([1, 2, 3, 4]))", "AQIDBA==" },
        { "hex(__native_b64_decode(' QUJD\\nRA=='))", "41 42 43 44" },
        { "hex(__native_b64_decode('QUJDRA'))", "41 42 43 44" },
        { "hex(__native_b64_decode('QU\\u3000JDRA'))", "41 42 43 44" },
        { "thrown(function () { __native_b64_decode('QR'); })",
            "TypeError: base64 不合法：Invalid last symbol 'R', offset 1." },
        { "thrown(function () { __native_b64_decode('QU=JD'); })",
            "TypeError: base64 不合法：Invalid symbol '=', offset 2." },
        { "thrown(function () { __native_b64_decode('QUJDR'); })",
            "TypeError: base64 不合法：Invalid input length." },
        { "__native_b64_decode(42).byteLength", "0" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        // Results are compared as text, so the byteLength of the last row is expected as "0".
        EXPECT_EQ(ok(rt->eval(c.expr)), c.want);
    }
}

// A detached buffer is still an ArrayBuffer object, so its type alone does not reveal it. It has
// to throw, whereas a live empty buffer encodes to an empty string.
TEST(BridgeBin, DetachedBufferIsRefused)
{
    auto rt = bin_runtime();
    ASSERT_TRUE(rt->register_raw("__detach", [](JSContext* cx, JS::CallArgs& args) -> Result<void> {
                      // Rooted so that a garbage collection during the detach cannot leave the
                      // pointer stale. toObject requires an object, which the script below passes.
                      JS::RootedObject buffer(cx, &args[0].toObject());
                      if (!JS::DetachArrayBuffer(cx, buffer)) return pending_exception();
                      return {};
                  }).is_ok());
    EXPECT_EQ(ok(rt->eval("var b = new ArrayBuffer(4); __detach(b); thrown(function () { "
                          "__native_b64_encode(b); })")),
        "TypeError: arrayBuffer 应当是 ArrayBuffer / TypedArray / DataView（且未 detached）");
}

TEST(BridgeBin, Base64RoundTripsEveryTailLength)
{
    // Lengths 0 to 39 cover all three remainders modulo 3, and so the endings with no, one and two
    // padding signs.
    for (size_t n = 0; n < 40; ++n) {
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<uint8_t>(i * 37 + n);
        std::string text = bridge_bin::base64_encode(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        // The decoder takes UTF-16; base64 is plain ASCII, so widening each char gives the same
        // text.
        auto back = bridge_bin::base64_decode(std::u16string(text.begin(), text.end()));
        ASSERT_TRUE(back.is_ok());
        EXPECT_EQ(back.value(), bytes);
    }
}

TEST(BridgeBin, EncodedLengthMatchesEncode)
{
    std::u16string samples[] = { u"", u"abc", u"\u4e2d\u6587", u"\U0001F600", u"\xD800x",
        u"\u00e9\u20ac\uE5E5", u"\xDC00" };
    for (Encoding e : { Encoding::Utf8, Encoding::Utf16le, Encoding::Latin1, Encoding::Gbk })
        for (const auto& s : samples)
            EXPECT_EQ(bridge_bin::encoded_length(s, e), bridge_bin::encode(s, e).size());
}

// Prints code points in hex joined by "+", the form the fixture uses. A surrogate without its
// partner is printed as it is instead of being merged.
std::string units_hex(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00
            && text[i + 1] <= 0xDFFF) {
            // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The low half is then
            // skipped, or it would be printed a second time.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (!out.empty()) out.push_back('+');
        char buf[16];
        std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(cp));
        out += buf;
    }
    return out;
}

// Two-byte pointers whose code points GB18030-2022 moved out of the private use area. Node's
// decoder follows the new mapping; our table is the index before that change.
constexpr uint32_t kRemapped2022[] = { 7182, 7183, 7184, 7185, 7186, 7187, 7188, 7201, 7202, 7208,
    23775, 23783, 23788, 23789, 23795, 23812, 23829, 23845 };

// A "2" line holds a lead byte and then one expected result for each trail from 0x30 to 0xFF, 208
// in all. A "4" line holds a pointer, the bytes in hex and the expected result. Two-byte
// differences are collected for one comparison at the end, while four-byte ones fail at once.
TEST(BridgeBin, GbkDecodesAsNodesTextDecoder)
{
    std::ifstream in(std::string(ZRV_FIXTURES_DIR) + "/js/gbk_node.txt");
    ASSERT_TRUE(in);
    std::string line;
    size_t checked = 0;
    std::vector<uint32_t> differing;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "2") {
            std::string lead_hex;
            fields >> lead_hex;
            uint8_t lead = static_cast<uint8_t>(std::stoul(lead_hex, nullptr, 16));
            for (unsigned trail = 0x30; trail <= 0xFF; ++trail) {
                std::string want;
                fields >> want;
                uint8_t bytes[] = { lead, static_cast<uint8_t>(trail) };
                std::string got = units_hex(bridge_bin::decode(bytes, Encoding::Gbk));
                ++checked;
                if (got != want) {
                    // Trail 0x7F is not used, so trails above it move down by one, leaving 190 per
                    // lead. Bytes A6 D9 give 37 * 190 + (0xD9 - 0x41) = 7182, the first entry of
                    // the list above.
                    unsigned offset = trail < 0x7F ? 0x40 : 0x41;
                    differing.push_back((lead - 0x81) * 190 + (trail - offset));
                }
            }
        } else if (kind == "4") {
            std::string pointer, bytes_hex, want;
            fields >> pointer >> bytes_hex >> want;
            std::vector<uint8_t> bytes;
            for (size_t i = 0; i + 1 < bytes_hex.size(); i += 2)
                bytes.push_back(
                    static_cast<uint8_t>(std::stoul(bytes_hex.substr(i, 2), nullptr, 16)));
            ++checked;
            EXPECT_EQ(units_hex(bridge_bin::decode(bytes, Encoding::Gbk)), want)
                << "four-byte pointer " << pointer;
        }
    }
    // Guards against a fixture that was read only in part, since missing lines would otherwise go
    // unnoticed in the four-byte checks.
    EXPECT_GT(checked, 26000u);
    // The match is exact: a new difference fails, and so does a listed one that disappears.
    // Nothing is sorted here, so the fixture's leads must come in ascending order.
    EXPECT_EQ(differing, std::vector<uint32_t>(std::begin(kRemapped2022), std::end(kRemapped2022)));
}

TEST(BridgeBin, GbkEncodingGivesBackEachOneToOneSequence)
{
    size_t checked = 0;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            uint8_t bytes[] = { static_cast<uint8_t>(lead), static_cast<uint8_t>(trail) };
            std::u16string text = bridge_bin::decode(bytes, Encoding::Gbk);
            // Skips pairs that decode to nothing usable or to more than one UTF-16 unit, as these
            // have no single character to encode back.
            if (text.size() != 1 || text[0] == 0xFFFD) continue;
            std::vector<uint8_t> back = bridge_bin::encode(text, Encoding::Gbk);
            // The euro sign encodes as the single byte 0x80 in gbk.
            if (text[0] == 0x20AC) continue;
            // Code points the index lists twice encode to their first pointer; U+E5E5 never.
            if (back.size() == 2 && back != std::vector<uint8_t>(bytes, bytes + 2)) {
                // The bytes differ from those read, but they must still stand for the same
                // character, so the text survives even where the sequence does not.
                EXPECT_EQ(bridge_bin::decode(back, Encoding::Gbk), text);
                continue;
            }
            if (text[0] == 0xE5E5) continue;
            EXPECT_EQ(back, std::vector<uint8_t>(bytes, bytes + 2))
                << std::hex << lead << " " << trail;
            ++checked;
        }
    }
    // The loops visit 126 leads times 190 trails, 23940 pairs. Only exact round trips are counted,
    // so a decoder that rejected most pairs could not pass through the skips above.
    EXPECT_GT(checked, 21000u);
}

} // namespace
} // namespace zrv::js
