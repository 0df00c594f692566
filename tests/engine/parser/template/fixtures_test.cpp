/*
 * Renders small packages stored on disk and compares the serialised tree, and where there is one
 * the list of component occurrences, with expected files beside them. The same nodes, component
 * table and data feed both the rendering and the collecting. Trailing line breaks are cut from
 * files that are read, so an expected file may end in a newline although the rendering does not.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/parser/template/page_components.h"
#include "engine/parser/wxml/wxml_file.h"
#include "tests/engine/parser/template/test_support.h"

using namespace zrv;
using namespace zrv::tmpl;
using namespace zrv::tmpl::testing;

namespace fs = std::filesystem;

namespace {

// Line breaks inside the text are kept. A file that cannot be opened reads as empty text.
std::string read_text(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = std::move(s).str();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

fs::path fixture(std::string_view name)
{
    return fs::path(ZRV_FIXTURES_DIR) / "template" / std::string(name);
}

// One mini-program package: pages/index/index with its components, data.json, the
// expected serialised rendering (expected.wxml) and, when present, the expected
// occurrence list (occurrences.json).
struct Rendered {
    std::string wxml;
    std::string occurrences;
};

Rendered render_package(const fs::path& root)
{
    auto page = wxml::wxml_file::read_expanded(root, root / "pages/index/index.wxml");
    // On failure the test goes on with an empty page, so value() is not called on an error.
    EXPECT_TRUE(page.is_ok());
    const NodeVec nodes = parse_wxml(page.is_ok() ? page.value() : std::string());
    const ComponentTable components = load_component_table(root, "pages/index/index");
    const JsonValue data = parse_json(read_text(root / "data.json"));
    return { wxml::serialize::to_source(TemplateEngine::render_root(nodes, data, components)),
        occurrences_json(TemplateEngine::collect_components(nodes, data, components)) };
}

} // namespace

TEST(FixturePackages, RenderAndCollectAsExpected)
{
    for (const char* name : { "lists", "templates", "components", "builders" }) {
        SCOPED_TRACE(name);
        const fs::path root = fixture(name);
        const Rendered got = render_package(root);
        // With the variable set, the results are also written into the fixture directory; the
        // comparisons below still run.
        if (std::getenv("ZORV_TEMPLATE_FIXTURE_DUMP")) {
            std::ofstream(root / "actual.wxml") << got.wxml << '\n';
            std::ofstream(root / "actual-occurrences.json") << got.occurrences << '\n';
        }
        EXPECT_EQ(got.wxml, read_text(root / "expected.wxml"));
        if (fs::exists(root / "occurrences.json")) {
            EXPECT_EQ(got.occurrences, read_text(root / "occurrences.json"));
        }
    }
}
