// Measuring, line wrapping and shaping of a mixed Chinese/Latin paragraph corpus with our
// text renderer beside Pango (FreeType backend) laying out the same text with the same font:
// truly cold (a fresh renderer over the same font bytes: no glyph, advance or width memo),
// cold (width memo emptied, glyph caches kept) and warm. As the floor, plain HarfBuzz shapes
// the same strings with the same font. Prints the ratios at the end.

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <hb-ot.h>
#include <hb.h>
#include <pango/pangoft2.h>

#include "engine/text/code_points.h"
#include "engine/text/face.h"
#include "engine/text/shaping.h"
#include "engine/text/text_renderer.h"

namespace {

using zrv::text::TextRenderer;

constexpr float kSize = 16;
constexpr float kWrapWidth = 320;

std::vector<std::string> make_corpus()
{
    const char* pieces[] = { "小程序", "页面布局", "文字排版", "测量宽度", "每一行", "渲染引擎",
        "中文与英文混排", "WeChat", "mini program", "layout", "typography", "render tree",
        "font cache", "Hello world", "2024年", "第3章", "，", "。", "：", "、", "（测试）",
        "“引号”", " ", " ", "the quick brown fox", "jumps over", "数据绑定", "组件", "样式表",
        "Flexbox", "Grid", "自动换行" };
    std::mt19937 rng(20240601);
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(8, 40);
    std::vector<std::string> corpus;
    for (int p = 0; p < 200; ++p) {
        std::string text;
        const int n = length(rng);
        for (int i = 0; i < n; ++i)
            text += pieces[pick(rng)];
        corpus.push_back(std::move(text));
    }
    return corpus;
}

const std::vector<std::string>& corpus()
{
    static const auto c = make_corpus();
    return c;
}

const std::vector<std::string>& arabic_corpus()
{
    static const std::vector<std::string> c = [] {
        const char* words[] = { "مرحبا", "بالعالم", "كتاب", "جديد", "سلام", "عليكم", "المدينة",
            "الجميلة", "في", "من" };
        std::mt19937 rng(7);
        std::uniform_int_distribution<size_t> pick(0, std::size(words) - 1);
        std::vector<std::string> out;
        for (int p = 0; p < 100; ++p) {
            std::string text;
            for (int i = 0; i < 12; ++i)
                text += std::string(words[pick(rng)]) + " ";
            out.push_back(text);
        }
        return out;
    }();
    return c;
}

// Greedy wrapping as the text components do it: a line may break after a space or before and
// after a CJK character; a word wider than the line breaks anywhere. Counts lines.
size_t wrap_lines(const TextRenderer& r, std::string_view text, float width)
{
    size_t lines = 1;
    float line = 0, since_break = 0;
    for (size_t i = 0; i < text.size();) {
        const auto d = zrv::text::decode_utf8(text, i);
        i += d.length;
        const float w = r.measure_char(d.ch, kSize);
        const bool breakable = d.ch == U' ' || zrv::text::is_cjk(d.ch);
        if (line + w > width && line > 0) {
            ++lines;
            line = breakable || since_break >= line ? w : since_break + w;
            since_break = 0;
            continue;
        }
        line += w;
        since_break = breakable ? 0 : since_break + w;
    }
    return lines;
}

size_t count_lines(const TextRenderer& r, std::string_view text, float width)
{
    return r.line_memo().lines(
        text, width, kSize, 0, 0, [&] { return wrap_lines(r, text, width); });
}

std::shared_ptr<TextRenderer> renderer()
{
    static auto r = zrv::text::shared_fonts();
    return r;
}

struct Pango {
    PangoFontMap* map;
    PangoContext* context;
    PangoFontDescription* font;

    Pango()
    {
        map = pango_ft2_font_map_new();
        pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(map), 72, 72);
        context = pango_font_map_create_context(map);
        font = pango_font_description_from_string("Noto Sans CJK SC");
        pango_font_description_set_absolute_size(font, kSize * PANGO_SCALE);
    }
};

Pango& pango()
{
    static Pango p;
    return p;
}

PangoLayout* new_layout(const std::string& text, bool wrap)
{
    PangoLayout* layout = pango_layout_new(pango().context);
    pango_layout_set_font_description(layout, pango().font);
    if (wrap) {
        pango_layout_set_width(layout, int(kWrapWidth * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_text(layout, text.data(), int(text.size()));
    return layout;
}

void BM_Measure_Zorvane_Cold(benchmark::State& state)
{
    auto r = renderer();
    for (auto _ : state) {
        r->width_memo().clear();
        for (const auto& t : corpus())
            benchmark::DoNotOptimize(r->measure_text(t, kSize));
    }
}

// A new renderer per pass over the corpus, sharing only the font file's bytes: nothing
// measured before is remembered.
void BM_Measure_Zorvane_Fresh(benchmark::State& state)
{
    const zrv::text::Face& main = renderer()->main();
    for (auto _ : state) {
        auto face = zrv::text::Face::load(main.bytes(), main.index());
        if (face.is_error()) {
            state.SkipWithError("font");
            return;
        }
        auto fresh = TextRenderer::with_main_font(face.release_value());
        for (const auto& t : corpus())
            benchmark::DoNotOptimize(fresh->measure_text(t, kSize));
    }
}

// The floor: HarfBuzz shaping each string with the renderer's main face and summing the
// advances, nothing else.
void BM_Measure_HarfBuzz(benchmark::State& state)
{
    const zrv::text::Face& main = renderer()->main();
    const auto& bytes = *main.bytes();
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
        unsigned(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, main.index());
    hb_font_t* font = hb_font_create(face);
    hb_ot_font_set_funcs(font);
    const int scale = int(kSize * 64);
    hb_font_set_scale(font, scale, scale);
    hb_buffer_t* buffer = hb_buffer_create();
    for (auto _ : state) {
        for (const auto& t : corpus()) {
            hb_buffer_clear_contents(buffer);
            hb_buffer_add_utf8(buffer, t.data(), int(t.size()), 0, int(t.size()));
            hb_buffer_guess_segment_properties(buffer);
            hb_shape(font, buffer, nullptr, 0);
            unsigned count = 0;
            const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
            int64_t width = 0;
            for (unsigned i = 0; i < count; ++i)
                width += pos[i].x_advance;
            benchmark::DoNotOptimize(width);
        }
    }
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
}

void BM_Measure_Zorvane_Warm(benchmark::State& state)
{
    auto r = renderer();
    for (const auto& t : corpus())
        (void)r->measure_text(t, kSize);
    for (auto _ : state)
        for (const auto& t : corpus())
            benchmark::DoNotOptimize(r->measure_text(t, kSize));
}

void BM_Measure_Pango(benchmark::State& state)
{
    for (auto _ : state)
        for (const auto& t : corpus()) {
            PangoLayout* layout = new_layout(t, false);
            int w = 0, h = 0;
            pango_layout_get_size(layout, &w, &h);
            benchmark::DoNotOptimize(w);
            g_object_unref(layout);
        }
}

void BM_Wrap_Zorvane_Cold(benchmark::State& state)
{
    auto r = renderer();
    for (auto _ : state) {
        r->line_memo().clear();
        for (const auto& t : corpus())
            benchmark::DoNotOptimize(count_lines(*r, t, kWrapWidth));
    }
}

void BM_Wrap_Zorvane_Warm(benchmark::State& state)
{
    auto r = renderer();
    for (const auto& t : corpus())
        (void)count_lines(*r, t, kWrapWidth);
    for (auto _ : state)
        for (const auto& t : corpus())
            benchmark::DoNotOptimize(count_lines(*r, t, kWrapWidth));
}

void BM_Wrap_Pango(benchmark::State& state)
{
    for (auto _ : state)
        for (const auto& t : corpus()) {
            PangoLayout* layout = new_layout(t, true);
            benchmark::DoNotOptimize(pango_layout_get_line_count(layout));
            g_object_unref(layout);
        }
}

void BM_Shape_Zorvane_Cold(benchmark::State& state)
{
    auto r = renderer();
    for (auto _ : state) {
        r->width_memo().clear();
        for (const auto& t : arabic_corpus())
            benchmark::DoNotOptimize(r->measure_text(t, kSize));
    }
}

void BM_Shape_Zorvane_Warm(benchmark::State& state)
{
    auto r = renderer();
    for (const auto& t : arabic_corpus())
        (void)r->measure_text(t, kSize);
    for (auto _ : state)
        for (const auto& t : arabic_corpus())
            benchmark::DoNotOptimize(r->measure_text(t, kSize));
}

void BM_Shape_Pango(benchmark::State& state)
{
    for (auto _ : state)
        for (const auto& t : arabic_corpus()) {
            PangoLayout* layout = new_layout(t, false);
            int w = 0, h = 0;
            pango_layout_get_size(layout, &w, &h);
            benchmark::DoNotOptimize(w);
            g_object_unref(layout);
        }
}

BENCHMARK(BM_Measure_Zorvane_Fresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Measure_Zorvane_Cold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Measure_Zorvane_Warm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Measure_Pango)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Measure_HarfBuzz)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Wrap_Zorvane_Cold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Wrap_Zorvane_Warm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Wrap_Pango)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Shape_Zorvane_Cold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Shape_Zorvane_Warm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Shape_Pango)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration to print the ratios against Pango.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Load fonts and warm glyph-advance caches on both sides before timing.
    if (!renderer()) {
        std::fprintf(stderr, "no system font\n");
        return 1;
    }
    for (const auto& t : corpus()) {
        (void)renderer()->measure_text_weighted_uncached(t, kSize, false, 0);
        g_object_unref(new_layout(t, true));
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* what, const char* ours, const char* peer) {
        auto a = reporter.times.find(ours), b = reporter.times.find(peer);
        if (a != reporter.times.end() && b != reporter.times.end() && a->second > 0)
            std::printf("%-34s Pango / zorvane = %7.2f×  (zorvane %.1f us, Pango %.1f us)\n", what,
                b->second / a->second, a->second, b->second);
    };
    auto floor = [&](const char* what, const char* ours) {
        auto a = reporter.times.find(ours), b = reporter.times.find("BM_Measure_HarfBuzz");
        if (a != reporter.times.end() && b != reporter.times.end() && a->second > 0)
            std::printf("%-34s hb_shape / zorvane = %7.2f×  (zorvane %.1f us, hb_shape %.1f us)\n",
                what, b->second / a->second, a->second, b->second);
    };
    std::printf("\nRatios (above 1: zorvane faster; goals: cold ≥ 0.67×, warm ≥ 5×)\n");
    ratio("measure, truly cold (fresh)", "BM_Measure_Zorvane_Fresh", "BM_Measure_Pango");
    ratio("measure, cold", "BM_Measure_Zorvane_Cold", "BM_Measure_Pango");
    ratio("measure, warm", "BM_Measure_Zorvane_Warm", "BM_Measure_Pango");
    ratio("wrap at 320 px, cold", "BM_Wrap_Zorvane_Cold", "BM_Wrap_Pango");
    ratio("wrap at 320 px, warm", "BM_Wrap_Zorvane_Warm", "BM_Wrap_Pango");
    ratio("Arabic shaping, cold", "BM_Shape_Zorvane_Cold", "BM_Shape_Pango");
    ratio("Arabic shaping, warm", "BM_Shape_Zorvane_Warm", "BM_Shape_Pango");
    std::printf("\nAgainst the floor, plain HarfBuzz shaping of the same strings and font:\n");
    floor("measure, truly cold (fresh)", "BM_Measure_Zorvane_Fresh");
    floor("measure, cold", "BM_Measure_Zorvane_Cold");
    floor("measure, warm", "BM_Measure_Zorvane_Warm");
    floor("Pango laying out the same strings", "BM_Measure_Pango");
    benchmark::Shutdown();
    return 0;
}
