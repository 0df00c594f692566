#include "fuzz/agent_sse/sse_fuzz_entry.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace zrv::cloud {
namespace {

// Every corpus body of the event-stream fuzz target goes through the same entry under the
// normal build: read whole and in pieces, the same events.
TEST(SseFuzzCorpus, ReplaysEveryInput)
{
    QDir corpus(QStringLiteral(ZRV_SOURCE_DIR "/fuzz/agent_sse/corpus"));
    const QStringList files = corpus.entryList(QDir::Files);
    ASSERT_GE(files.size(), 5);
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        fuzz::run_sse_input(
            reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
    }
}

}
}
