#include "fuzz/lan_request/request_fuzz_entry.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace zrv::preview {
namespace {

// Every corpus request of the LAN request fuzz target goes through the same entry under the
// normal build.
TEST(LanRequestFuzzCorpus, ReplaysEveryInput)
{
    QDir corpus(QStringLiteral(ZRV_SOURCE_DIR "/fuzz/lan_request/corpus"));
    const QStringList files = corpus.entryList(QDir::Files);
    ASSERT_GE(files.size(), 5);
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        fuzz::run_request_input(
            reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
    }
}

// The target's percent-decoded segments: an encoded token or "api" is the same segment.
TEST(LanRequestFuzzCorpus, TargetsSplitIntoDecodedSegments)
{
    const LanTarget t = split_target("/api/%64ebug/t/%74ok/files/?v=l%31&x");
    EXPECT_EQ(t.segments, (QList<QByteArray> { "api", "debug", "t", "tok", "files", "" }));
    EXPECT_EQ(
        t.query.queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded), QStringLiteral("l1"));
}

} // namespace
} // namespace zrv::preview
