#include "fuzz/ext_languages/languages_fuzz_entry.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace zrv::ext {
namespace {

// Every corpus manifest of the language fuzz target goes through the same entry under the
// normal build.
TEST(LanguagesFuzzCorpus, ReplaysEveryInput)
{
    QDir corpus(QStringLiteral(ZRV_SOURCE_DIR "/fuzz/ext_languages/corpus"));
    const QStringList files = corpus.entryList(QDir::Files);
    ASSERT_GE(files.size(), 5);
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        fuzz::run_input(
            reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
    }
    EXPECT_FALSE(Languages::instance().any());
}

}
}
