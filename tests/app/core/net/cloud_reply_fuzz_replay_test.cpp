/*
 * Checks how the cloud service's answers are read, in two ways. The corpus test passes each saved
 * file to the fuzz entry and compares no values, so getting through a file without a crash or a
 * reported failure is the result. The table test gives the readers small answers and compares
 * exact fields, which fixes the defaults and limits that a replay alone would not notice.
 */
#include "fuzz/cloud_replies/cloud_reply_fuzz_entry.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace zrv::cloud {
namespace {

// Every corpus input of the reply fuzz target goes through the same entry under the normal
// build; the corpus holds answers nested far beyond what a stack survives when copied.
TEST(CloudReplyFuzzCorpus, ReplaysEveryInput)
{
    QDir corpus(QStringLiteral(ZRV_SOURCE_DIR "/fuzz/cloud_replies/corpus"));
    const QStringList files = corpus.entryList(QDir::Files);
    // A missing directory also lists no files, so without this check the loop would pass having
    // replayed nothing.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        fuzz::run_input(
            reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
    }
}

// What the readers make of the corpus's well-formed answers.
TEST(CloudReplies, ReadersTable)
{
    const Json me = Json::parse(R"({"user":{"id":"u1","name":"Ann"}})");
    ASSERT_TRUE(user_of_me_answer(me));
    EXPECT_EQ((*user_of_me_answer(me))["id"], "u1");
    EXPECT_FALSE(user_of_me_answer(Json::parse(R"({"user":"x"})")));
    EXPECT_FALSE(user_of_me_answer(Json::array()));

    // A number given as status is kept as its text, a null initial becomes "?", and an absent
    // status reads as the text "null".
    const QrStatusAnswer odd = read_qr_status(Json::parse(R"({"status":7,"initial":null})"));
    EXPECT_EQ(odd.status, QStringLiteral("7"));
    EXPECT_EQ(odd.initial, QStringLiteral("?"));
    EXPECT_EQ(read_qr_status(Json::object()).status, QStringLiteral("null"));

    // The period is a 32-bit int and the rotation time 64-bit, so 1e308 stops at INT32_MAX while
    // -1e308 goes down to INT64_MIN. An absent rotateInMs takes the period after clamping, which
    // is why HugeUnsignedSaturates expects INT32_MAX twice.
    struct Case {
        const char* name;
        const char* answer;
        int period_ms;
        qint64 rotate_in_ms;
        int rows;
        bool expired;
    } cases[] = {
        { "Plain", R"({"modules":["10","01"],"periodMs":8000,"rotateInMs":7000})", 8000, 7000, 2,
            false },
        { "Defaults", R"({})", 10'000, 10'000, 0, false },
        { "RotateDefaultsToPeriod", R"({"periodMs":5000})", 5000, 5000, 0, false },
        { "HugeFloatsSaturate", R"({"periodMs":1e308,"rotateInMs":-1e308})", INT32_MAX, INT64_MIN,
            0, false },
        { "HugeUnsignedSaturates", R"({"periodMs":18446744073709551615})", INT32_MAX, INT32_MAX, 0,
            false },
        { "FractionTruncates", R"({"periodMs":2500.9})", 2500, 2500, 0, false },
        { "Expired", R"({"status":"expired"})", 10'000, 10'000, 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QrCodeAnswer code = read_qr_code(Json::parse(c.answer));
        EXPECT_EQ(code.period_ms, c.period_ms);
        EXPECT_EQ(code.rotate_in_ms, c.rotate_in_ms);
        EXPECT_EQ(code.modules.size(), c.rows);
        EXPECT_EQ(code.expired, c.expired);
    }
}

} // namespace
} // namespace zrv::cloud
