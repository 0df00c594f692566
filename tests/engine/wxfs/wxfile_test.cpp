/*
 * Tests the mapping between virtual paths and the per-package file root, along with temporary
 * names, imports and thread-private roots. Roots sets the process-wide data folder and package
 * folder from which root() is derived, so each test constructs it before calling anything else.
 * Expected paths are built from root() because the folder's full name is not fixed.
 */
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

#include "engine/base/data_dir.h"
#include "engine/js/app_scope.h"
#include "engine/package/assets.h"
#include "engine/wxfs/wxfile.h"

namespace zrv::wxfs::wxfile {
namespace {

namespace fs = std::filesystem;

// A private data folder and two packages both named "demo", set as the process-wide roots
// for the test and cleared afterwards.
struct Roots {
    fs::path base;
    Roots()
    {
        char name[] = "/tmp/zorv-wxfile-XXXXXX";
        base = ::mkdtemp(name);
        fs::create_directories(base / "one/demo");
        fs::create_directories(base / "two/demo");
        // The data folder is only named here, not created, so the code under test has to make what
        // it needs.
        set_data_dir(base / "data");
        package::assets::set_app_root(base / "one/demo");
    }
    ~Roots()
    {
        package::assets::set_app_root({});
        set_data_dir({});
        fs::remove_all(base);
    }
};

// Covers both directions of refusal and mapping: a null want means no path at all, while an empty
// one means the root itself.
TEST(WxFile, PathsMapOnlyPlainNamesUnderTheRoot)
{
    Roots roots;
    const fs::path r = root();
    struct Case {
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        { "wxfile://usr/a.png", "usr/a.png" },
        { "ttfile://user/a", "usr/a" },
        { "ttfile://temp/b", "tmp/b" },
        { "wxfile://", "" },
        { "wxfile://a//b", "a//b" },
        { "wxfile://../x", nullptr },
        { "wxfile://usr/../../x", nullptr },
        { "wxfile:///etc/passwd", nullptr },
        { "wxfile://./a", nullptr },
        { "http://x", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto p = to_path(c.text);
        if (!c.want) {
            EXPECT_FALSE(p.has_value());
            continue;
        }
        ASSERT_TRUE(p.has_value());
        // Appending an empty string to a path adds a trailing slash, which would compare unequal
        // to the root, so that case uses r directly.
        EXPECT_EQ(*p, std::string(c.want).empty() ? r : r / c.want);
    }
    // canonical only swaps the scheme and does not judge the rest: the result has the triple-slash
    // form that to_path refuses above.
    EXPECT_EQ(canonical("ttfile:///x"), "wxfile:///x");
}

// Both packages sit in a folder called demo, so the name alone would make them share files. The
// part after demo- has to tell them apart, while both roots stay under one parent.
TEST(WxFile, SameFolderNamesGetSeparateRoots)
{
    Roots roots;
    const fs::path first = root();
    package::assets::set_app_root(roots.base / "two/demo");
    const fs::path second = root();
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.filename().string().starts_with("demo-"));
    EXPECT_EQ(first.parent_path(), second.parent_path());
}

TEST(WxFile, ImportCopiesIntoAPrivateTempArea)
{
    Roots roots;
    // The upper-case ending checks that the imported name gets .jpg in lower case.
    const fs::path outside = roots.base / "photo.JPG";
    std::ofstream(outside, std::ios::binary) << "jpeg";
    auto imported = import(outside);
    ASSERT_TRUE(imported.is_ok()) << imported.error().message;
    EXPECT_TRUE(imported.value().starts_with("wxfile://tmp/tmp_"));
    EXPECT_TRUE(imported.value().ends_with(".jpg"));
    auto host = to_path(imported.value());
    ASSERT_TRUE(host.has_value());
    std::ifstream in(*host, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "jpeg");
    // A file already inside the root keeps its own path.
    EXPECT_EQ(import(*host).value(), imported.value());
    EXPECT_EQ(from_path(*host).value(), imported.value());
    EXPECT_FALSE(from_path(roots.base / "photo.JPG").has_value());
    EXPECT_TRUE(import(roots.base / "missing").is_error());
    // The folders made for it are private to the user.
    struct stat st { };
    // Asks the system for the real mode, of which the mask keeps just the permission bits; 0700
    // leaves group and others without access.
    ASSERT_EQ(::stat(temp_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(WxFile, TempNamesCountUp)
{
    Roots roots;
    TempFile a = new_temp(".png");
    TempFile b = new_temp("");
    EXPECT_TRUE(a.virtual_path.starts_with("wxfile://tmp/tmp_"));
    EXPECT_TRUE(a.virtual_path.ends_with(".png"));
    EXPECT_EQ(b.virtual_path.find('.', 13), std::string::npos);
    EXPECT_EQ(a.host_path.parent_path(), root() / "tmp");
    // new_temp only hands out a name; creating the file is left to the caller.
    EXPECT_FALSE(fs::exists(a.host_path));
}

// Follows root() through nested scopes: each ScopedPrivateRoot replaces it for the current thread,
// and its end brings back the previous one, from inner to outer to the program's root.
TEST(WxFile, PrivateRootKeepsAThreadsFilesApartAndRemovesThem)
{
    Roots roots;
    const fs::path program_root = root();
    // Declared outside the block so that the folder's removal can be checked once outer is gone.
    fs::path outer_folder;
    {
        ScopedPrivateRoot outer;
        outer_folder = outer.folder();
        ASSERT_FALSE(outer_folder.empty());
        EXPECT_EQ(root(), outer_folder);
        struct stat st { };
        ASSERT_EQ(::stat(outer_folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        // Whatever the scripts write lands inside, and is named back from there.
        fs::create_directories(*to_path("wxfile://usr"));
        std::ofstream(*to_path("wxfile://usr/note.txt")) << "x";
        EXPECT_TRUE(fs::exists(outer_folder / "usr/note.txt"));
        EXPECT_FALSE(fs::exists(program_root / "usr/note.txt"));
        EXPECT_EQ(from_path(outer_folder / "usr/note.txt"), "wxfile://usr/note.txt");
        EXPECT_EQ(temp_dir(), outer_folder / "tmp");

        // Other threads still see the program's root.
        fs::path seen;
        // Joining at once makes the write to seen finish before it is read, and keeps the captured
        // reference valid.
        std::thread([&] { seen = root(); }).join();
        EXPECT_EQ(seen, program_root);

        {
            ScopedPrivateRoot inner;
            EXPECT_EQ(root(), inner.folder());
            EXPECT_NE(inner.folder(), outer_folder);
        }
        EXPECT_EQ(root(), outer_folder);
    }
    EXPECT_EQ(root(), program_root);
    // The folder still held usr/note.txt, so the scope's end must remove contents as well.
    EXPECT_FALSE(fs::exists(outer_folder));
}

} // namespace
} // namespace zrv::wxfs::wxfile
