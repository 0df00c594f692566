/*
 * Replays the stored fuzz inputs through the fuzz target's own entry function, and checks the word
 * splitter that comes with it.
 */
#include "fuzz/language_commands/language_commands_fuzz_entry.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace zrv::editor {
namespace {

// Every corpus input of the command-filling fuzz target goes through the same entry under the
// normal build, and its promises hold.
TEST(LanguageCommandsFuzzCorpus, ReplaysEveryInput)
{
    QDir corpus(QStringLiteral(ZRV_SOURCE_DIR "/fuzz/language_commands/corpus_fill_command"));
    const QStringList files = corpus.entryList(QDir::Files);
    // A wrong path or an empty folder would otherwise skip the loop and pass without testing
    // anything.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(fuzz::fill_command_input(reinterpret_cast<const uint8_t*>(bytes.constData()),
            static_cast<size_t>(bytes.size())));
    }
}

TEST(LanguageCommandsFuzzCorpus, WordSplitterRefusesExpansions)
{
    // Quotes and backslashes are resolved as a shell would: \$ inside double quotes gives a plain
    // dollar sign.
    EXPECT_EQ(fuzz::shell_words(QStringLiteral("a 'b c' \"d\\$e\" f\\ g")),
        (QStringList { QStringLiteral("a"), QStringLiteral("b c"), QStringLiteral("d$e"),
            QStringLiteral("f g") }));
    // No list comes back for a live $ or backtick, a quote left open or a bare semicolon, since
    // plain splitting cannot tell what a shell would make of them.
    for (const char* bad : { "a $b", "a \"$b\"", "a `b`", "a 'b", "a;b" })
        EXPECT_FALSE(fuzz::shell_words(QString::fromUtf8(bad))) << bad;
}

} // namespace
} // namespace zrv::editor
