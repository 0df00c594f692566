/*
 * Checks how script paths turn into host paths, first with fixed tables and then with random
 * input. A table row pairs a text with the host path and writability, or the extension, that it
 * must give. The random test sends one generated path through resolve, the JSON operations and
 * DownloadFile in the same Sandbox, then compares a canary file outside the roots with its state
 * before the loop. Files left by one round are input for later ones.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>
#include <sys/stat.h>

#include "engine/wxfs/resolve.h"
#include "engine/wxfs/wxfile.h"
#include "tests/engine/wxfs/sandbox.h"

namespace zrv::wxfs {
namespace {

namespace fs = std::filesystem;
using testing::get;
using testing::put;
using testing::Sandbox;

// The result carries its own quotes, so callers join it into an object without adding any. A NUL
// comes out as an escape, and the replace handler swaps invalid UTF-8 for U+FFFD where the default
// one would throw.
std::string nlohmann_escape(const std::string& text)
{
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(Resolve, FormsAreasAndRefusals)
{
    Sandbox box;
    const Roots& roots = box.context.roots;
    struct Case {
        const char* text;
        const char* host; // relative to the sandbox; null: resolves to nothing
        bool writable;
    };
    // The files named here do not exist, so a path must resolve without its target being on disk.
    // The usrx row shows that the writable area is matched as a whole component: files/usrx/a
    // begins with the same letters as files/usr yet stays read-only. A dot may sit inside a
    // package path, as in a/./b, but not lead it.
    const Case cases[] = {
        { "wxfile://usr", "files/usr", true },
        { "wxfile://usr/", "files/usr", true },
        { " wxfile://usr/a.txt\t", "files/usr/a.txt", true },
        { "wxfile://usrx/a", "files/usrx/a", false },
        { "wxfile://tmp/a", "files/tmp/a", false },
        { "wxfile://", "files", false },
        { "wxfile:////", "files", false },
        { "wxfile://usr/../tmp", nullptr, false },
        { "wxfile://./usr", nullptr, false },
        { "wxfile:///etc/passwd", nullptr, false },
        { "ttfile://user/a", "files/usr/a", true },
        { "ttfile://temp/a", "files/tmp/a", false },
        { "data/a.png", "pkg/data/a.png", false },
        { "/data/a.png", "pkg/data/a.png", false },
        { "a//b", "pkg/a//b", false },
        { "a/./b", "pkg/a/./b", false },
        { "./a", nullptr, false },
        { "a/../b", nullptr, false },
        { "../x", nullptr, false },
        { "/", nullptr, false },
        { "http://x/a.png", nullptr, false },
        { "", nullptr, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = resolve(c.text, roots);
        if (!c.host) {
            EXPECT_FALSE(r);
            continue;
        }
        // ASSERT leaves the test at once, so an empty r is not dereferenced below.
        ASSERT_TRUE(r);
        EXPECT_EQ(r->host, box.dir / c.host);
        EXPECT_EQ(r->writable, c.writable);
    }
    // A NUL inside the text is refused as a whole, not cut short where the system would.
    EXPECT_FALSE(resolve(std::string_view("wxfile://usr/a\0/../../x", 23), roots));
    // File URIs name the same files as their virtual paths, but only under the root.
    fs::create_directories(box.usr());
    put(box.usr() / "f.txt", "f");
    // The host path starts with a slash, so the first form has an empty host and the second names
    // localhost; both must be accepted.
    for (std::string uri : { "file://" + (box.usr() / "f.txt").string(),
             "file://localhost" + (box.usr() / "f.txt").string() }) {
        auto r = resolve(uri, roots);
        ASSERT_TRUE(r) << uri;
        EXPECT_TRUE(r->writable);
    }
    EXPECT_FALSE(resolve("file:///etc/passwd", roots));
    // With no package root, a relative path has nothing to resolve against and is refused.
    EXPECT_FALSE(resolve("data/a", Roots { box.files(), std::nullopt }));
    EXPECT_EQ(to_virtual(box.files(), box.files()), "wxfile://");
    EXPECT_EQ(to_virtual(box.usr() / "a", box.files()), "wxfile://usr/a");
    EXPECT_FALSE(to_virtual("/etc/passwd", box.files()));
}

TEST(Resolve, ExtensionsOfUrls)
{
    struct Case {
        const char* url;
        const char* want;
    };
    // The extension comes from the last path component alone and in lower case. In the first row,
    // a search for the last dot of the whole URL would stop in the fragment and give y instead of
    // jpg. A dot in a folder name, an empty ending, six letters or a hyphen all give an empty
    // string.
    const Case cases[] = {
        { "https://x.com/a/b.JPG?v=1.2#x.y", "jpg" },
        { "https://x.com/a.b/c", "" },
        { "https://x.com/a.abcdef", "" },
        { "https://x.com/a.", "" },
        { "https://x.com/a.mp3", "mp3" },
        { "https://x.com/a.p-g", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(wxfile::ext_of_url(c.url), c.want) << c.url;
}

// Random paths over a package and a user area with links planted to the outside and across
// areas: every operation and a download either refuses or stays inside its root, only the user area
// is ever written, and a file outside keeps its bytes and times.
TEST(Resolve, RandomPathsStayInsideTheirRoots)
{
    Sandbox box;
    const fs::path outside = box.dir / "outside";
    put(outside / "canary", "canary");
    put(box.files() / "tmp/t.txt", "temporary");
    put(box.package() / "data/p.txt", "package");
    // Planted again whenever a recursive removal took them.
    const auto plant = [&] {
        // Links from earlier rounds usually still exist; the error_code overloads turn that into
        // an ignored result instead of an exception.
        std::error_code ec;
        fs::create_directories(box.usr() / "sub", ec);
        fs::create_symlink(outside, box.usr() / "out_abs", ec);
        fs::create_symlink("../../outside", box.usr() / "out_rel", ec);
        fs::create_symlink("../tmp", box.usr() / "to_tmp", ec);
        fs::create_symlink("../../outside/canary", box.usr() / "sub/canary_link", ec);
    };
    fs::create_symlink(outside, box.package() / "out_abs");
    fs::create_symlink("../outside", box.package() / "out_rel");
    // The struct keyword is needed because the function stat hides the type of the same name.
    struct stat before { };
    ASSERT_EQ(::stat((outside / "canary").c_str(), &before), 0);

    const std::vector<std::string> prefixes = { "wxfile://", "ttfile://", "", "/",
        "file://" + box.files().string() + "/", "file://localhost" + box.files().string() + "/" };
    // An empty part produces a doubled or trailing slash. The strings holding a NUL need an
    // explicit length, or they would end at it.
    const std::vector<std::string> parts = { "usr", "user", "tmp", "temp", "store", "..", ".", "",
        "out_abs", "out_rel", "to_tmp", "sub", "canary_link", "canary", "data", "p.txt", "t.txt",
        "\\", "a\\..", "new", "outside", std::string("a\0b", 3), std::string("\0", 1) };
    const char* ops_with_one_path[] = { "readFile", "writeFile", "appendFile", "unlink", "mkdir",
        "rmdir", "truncate", "access", "stat", "readdir", "getFileInfo", "open" };
    // A fixed seed repeats the same paths on each run, so a failure can be reproduced. An extra
    // call to rng shifts the paths that follow.
    std::mt19937 rng(58);
    auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
    // Results of the operations are dropped because refusal and success are both acceptable; the
    // checks after the loop decide. The rename to usr/r also supplies a source for the copy back
    // to the random path.
    for (int i = 0; i < 1500; ++i) {
        plant();
        std::string path = pick(prefixes);
        const int n = 1 + int(rng() % 4);
        for (int k = 0; k < n; ++k) {
            if (k) path += '/';
            path += pick(parts);
        }
        SCOPED_TRACE(path);
        if (auto r = resolve(path, box.context.roots)) {
            // Normalising folds away dot-dot elements first, since a path could otherwise begin
            // with the sandbox folder and still climb out of it. This is purely textual and
            // follows no links; the canary covers those.
            const std::string host = r->host.lexically_normal().string();
            EXPECT_EQ(host.rfind(box.dir.string(), 0), 0u) << host;
            if (r->writable) {
                EXPECT_EQ(host.rfind(box.usr().string(), 0), 0u) << host;
            }
        }
        const std::string op = ops_with_one_path[rng() % std::size(ops_with_one_path)];
        // The path goes in under three keys, so one argument string serves operations that name it
        // differently.
        std::string args = R"({"filePath":)" + nlohmann_escape(path) + R"(,"path":)"
            + nlohmann_escape(path) + R"(,"dirPath":)" + nlohmann_escape(path)
            + R"(,"data":"x","flag":"w","length":1,"recursive":true})";
        (void)box.call(op, args);
        (void)box.call(
            "rename", R"({"oldPath":)" + nlohmann_escape(path) + R"(,"newPath":"wxfile://usr/r"})");
        (void)box.call(
            "copyFile", R"({"srcPath":"wxfile://usr/r","destPath":)" + nlohmann_escape(path) + "}");
        // A download to the path, through the writer the network uses.
        if (auto r = resolve(path, box.context.roots); r && r->writable)
            if (auto file = ops::DownloadFile::create(*r, path); file.is_ok()) {
                const uint8_t byte = 'd';
                (void)file.value()->write(std::span(&byte, 1));
                (void)file.value()->finish();
            }
    }
    struct stat after { };
    ASSERT_EQ(::stat((outside / "canary").c_str(), &after), 0);
    EXPECT_EQ(get(outside / "canary"), "canary");
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    // Nanoseconds catch a rewrite with the same bytes within the same second.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // A single entry means that nothing was created beside the canary.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    EXPECT_EQ(get(box.files() / "tmp/t.txt"), "temporary");
    EXPECT_EQ(get(box.package() / "data/p.txt"), "package");
    // The loop may have opened files under this owner and closes none itself.
    ops::close_owner_fds(box.context.owner);
}

} // namespace
} // namespace zrv::wxfs
