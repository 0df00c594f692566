/*
 * Runs each stored corpus file through the entry function of its fuzz target, so that inputs kept
 * for fuzzing also serve as ordinary regression tests; an entry function returns true when the
 * properties hold for the input.
 */
#include "fuzz/editor_complete/editor_complete_fuzz_entry.h"
#include "fuzz/editor_format/editor_format_fuzz_entry.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace zrv::editor {
namespace {

// Every corpus input of the formatter and completion fuzz targets holds their properties
// under the normal build.
TEST(EditorFuzzCorpus, ReplaysEveryInput)
{
    const std::pair<const char*, bool (*)(const uint8_t*, size_t)> targets[] = {
        { "editor_format", fuzz::run_input },
        { "editor_complete", fuzz::complete_input },
    };
    for (const auto& [name, run] : targets) {
        const QDir corpus(QStringLiteral(ZRV_SOURCE_DIR "/fuzz/") + QLatin1String(name)
            + QStringLiteral("/corpus"));
        const QStringList files = corpus.entryList(QDir::Files);
        // A missing corpus directory lists no files, so this minimum stops the test from passing
        // without having run anything.
        ASSERT_GE(files.size(), 5) << name;
        for (const QString& file_name : files) {
            SCOPED_TRACE((QLatin1String(name) + u'/' + file_name).toStdString());
            QFile file(corpus.filePath(file_name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            EXPECT_TRUE(
                run(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
        }
    }
}

} // namespace
} // namespace zrv::editor
