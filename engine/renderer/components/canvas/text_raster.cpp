#include "engine/renderer/components/canvas/text_raster.h"

#include "engine/renderer/components/canvas/state.h"

#include "engine/base/numeric.h"
#include "engine/text/text_renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zrv::components::canvas {

namespace text_raster {

namespace {

constexpr float kFar = 1e20f;

// The lower envelope of the parabolas (q − p)² + f(p) over n positions read and written with
// `stride` (Felzenszwalb and Huttenlocher). `v` and `z` are scratch of at least n and n + 1.
void edt_1d(float* f, size_t n, size_t stride, std::vector<float>& d, std::vector<int64_t>& v,
    std::vector<double>& z)
{
    if (n == 0) return;
    auto at = [&](int64_t p) { return double(f[size_t(p) * stride]); };
    auto meet = [&](int64_t q, int64_t p) {
        return ((at(q) + double(q) * double(q)) - (at(p) + double(p) * double(p)))
            / (2.0 * double(q) - 2.0 * double(p));
    };
    int64_t k = 0;
    v[0] = 0;
    z[0] = -std::numeric_limits<double>::infinity();
    z[1] = std::numeric_limits<double>::infinity();
    for (int64_t q = 1; q < int64_t(n); ++q) {
        // z[0] is −∞, so the loop stops at the first parabola at the latest.
        double s = meet(q, v[size_t(k)]);
        while (s <= z[size_t(k)]) {
            --k;
            s = meet(q, v[size_t(k)]);
        }
        ++k;
        v[size_t(k)] = q;
        z[size_t(k)] = s;
        z[size_t(k) + 1] = std::numeric_limits<double>::infinity();
    }
    k = 0;
    for (int64_t q = 0; q < int64_t(n); ++q) {
        while (z[size_t(k) + 1] < double(q))
            ++k;
        const double dq = double(q - v[size_t(k)]);
        d[size_t(q)] = float(dq * dq + at(v[size_t(k)]));
    }
    for (size_t q = 0; q < n; ++q)
        f[q * stride] = d[q];
}

} // namespace

std::vector<float> edt(
    std::span<const uint8_t> image, uint32_t w, uint32_t h, uint8_t target, uint32_t reach)
{
    const size_t count = size_t(w) * h;
    if (image.size() < count) return {};
    std::vector<float> f(count);
    // Down the columns the input is 0 or far, so the lower envelope is the square of the
    // distance to the nearest target pixel in the column (far in a column with none): two
    // sweeps over the rows find it, every column at once.
    std::vector<int64_t> last(w, -1);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* in = image.data() + size_t(y) * w;
        float* out = f.data() + size_t(y) * w;
        for (uint32_t x = 0; x < w; ++x) {
            if (in[x] == target) last[x] = y;
            out[x] = last[x] < 0 ? kFar : float((int64_t(y) - last[x]) * (int64_t(y) - last[x]));
        }
    }
    std::fill(last.begin(), last.end(), -1);
    for (uint32_t y = h; y-- > 0;) {
        const uint8_t* in = image.data() + size_t(y) * w;
        float* out = f.data() + size_t(y) * w;
        for (uint32_t x = 0; x < w; ++x) {
            if (in[x] == target) last[x] = y;
            if (last[x] < 0) continue;
            const int64_t below = last[x] - int64_t(y);
            out[x] = std::min(out[x], float(below * below));
        }
    }
    const size_t longest = std::max<size_t>(w, h);
    std::vector<float> d(longest);
    if (reach > 0 && reach <= 12) {
        // A short reach: along a row, the nearest of the positions within it. A column value
        // or a sum of reach² or more stands for "that far or farther".
        const float cap = float(reach) * float(reach);
        // Offset by offset over the whole row (the inner loops run over contiguous floats).
        for (uint32_t y = 0; y < h; ++y) {
            float* row = f.data() + size_t(y) * w;
            for (uint32_t x = 0; x < w; ++x)
                d[x] = std::min(row[x], cap);
            for (uint32_t x = 0; x < w; ++x)
                row[x] = d[x];
            for (uint32_t off = 1; off <= reach && off < w; ++off) {
                const float add = float(off) * float(off);
                float* out = row;
                const float* from = d.data() + off;
                const uint32_t n = w - off;
                // Each pixel against the one `off` to its right, and the other way.
                for (uint32_t x = 0; x < n; ++x)
                    out[x] = std::min(out[x], from[x] + add);
                for (uint32_t x = 0; x < n; ++x)
                    out[x + off] = std::min(out[x + off], d[x] + add);
            }
        }
        return f;
    }
    std::vector<int64_t> v(longest);
    std::vector<double> z(longest + 1);
    for (uint32_t y = 0; y < h; ++y)
        edt_1d(f.data() + size_t(y) * w, w, 1, d, v, z);
    return f;
}

std::vector<uint8_t> outline(
    std::span<const uint8_t> coverage, uint32_t w, uint32_t h, float radius)
{
    const size_t count = size_t(w) * h;
    std::vector<uint8_t> out(count, 0);
    if (coverage.size() < count || count == 0) return out;
    // Inside and outside with an empty border one pixel wide.
    const uint32_t pw = w + 2, ph = h + 2;
    std::vector<uint8_t> inside(size_t(pw) * ph, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            inside[size_t(y + 1) * pw + x + 1] = coverage[size_t(y) * w + x] >= 128 ? 1 : 0;
    // Pixels two or more beyond the band stay empty: their distances need not be exact.
    const float far = std::ceil(std::max(radius, 0.0f) + 2);
    const uint32_t reach = far < 4096 ? uint32_t(far) : 0;
    const std::vector<float> to_outside = edt(inside, pw, ph, 0, reach);
    const std::vector<float> to_inside = edt(inside, pw, ph, 1, reach);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const size_t at = size_t(y + 1) * pw + x + 1;
            const float d = std::sqrt(inside[at] ? to_outside[at] : to_inside[at]);
            const float c = std::clamp(radius + 1 - d, 0.0f, 1.0f);
            out[size_t(y) * w + x] = uint8_t(std::min(255.0f, std::round(c * 255)));
        }
    return out;
}

std::vector<uint8_t> box_down(std::span<const uint8_t> coverage, uint32_t w, uint32_t h, uint32_t n)
{
    if (n == 0) return {};
    const uint32_t ow = w / n, oh = h / n;
    std::vector<uint8_t> out(size_t(ow) * oh, 0);
    if (coverage.size() < size_t(w) * h) return out;
    const uint64_t area = uint64_t(n) * n;
    for (uint32_t j = 0; j < oh; ++j)
        for (uint32_t i = 0; i < ow; ++i) {
            uint64_t sum = 0;
            for (uint32_t y = j * n; y < j * n + n; ++y)
                for (uint32_t x = i * n; x < i * n + n; ++x)
                    sum += coverage[size_t(y) * w + x];
            out[size_t(j) * ow + i] = uint8_t((sum + area / 2) / area);
        }
    return out;
}

} // namespace text_raster

void Canvas2DContext::draw_text_offscreen(const OffscreenText& job, Color color)
{
    if (!job.renderer || job.text.empty()) return;
    // The bitmap's resolution: device pixels per canvas unit, never below a hundredth.
    const float s = std::max(std::max(m_state.transform.mean_scale(), 0.0001f), 0.01f);
    const double ascent = 0.8 * double(job.size), descent = 0.2 * double(job.size);
    // A margin of 2 canvas units on every side, and half the line width more around an
    // outline (at most an em: a wider line covers the text whole).
    const float half_line = job.stroke && std::isfinite(job.line_width) && job.line_width > 0
        ? std::min(job.line_width / 2, job.size)
        : 0.0f;
    const double margin = 2 + double(half_line);
    const double wd = std::ceil((double(job.natural_width) + 2 * margin) * s);
    const double hd = std::ceil((ascent + descent + 2 * margin) * s);
    if (!(wd >= 1 && wd <= 8192 && hd >= 1 && hd <= 8192)) return;
    const uint32_t w = uint32_t(wd), h = uint32_t(hd);
    // Outlines are traced on a 4 x 4 supersampled bitmap.
    const uint32_t k = job.stroke ? 4 : 1;
    if (uint64_t(k) * w * k * h > (uint64_t(1) << 27)) return;
    auto created = Canvas::create(k * w, k * h);
    if (created.is_error()) return;
    Canvas bitmap = created.release_value();
    if (bitmap.width() != k * w || bitmap.height() != k * h) return;
    const float l = s * float(k);
    Paint white;
    white.color = Color::rgba(255, 255, 255);
    job.renderer->draw_text_weighted(bitmap, job.text, job.bold, white, float(margin) * l,
        float(ascent + margin) * l, job.size * l, 0);
    std::vector<uint8_t> plane(bitmap.pixel_count());
    const std::span<const uint32_t> px = bitmap.pixels();
    for (size_t i = 0; i < plane.size(); ++i)
        plane[i] = uint8_t(px[i] >> 24);
    if (job.stroke) {
        plane = text_raster::outline(plane, k * w, k * h, job.line_width * l / 2);
        plane = text_raster::box_down(plane, k * w, k * h, k);
    }
    if (plane.size() != size_t(w) * h) return;
    auto rgba = std::make_shared<std::vector<uint8_t>>(plane.size() * 4);
    uint8_t* out = rgba->data();
    for (size_t i = 0; i < plane.size(); ++i) {
        out[4 * i] = color.r;
        out[4 * i + 1] = color.g;
        out[4 * i + 2] = color.b;
        out[4 * i + 3] = uint8_t((uint32_t(color.a) * plane[i] + 127) / 255);
    }
    // Stretched to the target width; the baseline lands on the job's y.
    const float r = job.target_width / std::max(job.natural_width, 0.000001f);
    draw_image_shared(std::move(rgba), w, h, 0, 0, float(w), float(h), job.x - float(margin) * r,
        float(double(job.y) - ascent - margin), r * float(w) / s, float(h) / s, true);
}

} // namespace zrv::components::canvas
