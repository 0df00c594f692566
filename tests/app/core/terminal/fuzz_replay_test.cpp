/*
 * Feeds the fuzz targets' entry functions from ordinary tests, so no fuzzing engine is needed. One
 * test runs each stored input of three corpus folders through the matching entry; the other builds
 * 500 random texts and gives them to the marks entry alone. Neither compares a result itself: the
 * verdict is left to the entry functions.
 */
#include "fuzz/terminal_marks/marks_fuzz_entry.h"
#include "fuzz/terminal_screen/screen_fuzz_entry.h"
#include "fuzz/terminal_stream/stream_fuzz_entry.h"

#include "tests/app/core/terminal/term_test_support.h"

#include <QDir>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace zrv::terminal {
namespace {

// An empty or missing folder fails, so a wrong path cannot pass as a run without inputs. The
// assertion leaves this function alone, and the caller goes on to the next folder.
template <typename Run> void replay(const char* folder, Run run)
{
    QDir corpus(QStringLiteral(ZRV_SOURCE_DIR "/fuzz/") + folder + "/corpus");
    const QStringList files = corpus.entryList(QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = testing::read_file(corpus.filePath(name));
        run(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
    }
}

TEST(TerminalFuzzCorpus, ReplaysEveryInput)
{
    testing::core_app();
    replay("terminal_marks", fuzz::run_input);
    replay("terminal_screen", fuzz::run_screen_input);
    replay("terminal_stream", fuzz::run_stream_input);
}

// Texts built from pieces of marks, output and escapes, each cut at random places: the marks
// found never depend on the cuts.
TEST(TerminalFuzzCorpus, MarksDoNotDependOnTheCuts)
{
    const QStringList pieces
        = { QStringLiteral("\x1b]777;tb-run\x07"), QStringLiteral("\x1b]777;tb;0\x07"),
              QStringLiteral("\x1b]777;tb;127\x07"), QStringLiteral("\x1b]777;tb;x\x07"),
              QStringLiteral("\x1b]777;t"), QStringLiteral("\x1b[31m"),
              QStringLiteral("\x1b]0;title\x07"), QStringLiteral("out\r\n"), QStringLiteral("中文"),
              QStringLiteral("\x1b"), QStringLiteral("\x07"), QStringLiteral("$ ") };
    // The fixed seed gives the same 500 inputs in each run, so a failure can be repeated.
    // bounded(1, 12) excludes 12: a text has 1 to 11 pieces.
    QRandomGenerator random(30);
    for (int round = 0; round < 500; ++round) {
        QString text;
        const int n = random.bounded(1, 12);
        for (int i = 0; i < n; ++i)
            text += pieces.at(random.bounded(pieces.size()));
        QByteArray input(2, '\0');
        input[0] = static_cast<char>(random.bounded(256));
        input[1] = static_cast<char>(random.bounded(256));
        input += text.toUtf8();
        fuzz::run_input(
            reinterpret_cast<const uint8_t*>(input.constData()), static_cast<size_t>(input.size()));
    }
}

} // namespace
} // namespace zrv::terminal
