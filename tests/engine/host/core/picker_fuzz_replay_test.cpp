/*
 * Replays the fuzzer's check in an ordinary test run: first over each stored corpus file as it is,
 * then over 20,000 randomly edited copies of those files. Both passes hand raw bytes to
 * picker_inputs_hold, which must return true.
 */
#include "fuzz/picker_inputs/picker_inputs_fuzz.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace zrv::host {
namespace {

TEST(PickerInputsFuzzReplay, CorpusAndRandomInputsHold)
{
    std::vector<std::string> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(ZRV_SOURCE_DIR) / "fuzz/picker_inputs/corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_TRUE(fuzz::picker_inputs_hold(
            reinterpret_cast<const std::uint8_t*>(seeds.back().data()), seeds.back().size()));
    }
    // Catches a nearly empty corpus, and keeps the modulo by seeds.size() below from dividing by
    // zero.
    ASSERT_GT(seeds.size(), 10u);
    // Seeds with bytes flipped, inserted and cut, as a fuzzer would start.
    std::mt19937 rng(56);
    // Insertions take single bytes, so a piece of a multi-byte character can land alone and make
    // invalid UTF-8.
    const std::string alphabet = "0123456789+-:,[]'\" \n\t年月日x9";
    for (int i = 0; i < 20'000; ++i) {
        std::string s = seeds[rng() % seeds.size()];
        // Counting down to and including 0 makes one to four edits.
        for (int k = int(rng() % 4); k >= 0; --k) {
            // In a non-empty string the position runs from 1 to the size: the first byte stays,
            // and the size itself means append for an insertion and no change for the other edits.
            const size_t at = s.empty() ? 0 : 1 + rng() % s.size();
            switch (rng() % 3) {
            case 0:
                s.insert(std::min(at, s.size()), 1, alphabet[rng() % alphabet.size()]);
                break;
            case 1:
                if (at < s.size()) s.erase(at, 1);
                break;
            default:
                if (at < s.size()) s[at] = char(rng());
                break;
            }
        }
        ASSERT_TRUE(
            fuzz::picker_inputs_hold(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()))
            << testing::PrintToString(s);
    }
}

} // namespace
} // namespace zrv::host
