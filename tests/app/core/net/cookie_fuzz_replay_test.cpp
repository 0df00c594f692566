#include "fuzz/cloud_cookies/cookie_fuzz_entry.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace zrv::cloud {
namespace {

// Every corpus input of the fuzz target goes through the same entry under the normal build.
TEST(CookieFuzzCorpus, ReplaysEveryInput)
{
    QDir corpus(QStringLiteral(ZRV_SOURCE_DIR "/fuzz/cloud_cookies/corpus"));
    const QStringList files = corpus.entryList(QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        fuzz::run_cookie_input(
            reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
    }
}

} // namespace
} // namespace zrv::cloud
