/*
 * Checks how file names are rewritten as a host call goes out and its reply comes back. On the way
 * out, annotate_host_call adds the temporary folder and the real paths of the files the arguments
 * name; on the way back, import_reply_files turns "file:" URLs of handed files into virtual paths.
 * Both tests start with a Roots, which points the process-wide data folder and app root at a fresh
 * temporary folder and must outlive the calls under test.
 */
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "engine/base/data_dir.h"
#include "engine/package/assets.h"
#include "engine/runtime/app_host.h"
#include "engine/wxfs/wxfile.h"

namespace zrv::runtime::app_host {
namespace {

namespace fs = std::filesystem;

struct Roots {
    fs::path base;
    Roots()
    {
        // mkdtemp writes the generated name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/zorv-app-host-XXXXXX";
        base = ::mkdtemp(name);
        fs::create_directories(base / "demo");
        set_data_dir(base / "data");
        package::assets::set_app_root(base / "demo");
    }
    ~Roots()
    {
        package::assets::set_app_root({});
        // The process-wide settings are cleared before the folder is deleted, so no later test
        // starts with a path that is gone.
        set_data_dir({});
        fs::remove_all(base);
    }
    fs::path file(const char* rel, const char* text)
    {
        fs::path p = base / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
};

TEST(AppHost, AnnotatesHostCallsWithTempDirAndFiles)
{
    Roots roots;
    auto tmp = wxfs::wxfile::to_path("wxfile://tmp/a.png").value();
    fs::create_directories(tmp.parent_path());
    std::ofstream(tmp) << "png";
    auto event = json::parse(
        R"({"type":"hostCall","id":3,"api":"previewImage",)"
        R"("args":{"current":"wxfile://tmp/a.png","urls":["wxfile://tmp/a.png","wxfile://tmp/none.png","wxfile://tmp"]}})")
                     .release_value();
    annotate_host_call(event);
    std::string text = json::write(event);
    EXPECT_EQ(text,
        R"({"api":"previewImage","args":{"current":"wxfile://tmp/a.png","urls":["wxfile://tmp/a.png","wxfile://tmp/none.png","wxfile://tmp"]},)"
        R"("files":{"wxfile://tmp/a.png":")"
            + tmp.string() + R"("},"id":3,"tempDir":")" + wxfs::wxfile::temp_dir().string()
            + R"(","type":"hostCall"})");
    auto none = json::parse(
        R"({"type":"hostCall","id":4,"api":"x","args":{"p":"wxfile://tmp/none.png"}})")
                    .release_value();
    // With no existing file among the arguments the "files" member is left out altogether, not
    // written as an empty object.
    annotate_host_call(none);
    EXPECT_FALSE(none.contains("files"));
    EXPECT_TRUE(none.contains("tempDir"));
}

TEST(AppHost, ImportsOnlyFilesTheHostHandedOver)
{
    Roots roots;
    fs::path picked = roots.file("home/a b.jpg", "picked");
    fs::path secret = roots.file("home/id_rsa", "secret");
    std::vector<fs::path> handed { picked };
    HandedFiles files(handed);

    // The same URL twice is copied once and gets the same virtual path.
    std::string url = "file://" + picked.string();
    std::string reply
        = import_reply_files(R"({"tempFilePaths":[")" + url + R"(",")" + url + R"("]})", files);
    auto value = json::parse(reply).release_value();
    std::string first = value["tempFilePaths"][0];
    EXPECT_TRUE(first.starts_with("wxfile://tmp/")) << reply;
    EXPECT_EQ(value["tempFilePaths"][1], first);

    // Percent-encoded and localhost forms of a handed file are found after decoding.
    std::string encoded = "file://localhost" + picked.parent_path().string() + "/a%20b.jpg";
    auto decoded
        = json::parse(import_reply_files(R"({"p":")" + encoded + R"("})", files)).release_value();
    EXPECT_TRUE(decoded["p"].get<std::string>().starts_with("wxfile://tmp/"));

    // Outside text naming another file passes unchanged, existing or not.
    ::testing::internal::CaptureStderr();
    std::string stolen = R"({"result":"file://)" + secret.string() + R"("})";
    // The file exists and lies beside the picked one, but it is not in the handed list, so the
    // reply must come back byte for byte.
    EXPECT_EQ(import_reply_files(stolen, files), stolen);
    std::string missing = R"({"result":"file:///nowhere/x"})";
    std::string warnings = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(import_reply_files(missing, files), missing);
    EXPECT_EQ(warnings.find("不存在"), std::string::npos) << warnings;

    // Without "file:" the reply is passed byte for byte.
    const char* plain = R"({ "b":1,  "a":"x" })";
    EXPECT_EQ(import_reply_files(plain, files), plain);
    // This text contains "file:" and so gets past the quick check, but it does not parse as JSON
    // and is returned as it came.
    EXPECT_EQ(import_reply_files("not json file:", files), "not json file:");
}

} // namespace
} // namespace zrv::runtime::app_host
