// The per-device check of GPU transform layers: a synthetic frame with two rotated, scaled,
// translucent layers composed on both sides, held to a threshold (float sampling may land a
// pixel one step off).

#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "engine/compositor/frame/cpu_compositor.h"
#include "engine/compositor/gpu/compositor.h"

namespace zrv::compositor::gpu {

namespace {

// A linear congruential generator modulo 2^32: the same seed yields the same pixels on every run.
// The top byte is returned because the low bits of such a generator repeat after short periods.
struct Lcg {
    uint32_t state;
    uint8_t next()
    {
        state = state * 1664525u + 1013904223u;
        return uint8_t(state >> 24);
    }
};

// Red sits in the lowest byte: word(0x11, 0x22, 0x33, 0xFF) is 0xFF332211, unlike the 0x00RRGGBB
// words of composed frames.
uint32_t word(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return uint32_t { r } | uint32_t { g } << 8 | uint32_t { b } << 16 | uint32_t { a } << 24;
}

// A disc of random pixels, opaque on its left half and translucent on its right, in a
// transparent border that leaves room for the rotation.
Canvas test_source(Lcg& rng, uint32_t w, uint32_t h)
{
    auto made = Canvas::create(w, h);
    if (made.is_error()) return Canvas::create(1, 1).release_value();
    Canvas c = made.release_value();
    const float radius = float(std::min(w, h)) * 0.36f;
    const float cx = float(w) / 2.0f, cy = float(h) / 2.0f;
    auto px = c.pixels();
    for (uint32_t y = 0; y < c.height(); ++y)
        for (uint32_t x = 0; x < c.width(); ++x) {
            // Distances are taken from pixel centres, hence the half.
            const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
            if (!(std::sqrt(dx * dx + dy * dy) < radius)) continue;
            // The translucent half gets alphas from 40 to 167, as next() / 2 is at most 127.
            const uint8_t a = x < w / 2 ? 255 : uint8_t(40 + rng.next() / 2);
            // Separate variables fix the order of the draws; calls placed directly in word's
            // argument list could run in any order and change the picture between compilers.
            const uint8_t r = rng.next(), g = rng.next(), b = rng.next();
            px[size_t(y) * c.width() + x] = word(r, g, b, a);
        }
    return c;
}

compose::Transform transform(float degrees, float s, float tx, float ty)
{
    compose::Transform t;
    t.rotate = degrees;
    t.scale_x = s;
    // The slightly smaller vertical scale makes the two axes differ, so a mix-up of them shows in
    // the comparison.
    t.scale_y = s * 0.97f;
    t.translate_x = tx;
    t.translate_y = ty;
    return t;
}

} // namespace

// Composes one FrameLayers on the GPU and on the CPU and compares the results. True means within
// the threshold; false means the layers differ too much and have been turned off. The error string
// is kept for a check that could not be carried out.
Result<bool, std::string> xform_check(Compositor& gpu, uint32_t w, uint32_t h)
{
    Lcg rng { 0x7AF02B1Du };
    auto made = Canvas::create(std::max<uint32_t>(w, 1), std::max<uint32_t>(h, 1));
    if (made.is_error()) return std::string("自检合成失败（变换合成层）：画布");
    Canvas page_px = made.release_value();
    auto px = page_px.pixels();
    for (size_t i = 0; i < px.size(); ++i) {
        // One pixel in seven gets a random alpha, so the blend over page_bg is exercised too.
        const uint8_t a = i % 7 == 0 ? rng.next() : 255;
        const uint8_t r = rng.next(), g = rng.next(), b = rng.next();
        px[i] = word(r, g, b, a);
    }
    const PageCanvas page(std::move(page_px));
    // A third of the shorter side, kept within 16 to 640: 1080×2400 gives 360.
    const uint32_t side = std::clamp<uint32_t>(std::min(w, h) / 3, 16, 640);
    const Canvas a = test_source(rng, side + 9, side);
    const Canvas b = test_source(rng, side, side + 5);
    // The fractional parts put sample positions between source pixels, where interpolation
    // matters.
    const float ox = float(w) * 0.31f + 0.37f, oy = float(h) * 0.29f + 0.61f;
    const float half = float(side) / 2.0f;
    XformLayer la;
    la.src = &a;
    la.serial = UINT64_MAX - 1;
    la.src_pos = { ox, oy };
    la.center = { ox + half + 0.25f, oy + half };
    la.transform = transform(33.3f, 1.07f, 5.25f, -3.5f);
    la.opacity = 0.83f;
    la.content = compose::content_bounds_of(a);
    XformLayer lb;
    lb.src = &b;
    lb.serial = UINT64_MAX - 2;
    // Shifted by 0.4 of the side, 144 pixels for a side of 360, so the two layers overlap and
    // their order counts.
    lb.src_pos = { ox + float(side) * 0.4f, oy + 3.0f };
    lb.center = { ox + float(side) * 0.9f, oy + half + 3.0f };
    lb.transform = transform(-71.0f, 1.0f, 0, 0);
    lb.opacity = 1.0f;
    lb.content = compose::content_bounds_of(b);
    const XformLayer layers[] = { la, lb };

    // The frame refers to page, a and b by pointer, so these locals must outlive both
    // compositions.
    FrameLayers l;
    l.width = w;
    l.height = h;
    l.scale = 2.0f;
    l.page = &page;
    l.page_bg = 0x203040;
    l.xforms = layers;

    auto composed = gpu.compose_offscreen(l, true);
    if (composed.is_error())
        return fmt::format("自检合成失败（变换合成层）：{}", composed.error().display());
    auto read = gpu.read_back();
    if (read.is_error())
        return fmt::format("自检读回失败（变换合成层）：{}", read.error().display());
    std::vector<uint32_t> cpu_words(size_t(w) * h, 0);
    (void)cpu::compose(cpu_words, l);
    const XformDiff diff = rgb_diff(cpu_rgba(cpu_words), read.value());

    uint64_t area = 0;
    for (const XformLayer& x : layers) {
        const auto p = compose::blit_params(page.read().width(), page.read().height(), *x.src,
            x.src_pos, x.center, x.transform, x.content);
        if (!p) continue;
        // Sums the paste boxes: columns 10 to 110 by rows 5 to 55 add 5000. Overlap counts twice,
        // and an inverted box adds 0.
        area += uint64_t(std::max(p->cols.second - p->cols.first, 0))
            * uint64_t(std::max(p->rows.second - p->rows.first, 0));
    }
    // At least 1, so the threshold is never worked out from an empty area.
    area = std::max<uint64_t>(area, 1);
    const bool pass = xform_within(diff, area);
    if (!pass) {
        disable_gpu_xform();
        std::fprintf(stderr, "%s\n",
            fmt::format(
                "⚠ GPU 自检：变换合成层与 CPU 差 {} 点（层面积 {}，最大差 {}），关掉变换合成层",
                diff.bad, area, diff.worst)
                .c_str());
    } else if (diff.bad > 0) {
        std::fprintf(stderr, "%s\n",
            fmt::format(
                "🧪 GPU 自检：变换合成层与 CPU 差 {} 点（层面积 {}，最大差 "
                "{}），在阈值内",
                diff.bad, area, diff.worst)
                .c_str());
    }
    return pass;
}

} // namespace zrv::compositor::gpu
