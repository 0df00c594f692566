#include "fuzz/base64_decode/base64_decode_fuzz.h"
#include "fuzz/storage_loader/storage_loader_fuzz.h"
#include "fuzz/text_codecs/text_codecs_fuzz.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace zrv::js {
namespace {

namespace fs = std::filesystem;

using Holds = bool (*)(const std::uint8_t*, std::size_t);

struct Corpus {
    const char* name;
    Holds holds;
};

TEST(LogicCodecsFuzzReplay, CorporaHold)
{
    const Corpus corpora[] = {
        { "base64_decode", fuzz::base64_decode_input_holds },
        { "text_codecs", fuzz::text_codecs_input_holds },
        { "storage_loader", fuzz::storage_loader_input_holds },
    };
    for (const auto& corpus : corpora) {
        int checked = 0;
        for (const auto& entry :
            fs::directory_iterator(fs::path(ZRV_SOURCE_DIR) / "fuzz" / corpus.name / "corpus")) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes(
                (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            SCOPED_TRACE(entry.path().string());
            EXPECT_TRUE(
                corpus.holds(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
            ++checked;
        }
        EXPECT_GT(checked, 10) << corpus.name;
    }
}

} // namespace
} // namespace zrv::js
