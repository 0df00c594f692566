// The frame compose shader: one full-screen triangle whose fragments reproduce, in integer
// arithmetic, the bytes the CPU compositor writes. Compiled twice, with VERTEX or FRAGMENT
// defined after the version line. Rules that keep it byte-exact with the CPU:
// - textures are rgba8ui, read by texelFetch (no sampler, no normalisation);
// - blends are (c * a + d * (255 - a)) / 255 in uints, truncating;
// - dimming multiplies by a factor computed on the CPU and truncates (no division here);
// - channel k is written as (k + 0.25) / 255 so every float-to-unorm rounding lands on k;
// - transform layers sample in floats and are checked by a threshold, not byte for byte;
// - the action sheet's rounded edge, the CPU's one float blend, is rebuilt step by step with each
//   step's rounding (edge_over).
precision highp float;
precision highp int;

#ifdef VERTEX
void main()
{
    int i = gl_VertexID;
    float x = float((i << 1) & 2);
    float y = float(i & 2);
    gl_Position = vec4(2.0 * x - 1.0, 1.0 - 2.0 * y, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT
precision highp usampler2D;
precision highp usampler2DArray;

const uint SLICE_ROWS = 1024u;

struct XF {
    vec4 inv; // inverse matrix a, b, c, d
    vec4 ct; // the centre's place in the offscreen x, y; half a pixel less the fractions of
             // centre + translation x, y
    vec4 sp; // offscreen top-left in canvas coordinates, offscreen width, height
    vec4 op; // group opacity, content box known (1.0 or 0.0)
    ivec4 bx; // canvas columns [x0, x1), rows [y0, y1) the CPU blit touches
    uvec4 cb; // content bounds of the offscreen: columns [l, r), rows [t, b)
    uvec4 sz; // offscreen width, height; the whole-pixel origin x, y (as int bits)
};

layout(std140) uniform U {
    uint width;
    uint height;
    uint content_h;
    int scroll_px;
    uint canvas_w;
    uint canvas_h;
    uint ring_rows;
    uint page_bg;
    uint has_tabbar;
    uint tabbar_on;
    uint tabbar_px;
    uint tabbar_w;
    uint tabbar_h;
    uint fixed_on;
    uint fixed_row0;
    uint fixed_row_end;
    uint fixed_w;
    uint pull_rows;
    uint mode;
    uint fault_tint;
    uint top_px;
    uint top_rows;
    uint top_w;
    uint eb_mode;
    uint eb_off;
    uint eb_par;
    uint eb_shadow;
    uint eb_has_shot;
    float eb_dim;
    uint pass_y0;
    uint pass_y1;
    uint lut_on;
    uint sheet_on;
    int sheet_top;
    uint sheet_y0;
    uint sheet_y1;
    uint content_shift;
    uint xf_n;
    uint pull_top;
    uint pad2;
    vec4 eb_shadow_f[4];
    uvec4 lut[16];
    XF xf[4];
};

uniform usampler2DArray page;
uniform usampler2D tabbar;
uniform usampler2D fixed_layer;
uniform usampler2D pull_band;
uniform usampler2D pass_frame;
uniform usampler2D top_band;
uniform usampler2D eb_shot;
uniform usampler2D sheet_tex;
uniform usampler2D xf0;
uniform usampler2D xf1;
uniform usampler2D xf2;
uniform usampler2D xf3;
uniform usampler2D sheet_band;
// 1 when drawing into a window surface, whose rows run bottom-up; 0 offscreen.
uniform int flip_rows;

out vec4 frag;

uvec3 bgr(uvec4 t)
{
    return uvec3(t.z, t.y, t.x);
}

uvec3 unpack_rgb(uint c)
{
    return uvec3((c >> 16) & 255u, (c >> 8) & 255u, c & 255u);
}

uvec3 blend(uvec4 c, uvec3 d)
{
    if (c.a == 0u) return d;
    if (c.a == 255u) return c.rgb;
    return (c.rgb * c.a + d * (255u - c.a)) / 255u;
}

uvec3 dim(uvec3 c, float f)
{
    return uvec3(vec3(c) * f);
}

uint lut_entry(uint c)
{
    uint word = lut[c / 16u][(c / 4u) % 4u];
    return (word >> (8u * (c % 4u))) & 255u;
}

uint to_u8(float v)
{
    float f = floor(v);
    float r = (v - f >= 0.5) ? f + 1.0 : f;
    return uint(clamp(r, 0.0, 255.0));
}

uvec4 xf_texel(uint i, ivec2 p)
{
    if (i == 0u) return texelFetch(xf0, p, 0);
    if (i == 1u) return texelFetch(xf1, p, 0);
    if (i == 2u) return texelFetch(xf2, p, 0);
    return texelFetch(xf3, p, 0);
}

// Alpha-weighted bilinear sample of transform layer i at (fx, fy); transparent is all zero.
uvec4 sample_xf(uint i, float fx, float fy)
{
    int w = int(xf[i].sz.x);
    int h = int(xf[i].sz.y);
    float fx0 = floor(fx);
    float fy0 = floor(fy);
    float tx = fx - fx0;
    float ty = fy - fy0;
    int x0 = clamp(int(fx0), 0, w - 1);
    int x1 = clamp(int(fx0) + 1, 0, w - 1);
    int y0 = clamp(int(fy0), 0, h - 1);
    int y1 = clamp(int(fy0) + 1, 0, h - 1);
    uvec4 p00 = xf_texel(i, ivec2(x0, y0));
    uvec4 p10 = xf_texel(i, ivec2(x1, y0));
    uvec4 p01 = xf_texel(i, ivec2(x0, y1));
    uvec4 p11 = xf_texel(i, ivec2(x1, y1));
    if (p00.a == 0u && p10.a == 0u && p01.a == 0u && p11.a == 0u) return uvec4(0u);
    if (p00 == p10 && p00 == p01 && p00 == p11) return p00;
    float w00 = (1.0 - tx) * (1.0 - ty);
    float w10 = tx * (1.0 - ty);
    float w01 = (1.0 - tx) * ty;
    float w11 = tx * ty;
    float s00 = float(p00.a) * w00;
    float s10 = float(p10.a) * w10;
    float s01 = float(p01.a) * w01;
    float s11 = float(p11.a) * w11;
    float a = s00 + s10 + s01 + s11;
    if (a < 0.5) return uvec4(0u);
    float sum = s00 + s10 + s01 + s11;
    if (sum < 0.001) return uvec4(0u);
    vec3 c = (vec3(p00.rgb) * s00 + vec3(p10.rgb) * s10 + vec3(p01.rgb) * s01
                 + vec3(p11.rgb) * s11)
        / sum;
    return uvec4(to_u8(c.r), to_u8(c.g), to_u8(c.b), to_u8(a));
}

// Source over a destination that may be translucent.
uvec4 colour_blend(uvec4 s, uvec4 d)
{
    if (s.a == 0u) return d;
    if (d.a == 0u) return s;
    if (d.a == 255u) {
        if (s.a == 255u) return s;
        return uvec4((s.rgb * s.a + d.rgb * (255u - s.a)) / 255u, 255u);
    }
    uint inv = 255u - s.a;
    uint out_a = s.a + (d.a * inv) / 255u;
    if (out_a == 0u) return uvec4(0u);
    uint df = (d.a * inv) / 255u;
    return uvec4((s.rgb * s.a + d.rgb * df) / out_a, out_a);
}

// The nearest multiple of 2^-12 (ties upward, where the CPU's rounding takes the even one).
float on_grid(float v)
{
    return floor(v * 4096.0 + 0.5) / 4096.0;
}

uvec4 layer_pixel(uint i, int px, int py, uvec4 d)
{
    XF r = xf[i];
    // The CPU paste's arithmetic: offsets from the origin, the offset from the centre on a
    // grid of 2^-12, then the centre's place in the offscreen.
    float dy = float(py - int(r.sz.w)) + r.ct.w;
    float bd = r.inv.y * dy;
    float ed = r.inv.w * dy;
    float dx = float(px - int(r.sz.z)) + r.ct.z;
    float ux = on_grid((r.inv.x * dx) + bd) + r.ct.x;
    float uy = on_grid((r.inv.z * dx) + ed) + r.ct.y;
    if (ux < -0.5 || uy < -0.5 || ux > r.sp.z + 0.5 || uy > r.sp.w + 0.5) return d;
    if (r.op.y > 0.5
        && (ux < float(r.cb.x) - 1.5 || ux > float(r.cb.y) + 1.5 || uy < float(r.cb.z) - 1.5
            || uy > float(r.cb.w) + 1.5))
        return d;
    uvec4 s = sample_xf(i, ux - 0.5, uy - 0.5);
    if (s.a == 0u) return d;
    uint alpha = to_u8(float(s.a) * r.op.x);
    if (alpha == 0u) return d;
    if (alpha == 255u) return uvec4(s.rgb, 255u);
    return colour_blend(uvec4(s.rgb, alpha), d);
}

uvec4 xform_at(int px, int py, uvec4 d)
{
    for (uint i = 0u; i < 4u; ++i) {
        if (i >= xf_n) break;
        ivec4 b = xf[i].bx;
        if (b.x <= px && px < b.y && b.z <= py && py < b.w) d = layer_pixel(i, px, py, d);
    }
    return d;
}

// Page, transform layers, tab bar, fixed layer, navigation bar, pull indicator.
uvec3 base_at(uint x, uint y_out)
{
    uint y = y_out;
    // Rows the keyboard pushed past the bottom show the background, still under the
    // navigation bar and the pull indicator.
    bool pushed_out = false;
    if (content_shift > 0u && y_out >= top_px) {
        y = y_out + content_shift;
        pushed_out = y >= height;
    }
    uvec3 rgb = uvec3(0u);
    if (pushed_out) {
        rgb = unpack_rgb(page_bg);
    } else if (y < content_h && y >= top_px) {
        int sy = int(y - top_px) + scroll_px;
        if (sy >= 0 && uint(sy) < canvas_h && x < min(width, canvas_w)) {
            uint k = uint(sy) % ring_rows;
            uvec4 t = texelFetch(page, ivec3(int(x), int(k % SLICE_ROWS), int(k / SLICE_ROWS)), 0);
            rgb = t.rgb;
            if (xf_n > 0u) rgb = xform_at(int(x), sy, t).rgb;
        } else {
            rgb = unpack_rgb(page_bg);
        }
    } else if (y >= content_h && has_tabbar == 1u && tabbar_on == 1u) {
        uint ty = y - content_h;
        if (ty < min(tabbar_px, tabbar_h) && x < min(width, tabbar_w))
            rgb = texelFetch(tabbar, ivec2(int(x), int(ty)), 0).rgb;
    }
    if (!pushed_out && fixed_on == 1u && y >= top_px && x < min(width, fixed_w)) {
        uint fy = y - top_px;
        if (fy >= fixed_row0 && fy < fixed_row_end)
            rgb = blend(texelFetch(fixed_layer, ivec2(int(x), int(fy)), 0), rgb);
    }
    if (y_out < top_rows && x < min(width, top_w))
        rgb = blend(texelFetch(top_band, ivec2(int(x), int(y_out)), 0), rgb);
    if (y_out >= pull_top && y_out - pull_top < pull_rows)
        rgb = blend(texelFetch(pull_band, ivec2(int(x), int(y_out - pull_top)), 0), rgb);
    return rgb;
}

// 2^e as a float, for -126 <= e <= 127.
float pow2(int e)
{
    return uintBitsToFloat(uint(e + 127) << 23);
}

// v * k rounded to a float, for a normal v > 0 and k < 256: the product of the significand and k
// is an integer below 2^32, so converting it rounds once, as the multiplication would.
float times_small(float v, uint k)
{
    uint b = floatBitsToUint(v);
    uint m = (b & 0x7FFFFFu) | 0x800000u;
    int e = int((b >> 23) & 255u) - 127;
    return float(m * k) * pow2(e - 23);
}

// White laid with alpha a (0 < a) over d as the CPU's anti-aliased fill lays it, per channel
// trunc(a * 255 + (1 - a) * d + 0.5) with every step rounded to a float. The products come from
// integers, so no step can fuse with the sum after it (a fused multiply-add rounds once where
// the CPU rounds twice).
uvec3 edge_over(uvec3 d, float a)
{
    if (a >= 1.0) return uvec3(255u);
    float lit = times_small(a, 255u);
    float rest = 1.0 - a;
    uvec3 o;
    for (int c = 0; c < 3; ++c) {
        float under = d[c] == 0u ? 0.0 : times_small(rest, d[c]);
        o[c] = uint((lit + under) + 0.5) & 255u;
    }
    return o;
}

uvec3 shot_at(uint x, uint y)
{
    if (eb_has_shot == 0u) return uvec3(0u);
    return bgr(texelFetch(eb_shot, ivec2(int(x), int(y)), 0));
}

float shadow_factor(uint i)
{
    uint k = min(i, 15u);
    return eb_shadow_f[k / 4u][k % 4u];
}

uvec3 edge_back_at(uint x, uint y)
{
    uint off = eb_off;
    uvec3 rgb;
    if (eb_mode == 1u) {
        if (off == 0u) return base_at(x, y);
        if (x >= off)
            rgb = base_at(x - off, y);
        else
            rgb = dim(shot_at(min(x + eb_par, width - 1u), y), eb_dim);
    } else {
        if (x < off)
            rgb = dim(base_at(min(x + eb_par, width - 1u), y), eb_dim);
        else
            rgb = shot_at(x - off, y);
    }
    if (x < off && x + eb_shadow >= off) rgb = dim(rgb, shadow_factor(off - 1u - x));
    return rgb;
}

void main()
{
    uint x = uint(gl_FragCoord.x);
    uint y = flip_rows == 1 ? height - 1u - uint(gl_FragCoord.y) : uint(gl_FragCoord.y);
    uvec3 rgb;
    if (mode == 1u && y >= pass_y0 && y < pass_y1) {
        rgb = bgr(texelFetch(pass_frame, ivec2(int(x), int(y)), 0));
    } else if (mode == 1u && sheet_on == 1u && int(y) >= sheet_top && y < sheet_y0) {
        // The rounded band: the raster where the panel covers the pixel, else its white edge
        // over the dimmed page.
        ivec2 at = ivec2(int(x), int(y) - sheet_top);
        uvec4 t = texelFetch(sheet_band, at, 0);
        uint word = t.x | (t.y << 8) | (t.z << 16) | (t.w << 24);
        if (word == 0xFFFFFFFFu) {
            rgb = bgr(texelFetch(sheet_tex, at, 0));
        } else {
            rgb = base_at(x, y);
            if (lut_on == 1u) rgb = uvec3(lut_entry(rgb.r), lut_entry(rgb.g), lut_entry(rgb.b));
            if (word != 0u) rgb = edge_over(rgb, uintBitsToFloat(word));
        }
    } else if (mode == 1u && sheet_on == 1u && y >= sheet_y0 && y < sheet_y1) {
        rgb = bgr(texelFetch(sheet_tex, ivec2(int(x), int(y) - sheet_top), 0));
    } else {
        rgb = eb_mode != 0u ? edge_back_at(x, y) : base_at(x, y);
        if (mode == 1u && lut_on == 1u)
            rgb = uvec3(lut_entry(rgb.r), lut_entry(rgb.g), lut_entry(rgb.b));
    }
    if (fault_tint == 1u) rgb.r = min(rgb.r + 1u, 255u);
    frag = vec4((vec3(rgb) + 0.25) / 255.0, 1.0);
}
#endif
