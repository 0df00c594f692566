#include "fuzz/project_import/project_fuzz_entry.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace zrv::project {
namespace {

// Every corpus input of the importer's fuzz targets goes through the same entries under the
// normal build, and their promises hold.
TEST(ProjectFuzzCorpus, ReplaysEveryInput)
{
    const std::pair<const char*, bool (*)(const uint8_t*, size_t)> targets[] = {
        { "corpus_read_zip", fuzz::read_zip_input },
        { "corpus_app_root", fuzz::app_root_input },
        { "corpus_check_path", fuzz::check_path_input },
    };
    for (const auto& [folder, entry] : targets) {
        QDir corpus(QStringLiteral(ZRV_SOURCE_DIR "/fuzz/project_import/") + QString::fromLatin1(folder));
        const QStringList files = corpus.entryList(QDir::Files);
        ASSERT_FALSE(files.isEmpty()) << folder;
        for (const QString& name : files) {
            SCOPED_TRACE(std::string(folder) + "/" + name.toStdString());
            QFile file(corpus.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            EXPECT_TRUE(entry(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())));
        }
    }
}

} // namespace
} // namespace zrv::project
