/*
 * Drives the codec from tables: text is turned into bytes, converted by the function under test,
 * and compared with a result worked out by hand. Decoding goes from bytes to UTF-8 text and
 * encoding goes back, and the two directions do not accept the same names. The digests are taken
 * over a whole input and again over pieces of it.
 */
#include <gtest/gtest.h>

#include "engine/wxfs/codec.h"

namespace zrv::wxfs::codec {
namespace {

Bytes b(std::string_view s)
{
    // A plain literal passed here ends at its first zero byte, so cases that need 0x00 list their
    // bytes as numbers.
    return Bytes(s.begin(), s.end());
}

std::string text_of(const std::optional<Bytes>& bytes)
{
    // The placeholder keeps a refused input apart from one that gives no bytes.
    return bytes ? std::string(bytes->begin(), bytes->end()) : "(none)";
}

TEST(Codec, DecodesByNormalisedName)
{
    struct Case {
        Bytes bytes;
        const char* name;
        const char* want; // null: unsupported
    };
    // Case, dashes and spaces in a name are ignored, an underscore is not. As utf16le, "abc"
    // yields one unit, 0x61 0x62 read as U+6261, and the odd byte is dropped; a lone surrogate
    // becomes U+FFFD. As ascii, the top bit is cleared: 0xE9 & 0x7F is 0x69, "i".
    const Case cases[] = {
        { b("hi"), "UTF-8", "hi" },
        { b("hi"), "Utf-8 ", "hi" },
        { b("hi"), "u-t-f-8", "hi" },
        { b("hi"), "utf_8", nullptr },
        { b("hi"), "", nullptr },
        { b("a\xff"), "utf8", "a\xEF\xBF\xBD" },
        { b("abc"), "utf16le", "\xE6\x89\xA1" },
        { { 0x00, 0xD8 }, "ucs2", "\xEF\xBF\xBD" },
        { { 0x3D, 0xD8, 0x00, 0xDE }, "utf16le", "\xF0\x9F\x98\x80" },
        { { 0xE9 }, "latin1", "\xC3\xA9" },
        { { 0xE9 }, "binary", "\xC3\xA9" },
        { { 0xE9 }, "ascii", "i" },
        { { 0xE9 }, "hex", "e9" },
        { { 0xE9 }, "base64", "6Q==" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = decode(c.bytes, c.name);
        if (!c.want)
            EXPECT_FALSE(got);
        else
            EXPECT_EQ(got.value_or("(none)"), c.want);
    }
}

TEST(Codec, EncodesByNormalisedName)
{
    struct Case {
        const char* text;
        const char* name;
        std::optional<Bytes> want;
    };
    // Single-byte encodings keep the low byte, so U+20AC gives 0xAC. Base64 tolerates wrong
    // padding and outer spaces but not inner ones. "aGl=" is refused because "l" is 37, whose two
    // lowest bits belong to no byte and must be zero; "k" is 36.
    const Case cases[] = {
        { "\xC3\xA9", "latin1", Bytes { 0xE9 } },
        { "\xE2\x82\xAC", "ascii", Bytes { 0xAC } },
        { "\xC3\xA9", "utf16le", Bytes { 0xE9, 0x00 } },
        { "\xF0\x9F\x98\x80", "ucs2", Bytes { 0x3D, 0xD8, 0x00, 0xDE } },
        { "\xC3\xA9", "", Bytes { 0xC3, 0xA9 } },
        { " 0aFf ", "hex", Bytes { 0x0A, 0xFF } },
        { "abc", "hex", std::nullopt },
        { "zz", "hex", std::nullopt },
        { "0x0a", "hex", std::nullopt },
        { "aGk=", "base64", b("hi") },
        { "aGk", "base64", b("hi") },
        { "aGk==", "base64", b("hi") },
        { " aGk= ", "base64", b("hi") },
        { "aGl=", "base64", std::nullopt },
        { "a Gk=", "base64", std::nullopt },
        { "aGk_", "base64", std::nullopt },
        { "x", "utf7", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.text);
        EXPECT_EQ(encode(c.text, c.name), c.want);
    }
    EXPECT_EQ(text_of(unb64("aGk=")), "hi");
    // The direct decoder is stricter than the named encoding: padding is required and outer spaces
    // are refused.
    EXPECT_FALSE(unb64("aGk"));
    EXPECT_FALSE(unb64(" aGk="));
}

// The published test vectors of both digests, and a digest fed in pieces.
TEST(Codec, DigestsMatchTheStandardVectors)
{
    struct Case {
        std::string input;
        const char* md5;
        const char* sha1;
    };
    const Case cases[] = {
        { "", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709" },
        { "a", "0cc175b9c0f1b6a831c399e269772661", "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0",
            "c12252ceda8be8994d5fa0290a47231c1d16aae3" },
        { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b",
            "32d10c7b8cf96570ca04ce37f2a19d84240d3a89" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
            "57edf4a22be3c955ac49da2e2107b67a", "50abf5706a150990a08b2c5ea40fa0e585554732" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
            "8215ef0796a20bcaaae116d3876c664a", "84983e441c3bd26ebaae4aa1f95129e5e54670f1" },
        { std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21",
            "34aa973cd4c4daa4f61eeb2bdbad27316534016f" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 20));
        const Bytes in = b(c.input);
        EXPECT_EQ(md5_hex(in), c.md5);
        EXPECT_EQ(sha1_hex(in), c.sha1);
        Digest pieces(Digest::Kind::Sha1);
        // Seven does not divide the 64-byte block, so pieces straddle block ends: the tenth covers
        // bytes 63 to 69.
        for (size_t at = 0; at < in.size(); at += 7)
            pieces.update(std::span(in).subspan(at, std::min<size_t>(7, in.size() - at)));
        EXPECT_EQ(pieces.hex(), c.sha1);
    }
}

} // namespace
} // namespace zrv::wxfs::codec
