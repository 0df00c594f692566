#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/game/webgl/egl.h"

namespace zrv::game::webgl::egl {
namespace {

constexpr EGLint kEs2 = 0x4, kEs3 = 0x40, kPbuffer = 0x1, kWindow = 0x4;

// A config as a fake display lists it: ES 2 and 3, pbuffers, 8-bit RGB unless changed.
ConfigAttribs config(EGLint alpha, EGLint depth, EGLint stencil, EGLint samples,
    EGLint surface = kPbuffer, EGLint renderable = kEs2 | kEs3, EGLint red = 8)
{
    return { renderable, surface, red, 8, 8, alpha, depth, stencil, samples };
}

struct PickCase {
    const char* name;
    std::vector<ConfigAttribs> table;
    ConfigRequest request;
    std::optional<size_t> expected;
};

TEST(WebGlEglConfig, PicksTheHighestScoreFirstListedOnTies)
{
    const ConfigRequest plain { true, false, false, 0, false };
    const ConfigRequest depth_wanted { true, true, false, 0, false };
    const ConfigRequest four_samples { true, true, false, 4, false };
    const PickCase cases[] = {
        { "same score, first listed wins", { config(8, 0, 0, 0), config(8, 0, 0, 0) }, plain, 0 },
        { "4 samples asked: 4 beats 8 (200 against 160)",
            { config(8, 24, 0, 8), config(8, 24, 0, 4) }, four_samples, 1 },
        { "samples asked: a config with 16 (80) beats one without (0)",
            { config(8, 24, 0, 0), config(8, 24, 0, 16) }, four_samples, 1 },
        { "no samples asked: none beats some", { config(8, 0, 0, 4), config(8, 0, 0, 0) }, plain,
            1 },
        { "depth wanted: 24 bits beat 16 by 50", { config(8, 16, 0, 0), config(8, 24, 0, 0) },
            depth_wanted, 1 },
        { "depth wanted: 16 bits beat none", { config(8, 0, 0, 0), config(8, 16, 0, 0) },
            depth_wanted, 1 },
        { "depth not wanted: none beats 24", { config(8, 24, 0, 0), config(8, 0, 0, 0) }, plain,
            1 },
        { "stencil not wanted: none beats 8", { config(8, 0, 8, 0), config(8, 0, 0, 0) }, plain,
            1 },
        { "alpha as asked outweighs depth, stencil and samples together",
            { config(0, 0, 0, 0), config(8, 24, 8, 4) }, { false, true, true, 4, false }, 0 },
        { "window surfaces too break a tie",
            { config(8, 0, 0, 0), config(8, 0, 0, 0, kPbuffer | kWindow) }, plain, 1 },
        { "ES 3 wanted: an ES 2-only config takes no part",
            { config(8, 0, 0, 0, kPbuffer, kEs2), config(0, 24, 8, 4, kPbuffer, kEs3) },
            { true, false, false, 0, true }, 1 },
        { "skipped: no pbuffers, 5-bit red, 4-bit alpha",
            { config(8, 0, 0, 0, kWindow), config(8, 0, 0, 0, kPbuffer, kEs2, 5),
                config(4, 0, 0, 0) },
            plain, std::nullopt },
        { "an empty list", {}, plain, std::nullopt },
    };
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pick_config(c.table, c.request), c.expected);
    }
}

// A fake eglCreateContext: refuses lists holding a refused attribute or a refused version,
// and records every list it was given.
struct FakeDriver {
    std::vector<EGLint> refused_attributes;
    std::vector<int> refused_versions;
    std::vector<std::vector<EGLint>> tried;

    static EGLContext create(void* user, const EGLint* list)
    {
        auto& d = *static_cast<FakeDriver*>(user);
        std::vector<EGLint> copy;
        for (const EGLint* p = list; *p != EGL_NONE; p += 2)
            copy.insert(copy.end(), { p[0], p[1] });
        copy.push_back(EGL_NONE);
        d.tried.push_back(copy);
        for (size_t i = 0; i + 1 < copy.size(); i += 2) {
            if (copy[i] == EGL_CONTEXT_CLIENT_VERSION)
                for (int v : d.refused_versions)
                    if (copy[i + 1] == v) return EGL_NO_CONTEXT;
            for (EGLint a : d.refused_attributes)
                if (copy[i] == a) return EGL_NO_CONTEXT;
        }
        static int context;
        return &context;
    }
};

TEST(WebGlEglContext, RetriesWithoutTheLastAttributeUntilTheDriverTakesIt)
{
    const std::vector<EGLint> robust { EGL_CONTEXT_OPENGL_ROBUST_ACCESS_EXT, EGL_TRUE,
        EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_EXT, EGL_LOSE_CONTEXT_ON_RESET_EXT };
    const std::vector<EGLint> with_robust_access { EGL_CONTEXT_CLIENT_VERSION, 3,
        EGL_CONTEXT_OPENGL_ROBUST_ACCESS_EXT, EGL_TRUE, EGL_NONE };
    {
        SCOPED_TRACE("a driver that refuses the reset notification keeps robust access");
        FakeDriver d { { EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_EXT }, {}, {} };
        const auto made = create_with_retry({ 3, 2 }, robust, &FakeDriver::create, &d);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->version, 3);
        EXPECT_EQ(made->attributes, with_robust_access);
        EXPECT_EQ(d.tried.size(), 2u);
    }
    {
        SCOPED_TRACE("a driver without ES 3 gets ES 2 with every attribute");
        FakeDriver d { {}, { 3 }, {} };
        const auto made = create_with_retry({ 3, 2 }, robust, &FakeDriver::create, &d);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->version, 2);
        EXPECT_EQ(made->attributes.size(), 7u);
        EXPECT_EQ(d.tried.size(), 4u); // three ES 3 lists, then the first ES 2 one
    }
    {
        SCOPED_TRACE("a driver that refuses everything is tried last pair first, then gives up");
        FakeDriver d { {}, { 3, 2 }, {} };
        EXPECT_FALSE(create_with_retry({ 3, 2 }, robust, &FakeDriver::create, &d));
        ASSERT_EQ(d.tried.size(), 6u);
        EXPECT_EQ(d.tried[0].size(), 7u);
        EXPECT_EQ(d.tried[1], with_robust_access);
        EXPECT_EQ(d.tried[2], (std::vector<EGLint> { EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE }));
        EXPECT_EQ(d.tried[5], (std::vector<EGLint> { EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE }));
    }
}

} // namespace
} // namespace zrv::game::webgl::egl
