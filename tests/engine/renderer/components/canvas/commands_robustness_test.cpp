#include "engine/json/json.h"
#include "engine/renderer/components/canvas/batch_json.h"
#include "engine/renderer/components/canvas/manager.h"
#include "fuzz/canvas_commands/canvas_commands_fuzz.h"
#include "fuzz/canvas_hit/canvas_hit_fuzz.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace zrv::components::canvas {
namespace {

// Hostile batches on a 64 x 64 context: none may crash, hang or allocate without bound.
TEST(CanvasCommands, HostileBatchesDrawNothingHarmful)
{
    struct Case {
        const char* name;
        const char* batch;
    } cases[] = {
        { "nan-rect",
            R"J([{"type":"fillRect","x":1e400,"y":-1e400,"width":1e308,"height":1e308}])J" },
        { "huge-arc",
            R"J([{"type":"arc","x":32,"y":32,"r":1e30,"sAngle":0,"eAngle":6.3},{"type":"fill"},{"type":"stroke"}])J" },
        { "huge-ellipse",
            R"J([{"type":"ellipse","x":0,"y":0,"rx":1e38,"ry":1e38,"sAngle":0,"eAngle":1e30},{"type":"fill"}])J" },
        { "singular",
            R"J([{"type":"transform","a":0,"b":0,"c":0,"d":0},{"type":"setFillGradient","args":[0,0,1,1],"stops":[[0,"red"]]},{"type":"fillRect","x":0,"y":0,"width":10,"height":10}])J" },
        { "huge-scale",
            R"J([{"type":"scale","scaleX":1e30,"scaleY":1e30},{"type":"setLineWidth","width":1e30},{"type":"strokeRect","x":0,"y":0,"width":1,"height":1}])J" },
        { "dash-offset-inf",
            R"J([{"type":"setLineDash","segments":[1,0]},{"type":"setLineDashOffset","offset":1e300},{"type":"moveTo"},{"type":"lineTo","x":60,"y":60},{"type":"stroke"}])J" },
        { "shadow-huge",
            R"J([{"type":"setShadow","color":"red","blur":1e20,"offsetX":1e20,"offsetY":-1e20},{"type":"fillRect","x":0,"y":0,"width":10,"height":10}])J" },
        { "put-huge",
            R"J([{"type":"putImageData","b64":"AAAA","w":4294967295,"h":4294967295,"dx":-1e10,"dy":0}])J" },
        { "miter-spike",
            R"J([{"type":"setMiterLimit","limit":1e30},{"type":"setLineWidth","width":1e6},{"type":"moveTo","x":0,"y":0},{"type":"lineTo","x":60,"y":1e-7},{"type":"lineTo","x":0,"y":2e-7},{"type":"setLineCap","cap":"square"},{"type":"stroke"}])J" },
        { "stroke-text-huge",
            R"J([{"type":"setFontSize","size":1e6},{"type":"setLineWidth","width":1e30},{"type":"strokeText","text":"xy","x":0,"y":0},{"type":"fillText","text":"x","x":0,"y":0,"maxWidth":1e-30}])J" },
        { "text-huge",
            R"J([{"type":"setFontSize","size":1e9},{"type":"fillText","text":"x","x":0,"y":0,"maxWidth":-1}])J" },
        { "clip-nan",
            R"J([{"type":"rect","x":"a","y":null,"width":1e39,"height":-1e39},{"type":"clip","rule":"evenodd"},{"type":"fillRect","x":0,"y":0,"width":64,"height":64}])J" },
        { "not-array", R"J({"type":"fillRect"})J" },
        { "deep", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string batch = c.batch ? c.batch : std::string(10000, '[') + std::string(10000, ']');
        CanvasContextManager m;
        m.sync_backing("2d#f", 64, 64, 1);
        m.execute_commands("2d#f", batch);
        m.execute_commands("legacy", batch);
        ASSERT_NE(m.context("2d#f"), nullptr);
        EXPECT_EQ(m.context("2d#f")->backing()->pixels.width(), 64u);
    }
}

// The fuzz targets' corpora, replayed: batches on a fresh context and hit queries.
// The quick batch reader gives json::parse's tree, number kinds included, or leaves the text
// to it: every case either matches json::parse exactly or is declined.
TEST(CanvasCommands, QuickBatchReaderMatchesTheParserOrDeclines)
{
    struct Case {
        const char* name;
        const char* text;
        bool quick;
    } cases[] = {
        { "batch", R"J([{"type":"fillRect","x":1,"y":-2,"width":3.5,"height":1e2}])J", true },
        { "kinds", R"J([0,-0,18446744073709551615,18446744073709551616,-9223372036854775808,
            -9223372036854775809,0.1,-1.5e-3,true,false,null,"",{},[]])J",
            true },
        { "escapes", R"J(["a\"b\\c\/d\b\f\n\r\t"])J", true },
        { "repeated key", R"J({"a":1,"a":[2,{"b":null}]})J", true },
        { "spaces", " \n\t[ 1 , { \"k\" : \"v\" } ]\r\n", true },
        { "unicode escape", R"J(["\u00e9"])J", false },
        { "utf8", "[\"\xc3\xa9\"]", false },
        { "bad utf8", "[\"\xff\"]", false },
        { "control", "[\"a\x01\"]", false },
        { "trailing", "[1] x", false },
        { "leading zero", "[01]", false },
        { "bare dot", "[1.]", false },
        { "overflow", "[1e400]", false },
        { "unclosed", R"J([{"a":1)J", false },
        { "deep", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
            false },
        { "empty", "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto quick = batch_json::read(c.text);
        EXPECT_EQ(quick.has_value(), c.quick);
        if (!quick) continue;
        auto full = json::parse(c.text);
        ASSERT_TRUE(full.is_ok());
        // Written out, the two trees agree number kind for number kind.
        EXPECT_EQ(json::write(*quick), json::write(full.value()));
        std::function<void(const JsonValue&, const JsonValue&)> same_kinds
            = [&](const JsonValue& a, const JsonValue& b) {
                  ASSERT_EQ(a.type(), b.type());
                  if (a.is_array())
                      for (size_t i = 0; i < a.size(); ++i)
                          same_kinds(a[i], b[i]);
                  if (a.is_object())
                      for (auto it = a.begin(); it != a.end(); ++it)
                          same_kinds(it.value(), b.at(it.key()));
              };
        same_kinds(*quick, full.value());
    }
}

TEST(CanvasCommands, FuzzCorporaHold)
{
    auto replay = [](const char* folder, bool (*holds)(const std::uint8_t*, std::size_t)) {
        int checked = 0;
        for (const auto& entry :
            std::filesystem::directory_iterator(std::filesystem::path(ZRV_SOURCE_DIR) / folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes { std::istreambuf_iterator<char>(in), {} };
            SCOPED_TRACE(entry.path().string());
            EXPECT_TRUE(holds(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
            ++checked;
        }
        return checked;
    };
    EXPECT_GT(replay("fuzz/canvas_commands/corpus", fuzz::canvas_commands_input_holds), 10);
    EXPECT_GT(replay("fuzz/canvas_hit/corpus", fuzz::canvas_hit_input_holds), 4);
}

} // namespace
} // namespace zrv::components::canvas
