/*
 * Replays the stored inputs of the two MCP fuzz targets through their own entry functions, one
 * table row for each target. Apart from reading the files it checks no result: an input passes
 * when the entry returns normally.
 */
#include "fuzz/mcp_fill/fill_fuzz_entry.h"
#include "fuzz/mcp_rpc_lines/rpc_fuzz_entry.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace zrv::ext {
namespace {

// Every corpus input of the MCP fuzz targets goes through the same entry under the normal
// build.
TEST(McpFuzzCorpus, ReplaysEveryInput)
{
    struct Corpus {
        const char* folder;
        void (*run)(const uint8_t*, size_t);
    };
    const Corpus corpora[] = {
        { "mcp_rpc_lines", fuzz::run_rpc_input },
        { "mcp_fill", fuzz::run_fill_input },
    };
    for (const Corpus& c : corpora) {
        QDir corpus(QStringLiteral(ZRV_SOURCE_DIR "/fuzz/") + QLatin1String(c.folder)
            + QStringLiteral("/corpus"));
        const QStringList files = corpus.entryList(QDir::Files);
        // A wrong folder lists no files, and the loop would then pass without running anything;
        // the minimum turns that into a failure.
        ASSERT_GE(files.size(), 2) << c.folder;
        for (const QString& name : files) {
            SCOPED_TRACE(std::string(c.folder) + "/" + name.toStdString());
            QFile file(corpus.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            c.run(reinterpret_cast<const uint8_t*>(bytes.constData()),
                static_cast<size_t>(bytes.size()));
        }
    }
}

}
}
