/*
 * Checks how WebGL gets its EGL configs, contexts and displays. The config and context-retry tests
 * run on made-up tables and a fake driver, so they need no EGL library. The ANGLE and software
 * tests go through the real loader, with files and links laid out in temporary folders, and two of
 * them skip where libEGL.so.1 can't be loaded. Attribute lists are key and value pairs closed by
 * EGL_NONE, both in what create_with_retry hands the driver callback and in what it returns.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/game/webgl/egl.h"
#include "engine/gfx/gl/gles.h"
#include "tests/support/temp_folder.h"

namespace zrv::game::webgl::egl {
namespace {

// EGL's own bit values. 0x4 stands for ES 2 in the renderable mask and for windows in the surface
// mask, so swapping the two masks would still compile and mean something else.
constexpr EGLint kEs2 = 0x4, kEs3 = 0x40, kPbuffer = 0x1, kWindow = 0x4;

// A config as a fake display lists it: ES 2 and 3, pbuffers, 8-bit RGB unless changed.
ConfigAttribs config(EGLint alpha, EGLint depth, EGLint stencil, EGLint samples,
    EGLint surface = kPbuffer, EGLint renderable = kEs2 | kEs3, EGLint red = 8)
{
    // The struct starts with the two masks and the colour bits, while the parameters start with
    // alpha; brace initialisation goes by position, so a new field in ConfigAttribs must be
    // matched here. Green and blue stay at 8 whatever red is.
    return { renderable, surface, red, 8, 8, alpha, depth, stencil, samples };
}

struct PickCase {
    const char* name;
    std::vector<ConfigAttribs> table;
    ConfigRequest request;
    // An index into table, not a score; nullopt when no config qualifies.
    std::optional<size_t> expected;
};

TEST(WebGlEglConfig, PicksTheHighestScoreFirstListedOnTies)
{
    const ConfigRequest plain { true, false, false, 0, false };
    const ConfigRequest depth_wanted { true, true, false, 0, false };
    // The scores in the sample cases fit 200 less 10 for each sample away from the 4 asked: 8
    // samples give 200 - 40 = 160, 16 give 200 - 120 = 80. Having no samples falls outside that
    // sum and scores 0, so even 16 beats none.
    const ConfigRequest four_samples { true, true, false, 4, false };
    // Some mismatches put a config out, others only cost it score. No pbuffers, 5-bit red, 4-bit
    // alpha or a missing ES 3 put it out. Alpha 0 where alpha was asked only costs score: in the
    // ES 3 case that config still wins, as the other one can't take part.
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

    // A static function has no object, so the FakeDriver comes in through the user pointer given
    // to create_with_retry beside the function.
    static EGLContext create(void* user, const EGLint* list)
    {
        auto& d = *static_cast<FakeDriver*>(user);
        std::vector<EGLint> copy;
        // Steps over whole pairs, so EGL_NONE is only noticed where a key would stand; a list with
        // an odd value before it would be read past its end.
        for (const EGLint* p = list; *p != EGL_NONE; p += 2)
            copy.insert(copy.end(), { p[0], p[1] });
        copy.push_back(EGL_NONE);
        // Recorded before any refusal is looked at, so tried counts the failed attempts too and
        // keeps their order.
        d.tried.push_back(copy);
        for (size_t i = 0; i + 1 < copy.size(); i += 2) {
            if (copy[i] == EGL_CONTEXT_CLIENT_VERSION)
                for (int v : d.refused_versions)
                    if (copy[i + 1] == v) return EGL_NO_CONTEXT;
            // Only keys are compared, as i moves by two; a value that happens to equal a refused
            // attribute refuses nothing.
            for (EGLint a : d.refused_attributes)
                if (copy[i] == a) return EGL_NO_CONTEXT;
        }
        // The address of a static is a non-null handle that stays valid after the return. Every
        // success gives the same one, which is enough because the tests look at the version and
        // attributes.
        static int context;
        return &context;
    }
};

TEST(WebGlEglContext, RetriesWithoutTheLastAttributeUntilTheDriverTakesIt)
{
    // Order matters: pairs are dropped from the end, so the reset notification goes before robust
    // access does. With the version pair in front and EGL_NONE behind, the lists for one version
    // hold 7, 5 and then 3 numbers.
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
        // The list of 7 is refused for its last pair, then the list of 5 is taken, so ES 2 is
        // never reached.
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
        // Two versions with three lists each. Index 0 is ES 3 with everything, 2 is ES 3 alone,
        // and 5 is ES 2 alone, the last thing tried.
        ASSERT_EQ(d.tried.size(), 6u);
        EXPECT_EQ(d.tried[0].size(), 7u);
        EXPECT_EQ(d.tried[1], with_robust_access);
        EXPECT_EQ(d.tried[2], (std::vector<EGLint> { EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE }));
        EXPECT_EQ(d.tried[5], (std::vector<EGLint> { EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE }));
    }
}

// The file a loaded library came from, found through one of its functions.
std::string file_of(const void* function)
{
    Dl_info info {};
    // dladdr returns 0 when the address lies in no loaded object; the caller then gets an empty
    // string.
    if (!::dladdr(function, &info) || !info.dli_fname) return {};
    // Follows links to the real file, so a link made to this path doesn't depend on another link.
    // canonical throws if the path doesn't exist.
    return std::filesystem::canonical(info.dli_fname).string();
}

// "angle" loads only <folder>/libEGL.so.1 of an absolute folder; every other value names no
// candidate or is refused, and a file there that is no EGL library gives its path and why.
TEST(WebGlEglAngle, LoadsOnlyTheLibraryOfAnAbsoluteFolder)
{
    test_support::TempFolder empty("zrv-angle-empty");
    test_support::TempFolder junk("zrv-angle-junk");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // open_angle reads the file.
    std::ofstream(junk.file("libEGL.so.1")) << "not a library";
    test_support::TempFolder not_egl("zrv-angle-libc");
    // The library that holds printf loads without trouble but has no EGL functions, which takes
    // open_angle past loading and into its lookup of functions.
    std::filesystem::create_symlink(
        file_of(reinterpret_cast<const void*>(&std::printf)), not_egl.file("libEGL.so.1"));
    struct Case {
        const char* name;
        std::optional<std::string> folder;
        std::string expected; // the message, or its start when `prefix`
        bool prefix { false };
    };
    const Case cases[] = {
        { "unset", std::nullopt, "angle：没有候选库" },
        { "empty: no candidate, not /libEGL.so.1", "", "angle：没有候选库" },
        { "missing folder", "/nonexistent/zrv-angle", "angle：没有候选库" },
        { "folder without the library", empty.path().string(), "angle：没有候选库" },
        { "relative folder refused", "angle/lib",
            "angle：ZORV_ANGLE_DIR 不是绝对路径，不用：angle/lib" },
        { "relative dot folder refused", "./", "angle：ZORV_ANGLE_DIR 不是绝对路径，不用：./" },
        { "not a library: the loader's reason", junk.path().string(),
            "angle：" + junk.file("libEGL.so.1") + ": ", true },
        { "a library without EGL", not_egl.path().string(),
            "angle：" + not_egl.file("libEGL.so.1") + ": 缺函数 egl", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Unset is passed as a null pointer and stays distinct from an empty string; both must end
        // with no candidate.
        auto opened = open_angle(c.folder ? c.folder->c_str() : nullptr);
        ASSERT_TRUE(opened.is_error());
        // The loader's wording and the name of the missing function can differ between systems, so
        // those cases compare only the start, and print the whole message on failure.
        if (c.prefix)
            EXPECT_EQ(opened.error().message.substr(0, c.expected.size()), c.expected)
                << opened.error().message;
        else
            EXPECT_EQ(opened.error().message, c.expected);
    }
}

// A folder holding a link to the system's EGL: "angle" opens on that file, and its contexts
// take their GL entry points from it.
TEST(WebGlEglAngle, OpensThroughTheFolderLibrary)
{
    void* system = ::dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!system) GTEST_SKIP() << "no libEGL.so.1";
    const std::string egl_file = file_of(::dlsym(system, "eglGetDisplay"));
    test_support::TempFolder folder("zrv-angle");
    std::filesystem::create_symlink(egl_file, folder.file("libEGL.so.1"));
    // The folder has a trailing slash here and none in the test above; the library's path must
    // come out as folder.file spells it both ways.
    const std::string dir = folder.path().string() + "/";
    auto opened = open_angle(dir.c_str());
    ASSERT_TRUE(opened.is_ok()) << opened.error().message;
    const gl::Display& d = *opened.value();
    EXPECT_EQ(d.egl->path, folder.file("libEGL.so.1"));
    // Both lead to the same file on disk, yet must be two library objects, since each has its own
    // table of GL entry points.
    EXPECT_NE(d.egl, gl::egl_library().value());
    EXPECT_FALSE(d.has_extension("EGL_ANGLE_create_context_webgl_compatibility"));
    auto config = choose_config(d, ConfigRequest {});
    ASSERT_TRUE(config);
    auto context = create_context_ex(d, *config, EGL_NO_CONTEXT, true, false);
    ASSERT_TRUE(context.is_ok()) << context.error().message;
    // Its own table of GL entry points, not the system library's.
    auto table = gl::gles(*d.egl);
    ASSERT_TRUE(table.is_ok()) << table.error().message;
    EXPECT_NE(table.value(), gl::gles().value());
    // A second request gives the same pointer: the table is kept per library, not built anew.
    EXPECT_EQ(gl::gles(*d.egl).value(), table.value());
    // Only the context is destroyed. The display stays, because the next check expects open_angle
    // to return that very object.
    d.egl->eglDestroyContext(d.display, context.value().context);
    // The same folder again: the library and display made the first time.
    EXPECT_EQ(open_angle(dir.c_str()).value(), &d);
    ::dlclose(system);
}

// "swiftshader" is the software device; without one it fails with a line that says so.
TEST(WebGlEglSoftware, OpensOnTheSoftwareDevice)
{
    struct Case {
        const char* name;
        std::vector<const char*> devices;
        std::optional<size_t> expected;
    };
    // The strings are extension lists split by spaces, and the name must match as a whole word. In
    // the last case device 0 lacks it and device 1 has it as its second word, so the answer is
    // index 1.
    const Case cases[] = {
        { "no devices", {}, std::nullopt },
        { "hardware only", { "EGL_EXT_device_drm EGL_EXT_device_drm_render_node" }, std::nullopt },
        { "a device without a list", { nullptr }, std::nullopt },
        { "a longer name is not the name", { "EGL_MESA_device_software_x" }, std::nullopt },
        { "hardware, then software",
            { "EGL_EXT_device_drm", "EGL_EXT_device_drm_render_node EGL_MESA_device_software" },
            1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The user pointer is a plain void*, which a pointer to const can't convert to. The lambda
        // only reads through it, so the case table stays unchanged.
        auto list = const_cast<std::vector<const char*>*>(&c.devices);
        EXPECT_EQ(gl::software_device(
                      c.devices.size(),
                      [](void* user, size_t i) {
                          return (*static_cast<std::vector<const char*>*>(user))[i];
                      },
                      list),
            c.expected);
    }
    auto opened = display(Backend::SwiftShader);
    // Skips only when the library itself can't be loaded. Where it loads but no software device
    // opens, the test goes on and fails with the message.
    if (opened.is_error() && !gl::egl_library().is_ok()) GTEST_SKIP() << "no libEGL.so.1";
    ASSERT_TRUE(opened.is_ok()) << opened.error().message;
    EXPECT_EQ(opened.value()->platform, gl::Platform::SoftwareDevice);
    EXPECT_NE(opened.value(), display(Backend::System).value());
}

} // namespace
} // namespace zrv::game::webgl::egl
