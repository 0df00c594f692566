/*
 * Exercises the compositor's GL device layer on a live context: opening, limits, error reporting,
 * texture uploads and moving the context between threads. Tests that need GL get a Gpu from
 * open_or_fail, which returns null after recording a failure, so they assert on the pointer before
 * using it. Uploads are checked by reading the texels back through read_tex. Renderer-string
 * classification, the Health precedence rules and table packing run on plain values with no
 * context. Error texts are compared word for word, so rewording a message means changing it here
 * too.
 */
#include "engine/compositor/gpu/device.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

namespace zrv::compositor::gpu {
namespace {

// EXPECT rather than ASSERT, because ASSERT macros need a void function; the null return lets the
// caller stop its own test.
std::unique_ptr<Gpu> open_or_fail(backend::GpuNeeds needs = { 2048, 4 })
{
    auto opened = open(needs);
    EXPECT_TRUE(opened.is_ok()) << (opened.is_error() ? opened.error().message : "");
    return opened.is_ok() ? opened.release_value() : nullptr;
}

// The texels of a rgba8ui texture, read through a framebuffer (integer reads come as uints).
std::vector<uint8_t> read_tex(const Gpu& gpu, const Tex& tex)
{
    const gl::Gles& g = gpu.gl();
    GLuint fbo = 0;
    g.glGenFramebuffers(1, &fbo);
    g.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    g.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex.id(), 0);
    EXPECT_EQ(g.glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum { GL_FRAMEBUFFER_COMPLETE });
    // Four uints per texel. Widening to size_t before multiplying keeps the product out of 32-bit
    // arithmetic.
    std::vector<GLuint> wide(size_t { tex.width() } * tex.height() * 4);
    g.glReadPixels(0, 0, static_cast<GLsizei>(tex.width()), static_cast<GLsizei>(tex.height()),
        GL_RGBA_INTEGER, GL_UNSIGNED_INT, wide.data());
    // Leaves framebuffer 0 bound instead of restoring the earlier binding, so a caller with its
    // own framebuffer must bind it again.
    g.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g.glDeleteFramebuffers(1, &fbo);
    // Narrows each uint to a byte; nothing is lost because rgba8ui channels hold 0 to 255.
    return { wide.begin(), wide.end() };
}

// The expected name and limits belong to llvmpipe, so this fails on a machine where another driver
// gets picked.
TEST(GpuDevice, OpensLlvmpipeSurfacelessWithItsFactsAndLimits)
{
    auto gpu = open_or_fail();
    ASSERT_TRUE(gpu);
    const backend::AdapterFacts& f = gpu->facts();
    EXPECT_EQ(f.api, backend::GpuApi::Gl);
    EXPECT_EQ(f.device_type, backend::AdapterType::Cpu);
    EXPECT_NE(f.name.find("llvmpipe"), std::string::npos) << f.name;
    EXPECT_NE(f.driver_info.find("OpenGL ES 3.2"), std::string::npos) << f.driver_info;
    EXPECT_EQ(f.max_texture_dimension_2d, 16384u);
    EXPECT_EQ(f.max_texture_array_layers, 2048u);
    EXPECT_EQ(gpu->version(), (std::pair { 3, 2 }));
    EXPECT_FALSE(gpu->health()->fatal());
}

TEST(GpuDevice, RefusesNeedsBeyondTheLimits)
{
    struct Case {
        backend::GpuNeeds needs;
        const char* text;
    };
    // Each row breaks one limit and satisfies the other: 20000 exceeds 16384 with only 4 layers,
    // then 5000 layers exceed 2048 with a side of 4096. The closing request equals both limits,
    // which shows that they are inclusive.
    const Case cases[] = {
        { { 20000, 4 }, "GPU 初始化失败：纹理边长上限 16384 小于需要的 20000" },
        { { 4096, 5000 }, "GPU 初始化失败：纹理数组层数上限 2048 小于需要的 5000" },
    };
    for (const Case& c : cases) {
        auto opened = open(c.needs);
        ASSERT_TRUE(opened.is_error());
        EXPECT_EQ(opened.error().message, c.text);
    }
    // The refused contexts are gone; a fitting request still opens.
    EXPECT_TRUE(open_or_fail({ 16384, 2048 }));
}

TEST(GpuDevice, FactsFromRendererStrings)
{
    struct Case {
        const char* renderer;
        backend::AdapterType type;
    };
    // The Radeon string also contains "LLVM 15.0.6", so finding LLVM in the name must not be
    // enough to classify an adapter as Cpu.
    const Case cases[] = {
        { "llvmpipe (LLVM 15.0.6, 256 bits)", backend::AdapterType::Cpu },
        { "softpipe", backend::AdapterType::Cpu },
        { "Google SwiftShader", backend::AdapterType::Cpu },
        { "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)",
            backend::AdapterType::Other },
    };
    for (const Case& c : cases) {
        const auto f
            = facts_from_strings(c.renderer, "Mesa", "OpenGL ES 3.2 Mesa 22.3.6", 16384, 2048);
        EXPECT_EQ(f.device_type, c.type) << c.renderer;
        EXPECT_EQ(f.api, backend::GpuApi::Gl);
        EXPECT_EQ(f.name, c.renderer);
        EXPECT_TRUE(f.downlevel_missing.empty());
    }
}

TEST(GpuDevice, HealthKeepsTheRightMessages)
{
    using Kind = GpuError::Kind;
    struct Case {
        const char* what;
        std::vector<std::pair<char, const char*>> steps; // m mark_lost, l on_lost, e on_error
        std::optional<GpuError> fatal;
    };
    // Precedence under test: the first error stays, a loss overrides an error, and a reported loss
    // outranks a mark whichever comes first. For example, l "Reset" then m "lost@3" stays "Reset",
    // while m "lost@3" then l "Destroyed x" becomes "Destroyed x".
    const Case cases[] = {
        { "healthy", {}, std::nullopt },
        { "first error kept", { { 'e', "a" }, { 'e', "b" } }, GpuError { Kind::Validation, "a" } },
        { "loss beats error", { { 'e', "a" }, { 'm', "lost@3" } },
            GpuError { Kind::DeviceLost, "lost@3" } },
        { "mark after a loss keeps it", { { 'l', "Reset" }, { 'm', "lost@3" } },
            GpuError { Kind::DeviceLost, "Reset" } },
        { "a later loss replaces a mark", { { 'm', "lost@3" }, { 'l', "Destroyed x" } },
            GpuError { Kind::DeviceLost, "Destroyed x" } },
    };
    for (const Case& c : cases) {
        // A fresh Health per row, since its state is sticky and would leak into the next case.
        Health h;
        for (const auto& [op, text] : c.steps) {
            if (op == 'm') h.mark_lost(text);
            if (op == 'l') h.on_lost(text);
            if (op == 'e') h.on_error(text);
        }
        EXPECT_EQ(h.fatal(), c.fatal) << c.what;
    }
}

TEST(GpuDevice, DriverErrorsAndDestroyedContextsReachTheHealthFlags)
{
    auto gpu = open_or_fail();
    ASSERT_TRUE(gpu);
    gpu->gl().glBindTexture(0x1234, 0); // not a texture target: GL_INVALID_ENUM
    gpu->poll_now();
    auto fatal = gpu->health()->fatal();
    ASSERT_TRUE(fatal);
    EXPECT_EQ(fatal->kind, GpuError::Kind::Validation);
    EXPECT_NE(fatal->text.find("GL 错误"), std::string::npos) << fatal->text;

    // The validation error is still recorded here, so this also shows a loss replacing it on a
    // real device.
    gpu->destroy_lost("lost@2");
    EXPECT_EQ(gpu->health()->fatal(), (GpuError { GpuError::Kind::DeviceLost, "lost@2" }));
    // Once the context is destroyed, make_current reports the stored loss text behind a fixed
    // prefix instead of succeeding.
    auto again = gpu->make_current();
    ASSERT_TRUE(again.is_error());
    EXPECT_EQ(again.error().message, "GPU 设备丢失：lost@2");
    gpu->poll_now(); // nothing current: no GL call
    gpu->wait_idle();
}

TEST(GpuDevice, TexEnsureKeepsWidthAndGrowsHeightOnly)
{
    auto gpu = open_or_fail();
    ASSERT_TRUE(gpu);
    std::optional<Tex> slot;
    struct Step {
        uint32_t w, h;
        bool replaced;
        uint32_t tex_w, tex_h;
    };
    // The rows share one slot, so their order matters. A 0 × 0 request becomes 1 × 1. With 8 × 10
    // held, asking for 8 × 4 reuses it, 8 × 11 replaces it for height, and 9 × 11 replaces it
    // because the width differs.
    const Step steps[] = {
        { 0, 0, true, 1, 1 },
        { 1, 1, false, 1, 1 },
        { 8, 10, true, 8, 10 },
        { 8, 4, false, 8, 10 },
        { 8, 10, false, 8, 10 },
        { 8, 11, true, 8, 11 },
        { 9, 11, true, 9, 11 },
    };
    for (const Step& s : steps) {
        EXPECT_EQ(Tex::ensure(slot, *gpu, s.w, s.h), s.replaced) << s.w << "x" << s.h;
        EXPECT_EQ(slot->width(), s.tex_w);
        EXPECT_EQ(slot->height(), s.tex_h);
    }
}

TEST(GpuDevice, UploadRowsWritesOnlyTheAskedRegion)
{
    auto gpu = open_or_fail();
    ASSERT_TRUE(gpu);
    // Source 10 texels wide, 6 rows, every byte distinct per position; texture 8 × 6.
    const uint32_t sw = 10, sh = 6, tw = 8;
    std::vector<uint8_t> source(size_t { sw } * sh * 4);
    // 10 × 6 × 4 is 240 bytes, so the values run from 1 to 240 without wrapping and none equals
    // the zero background.
    std::iota(source.begin(), source.end(), uint8_t { 1 });
    Tex tex = Tex::make(*gpu, tw, sh);
    std::vector<uint8_t> zeros(size_t { tw } * sh * 4, 0);
    // Gives every texel a known value first, so that stray writes outside the later region show
    // up.
    ASSERT_EQ(tex.upload_rows(*gpu, zeros, tw, 0, sh, tw), zeros.size());

    // Copies rows 2 to 4 and returns the bytes written, 8 × 3 × 4 = 96. The source stride stays 10
    // texels, so the last two of each row are skipped.
    EXPECT_EQ(tex.upload_rows(*gpu, source, sw, 2, 3, tw), uint64_t { tw } * 3 * 4);
    const auto got = read_tex(*gpu, tex);
    for (uint32_t y = 0; y < sh; ++y)
        for (uint32_t x = 0; x < tw; ++x)
            for (uint32_t c = 0; c < 4; ++c) {
                // Source and texture use the same row number but different strides: texel (0, 2)
                // starts at source byte 2 × 10 × 4 = 80, whose value is 81.
                const uint8_t want
                    = (y >= 2 && y < 5) ? source[(size_t { y } * sw + x) * 4 + c] : 0;
                ASSERT_EQ(got[(size_t { y } * tw + x) * 4 + c], want) << x << "," << y;
            }

    struct Refused {
        const char* what;
        uint32_t source_width, y0, rows, width;
    };
    // The width rows isolate their limits: 5 fits the texture but not a source 4 wide, and 9 fits
    // the source of 10 but not the texture of 8.
    const Refused refused[] = {
        { "no rows", sw, 0, 0, tw },
        { "no width", sw, 0, 2, 0 },
        { "rows past the source", sw, 4, 3, tw },
        { "rows past the texture", sw, 5, 2, tw },
        { "wider than the source", 4, 0, 1, 5 },
        { "wider than the texture", sw, 0, 1, 9 },
    };
    for (const Refused& r : refused)
        EXPECT_EQ(tex.upload_rows(*gpu, source, r.source_width, r.y0, r.rows, r.width), 0u)
            << r.what;
    // A refused upload must return 0 and also leave the texels as they were.
    EXPECT_EQ(read_tex(*gpu, tex), got);
    EXPECT_FALSE(gpu->health()->fatal());
}

TEST(GpuDevice, HandsTheContextOverAndTakesItBackFromAnotherUser)
{
    // Opened on one thread (the warm-up thread), used on another (the engine thread).
    std::unique_ptr<Gpu> gpu;
    std::thread opener([&] {
        gpu = open_or_fail();
        // An EGL context can be current on only one thread at a time, so the opener must let go
        // before the test thread can take it.
        if (gpu) gpu->release_current();
    });
    // The join also makes the opener's write to gpu visible here.
    opener.join();
    ASSERT_TRUE(gpu);
    ASSERT_TRUE(gpu->make_current().is_ok());
    auto other = open_or_fail(); // another GL user takes this thread
    ASSERT_TRUE(other);
    ASSERT_NE(gpu->display().egl->eglGetCurrentContext(), gpu->context());
    // Overwrites the owner mark so that the check below depends on make_current setting it again,
    // not just on the EGL switch.
    gl::thread_owner() = 1;
    ASSERT_TRUE(gpu->make_current().is_ok());
    EXPECT_EQ(gpu->display().egl->eglGetCurrentContext(), gpu->context());
    EXPECT_EQ(gl::thread_owner(), kCompositorOwner);
    // A round trip of 2 × 2 × 4 = 16 bytes shows that the regained context really works.
    Tex tex = Tex::make(*gpu, 2, 2);
    const std::vector<uint8_t> px(16, 7);
    EXPECT_EQ(tex.upload_rows(*gpu, px, 2, 0, 2, 2), 16u);
    EXPECT_EQ(read_tex(*gpu, tex), px);
    other.reset(); // not current: its destruction leaves this thread's context alone
    EXPECT_EQ(gpu->display().egl->eglGetCurrentContext(), gpu->context());
}

TEST(GpuDevice, PackLutIsLittleEndianFourPerWord)
{
    std::array<uint8_t, 256> identity;
    std::iota(identity.begin(), identity.end(), uint8_t { 0 });
    // Entry i lands in word i / 4 at bit 8 × (i % 4), so entries 0 to 3 give 0x03020100 and
    // entries 252 to 255 fill the last word, 63.
    const auto words = pack_lut(identity);
    EXPECT_EQ(words[0], 0x03020100u);
    EXPECT_EQ(words[1], 0x07060504u);
    EXPECT_EQ(words[63], 0xfffefdfcu);
}

} // namespace
} // namespace zrv::compositor::gpu
