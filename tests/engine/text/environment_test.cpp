#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

#include "engine/base/env.h"
#include "engine/canvas/canvas.h"
#include "engine/text/mem.h"
#include "engine/text/system.h"
#include "engine/text/text_renderer.h"
#include "tests/engine/text/text_test_support.h"

namespace zrv::text {

namespace {

// Sets ZORV_* variables for one test and forgets every value read, before and after.
class ScopedEnv {
public:
    explicit ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars)
    {
        for (const auto& [name, value] : vars) {
            m_names.push_back(name);
            setenv(name, value, 1);
        }
        env::reset_for_testing();
    }
    ~ScopedEnv()
    {
        for (const auto* name : m_names)
            unsetenv(name);
        env::reset_for_testing();
    }

private:
    std::vector<const char*> m_names;
};

} // namespace

TEST(MainFontVariables, ConfiguredMainFontComesFirst)
{
    ScopedEnv env({ { "ZORV_MAIN_FONT", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf@400@17" } });
    const auto candidates = system::main_font_candidates();
    ASSERT_GE(candidates.size(), 2u);
    EXPECT_EQ(candidates[0], (system::Candidate { test::kDejaVu, 0, 400, false }));
    auto r = ZRV_MUST(TextRenderer::load_system_font());
    EXPECT_EQ(r->main_path(), test::kDejaVu);
    // No bold variable: the probe looks inside DejaVuSans.ttf, which has one face.
    EXPECT_FALSE(r->has_bold_face());
}

TEST(MainFontVariables, BoldAndLatinNeedTheMainFont)
{
    {
        ScopedEnv env({ { "ZORV_BOLD_FONT", test::kDejaVu.c_str() }, { "ZORV_LATIN_FONT", test::kLiberationSans.c_str() } });
        auto r = ZRV_MUST(TextRenderer::load_system_font());
        // The discovered CJK bold, not the variable's file.
        ASSERT_TRUE(r->has_bold_face());
        EXPECT_NE(&r->font_for_weight(0x56FD, true), &r->main());
        EXPECT_TRUE(r->font_for_weight(0x56FD, true).maps(0x56FD));
        EXPECT_EQ(r->latin_face(U'a', false), nullptr);
    }
    {
        ScopedEnv env({ { "ZORV_MAIN_FONT", (test::kCjkRegular + "#2").c_str() },
            { "ZORV_BOLD_FONT", (test::kCjkBold + "#2").c_str() },
            { "ZORV_LATIN_FONT", test::kLiberationSans.c_str() } });
        auto r = ZRV_MUST(TextRenderer::load_system_font());
        EXPECT_EQ(r->main().index(), 2u);
        ASSERT_TRUE(r->has_bold_face());
        EXPECT_NE(r->latin_face(U'a', false), nullptr);
        EXPECT_EQ(r->latin_face(U'a', true), r->latin_face(U'a', false));
        EXPECT_EQ(&r->font_for_weight(U'a', false), r->latin_face(U'a', false));
    }
}

TEST(FontMemory, ReportCountsLoadedFacesOnly)
{
    auto r = test::renderer_for(test::kLiberationSans);
    EXPECT_EQ(r->font_memory().faces, 1u);
    (void)r->glyph(0x2605, 20, false); // ★ comes from the symbol face
    EXPECT_EQ(r->font_memory().faces, 2u);
    EXPECT_GE(r->font_memory().expanded_glyphs, 1u);
    const std::string line = mem::report();
    EXPECT_EQ(line.rfind("字体 ", 0), 0u) << line;
    EXPECT_NE(line.find("位图缓存"), std::string::npos);
}

TEST(TextRenderer, DrawsFromManyThreadsAtOnce)
{
    auto fonts = shared_fonts();
    fonts->clear_glyph_bitmaps();
    const std::string text = "并发绘制 Concurrent drawing 国字 שלום مرحبا";
    auto expected = ZRV_MUST(Canvas::create(400, 40));
    Paint paint;
    paint.color = Color::rgba(0, 0, 0);
    fonts->draw_text_weighted(expected, text, true, paint, 2, 30, 18, 0);
    fonts->clear_glyph_bitmaps();
    std::vector<std::vector<uint8_t>> results(6);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            auto canvas = ZRV_MUST(Canvas::create(400, 40));
            for (int i = 0; i < 20; ++i)
                (void)fonts->measure_text_weighted_uncached(text, 18 + float(i % 3), i % 2, 0);
            fonts->draw_text_weighted(canvas, text, true, paint, 2, 30, 18, 0);
            results[t] = canvas.to_rgba();
        });
    for (auto& t : threads)
        t.join();
    for (const auto& r : results)
        EXPECT_EQ(r, expected.to_rgba());
}

} // namespace zrv::text
