#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/lazy_library.h"
#include "engine/inner_audio/decode.h"
#include "engine/inner_audio/mp4_edit.h"
#include "fuzz/audio_decode/audio_decode_fuzz.h"
#include "tests/support/net_peers/http_peer.h"

namespace zrv::inner_audio {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes read_fixture(std::string_view name)
{
    std::ifstream in(fs::path(ZRV_FIXTURES_DIR) / "audio" / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void put(Bytes& b, std::uint32_t v, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}
void tag(Bytes& b, const char* t)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(t[i]));
}
Bytes fmt_chunk(std::uint16_t format, std::uint16_t channels, std::uint16_t bits)
{
    Bytes b;
    tag(b, "fmt ");
    put(b, 16, 4);
    put(b, format, 2);
    put(b, channels, 2);
    put(b, 8000, 4);
    put(b, 8000u * channels * bits / 8, 4);
    put(b, channels * bits / 8, 2);
    put(b, bits, 2);
    return b;
}
Bytes data_chunk(const Bytes& samples, std::uint32_t declared)
{
    Bytes b;
    tag(b, "data");
    put(b, declared, 4);
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}
Bytes riff(std::initializer_list<Bytes> chunks)
{
    Bytes b;
    tag(b, "RIFF");
    put(b, 0, 4);
    tag(b, "WAVE");
    for (const Bytes& c : chunks)
        b.insert(b.end(), c.begin(), c.end());
    return b;
}

std::string describe(const decode::Decoded& d)
{
    if (auto* f = std::get_if<decode::Failure>(&d))
        return std::to_string(f->code) + " " + f->message;
    const Pcm& p = std::get<Pcm>(d);
    std::string s = std::to_string(p.channels) + "ch " + std::to_string(p.sample_rate) + ":";
    for (float v : *p.samples)
        s += " " + std::to_string(v);
    return s;
}

// Hand-made WAVs: each sample format, the chunk walk, and the files that must be refused.
TEST(AudioDecode, WavReaderCases)
{
    const Bytes two16 { 0x00, 0x40, 0x00, 0xC0 };
    const struct {
        const char* name;
        Bytes file;
        const char* expected;
    } cases[] = {
        { "8-bit", riff({ fmt_chunk(1, 1, 8), data_chunk({ 0x80, 0xC0, 0x00 }, 3) }),
            "1ch 8000: 0.000000 0.500000 -1.000000" },
        { "16-bit stereo", riff({ fmt_chunk(1, 2, 16), data_chunk(two16, 4) }),
            "2ch 8000: 0.500000 -0.500000" },
        { "24-bit sign from the third byte",
            riff({ fmt_chunk(1, 1, 24), data_chunk({ 0, 0, 0x40, 0, 0, 0xC0 }, 6) }),
            "1ch 8000: 0.500000 -0.500000" },
        { "32-bit integer", riff({ fmt_chunk(1, 1, 32), data_chunk({ 0, 0, 0, 0x40 }, 4) }),
            "1ch 8000: 0.500000" },
        { "32-bit float", riff({ fmt_chunk(3, 1, 32), data_chunk({ 0, 0, 0x40, 0x3F }, 4) }),
            "1ch 8000: 0.750000" },
        { "odd data length drops the partial sample",
            riff({ fmt_chunk(1, 1, 16), data_chunk({ 0x00, 0x40, 0x01 }, 3) }),
            "1ch 8000: 0.500000" },
        { "size past the end is cut short", riff({ fmt_chunk(1, 1, 16), data_chunk(two16, 1000) }),
            "1ch 8000: 0.500000 -0.500000" },
        { "data before fmt", riff({ data_chunk(two16, 4), fmt_chunk(1, 1, 16) }),
            "10004 unsupported wav" },
        { "24-bit float", riff({ fmt_chunk(3, 1, 24), data_chunk({ 0, 0, 0 }, 3) }),
            "10004 unsupported wav" },
        { "no channels", riff({ fmt_chunk(1, 0, 16), data_chunk(two16, 4) }),
            "10004 unsupported wav" },
        { "no data chunk", riff({ fmt_chunk(1, 1, 16) }), "10004 unsupported wav" },
        { "header only", riff({}), "10004 unsupported wav" },
        { "empty data", riff({ fmt_chunk(1, 1, 16), data_chunk({}, 0) }), "1ch 8000:" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(decode::decode_bytes(c.file, "mp3")), c.expected) << c.name;

    // The extensible format takes its tag from the sub-format.
    Bytes ext;
    tag(ext, "fmt ");
    put(ext, 40, 4);
    put(ext, 0xFFFE, 2);
    put(ext, 1, 2);
    put(ext, 8000, 4);
    put(ext, 32000, 4);
    put(ext, 4, 2);
    put(ext, 32, 2);
    put(ext, 22, 2);
    put(ext, 32, 2);
    put(ext, 4, 4);
    put(ext, 3, 2);
    ext.resize(ext.size() + 14);
    EXPECT_EQ(
        describe(decode::decode_bytes(riff({ ext, data_chunk({ 0, 0, 0x40, 0x3F }, 4) }), "")),
        "1ch 8000: 0.750000");
}

TEST(AudioDecode, MakeWavReadsBack)
{
    auto d = decode::decode_bytes(decode::make_wav(22050, 2, 0.1f), "");
    ASSERT_TRUE(std::holds_alternative<Pcm>(d)) << describe(d);
    const Pcm& p = std::get<Pcm>(d);
    EXPECT_EQ(p.sample_rate, 22050u);
    EXPECT_EQ(p.channels, 2);
    EXPECT_EQ(p.sample_count(), 2u * 2205u);
    EXPECT_EQ((*p.samples)[2], (*p.samples)[3]);
    EXPECT_NE((*p.samples)[2], 0.0f);
}

// Compressed files go through the general path: lossless ones give the source's samples
// exactly; the M4A comes out cut to its edit list, once (the source is 0.25 s at 44100 Hz).
TEST(AudioDecode, CompressedFixtures)
{
    auto wav = decode::decode_bytes(read_fixture("tone.wav"), "wav");
    ASSERT_TRUE(std::holds_alternative<Pcm>(wav)) << describe(wav);
    const Pcm& source = std::get<Pcm>(wav);
    ASSERT_EQ(source.sample_count(), 2u * 11025u);

    auto flac = decode::decode_bytes(read_fixture("tone.flac"), "flac");
    ASSERT_TRUE(std::holds_alternative<Pcm>(flac)) << describe(flac);
    EXPECT_EQ(*std::get<Pcm>(flac).samples, *source.samples);

    for (const char* name : { "tone.m4a", "tone.ogg" }) {
        auto lossy = decode::decode_bytes(read_fixture(name), "");
        ASSERT_TRUE(std::holds_alternative<Pcm>(lossy)) << name << describe(lossy);
        EXPECT_EQ(std::get<Pcm>(lossy).sample_rate, 44100u) << name;
        EXPECT_EQ(std::get<Pcm>(lossy).channels, 2) << name;
        if (std::string_view(name) == "tone.m4a") {
            EXPECT_EQ(std::get<Pcm>(lossy).sample_count(), 2u * 11025u);
        }
    }

    const Bytes m4a = read_fixture("tone.m4a");
    auto span = mp4_edit::trim(m4a);
    ASSERT_TRUE(span.has_value());
    EXPECT_GT(span->first, 0.0);
    EXPECT_NEAR(span->second, 0.25, 1e-3);
}

// FFmpeg is opened by the first compressed sound: one of its libraries missing makes the
// decode a format error naming it, WAV files still decode (they are read by our own code), and
// the sound decodes once the library is back.
TEST(AudioDecode, AMissingFfmpegLibraryIsAFormatErrorNamingIt)
{
    for (const char* soname :
        { "libavutil.so.57", "libavcodec.so.59", "libavformat.so.59", "libswresample.so.4" }) {
        SCOPED_TRACE(soname);
        {
            ScopedLibraryFailureForTesting gone(soname);
            auto flac = decode::decode_bytes(read_fixture("tone.flac"), "flac");
            ASSERT_TRUE(std::holds_alternative<decode::Failure>(flac));
            EXPECT_EQ(std::get<decode::Failure>(flac).code, decode::kFormatError);
            EXPECT_NE(describe(flac).find(soname), std::string::npos) << describe(flac);
            auto wav = decode::decode_bytes(read_fixture("tone.wav"), "wav");
            EXPECT_TRUE(std::holds_alternative<Pcm>(wav)) << describe(wav);
        }
        auto flac = decode::decode_bytes(read_fixture("tone.flac"), "flac");
        EXPECT_TRUE(std::holds_alternative<Pcm>(flac)) << describe(flac);
    }
}

// Every sample format, the 5.1 layout and the lossy codecs decode to exactly what the ffmpeg tool
// decodes from the same file (recorded once by make.sh as frame counts and digests); the M4A
// comes out cut to its edit list: 44,100 frames from frame 2112, the priming left out once.
TEST(AudioDecode, MatchesTheReferenceDecodes)
{
    std::ifstream list(fs::path(ZRV_FIXTURES_DIR) / "audio" / "reference.txt");
    std::string name, digest;
    std::size_t frames = 0, channels = 0, seen = 0;
    while (list >> name >> frames >> channels >> digest) {
        SCOPED_TRACE(name);
        ++seen;
        auto d = decode::decode_bytes(read_fixture(name), name.substr(name.rfind('.') + 1));
        ASSERT_TRUE(std::holds_alternative<Pcm>(d)) << describe(d);
        const Pcm& pcm = std::get<Pcm>(d);
        EXPECT_EQ(pcm.channels, channels);
        EXPECT_EQ(pcm.sample_count(), frames * channels);
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (float f : *pcm.samples) {
            std::uint8_t b[4];
            std::memcpy(b, &f, 4);
            for (std::uint8_t x : b)
                h = (h ^ x) * 0x100000001b3ull;
        }
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
        EXPECT_EQ(text, digest);
    }
    EXPECT_EQ(seen, 8u);
    // IMA ADPCM inside RIFF/WAVE is for the WAV reader to judge, and it reads PCM only.
    EXPECT_EQ(describe(decode::decode_bytes(read_fixture("fmt_adpcm.wav"), "wav")),
        "10004 unsupported wav");
}

// Cut and damaged input: a shorter sound or a format error, never a crash.
TEST(AudioDecode, DamagedInputFailsCleanly)
{
    for (const char* name : { "tone.wav", "tone.flac", "tone.m4a", "tone.ogg", "fmt_u8.wav",
             "fmt_s24.wav", "fmt_51_s24.wav", "fmt_adpcm.wav", "long.mp3", "long.m4a" }) {
        const Bytes whole = read_fixture(name);
        for (int cut = 0; cut < 10; ++cut) {
            Bytes part(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * cut / 10));
            auto d = decode::decode_bytes(part, "");
            if (auto* f = std::get_if<decode::Failure>(&d)) {
                EXPECT_EQ(f->code, decode::kFormatError) << name << " cut " << cut;
            }
            Bytes flipped = whole;
            for (std::size_t i = whole.size() * cut / 10; i < flipped.size(); i += 97)
                flipped[i] ^= 0x5A;
            (void)decode::decode_bytes(flipped, "");
        }
    }
    Bytes garbage(4096);
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = std::uint8_t(i * 2654435761u >> 13);
    auto d = decode::decode_bytes(garbage, "mp3");
    ASSERT_TRUE(std::holds_alternative<decode::Failure>(d));
    EXPECT_EQ(std::get<decode::Failure>(d).code, decode::kFormatError);
    EXPECT_EQ(describe(decode::decode_bytes({}, "")).substr(0, 5), "10004");
}

// Boxes that claim more than their range end the search; a 64-bit size is read as such.
TEST(AudioDecode, Mp4BoxesAreBounded)
{
    Bytes b;
    auto be32 = [&](std::uint32_t v) {
        for (int i = 3; i >= 0; --i)
            b.push_back(std::uint8_t(v >> (8 * i)));
    };
    be32(16);
    tag(b, "free");
    be32(0);
    be32(0);
    be32(1);
    tag(b, "moov");
    be32(0);
    be32(24);
    be32(0);
    be32(0);
    auto moov = mp4_edit::find(b, 0, b.size(), "moov");
    ASSERT_TRUE(moov.has_value());
    EXPECT_EQ(moov->first, 32u);
    EXPECT_EQ(moov->second, 40u);
    b[24] = 0x80; // the 64-bit size now runs far past the end
    EXPECT_FALSE(mp4_edit::find(b, 0, b.size(), "moov").has_value());
    EXPECT_FALSE(mp4_edit::trim(b).has_value());
}

// Remote sources: the body decodes with the address's extension as hint; statuses, stalls and
// redirects out of http(s) fail with the network code.
TEST(AudioDecode, LoadsOverHttp)
{
    test::HttpPeer server;
    const Bytes wav = read_fixture("tone.wav");
    const Bytes ogg = read_fixture("tone.ogg");
    server.route("/tone.wav", { .body = std::string(wav.begin(), wav.end()) });
    server.route("/tone.ogg", { .body = std::string(ogg.begin(), ogg.end()) });
    server.route("/missing.mp3", { .status = 404, .body = "no" });
    server.route("/stall.mp3", { .body = std::string(4096, 'x'), .stall_after = 100 });
    server.route("/away.mp3", { .status = 302, .headers = { "Location: file:///etc/passwd" } });
    server.route("/hop.wav", { .status = 302, .headers = { "Location: /tone.wav" } });

    for (const char* path : { "/tone.wav", "/tone.ogg", "/hop.wav" }) {
        SCOPED_TRACE(path);
        const auto r = decode::load(server.url(path));
        ASSERT_TRUE(std::holds_alternative<Pcm>(r));
        EXPECT_EQ(std::get<Pcm>(r).sample_rate, 44100u);
        EXPECT_EQ(std::get<Pcm>(r).channels, 2);
    }
    const struct {
        const char* path;
        const char* message;
    } failures[] = {
        { "/missing.mp3", "HTTP 404" },
        { "/stall.mp3", nullptr },
        { "/away.mp3", nullptr },
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.path);
        const auto r = decode::load(server.url(f.path), std::chrono::milliseconds(500));
        ASSERT_TRUE(std::holds_alternative<decode::Failure>(r));
        EXPECT_EQ(std::get<decode::Failure>(r).code, decode::kNetworkError);
        if (f.message) {
            EXPECT_EQ(std::get<decode::Failure>(r).message, f.message);
        }
    }
    // Outside the network, a source the asset resolver cannot find is a file error.
    const auto missing = decode::load("no/such/sound.mp3");
    ASSERT_TRUE(std::holds_alternative<decode::Failure>(missing));
    EXPECT_EQ(std::get<decode::Failure>(missing).code, decode::kFileError);
    EXPECT_EQ(std::get<decode::Failure>(missing).message, "file not found: no/such/sound.mp3");
}

// The fuzz target's corpus replayed: the fixtures under every entry, cut, flipped and hand-made.
TEST(AudioDecode, FuzzCorpusHolds)
{
    int checked = 0;
    for (const auto& entry :
        fs::directory_iterator(fs::path(ZRV_SOURCE_DIR) / "fuzz" / "audio_decode" / "corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes(std::istreambuf_iterator<char>(in), {});
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(fuzz::audio_decode_input_holds(bytes.data(), bytes.size()));
        ++checked;
    }
    EXPECT_GT(checked, 30);
}

} // namespace
} // namespace zrv::inner_audio
