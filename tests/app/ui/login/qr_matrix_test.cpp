#include "app/ui/login/qr_matrix.h"

#include "engine/base/lazy_library.h"

#include <ZXing/ReadBarcode.h>
#include <ZXing/TextUtfEncoding.h>

#include <QFile>

#include <gtest/gtest.h>

#include <vector>

namespace zrv::ui {
namespace {

// Decodes a matrix with zxing-cpp: each module becomes a 4×4 pixel block inside a quiet zone.
std::string decode(const QStringList& rows)
{
    const int n = static_cast<int>(rows.size());
    const int scale = 4;
    const int quiet = 4 * scale;
    const int side = n * scale + 2 * quiet;
    std::vector<uint8_t> pixels(static_cast<size_t>(side * side), 255);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            if (rows[y][x] != u'1') continue;
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                    pixels[static_cast<size_t>(
                        (quiet + y * scale + dy) * side + quiet + x * scale + dx)]
                        = 0;
        }
    }
    ZXing::ImageView image(pixels.data(), side, side, ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setCharacterSet("UTF-8");
    const ZXing::Result result = ZXing::ReadBarcode(image, hints);
    if (!result.isValid()) return {};
    return ZXing::TextUtfEncoding::ToUtf8(result.text());
}

TEST(QrMatrix, RoundTripsThroughAReader)
{
    for (const char* text : { "tobrin://pair/127.0.0.1:9000?t=ab12", "扫码登录 Tobrin IDE", "x" }) {
        SCOPED_TRACE(text);
        const QStringList rows = QrMatrix::encode(QString::fromUtf8(text));
        ASSERT_FALSE(rows.isEmpty());
        for (const QString& row : rows)
            ASSERT_EQ(row.size(), rows.size());
        EXPECT_EQ(decode(rows), std::string(text));
    }
}

TEST(QrMatrix, SmallestVersionTable)
{
    struct Case {
        const char* text;
        int side;
    } cases[] = {
        { "abcdefg", 21 }, // 7 bytes: version 1 at level H
        { "abcdefgh", 25 }, // 8 bytes: version 2
        { "扫码", 21 }, // 6 bytes
        { "扫码登", 25 }, // 9 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QrMatrix::encode(QString::fromUtf8(c.text)).size(), c.side);
    }
    EXPECT_TRUE(QrMatrix::encode(QString()).isEmpty());
    EXPECT_TRUE(QrMatrix::encode(QString(2000, u'x')).isEmpty()); // beyond version 40 at level H
}

// libqrencode is opened on first use: where it cannot be, there is no code to draw, and no
// crash.
TEST(QrMatrix, AMissingEncoderLibraryGivesNoMatrix)
{
    {
        ScopedLibraryFailureForTesting missing("libqrencode.so.4");
        EXPECT_TRUE(QrMatrix::encode(QStringLiteral("abc")).isEmpty());
    }
    EXPECT_EQ(QrMatrix::encode(QStringLiteral("abc")).size(), 21);
}

// The matrices another encoder made with the same choices (recorded in the fixture) must be
// the same module for module.
TEST(QrMatrix, MatchesAnIndependentEncoder)
{
    QFile file(QStringLiteral(ZRV_FIXTURES_DIR "/cloud/qr_reference.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QString text;
    QStringList expected;
    int compared = 0;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'#') || line.startsWith(QLatin1String("version"))) continue;
        if (line.startsWith(QLatin1String("text "))) {
            text = QString::fromUtf8(QByteArray::fromHex(line.mid(5).toLatin1()));
            expected.clear();
        } else if (line == QLatin1String("end")) {
            SCOPED_TRACE(text.toStdString());
            EXPECT_TRUE(QrMatrix::encode(text) == expected);
            ++compared;
        } else {
            expected.append(line);
        }
    }
    EXPECT_GE(compared, 9);
}

} // namespace
} // namespace zrv::ui
