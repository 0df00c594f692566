/*
 * Drives the attachment code behind the AI panel: image re-encoding, the attachment queue, the
 * draft of quoted code, and two small text formatters. Test images are generated in memory, so no
 * fixture files are needed, and results are decoded again to check their real format and size. The
 * queue tests share a fixture that points preferences at a temporary folder and turns the
 * callback-based add into a blocking call. State builds up within a test, so the order of the
 * adds, clears and takes decides what later lines expect.
 */
#include "app/ui/workbench/agent/ai_attachments.h"

#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/app/u8.h"
#include "app/l10n/l10n.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <set>

namespace zrv::ui::workbench {
namespace {

using zrv::testing::spin_until;

// Noise makes the picture hard to compress, which is how a test gets a large file from modest
// dimensions. The noise pixels are written fully opaque, so they replace the translucent fill even
// when alpha is true.
QByteArray image_bytes(int width, int height, const char* format, bool alpha, bool noise = false)
{
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(alpha ? QColor(10, 20, 200, 120) : QColor(10, 20, 200));
    if (noise) {
        // A fixed seed gives the same pixels, and so the same file size, on each run.
        QRandomGenerator random(7);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, 0xff000000u | (random.generate() & 0xffffffu));
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // Comparing with a QByteArray compares the text; two bare char pointers would compare
    // addresses. A quality of -1 leaves the choice to Qt.
    image.save(&buffer, format, format == QByteArray("jpeg") ? 90 : -1);
    return out;
}

// Bytes that do not decode give a null image, whose size is 0 x 0, so a broken result fails the
// size comparison instead of crashing.
QSize size_of(const QByteArray& bytes)
{
    return QImage::fromData(bytes).size();
}

// The buffer carries no file name, so the reader has to detect the format from the content.
QByteArray format_of(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).format();
}

TEST(AiImages, AreCappedAndReencodedOnlyWhenNeeded)
{
    zrv::testing::qt_app();
    const QByteArray small_png = image_bytes(1000, 800, "png", false);
    const QByteArray big_png = image_bytes(1000, 1000, "png", false, true);
    // Guards the premise of the noise case below. At 1000 x 1000 the picture is under the 1568
    // pixel cap, so only its byte count can force a re-encode; if it compressed too well, that
    // case would prove nothing.
    ASSERT_GT(big_png.size(), 1'572'864);
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* file;
        bool unchanged;
        const char* type;
        QSize size;
    };
    // Expected sizes keep the aspect ratio: 4000 x 3000 scaled to a longer side of 1568 gives 3000
    // * 1568 / 4000 = 1176.
    const Case cases[] = {
        { "a large photo is resized to 1568 as JPEG", image_bytes(4000, 3000, "jpeg", false),
            "photo.jpg", false, "image/jpeg", { 1568, 1176 } },
        { "a small common PNG goes as it is", small_png, "shot.png", true, "image/png",
            { 1000, 800 } },
        { "a large transparent PNG stays PNG", image_bytes(2000, 2000, "png", true), "a.png", false,
            "image/png", { 1568, 1568 } },
        { "a large opaque PNG becomes JPEG", image_bytes(2000, 2000, "png", false), "a.png", false,
            "image/jpeg", { 1568, 1568 } },
        { "too many bytes: re-encoded, not resized", big_png, "noise.png", false, "image/jpeg",
            { 1000, 1000 } },
        // The media type is what the bytes are, whatever the name says.
        { "a JPEG named .png", image_bytes(300, 200, "jpeg", false), "odd.png", true, "image/jpeg",
            { 300, 200 } },
        { "a BMP is always re-encoded", image_bytes(64, 32, "bmp", false), "old.bmp", false,
            "image/jpeg", { 64, 32 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto encoded = encode_image_now(c.bytes, u8(c.file));
        ASSERT_TRUE(encoded);
        // Unchanged means byte for byte the same as the input, not merely the same picture.
        EXPECT_EQ(encoded->bytes == c.bytes, c.unchanged);
        EXPECT_TRUE(encoded->data_url.startsWith(u8("data:") + u8(c.type) + u8(";base64,")))
            << encoded->data_url.left(40).toStdString();
        // Base64 has no comma, so everything after the first one is the payload. It must decode to
        // the same bytes that the result carries separately.
        EXPECT_EQ(
            QByteArray::fromBase64(encoded->data_url.section(u',', 1).toLatin1()), encoded->bytes);
        EXPECT_EQ(size_of(encoded->bytes), c.size);
        if (!c.unchanged) {
            // Dropping the six characters of "image/" leaves the bare format name, so the declared
            // type is checked against what the bytes really are.
            EXPECT_EQ(format_of(encoded->bytes),
                QByteArray(c.type).mid(6) == "png" ? QByteArray("png") : QByteArray("jpeg"));
        }
        // The thumbnail: JPEG, longer side 96.
        const QByteArray thumb = QByteArray::fromBase64(
            encoded->thumb.mid(QStringLiteral("data:image/jpeg;base64,").size()).toLatin1());
        // Holds for PNG sources too: the thumbnail's format does not follow that of the main
        // image.
        EXPECT_EQ(format_of(thumb), QByteArray("jpeg"));
        // Thumbnails shrink to 96 on the longer side; smaller images keep their size.
        const QSize t = size_of(thumb);
        // The 1568 x 1176 photo gives 96, while the 64 x 32 picture stays at 64 because thumbnails
        // are not enlarged.
        EXPECT_EQ(std::max(t.width(), t.height()),
            std::min(96, std::max(c.size.width(), c.size.height())));
    }
    EXPECT_FALSE(encode_image_now("\x00\x00\x00\x18"
                                  "ftypheic",
        u8("IMG_1.HEIC")));
}

class AiAttachmentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The preference path is set before init so that the preferences work on the temporary
        // folder. The Chinese locale matters because the tests compare whole user-visible
        // messages.
        zrv::testing::qt_app();
        app::PrefStore::set_path(dir.filePath(u8("prefs.ini")));
        app::Prefs::instance().init();
        app::L10n::instance().init(QLocale(u8("zh_CN")));
    }
    void TearDown() override { app::PrefStore::set_path({}); }

    // Returns nullopt when the file was accepted, otherwise the refusal message.
    std::optional<QString> add(const QString& name, const QByteArray& bytes)
    {
        // The outer optional says whether the callback has run, the inner one what it said. A
        // single level could not tell "accepted" from "not answered yet".
        std::optional<std::optional<QString>> out;
        atts.add(name, bytes, [&](std::optional<QString> refusal) { out = refusal; });
        EXPECT_TRUE(spin_until([&] { return out.has_value(); }, 10'000));
        // A missing answer becomes a text that matches neither nullopt nor an expected refusal, so
        // a timeout cannot pass as success.
        return out.value_or(u8("no answer"));
    }

    QTemporaryDir dir;
    AiAttachments atts;
};

TEST_F(AiAttachmentsTest, AddsOrRefusesByKindAndLimit)
{
    const QByteArray png = image_bytes(20, 10, "png", false);
    // Fills the image quota, so the next image is the first one over the limit.
    for (int i = 0; i < AiAttachments::kMaxImages; ++i)
        EXPECT_EQ(add(QStringLiteral("p%1.png").arg(i), png), std::nullopt);
    struct Case {
        const char* name;
        const char* file;
        QByteArray bytes;
        const char* refusal;
    };
    const Case cases[] = {
        { "the seventh image", "seven.png", png, "一次最多 6 张图" },
        { "an office document", "报告.docx", "PK",
            "暂时读不了 报告.docx：把里面的文字复制粘贴进来，或截图发给能看图的模型" },
        { "an archive", "src.tar.gz", "x", "压缩包请在首页用「导入 ZIP」导入成项目" },
        { "anything else", "setup.exe", "MZ",
            "不支持这种文件：setup.exe（支持图片和文字 / 代码文件）" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(add(u8(c.file), c.bytes), std::optional(u8(c.refusal)));
    }
    // Empties the queue so that the next refusal comes from the unreadable picture and not from
    // the image limit.
    atts.clear();
    EXPECT_EQ(
        add(u8("IMG_2.heic"), "not decodable"), std::optional(u8("这张图读不了：IMG_2.heic")));
    EXPECT_TRUE(atts.is_empty());

    // A long text file is cut, on a whole character, and says so.
    QString long_text = QString(204'799, u'a') + QString::fromUcs4(U"😀") + u8("tail");
    // The emoji takes two UTF-16 units, at positions 204,800 and 204,801. A plain cut at 204,800
    // would keep half of it, so the text ends one unit earlier, at 204,799.
    EXPECT_EQ(add(u8("big.log"), long_text.toUtf8()), std::nullopt);
    ASSERT_EQ(atts.items().size(), 1u);
    EXPECT_TRUE(atts.items()[0].truncated);
    EXPECT_EQ(atts.items()[0].text, QString(204'799, u'a'));
    EXPECT_EQ(add(u8("b.txt"), QByteArray(204'800, 'b')), std::nullopt);
    EXPECT_EQ(add(u8("c.txt"), QByteArray(204'800, 'c')), std::nullopt);
    // 614,399 characters queued: one more goes in; then the queue is full.
    EXPECT_EQ(add(u8("d.txt"), "d"), std::nullopt);
    // The one-character file before this brought the total to 614,400, three times the 204,800
    // limit for one file, so even a single further character is refused.
    EXPECT_EQ(add(u8("e.txt"), "e"), std::optional(u8("文字附件太多了：一次最多约 600KB")));
}

TEST_F(AiAttachmentsTest, TakeSavesImagesUnderFreeNamesAndWritesThePromptText)
{
    const QByteArray png = image_bytes(20, 10, "png", false);
    // The names cover a duplicate, a space, a path that climbs out of its folder, and a text file
    // among the images.
    for (const char* name : { "截图-101010.png", "截图-101010.png", "a b.png", "../x.png", "x.md" })
        EXPECT_EQ(add(u8(name), name == std::string("x.md") ? "# hi" : png), std::nullopt) << name;
    app::Prefs::instance().set_att_save(true);
    // Stands for a file already in the project. "a b.png" becomes a_b.png, which is taken, so it
    // must move on to a_b-2.png.
    const std::set<QString> existing { u8("images/a_b.png") };
    const auto taken = atts.take(true, [&](const QString& p) { return existing.count(p) > 0; });
    QStringList saved;
    for (const auto& entry : taken.saved)
        saved << entry.first;
    // Sorted so that the check does not depend on the order of the saved entries. "-2.png" comes
    // before ".png" because a hyphen sorts below a dot.
    saved.sort();
    EXPECT_EQ(saved,
        (QStringList { u8("images/.._x.png"), u8("images/a_b-2.png"),
            u8("images/截图-101010-2.png"), u8("images/截图-101010.png") }));
    EXPECT_EQ(taken.images.size(), 4);
    // The text file comes first although it was added last; the image note follows, with paths in
    // the order they were added and the first one reused as the example.
    EXPECT_EQ(taken.text,
        u8("\n\n附件 `x.md`：\n```md\n# hi\n```\n\n（附的图片已放进项目：images/截图-101010.png、"
           "images/截图-101010-2.png、images/a_b-2.png、images/.._x.png；WXML 里用 "
           "/images/截图-101010.png 这样的路径引用）"));
    // Shown entries keep the order of adding, so index 1 is the second screenshot, under its new
    // name, and index 4 is the text file.
    ASSERT_EQ(taken.shown.size(), 5u);
    EXPECT_EQ(taken.shown[1].value(u8("name")), u8("images/截图-101010-2.png"));
    EXPECT_TRUE(taken.shown[1].value(u8("thumb")).startsWith(u8("data:image/jpeg;base64,")));
    EXPECT_EQ(taken.shown[4].value(u8("kind")), u8("text"));
    EXPECT_FALSE(taken.shown[4].contains(u8("thumb")));
    EXPECT_TRUE(atts.is_empty());

    // Outside agent mode nothing is saved; the images still go with the message.
    EXPECT_EQ(add(u8("a.png"), png), std::nullopt);
    // The save preference is still on from above, so the false argument alone is what prevents
    // saving.
    const auto chat = atts.take(false, {});
    EXPECT_TRUE(chat.saved.empty());
    EXPECT_EQ(chat.images.size(), 1);
    EXPECT_TRUE(chat.text.isEmpty());
}

TEST(AiDraftAndTexts, ReferencesNamesAndSizes)
{
    zrv::testing::qt_app();
    AiDraft draft;
    int changes = 0;
    QObject::connect(&draft, &AiDraft::changed, [&] { ++changes; });
    // Taking from an empty draft gives an empty string and sends no change signal.
    EXPECT_EQ(draft.take(), QString());
    EXPECT_EQ(changes, 0);
    draft.add({ u8("a.js 第 1–2 行"), u8("javascript"), u8("old") });
    draft.add({ u8("b.wxml 第 3–3 行"), u8("wxml"), u8("<view/>") });
    draft.add({ u8("a.js 第 1–2 行"), u8("javascript"), u8("new") });
    draft.remove(u8("nothing"));
    // Three adds count, including the one that repeats a label; removing an unknown label signals
    // nothing.
    EXPECT_EQ(changes, 3);
    // The repeated label replaced the old text and moved to the end, so b.wxml now comes first and
    // "old" is gone.
    EXPECT_EQ(draft.take(),
        u8("\n\nb.wxml 第 3–3 行：\n```wxml\n<view/>\n```\n\na.js 第 1–2 "
           "行：\n```javascript\nnew\n```"));
    EXPECT_TRUE(draft.refs().empty());

    struct Kb {
        qint64 bytes;
        const char* text;
    };
    // The smallest result is 1KB, even for zero bytes. 1536 is 1.5KB and rounds up to 2KB;
    // 1,048,575 is one byte short of a megabyte and so still shows as KB; 3,000,000 / 1,048,576 is
    // about 2.86, shown as 2.9MB.
    for (const Kb& k : { Kb { 0, "1KB" }, Kb { 300, "1KB" }, Kb { 1536, "2KB" },
             Kb { 1'048'575, "1024KB" }, Kb { 2'621'440, "2.5MB" }, Kb { 3'000'000, "2.9MB" } })
        EXPECT_EQ(kb_text(k.bytes), u8(k.text)) << k.bytes;

    app::L10n::instance().choose(QStringLiteral("en"));
    EXPECT_EQ(shot_name(QTime(15, 30, 12)), u8("Screenshot-153012.png"));
    app::L10n::instance().choose(QStringLiteral("zh"));
    // Hour, minute and second are each padded to two digits, so 9:05:01 gives 090501.
    EXPECT_EQ(shot_name(QTime(9, 5, 1)), u8("截图-090501.png"));
}

} // namespace
} // namespace zrv::ui::workbench
