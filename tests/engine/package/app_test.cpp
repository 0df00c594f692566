/*
 * Checks how paths inside an app package are normalised, resolved and kept within their roots, and
 * how app folders are found. The path tests work on text alone and need no files. The AssetsTest
 * fixture builds a real folder tree with symbolic links, then sets the app root and the virtual
 * file callbacks, which are process-wide state that assets::resolve and assets::beside depend on.
 */
#include "engine/package/app_dir.h"
#include "engine/package/assets.h"
#include "engine/package/using_components_paths.h"

#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

namespace zrv::package {
namespace {

namespace fs = std::filesystem;

TEST(UsingComponentsPaths, NormalizeIsTextual)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // A surplus ".." is dropped: a/b/../../.. removes b, then a, then finds nothing and yields an
    // empty path. In an absolute path it stops at the root, so /../../etc gives /etc.
    const Case cases[] = {
        { "/a/./b/../c", "/a/c" },
        { "a/b/../../..", "" },
        { "../x", "x" },
        { "/..", "/" },
        { "/../../etc", "/etc" },
        { "a/b/", "a/b" },
        { "a//b", "a/b" },
        { ".", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(using_components::normalize(c.in).string(), c.out);
    }
}

TEST(UsingComponentsPaths, ResolveComponentPath)
{
    struct Case {
        const char* spec;
        const char* out;
    };
    // A leading slash starts from the package root, other specs from the component's folder. The
    // result is not held inside the package: ../../../x climbs from /pkg/pages/a to /x, so a
    // caller needs is_within to tell.
    const Case cases[] = {
        { "common", "/pkg/pages/a/common" },
        { "  ./x/y ", "/pkg/pages/a/x/y" },
        { "/common/t", "/pkg/common/t" },
        { "../../../x", "/x" },
        { "//etc/passwd", "/etc/passwd" },
        { "\xe3\x80\x80/c\xc2\xa0", "/pkg/c" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        EXPECT_EQ(using_components::resolve_component_path("/pkg", "/pkg/pages/a", c.spec).string(),
            c.out);
    }
}

TEST(UsingComponentsPaths, IsWithinComparesComponents)
{
    EXPECT_TRUE(using_components::is_within("/pkg", "/pkg/a/b"));
    EXPECT_TRUE(using_components::is_within("/pkg/", "/pkg"));
    // Comparing text prefixes would accept this one, since /pkg2/a begins with /pkg; as
    // components, pkg and pkg2 differ.
    EXPECT_FALSE(using_components::is_within("/pkg", "/pkg2/a"));
    EXPECT_FALSE(using_components::is_within("/pkg/a", "/pkg"));
    // A relative and an absolute path never contain one another, whichever side is which.
    EXPECT_FALSE(using_components::is_within("pkg", "/pkg/a"));
    EXPECT_FALSE(using_components::is_within("/pkg", "pkg/a"));
    // Doubled slashes and dots are ignored: pkg//a/./b counts as pkg/a/b.
    EXPECT_TRUE(using_components::is_within("pkg", "pkg//a/./b"));
    EXPECT_TRUE(using_components::is_within("/", "/etc"));
}

// A scratch folder holding a package, an outside folder and a file-system root.
class AssetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side out of each other's folders.
        m_dir = fs::temp_directory_path() / ("zrv_assets_" + std::to_string(::getpid()));
        // An aborted run with the same process id may have left its tree behind, and
        // create_symlink fails on a name that exists.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "pkg/images");
        fs::create_directories(m_dir / "pkg/assets/only");
        fs::create_directories(m_dir / "pkg/pages");
        fs::create_directories(m_dir / "outside");
        fs::create_directories(m_dir / "data/wxfile/usr");
        write(m_dir / "pkg/app.json", "{}");
        write(m_dir / "pkg/images/a.png", "png");
        write(m_dir / "pkg/assets/only/b.png", "png");
        write(m_dir / "outside/secret.txt", "secret");
        write(m_dir / "data/wxfile/usr/x.txt", "x");
        // Has the same relative name as the virtual file above, so a virtual path wrongly looked
        // up in the package would be found here and give a different result.
        write(m_dir / "pkg/usr/x.txt", "package copy");
        // Three of these links lead out of their root: a file, a whole folder and one under the
        // virtual root. The last stays inside the package and must keep working.
        fs::create_symlink(m_dir / "outside/secret.txt", m_dir / "pkg/images/leak.png");
        fs::create_symlink(m_dir / "outside", m_dir / "pkg/linkdir");
        fs::create_symlink(m_dir / "outside/secret.txt", m_dir / "data/wxfile/usr/leak.txt");
        fs::create_symlink(m_dir / "pkg/images/a.png", m_dir / "pkg/images/alias.png");
        assets::set_app_root(m_dir / "pkg");
        // Captured by value below, because the callbacks are called after SetUp has returned.
        const fs::path file_root = m_dir / "data/wxfile";
        assets::set_virtual_files(VirtualFiles {
            [file_root] { return file_root; },
            [file_root](std::string_view v) -> std::optional<fs::path> {
                std::string rest(v.substr(9));
                if (rest.find("..") != std::string::npos || rest.starts_with("/"))
                    return std::nullopt;
                return file_root / rest;
            },
            [file_root](const fs::path& host) -> std::optional<std::string> {
                // Links are resolved before comparing. For usr/leak.txt the result is
                // ../../outside/secret.txt, which starts with ".." and so gets no virtual name.
                auto rel = fs::weakly_canonical(host).lexically_relative(fs::canonical(file_root));
                if (rel.empty() || rel.string().starts_with("..")) return std::nullopt;
                return "wxfile://" + rel.string();
            },
        });
    }
    void TearDown() override
    {
        // The callbacks point into the folder about to be removed and would outlive this test.
        assets::set_virtual_files({});
        fs::remove_all(m_dir);
    }
    static void write(const fs::path& p, const char* text)
    {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    std::string found(std::string_view source)
    {
        auto r = assets::resolve(source);
        if (!r) return "none";
        // The scratch folder is resolved as well, since a temporary folder that is itself reached
        // through a link would not match a resolved path.
        return r->lexically_relative(fs::canonical(m_dir)).string();
    }

    fs::path m_dir;
};

TEST_F(AssetsTest, ResolvesInsideThePackage)
{
    struct Case {
        std::string source;
        const char* expected;
    };
    // A source missing at the package root is also tried under assets, which is how only/b.png is
    // found. A link is reported by its target, and a folder such as pages does not count as a
    // file.
    const Case cases[] = {
        { "/images/a.png", "pkg/images/a.png" },
        { "images/a.png", "pkg/images/a.png" },
        { "//images/a.png", "pkg/images/a.png" },
        { "only/b.png", "pkg/assets/only/b.png" },
        { "images/alias.png", "pkg/images/a.png" },
        { "pages", "none" },
        { "images/missing.png", "none" },
        { "wxfile://usr/x.txt", "data/wxfile/usr/x.txt" },
        { "ttfile://usr/x.txt", "data/wxfile/usr/x.txt" },
        { "wxfile://usr/none.txt", "none" },
        { "wxfile:/", "none" },
        { "file://" + (m_dir / "data/wxfile/usr/x.txt").string(), "data/wxfile/usr/x.txt" },
        { "file://localhost" + (m_dir / "data/wxfile/usr/x.txt").string(),
            "data/wxfile/usr/x.txt" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(found(c.source), c.expected);
    }
}

TEST_F(AssetsTest, RefusesEscapesFromTheRoots)
{
    const std::string outside = (m_dir / "outside/secret.txt").string();
    // The link may be the last name, as in leak.png, or a folder on the way, as in
    // linkdir/secret.txt; both are judged by where they end.
    const std::string cases[] = {
        outside,
        "file://" + outside,
        "../outside/secret.txt",
        "images/../../outside/secret.txt",
        "images/leak.png",
        "linkdir/secret.txt",
        "wxfile://usr/leak.txt",
        "/etc/passwd",
    };
    for (const auto& source : cases) {
        SCOPED_TRACE(source);
        EXPECT_EQ(found(source), "none");
    }
}

TEST_F(AssetsTest, RelativeSourcesLookBesideTheirFileFirst)
{
    write(m_dir / "pkg/pages/home/a.png", "beside");
    // Also creates the folder deep, which one case below starts from.
    write(m_dir / "pkg/pages/home/deep/c.png", "deeper");
    struct Case {
        const char* folder;
        const char* source;
        const char* expected;
    };
    // A hit comes back as a package path with a leading slash: pages/home with ../../images/a.png
    // drops both folders and gives /images/a.png. A miss returns the source unchanged.
    const Case cases[] = {
        { "pages/home", "a.png", "/pages/home/a.png" },
        { "pages/home", "./a.png", "/pages/home/a.png" },
        { "pages/home", "deep/../a.png", "/pages/home/a.png" },
        { "pages/home/deep", "../a.png", "/pages/home/a.png" },
        { "pages/home", "../../images/a.png", "/images/a.png" },
        // Nothing beside the file: the source as written, for the package-wide candidates.
        { "pages/home", "images/a.png", "images/a.png" },
        { "pages/home", "only/b.png", "only/b.png" },
        // A ".." above the package root is never joined, even where it would come back in.
        { "pages/home", "../../../pkg/images/a.png", "../../../pkg/images/a.png" },
        { "pages", "../../outside/secret.txt", "../../outside/secret.txt" },
        // Links out of the package stay refused beside the file too.
        { "images", "leak.png", "leak.png" },
        // Package-absolute paths and addresses with a scheme are not relative.
        { "pages/home", "/images/a.png", "/images/a.png" },
        { "pages/home", "https://example.com/a.png", "https://example.com/a.png" },
        { "pages/home", "data:image/png;base64,AAAA", "data:image/png;base64,AAAA" },
        { "pages/home", "wxfile://usr/x.txt", "wxfile://usr/x.txt" },
        { "", "images/a.png", "/images/a.png" },
        { "pages/home", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " | " + c.source);
        EXPECT_EQ(assets::beside(c.folder, c.source), c.expected);
    }
}

TEST_F(AssetsTest, WithoutAFileSystemVirtualPathsResolveToNothing)
{
    // Only virtual paths depend on the callbacks; files of the package are still found without
    // them.
    assets::set_virtual_files({});
    EXPECT_EQ(found("wxfile://usr/x.txt"), "none");
    EXPECT_EQ(found("images/a.png"), "pkg/images/a.png");
}

TEST_F(AssetsTest, DirListsAndResolvesSamplePackages)
{
    write(m_dir / "work/sample/b/app.json", "{}");
    write(m_dir / "work/sample/a/app.json", "{}");
    fs::create_directories(m_dir / "work/sample/c/app.json"); // a folder does not count
    fs::create_directories(m_dir / "work/sample/d");
    // The working directory belongs to the whole process, and the sample folder is looked up
    // relative to it, so it is put back at the end.
    const fs::path old = fs::current_path();
    fs::current_path(m_dir / "work");
    // Written as b then a but expected sorted. Folder c is left out because its app.json is a
    // folder, d because it has none.
    EXPECT_EQ(dir::list_apps(), (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(dir::resolve("a"), fs::path("sample/a"));
    // A name that matches no sample is returned as it stands, to be used as a path.
    EXPECT_EQ(dir::resolve("zzz"), fs::path("zzz"));
    EXPECT_FALSE(dir::is_mini_app("sample/c"));
    fs::current_path(old);
}

// The build option reaches the library: configured with -DZORV_DEV_FOLDER=/some/folder, the
// library must report that folder (it used to stay empty whatever was configured).
TEST(AppDir, DevFolderIsTheConfiguredOne)
{
    EXPECT_EQ(dir::dev_folder(), fs::path(ZRV_EXPECTED_DEV_FOLDER));
}

} // namespace
} // namespace zrv::package
