#include "engine/compositor/gpu/offscreen.h"
#include "engine/compositor/gpu/pipeline.h"

#include <gtest/gtest.h>

#include "engine/compositor/frame/cpu_compositor.h"
#include "engine/compositor/frame/page_canvas.h"
#include "engine/compositor/frame/transform_blit.h"
#include "tests/engine/compositor/frame/frame_test_util.h"

#include <functional>
#include <random>
#include <vector>

namespace zrv::compositor::gpu {
namespace {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& os, Rgb c)
{
    return os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

class ComposeShader : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = open({ 2048, 4 });
        ASSERT_TRUE(opened.is_ok()) << opened.error().message;
        gpu = opened.release_value();
        auto made = Pipeline::make(*gpu);
        ASSERT_TRUE(made.is_ok()) << made.error().message;
        pipe = made.release_value();
    }

    // A 2D array texture of `layers` × 1024 rows whose canvas row k (ring row) is `row(k)`.
    GLuint page_ring(
        uint32_t w, uint32_t rows, const std::function<std::vector<uint8_t>(uint32_t)>& row)
    {
        const gl::Gles& g = gpu->gl();
        const uint32_t layers = (rows + 1023) / 1024;
        GLuint id = 0;
        g.glGenTextures(1, &id);
        g.glBindTexture(GL_TEXTURE_2D_ARRAY, id);
        gpu->ext().glTexStorage3D(
            GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8UI, GLsizei(w), 1024, GLsizei(layers));
        // Integer textures are complete only with nearest filtering.
        g.glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        g.glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        for (uint32_t k = 0; k < rows; ++k) {
            const auto px = row(k);
            write_ring_row(id, w, k % 1024, k / 1024, px);
        }
        owned.push_back(id);
        return id;
    }
    void write_ring_row(
        GLuint id, uint32_t w, uint32_t y, uint32_t layer, const std::vector<uint8_t>& px)
    {
        using Fn = void(GL_APIENTRYP)(GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei,
            GLenum, GLenum, const void*);
        static auto fn
            = reinterpret_cast<Fn>(gpu->display().egl->eglGetProcAddress("glTexSubImage3D"));
        gpu->gl().glBindTexture(GL_TEXTURE_2D_ARRAY, id);
        fn(GL_TEXTURE_2D_ARRAY, 0, 0, GLint(y), GLint(layer), GLsizei(w), 1, 1, GL_RGBA_INTEGER,
            GL_UNSIGNED_BYTE, px.data());
    }
    GLuint tex2d(uint32_t w, uint32_t h, const std::vector<uint8_t>& px)
    {
        texes.push_back(Tex::make(*gpu, w, h));
        EXPECT_EQ(texes.back().upload_rows(*gpu, px, w, 0, h, w), px.size());
        return texes.back().id();
    }

    // Draws into the offscreen target and reads it back, row 0 first.
    std::vector<Rgb> draw(
        const Uniforms& u, std::array<GLuint, kSlotCount> slots, bool flip = false)
    {
        EXPECT_TRUE(target.bind(*gpu, u.width, u.height).is_ok());
        pipe->write_uniforms(*gpu, u);
        pipe->draw(*gpu, slots, u.width, u.height, flip);
        std::vector<uint32_t> words(size_t { u.width } * u.height);
        auto read = target.read_back(*gpu, words);
        EXPECT_TRUE(read.is_ok()) << (read.is_error() ? read.error().message : "");
        std::vector<Rgb> out;
        for (const uint32_t w : words)
            out.push_back({ uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w) });
        return out;
    }

    void TearDown() override
    {
        if (gpu) gpu->gl().glDeleteTextures(GLsizei(owned.size()), owned.data());
    }

    std::unique_ptr<Gpu> gpu;
    std::unique_ptr<Pipeline> pipe;
    Offscreen target;
    std::vector<Tex> texes;
    std::vector<GLuint> owned;
};

// Canvas row k, column x: a colour that names both, with a translucent alpha the page ignores.
std::vector<uint8_t> canvas_row(uint32_t w, uint32_t k)
{
    std::vector<uint8_t> px;
    for (uint32_t x = 0; x < w; ++x)
        px.insert(px.end(), { uint8_t(k & 0xff), uint8_t(x * 10), uint8_t(k >> 8), 77 });
    return px;
}
Rgb canvas_rgb(uint32_t x, uint32_t k)
{
    return { uint8_t(k & 0xff), uint8_t(x * 10), uint8_t(k >> 8) };
}

TEST_F(ComposeShader, UniformBlockLayoutMatchesTheDriver)
{
    struct Field {
        const char* name;
        size_t offset;
    };
    const Field fields[] = {
        { "width", offsetof(Uniforms, width) },
        { "scroll_px", offsetof(Uniforms, scroll_px) },
        { "eb_dim", offsetof(Uniforms, eb_dim) },
        { "sheet_top", offsetof(Uniforms, sheet_top) },
        { "xf_n", offsetof(Uniforms, xf_n) },
        { "pad2", offsetof(Uniforms, pad2) },
        { "eb_shadow_f[0]", offsetof(Uniforms, eb_shadow_f) },
        { "lut[0]", offsetof(Uniforms, lut) },
        { "xf[0].inv", offsetof(Uniforms, xf) },
        { "xf[1].bx", offsetof(Uniforms, xf) + 112 + offsetof(XfUniform, bx) },
        { "xf[3].sz", offsetof(Uniforms, xf) + 3 * 112 + offsetof(XfUniform, sz) },
    };
    for (const Field& f : fields) {
        GLuint index = GL_INVALID_INDEX;
        gpu->ext().glGetUniformIndices(pipe->program(), 1, &f.name, &index);
        ASSERT_NE(index, GL_INVALID_INDEX) << f.name;
        GLint offset = -1;
        gpu->ext().glGetActiveUniformsiv(pipe->program(), 1, &index, GL_UNIFORM_OFFSET, &offset);
        EXPECT_EQ(offset, GLint(f.offset)) << f.name;
    }
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
}

TEST_F(ComposeShader, PageRingAcrossLayersScrollAndBackground)
{
    const uint32_t w = 4, h = 6;
    // A 2048-row ring holding canvas rows 1020..1029 at their own ring rows, across layer 0/1.
    const GLuint ring = page_ring(w, 2048, [&](uint32_t k) { return canvas_row(w, k); });
    Uniforms u;
    u.width = w + 1; // the column beyond the canvas is background
    u.height = h;
    u.content_h = h;
    u.canvas_w = w;
    u.canvas_h = 1026;
    u.ring_rows = 2048;
    u.scroll_px = 1022;
    u.page_bg = 0x112233;
    std::array<GLuint, kSlotCount> slots {};
    slots[0] = ring;
    const auto out = draw(u, slots);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < u.width; ++x) {
            const uint32_t sy = y + 1022;
            const Rgb want = (x < w && sy < 1026) ? canvas_rgb(x, sy) : Rgb { 0x11, 0x22, 0x33 };
            ASSERT_EQ(out[y * u.width + x], want) << x << "," << y;
        }
}

TEST_F(ComposeShader, TabBarNavigationBarPassRowsTableAndTint)
{
    const uint32_t w = 3, h = 6;
    // Ring of 4 rows: canvas row k sits at ring row k mod 4.
    const GLuint ring = page_ring(w, 4, [&](uint32_t k) { return canvas_row(w, k + 4); });
    // Tab bar canvas one row tall for two reserved rows: the second tab row stays black.
    const GLuint tab = tex2d(w, 1, std::vector<uint8_t>(w * 4, 200));
    // Navigation bar: one row of half-transparent white.
    std::vector<uint8_t> nav;
    for (uint32_t x = 0; x < w; ++x)
        nav.insert(nav.end(), { 255, 255, 255, 128 });
    const GLuint top = tex2d(w, 1, nav);
    // Pass frame: 0x00RRGGBB words as little-endian bytes (B, G, R, 0).
    std::vector<uint8_t> pass(w * h * 4, 0);
    for (uint32_t x = 0; x < w; ++x) {
        const size_t at = (3 * w + x) * 4;
        pass[at] = 3, pass[at + 1] = 2, pass[at + 2] = 1;
    }
    const GLuint pf = tex2d(w, h, pass);

    struct Case {
        const char* what;
        bool pass_frame;
        bool tint;
    };
    for (const Case c : { Case { "layered", false, false }, Case { "passthrough", true, false },
             Case { "tinted", false, true } }) {
        Uniforms u;
        u.width = w;
        u.height = h;
        u.has_tabbar = 1;
        u.tabbar_on = 1;
        u.tabbar_px = 2;
        u.tabbar_w = w;
        u.tabbar_h = 1;
        u.content_h = h - 2;
        u.canvas_w = w;
        u.canvas_h = 100;
        u.ring_rows = 4;
        u.scroll_px = 4; // canvas rows 4.. at ring rows 0..
        u.top_px = 1;
        u.top_rows = 1;
        u.top_w = w;
        u.fault_tint = c.tint ? 1 : 0;
        if (c.pass_frame) {
            u.mode = 1;
            u.pass_y0 = 3;
            u.pass_y1 = 4;
            u.lut_on = 1;
            std::array<uint8_t, 256> invert;
            for (int i = 0; i < 256; ++i)
                invert[size_t(i)] = uint8_t(255 - i);
            u.lut = pack_lut(invert);
        }
        std::array<GLuint, kSlotCount> slots {};
        slots[0] = ring;
        slots[1] = tab;
        slots[4] = pf;
        slots[5] = top;
        const auto out = draw(u, slots);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                Rgb want;
                if (y == 0) // over the black the page leaves above the band
                    want = { 128, 128, 128 };
                else if (y < 4)
                    want = canvas_rgb(x, y - 1 + 4);
                else if (y == 4)
                    want = { 200, 200, 200 };
                else
                    want = { 0, 0, 0 };
                if (c.pass_frame) {
                    if (y == 3)
                        want = { 1, 2, 3 };
                    else
                        want = { uint8_t(255 - want.r), uint8_t(255 - want.g),
                            uint8_t(255 - want.b) };
                }
                if (c.tint) want.r = uint8_t(std::min(want.r + 1, 255));
                ASSERT_EQ(out[y * w + x], want) << c.what << " " << x << "," << y;
            }
    }
}

TEST_F(ComposeShader, WindowRowsRunBottomUpAndReadBackChecksItsTarget)
{
    const uint32_t w = 2, h = 5;
    const GLuint ring = page_ring(w, 5, [&](uint32_t k) { return canvas_row(w, k); });
    Uniforms u;
    u.width = w;
    u.height = h;
    u.content_h = h;
    u.canvas_w = w;
    u.canvas_h = 5;
    u.ring_rows = 5;
    std::array<GLuint, kSlotCount> slots {};
    slots[0] = ring;
    const auto top_down = draw(u, slots);
    const auto bottom_up = draw(u, slots, true);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            EXPECT_EQ(top_down[y * w + x], canvas_rgb(x, y));
            EXPECT_EQ(bottom_up[(h - 1 - y) * w + x], canvas_rgb(x, y));
        }

    std::vector<uint32_t> wrong(3);
    EXPECT_TRUE(target.read_back(*gpu, wrong).is_error());
    Offscreen fresh;
    std::vector<uint32_t> one(1);
    auto never = fresh.read_back(*gpu, one);
    ASSERT_TRUE(never.is_error());
    EXPECT_EQ(never.error().message, "读回失败：还没有离屏合成");
}

// Random layered frames (page with scroll past either end, tab bar with short or missing canvas,
// fixed rows, navigation bar, keyboard shift, empty outputs) compose to the CPU compositor's
// bytes, rows the CPU leaves untouched included (both start from a zeroed buffer).
TEST_F(ComposeShader, LayeredFramesMatchTheCpuCompositor)
{
    std::mt19937 rng(60);
    auto pick = [&](uint32_t lo, uint32_t hi) {
        return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
    };
    auto chance = [&](int percent) { return pick(0, 99) < uint32_t(percent); };
    for (int frame = 0; frame < 120; ++frame) {
        texes.clear();
        gpu->gl().glDeleteTextures(GLsizei(owned.size()), owned.data());
        owned.clear();
        const uint32_t w = pick(1, 12), h = pick(1, 20);
        PageCanvas page(test::noise_canvas(pick(1, 14), pick(1, 40), rng, false));
        std::optional<LayerCanvas> tab, fixed, band;
        if (chance(60)) tab.emplace(test::noise_canvas(pick(1, 14), pick(1, 6), rng, false));
        if (chance(50)) fixed.emplace(test::noise_canvas(pick(1, 14), pick(1, 24), rng));
        if (chance(50)) band.emplace(test::noise_canvas(pick(1, 14), pick(1, 6), rng));

        FrameLayers l;
        l.width = w;
        l.height = h;
        l.page = &page;
        l.scroll_px = int32_t(pick(0, 50)) - 5;
        l.page_bg = pick(0, 0xFFFFFF);
        l.has_tabbar = chance(50);
        l.tabbar = tab ? &*tab : nullptr;
        l.tabbar_px = pick(0, 7);
        l.fixed = fixed ? &*fixed : nullptr;
        if (chance(70)) l.fixed_rows = std::pair { pick(0, 10), pick(0, 30) };
        if (band) l.top = TopBand { pick(0, 6), &*band };
        if (chance(30)) l.content_shift = pick(1, 8);
        // The edge swipe both ways, with a shot of the output's size, of another size, or none.
        std::optional<PageShot> shot;
        if (chance(40)) {
            const uint32_t sw = chance(80) ? w : w + 1;
            std::vector<uint32_t> px(size_t { sw } * h);
            for (auto& p : px)
                p = pick(0, 0xFFFFFF);
            if (chance(85)) shot = PageShot::make(sw, h, std::move(px));
            l.edge_back = EdgeBackFrame { pick(0, w + 3), shot ? &*shot : nullptr,
                float(pick(0, 100)) / 100.0f, chance(50) };
        }

        // Every texture has the same non-power-of-two size, whatever its canvas: llvmpipe
        // compiles a shader variant per texture-size class, which would dominate the run.
        const uint32_t tw = 15, th = 45;
        auto padded = [&](const Canvas& c) {
            std::vector<uint8_t> px(size_t { tw } * th * 4, 0);
            const auto bytes = color_bytes(c.pixels());
            for (uint32_t y = 0; y < c.height(); ++y)
                std::copy_n(bytes.begin() + ptrdiff_t(size_t { y } * c.width() * 4),
                    size_t { c.width() } * 4, px.begin() + ptrdiff_t(size_t { y } * tw * 4));
            return px;
        };
        const uint32_t canvas_h = page.read().height();
        const auto page_px = padded(page.read());
        const auto upload_page = page_ring(tw, th, [&](uint32_t k) {
            return std::vector<uint8_t>(page_px.begin() + ptrdiff_t(k * tw * 4),
                page_px.begin() + ptrdiff_t((k + 1) * tw * 4));
        });
        auto upload = [&](const std::optional<LayerCanvas>& c) -> GLuint {
            return c ? tex2d(tw, th, padded(c->read())) : 0;
        };
        std::array<GLuint, kSlotCount> slots {};
        slots[0] = upload_page;
        slots[1] = upload(tab);
        slots[2] = upload(fixed);
        slots[5] = upload(band);
        if (shot && shot->has_pixels()) {
            auto c = Canvas::create(shot->width, shot->height);
            ASSERT_TRUE(c.is_ok());
            std::copy(shot->pixels.begin(), shot->pixels.end(), c.value().pixels().begin());
            slots[6] = tex2d(tw, th, padded(c.value()));
        }

        std::vector<uint32_t> cpu(size_t { w } * h, 0);
        (void)cpu::compose(cpu, l);
        const auto gpu_out = draw(layer_uniforms(l, canvas_h), slots);
        for (uint32_t i = 0; i < w * h; ++i) {
            const Rgb want { uint8_t(cpu[i] >> 16), uint8_t(cpu[i] >> 8), uint8_t(cpu[i]) };
            ASSERT_EQ(gpu_out[i], want)
                << "frame " << frame << " at " << i % w << "," << i / w << " of " << w << "x" << h
                << " scroll " << l.scroll_px << " tabbar " << l.has_tabbar << "/" << l.tabbar_px
                << "/" << (tab ? int(tab->read().height()) : -1) << " fixed "
                << (fixed ? int(fixed->read().height()) : -1) << " rows "
                << (l.fixed_rows ? int(l.fixed_rows->first) : -1) << "-"
                << (l.fixed_rows ? int(l.fixed_rows->second) : -1) << " band "
                << (l.top ? int(l.top->rows) : -1) << "/"
                << (band ? int(band->read().height()) : -1) << " shift " << l.content_shift;
        }
    }
}

// Transform layers sample in floats, so they are held to a threshold instead of byte equality:
// at most 10 differing pixels per 1000 of layer area, none off by more than 2.
TEST_F(ComposeShader, TransformLayersStayWithinTheThresholdOfTheCpu)
{
    std::mt19937 rng(113);
    auto real
        = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const uint32_t tw = 15, th = 45, w = 14, h = 20;
    auto padded = [&](const Canvas& c) {
        std::vector<uint8_t> px(size_t { tw } * th * 4, 0);
        const auto bytes = color_bytes(c.pixels());
        for (uint32_t y = 0; y < c.height(); ++y)
            std::copy_n(bytes.begin() + ptrdiff_t(size_t { y } * c.width() * 4),
                size_t { c.width() } * 4, px.begin() + ptrdiff_t(size_t { y } * tw * 4));
        return px;
    };
    for (int frame = 0; frame < 40; ++frame) {
        texes.clear();
        gpu->gl().glDeleteTextures(GLsizei(owned.size()), owned.data());
        owned.clear();
        PageCanvas page(test::noise_canvas(w, 40, rng, false));
        std::vector<Canvas> sources;
        std::vector<XformLayer> layers;
        const int count = 1 + frame % 2;
        for (int i = 0; i < count; ++i)
            sources.push_back(test::noise_canvas(12, 10, rng));
        for (int i = 0; i < count; ++i) {
            XformLayer x;
            x.src = &sources[size_t(i)];
            x.src_pos = { real(-4, 8), real(0, 30) };
            x.center = { x.src_pos.x + 6, x.src_pos.y + 5 };
            x.transform.rotate = real(-180, 180);
            x.transform.scale_x = real(0.5f, 1.6f);
            x.transform.scale_y = real(0.5f, 1.6f);
            x.transform.translate_x = real(-3, 3);
            x.transform.translate_y = real(-3, 3);
            x.opacity = frame % 3 == 0 ? 1.0f : real(0.2f, 1.0f);
            if (frame % 4 != 0) x.content = compose::content_bounds_of(sources[size_t(i)]);
            layers.push_back(x);
        }
        FrameLayers l;
        l.width = w;
        l.height = h;
        l.page = &page;
        l.scroll_px = int32_t(frame % 20);
        l.page_bg = 0x102030;
        l.xforms = layers;

        std::array<GLuint, kSlotCount> slots {};
        const auto page_px = padded(page.read());
        slots[0] = page_ring(tw, th, [&](uint32_t k) {
            return std::vector<uint8_t>(page_px.begin() + ptrdiff_t(k * tw * 4),
                page_px.begin() + ptrdiff_t((k + 1) * tw * 4));
        });
        for (size_t i = 0; i < sources.size(); ++i)
            slots[8 + i] = tex2d(tw, th, padded(sources[i]));

        std::vector<uint32_t> cpu(size_t { w } * h, 0);
        (void)cpu::compose(cpu, l);
        const auto out = draw(layer_uniforms(l, page.read().height()), slots);
        ASSERT_EQ(layer_uniforms(l, 1).xf_n, uint32_t(count));
        uint32_t differing = 0;
        int largest = 0;
        for (size_t i = 0; i < cpu.size(); ++i) {
            const int d = std::max({ std::abs(int(out[i].r) - int(cpu[i] >> 16 & 255)),
                std::abs(int(out[i].g) - int(cpu[i] >> 8 & 255)),
                std::abs(int(out[i].b) - int(cpu[i] & 255)) });
            differing += d ? 1 : 0;
            largest = std::max(largest, d);
        }
        const uint32_t area = uint32_t(count) * 12 * 10;
        EXPECT_LE(differing * 1000, 10 * area) << "frame " << frame;
        EXPECT_LE(largest, 2) << "frame " << frame;
    }
}

} // namespace
} // namespace zrv::compositor::gpu
