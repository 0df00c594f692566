/*
 * Builds the component records of one fixture page, dumps them as JSON text and compares that text
 * with a golden file. Order counts: the page's own records come first, and the built-ins, picked
 * from the page's markup and those records, are appended. An update run writes the golden file and
 * then compares against it.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/package/builtin_components.h"
#include "engine/package/using_components.h"

namespace zrv::package {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string, so a missing golden file fails as a text
// mismatch.
std::string read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string as_is(const fs::path&, const fs::path&, std::string_view text)
{
    return std::string(text);
}

// The records of the fixture package's first page, its own components and the built-ins it
// uses, against a reviewed file. ZORV_UPDATE_GOLDEN=1 rewrites the file.
TEST(ComponentSourceGolden, FixturePackageIndexPage)
{
    const fs::path root = fs::path(ZRV_FIXTURES_DIR) / "framework/tour/package";
    auto records = using_components::load_page_components(root, "pages/index/index", as_is);
    // The range is computed once, before the first push_back, so for_page sees just the page's own
    // components.
    for (auto& builtin :
        builtin_components::for_page(read(root / "pages/index/index.wxml"), records))
        records.push_back(std::move(builtin));
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& r : records) {
        nlohmann::ordered_json item;
        item["tag"] = r.tag;
        item["path"] = r.path;
        item["isolated"] = r.isolated;
        item["wxss"] = r.wxss;
        // Built-in scripts and templates are long: their size stands in for them.
        const bool builtin = r.path.starts_with("__builtin__/");
        item["wxml"]
            = builtin ? nlohmann::ordered_json(r.wxml.size()) : nlohmann::ordered_json(r.wxml);
        // Own scripts are written in full up to 120 bytes and by size beyond that.
        item["js"] = builtin || r.js.size() > 120 ? nlohmann::ordered_json(r.js.size())
                                                  : nlohmann::ordered_json(r.js);
        list.push_back(item);
    }
    const std::string text = list.dump(2) + "\n";
    const fs::path golden = fs::path(ZRV_FIXTURES_DIR) / "framework/tour_components.golden.json";
    // The temporary stream closes at the end of its statement, so the read below sees the whole
    // new text.
    if (const char* update = std::getenv("ZORV_UPDATE_GOLDEN");
        update && std::string(update) == "1")
        std::ofstream(golden, std::ios::binary) << text;
    EXPECT_EQ(text, read(golden));
}

} // namespace
} // namespace zrv::package
