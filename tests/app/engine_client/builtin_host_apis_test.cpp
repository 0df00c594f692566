/*
 * Checks how calls from a mini program to the built-in host APIs become native method calls, and
 * how native answers become results or error messages. Each test builds a call with host_call(),
 * sets the answer of a FakeNative and passes both through run(). The fake records the method and
 * arguments it was given, so a test can check both directions. The tests cover picker arguments,
 * result shapes, failure texts and which local paths may reach the native side.
 */
#include "app/engine_client/builtin_host_apis.h"

#include "toolkit/method_channel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

using namespace zrv::client;
using zrv::Result;
using zrv::toolkit::MethodAnswer;

namespace {

// Answers native methods at once and remembers the last one.
struct FakeNative {
    // Stays empty until a native method is invoked, which lets a test prove that a refused call
    // never got that far.
    QString method;
    QVariantMap args;
    // An empty list counts as a cancelled pick for chooseImage, so tests that expect success there
    // set another answer.
    MethodAnswer answer = MethodAnswer::success(QVariantList {});

    NativeInvoker invoker()
    {
        // Captures this, so the fake must outlive the invoker. The answer is read at the time of
        // the call, so a test can change it between runs.
        return [this](const QString& m, const QVariantMap& a,
                   std::function<void(const MethodAnswer&)> on_answer) {
            method = m;
            args = a;
            on_answer(answer);
        };
    }
};

// The default temp_dir is not empty because a picker call without one fails before its answer
// matters.
MiniHostCall host_call(QString api, QVariantMap args, QString temp_dir = "/tmp/zorv-call")
{
    MiniHostCall c;
    c.id = 1;
    c.api = std::move(api);
    c.args = std::move(args);
    c.temp_dir = std::move(temp_dir);
    return c;
}

Result<QVariantMap, MiniHostApiError> run(
    FakeNative& native, const MiniHostCall& call, const QString& data_dir = "/nonexistent-data")
{
    std::optional<Result<QVariantMap, MiniHostApiError>> out;
    // The fake answers inside the call, so the callback has run by the time handle() returns. The
    // callback writes to a local by reference, and an answer that came later would find it gone.
    MiniBuiltinHostApis::handle(call, data_dir, native.invoker(),
        [&](Result<QVariantMap, MiniHostApiError> r) { out = std::move(r); });
    EXPECT_TRUE(out.has_value());
    // With no answer the check above fails the test, and this error stands in so that the caller
    // still has a result to read.
    return out.value_or(MiniHostApiError { "no answer", {} });
}

TEST(BuiltinHostApis, PickerArgumentsFollowTheCall)
{
    // One picked file is enough to keep the answer from being read as a cancelled pick.
    const QVariantList one_file { QVariantMap { { "path", "/tmp/a.jpg" }, { "size", 10 } } };
    struct Case {
        const char* name;
        const char* api;
        QVariantMap args;
        const char* key;
        QVariant sent;
    };
    // Each row checks one argument sent to pickMedia. Images are compressed only if "compressed"
    // is the sole size asked for, while video is compressed unless the call says false. Album wins
    // when both sources are listed, and camera is used when none is. A count given as text is
    // ignored and 9 is sent; the number 2.0 is sent as 2. Both media types together mean "mix",
    // and none means "image".
    const Case cases[] = {
        { "BothSizesIsNotCompressed", "chooseImage",
            { { "sizeType", QVariantList { "compressed", "original" } } }, "compressed", false },
        { "OnlyCompressed", "chooseImage", { { "sizeType", QVariantList { "compressed" } } },
            "compressed", true },
        { "NoSizeType", "chooseImage", {}, "compressed", false },
        { "NoSourceIsCamera", "chooseImage", {}, "source", "camera" },
        { "AlbumSource", "chooseImage", { { "sourceType", QVariantList { "camera", "album" } } },
            "source", "album" },
        { "TextCountIgnored", "chooseImage", { { "count", "3" } }, "count", 9 },
        { "NumberCount", "chooseImage", { { "count", 2.0 } }, "count", 2 },
        { "MixOnly", "chooseMedia", { { "mediaType", QVariantList { "mix" } } }, "kind", "mix" },
        { "VideoOnly", "chooseMedia", { { "mediaType", QVariantList { "video" } } }, "kind",
            "video" },
        { "BothKinds", "chooseMedia", { { "mediaType", QVariantList { "video", "image" } } },
            "kind", "mix" },
        { "NoMediaType", "chooseMedia", {}, "kind", "image" },
        { "VideoCompressedByDefault", "chooseVideo", {}, "compressed", true },
        { "VideoUncompressed", "chooseVideo", { { "compressed", false } }, "compressed", false },
        { "DefaultCamera", "chooseVideo", {}, "camera", "back" },
        { "MaxDuration", "chooseVideo", { { "maxDuration", 15 } }, "maxDuration", 15 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNative native;
        native.answer = MethodAnswer::success(one_file);
        ASSERT_TRUE(run(native, host_call(c.api, c.args)).is_ok());
        EXPECT_EQ(native.method, "pickMedia");
        EXPECT_EQ(native.args.value("dir").toString(), "/tmp/zorv-call");
        EXPECT_EQ(native.args.value(c.key), c.sent);
    }
}

TEST(BuiltinHostApis, ResultsFromThePickedFiles)
{
    FakeNative native;
    // The bare 7 is not a map and is dropped, so three entries give two files.
    native.answer = MethodAnswer::success(
        QVariantList { QVariantMap { { "path", "/t/a.mp4" }, { "fileType", "video" },
                           { "duration", 3.5 }, { "thumb", "/t/a.jpg" } },
            QVariantMap { { "path", "/t/b.jpg" }, { "width", 4 } }, 7 });
    auto media = run(native, host_call("chooseMedia", {}));
    ASSERT_TRUE(media.is_ok());
    const QVariantList files = media->value("tempFiles").toList();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].toMap().value("thumbTempFilePath").toString(), "/t/a.jpg");
    EXPECT_EQ(files[0].toMap().value("duration").toDouble(), 3.5);
    // The second file came with no type, duration or size: the type falls back to "image", the
    // size to 0, and duration is left out altogether.
    EXPECT_EQ(files[1].toMap().value("fileType").toString(), "image");
    EXPECT_FALSE(files[1].toMap().contains("duration"));
    EXPECT_EQ(files[1].toMap().value("size").toInt(), 0);

    auto video = run(native, host_call("chooseVideo", {}));
    ASSERT_TRUE(video.is_ok());
    EXPECT_EQ(video->value("tempFilePath").toString(), "/t/a.mp4");

    auto image = run(native, host_call("chooseImage", {}));
    ASSERT_TRUE(image.is_ok());
    // Both paths come back, the video's too: the result is not filtered by file type.
    EXPECT_EQ(image->value("tempFilePaths").toList(), (QVariantList { "/t/a.mp4", "/t/b.jpg" }));

    // A success without a value is an empty result for chooseMessageFile, not a cancel as an empty
    // list is for chooseImage.
    native.answer = MethodAnswer::success();
    auto none = run(native, host_call("chooseMessageFile", { { "extension", "pdf" } }));
    ASSERT_TRUE(none.is_ok());
    EXPECT_TRUE(none->value("tempFiles").toList().isEmpty());
    EXPECT_EQ(native.args.value("type").toString(), "all");
    // A single extension given as text is sent on as a list of one.
    EXPECT_EQ(native.args.value("extension").toStringList(), QStringList { "pdf" });
}

TEST(BuiltinHostApis, FailuresReadAsErrMsg)
{
    struct Case {
        const char* name;
        const char* api;
        QString temp_dir;
        MethodAnswer answer;
        const char* err_msg;
    };
    // The text is the API name, ":fail " and a reason. An empty pick and the code "cancel" both
    // read as "cancel", and the "x" is dropped. "denied" becomes "auth deny", with any message in
    // brackets. Other codes give their message, or the code itself when there is none. The last
    // two rows fail although the native answer is a success, so their reason comes from the call
    // itself.
    const Case cases[] = {
        { "EmptyPickIsCancel", "chooseImage", "/t", MethodAnswer::success(QVariantList {}),
            "chooseImage:fail cancel" },
        { "Cancel", "chooseImage", "/t", MethodAnswer::error("cancel", "x"),
            "chooseImage:fail cancel" },
        { "DeniedWithMessage", "chooseMedia", "/t", MethodAnswer::error("denied", "相册"),
            "chooseMedia:fail auth deny（相册）" },
        { "DeniedBare", "chooseMedia", "/t", MethodAnswer::error("denied"),
            "chooseMedia:fail auth deny" },
        { "Unsupported", "chooseMessageFile", "/t",
            MethodAnswer::error("UNSUPPORTED", "Linux 上的预览暂不支持 pickFiles"),
            "chooseMessageFile:fail Linux 上的预览暂不支持 pickFiles" },
        { "CodeOnly", "chooseVideo", "/t", MethodAnswer::error("io"), "chooseVideo:fail io" },
        { "NoTempDir", "chooseImage", "", MethodAnswer::success(),
            "chooseImage:fail 引擎没有给 tempDir（引擎库太旧）" },
        { "UnknownName", "getLocation", "/t", MethodAnswer::success(),
            "getLocation:fail 插件没有内置这个 API" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNative native;
        native.answer = c.answer;
        auto r = run(native, host_call(c.api, {}, c.temp_dir));
        ASSERT_TRUE(r.is_error());
        EXPECT_EQ(r.error().err_msg, QString::fromUtf8(c.err_msg));
    }
}

TEST(BuiltinHostApis, LocalPathsStayInsideTheEnginesFolders)
{
    // Files under data and call_dir may be used; elsewhere stands for the rest of the disk.
    QTemporaryDir data, call_dir, elsewhere;
    // Creates an empty file, since a path to a missing file is refused whatever folder it names.
    auto touch = [](const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    };
    touch(data.filePath("saved.png"));
    touch(call_dir.filePath("made.mp4"));
    touch(elsewhere.filePath("secret.txt"));
    // The link lies in the data folder but its target does not, so a check of the link's own path
    // would accept it.
    ASSERT_TRUE(QFile::link(elsewhere.filePath("secret.txt"), data.filePath("link.png")));

    struct Case {
        const char* name;
        QString file_path;
        std::optional<QString> sent; // none: refused as "file not found"
    };
    // A name found in the call's file map is sent as mapped, though that path is in neither
    // folder. Other paths must be absolute, or file URLs, and must exist inside one of the two
    // folders once resolved. The ".." row begins with the data folder's path as text but leads to
    // its sibling, so comparing prefixes of the raw text would let it through.
    const Case cases[] = {
        { "MappedByFiles", "wxfile://tmp_1.png", "/mapped/by/engine.png" },
        { "InDataFolder", data.filePath("saved.png"), data.filePath("saved.png") },
        { "FileUrlInTempDir", "file://" + call_dir.filePath("made.mp4"),
            call_dir.filePath("made.mp4") },
        { "OutsideBoth", elsewhere.filePath("secret.txt"), std::nullopt },
        { "DotDotEscape", data.filePath("../") + QDir(elsewhere.path()).dirName() + "/secret.txt",
            std::nullopt },
        { "SymlinkOut", data.filePath("link.png"), std::nullopt },
        { "Relative", "saved.png", std::nullopt },
        { "Missing", data.filePath("none.png"), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNative native;
        native.answer = MethodAnswer::success();
        MiniHostCall call
            = host_call("saveImageToPhotosAlbum", { { "filePath", c.file_path } }, call_dir.path());
        // Present in every row, but only the first row's path is a key in this map.
        call.files.insert("wxfile://tmp_1.png", "/mapped/by/engine.png");
        auto r = run(native, call, data.path());
        if (c.sent) {
            ASSERT_TRUE(r.is_ok());
            EXPECT_EQ(native.args.value("path").toString(), *c.sent);
            EXPECT_EQ(native.args.value("kind").toString(), "image");
        } else {
            ASSERT_TRUE(r.is_error());
            EXPECT_EQ(r.error().err_msg, "saveImageToPhotosAlbum:fail file not found");
            // Refusal comes before the native side is asked, even though the fake would have
            // answered with success.
            EXPECT_TRUE(native.method.isEmpty());
        }
    }

    FakeNative native;
    native.answer = MethodAnswer::success();
    // showMenu is given as the number 1 and still arrives as false, so a number does not stand in
    // for a boolean here. A file type that was not given reads as empty text.
    MiniHostCall open = host_call("openDocument",
        { { "filePath", data.filePath("saved.png") }, { "showMenu", 1 } }, call_dir.path());
    ASSERT_TRUE(run(native, open, data.path()).is_ok());
    EXPECT_EQ(native.method, "openDocument");
    EXPECT_FALSE(native.args.value("showMenu").toBool());
    EXPECT_EQ(native.args.value("fileType").toString(), "");
}

} // namespace
