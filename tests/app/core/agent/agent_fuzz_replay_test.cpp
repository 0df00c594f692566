/*
 * Feeds each stored corpus file of four fuzz targets to that target's entry function, one folder
 * after another. The entries return nothing, so a regression shows as a crash or as a check
 * failing inside them.
 */
#include "fuzz/agent_chat_msg/chat_msg_fuzz_entry.h"
#include "fuzz/agent_chips/chips_fuzz_entry.h"
#include "fuzz/agent_markdown/markdown_fuzz_entry.h"
#include "fuzz/agent_table_cells/table_fuzz_entry.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace zrv::agent {
namespace {

// Every corpus input of the agent's fuzz targets goes through the same entry under the normal
// build.
TEST(AgentFuzzCorpus, ReplaysEveryInput)
{
    struct Corpus {
        const char* folder;
        void (*run)(const uint8_t*, size_t);
    };
    const Corpus corpora[] = {
        { "agent_markdown", markdown::fuzz::run_markdown_input },
        { "agent_chips", fuzz::run_chips_input },
        { "agent_chat_msg", fuzz::run_chat_msg_input },
        { "agent_table_cells", fuzz::run_table_input },
    };
    for (const Corpus& c : corpora) {
        QDir corpus(QStringLiteral(ZRV_SOURCE_DIR "/fuzz/") + QLatin1String(c.folder)
            + QStringLiteral("/corpus"));
        const QStringList files = corpus.entryList(QDir::Files);
        // entryList() gives an empty list for a missing folder; the minimum keeps the test from
        // passing with nothing run.
        ASSERT_GE(files.size(), 4) << c.folder;
        for (const QString& name : files) {
            // Names the input in a failure message, since the loop runs all of them in one test.
            SCOPED_TRACE(std::string(c.folder) + "/" + name.toStdString());
            QFile file(corpus.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            // The length goes along because an input may hold zero bytes.
            c.run(reinterpret_cast<const uint8_t*>(bytes.constData()),
                static_cast<size_t>(bytes.size()));
        }
    }
}

}
}
