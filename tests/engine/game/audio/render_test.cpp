// WebAudio fixtures rendered offline through a game's audio object, against references
// recorded from Chromium's OfflineAudioContext (tests/audio_recorder/record.py).
#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/json/json.h"
#include "tests/support/webaudio_render/webaudio_render.h"

namespace zrv::game::audio {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes of the sample files unchanged. A file that cannot be opened gives an
// empty string rather than an error.
std::string read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<float> floats_of(const std::string& raw)
{
    // Four bytes make one float in the byte order of the machine, and up to three leftover bytes
    // are dropped. The copy avoids reading floats straight from character storage.
    std::vector<float> out(raw.size() / 4);
    std::memcpy(out.data(), raw.data(), out.size() * 4);
    return out;
}

// The level in dB of harmonic k of 375 Hz on the left channel, over whole periods after the
// first 20 ms.
double harmonic_db(const std::vector<float>& s, int k)
{
    std::complex<double> sum;
    std::size_t n = 0;
    // Frame 960 is 20 ms at 48 kHz. Each left sample is multiplied by a unit vector turning at
    // -375 * k Hz, so only the part of the signal at that frequency adds up.
    for (std::size_t i = 960; i + 1 < s.size() / 2; ++i, ++n)
        sum += double(s[i * 2])
            * std::polar(1.0, -2 * std::numbers::pi * 375.0 * k * double(i) / 48000);
    // Twice the mean magnitude is the amplitude of a sine, so amplitude 1 reads as 0 dB. The small
    // term keeps the logarithm finite: silence gives -240 dB.
    return 20 * std::log10(std::abs(sum) * 2 / double(n) + 1e-12);
}

// The numbers after the JSON answer of each "analyser" or "freqResponse" call.
std::vector<std::vector<double>> data_answers(const std::vector<std::string>& lines)
{
    std::vector<std::vector<double>> out;
    for (const std::string& line : lines) {
        if (!line.starts_with("analyser ") && !line.starts_with("freqResponse ")) continue;
        std::istringstream in(line);
        // The JSON answer is read as a single word and dropped, so this relies on it having no
        // spaces. The words after it are the values.
        std::string op, answer, word;
        in >> op >> answer;
        std::vector<double> v;
        while (in >> word)
            v.push_back(word == "null" ? std::nan("") : std::stod(word));
        out.push_back(std::move(v));
    }
    return out;
}

double number(const JsonValue& v)
{
    // JSON has no way to write infinities or NaN as numbers, so they are strings here, and a
    // string other than the two infinities counts as NaN.
    if (v.is_string()) return v == "inf" ? INFINITY : v == "-inf" ? -INFINITY : std::nan("");
    return v.get<double>();
}

TEST(WebAudioRender, FixturesMatchChromium)
{
    const fs::path dir = fs::path(ZRV_FIXTURES_DIR) / "webaudio";
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory.
    const fs::path scratch
        = fs::temp_directory_path() / ("webaudio_render_test." + std::to_string(::getpid()));
    fs::create_directories(scratch);
    std::size_t checked = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const fs::path p = entry.path();
        // The expected answers end in .answers.json, so their stem still has an extension.
        // Skipping them leaves one .json per fixture.
        if (p.extension() != ".json" || p.stem().extension() == ".answers") continue;
        SCOPED_TRACE(p.stem().string());
        const std::string text = read(p);
        const JsonValue fx = json::parse(text).value();
        const double tol = fx["tolerance"].get<double>();
        const std::string compare = fx["compare"].get<std::string>();
        auto rendered = test::webaudio::render(text, scratch.string());
        ASSERT_TRUE(rendered) << rendered.error().message;
        const std::vector<float>& ours = rendered.value().samples;
        const std::vector<float> ref = floats_of(read(fs::path(p).replace_extension(".f32")));
        ASSERT_EQ(ours.size(), ref.size());
        ++checked;
        if (compare == "samples") {
            double worst = 0;
            std::size_t at = 0;
            // Only the largest difference is kept, so a bad fixture gives one message instead of
            // thousands. The index counts interleaved samples: 961 is frame 480, channel 1.
            for (std::size_t i = 0; i < ref.size(); ++i) {
                const double d = std::abs(double(ours[i]) - double(ref[i]));
                if (d > worst) {
                    worst = d;
                    at = i;
                }
            }
            EXPECT_LE(worst, tol) << "frame " << at / 2 << " channel " << at % 2 << ": " << ours[at]
                                  << " vs " << ref[at];
        } else if (compare == "harmonics") {
            for (int k = 1; k <= 10; ++k) {
                const double want = harmonic_db(ref, k), got = harmonic_db(ours, k);
                // A harmonic this weak in the reference only has to stay weak in ours, since its
                // exact level in dB says little.
                if (want < -60)
                    EXPECT_LT(got, -50) << "harmonic " << k;
                else
                    EXPECT_NEAR(got, want, tol) << "harmonic " << k;
            }
        } else {
            const JsonValue expected
                = json::parse(read(fs::path(p).replace_extension(".answers.json"))).value();
            const auto got = data_answers(rendered.value().answers);
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t a = 0; a < got.size(); ++a) {
                ASSERT_EQ(got[a].size(), expected[a].size()) << "answer " << a;
                for (std::size_t i = 0; i < got[a].size(); ++i) {
                    const double want = number(expected[a][i]);
                    // NaN equals nothing, itself included, and the difference of two equal
                    // infinities is NaN, so neither can go through the tolerance check.
                    if (std::isnan(want))
                        EXPECT_TRUE(std::isnan(got[a][i])) << "answer " << a << " value " << i;
                    else if (std::isinf(want))
                        EXPECT_EQ(got[a][i], want) << "answer " << a << " value " << i;
                    else
                        EXPECT_NEAR(got[a][i], want, tol) << "answer " << a << " value " << i;
                }
            }
        }
    }
    fs::remove_all(scratch);
    // An empty fixture directory would otherwise pass without comparing anything.
    EXPECT_GE(checked, 40u);
}

} // namespace
} // namespace zrv::game::audio
