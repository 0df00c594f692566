// Project search over a generated 5,000-file mini program, beside ripgrep (one thread and its
// default) and grep on the same files on disk. The disk cache is warmed first; each query is
// then run once by each tool. Prints the times and the ratios.

#include "app/core/project/project_search.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <random>

namespace {

using zrv::project::FileData;
using zrv::project::FileMap;

// The queries lean on this list: "setdata" hits setData when case is ignored, and "navigateTo:
// goods cart" needs those three words to stay here.
const char* const kWords[] = { "data", "page", "view", "text", "onLoad", "setData", "wx",
    "navigateTo", "index", "item", "list", "title", "class", "style", "function", "return", "const",
    "let", "this", "that", "bindtap", "url", "value", "goods", "cart", "price", "count", "user",
    "avatar", "loading", "success", "fail", "complete", "padding", "margin" };

QString make_line(std::mt19937& rng, const QString& indent)
{
    std::uniform_int_distribution<int> words(3, 12);
    // With 35 words this gives 0 to 34. The draw after the loop reuses it: 0, 7, 14, 21 and 28
    // divide by 7, so about one line in seven gets the Chinese comment. Changing the length of the
    // list shifts that share.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(kWords)) - 1);
    QString line = indent;
    const int n = words(rng);
    for (int i = 0; i < n; ++i) {
        // A colon goes before words 3, 6 and 9, counted from 0. So the rare query can match only
        // where navigateTo is word 2, 5 or 8 with goods and cart right after it.
        if (i) line += (i % 3 == 0) ? QStringLiteral(": ") : QStringLiteral(" ");
        line += QString::fromLatin1(kWords[pick(rng)]);
    }
    // A Chinese comment on some lines, as real projects have.
    if (pick(rng) % 7 == 0) line += QStringLiteral(" // 加载商品列表");
    return line;
}

FileMap make_project(int files)
{
    // The fixed seed repeats the same text on each run with the same standard library. The
    // distributions may draw differently under another one, so sizes and hit counts can differ
    // there.
    std::mt19937 rng(5000);
    std::uniform_int_distribution<int> lines(40, 160);
    const char* const exts[] = { "js", "wxml", "wxss", "json" };
    FileMap out;
    for (int i = 0; i < files; ++i) {
        // Four files in a row share a page: 0 to 3 become pages/p0/p0.js, .wxml, .wxss and .json.
        // 5,000 files fill 1,250 folders.
        const QString page = QStringLiteral("pages/p%1/p%1").arg(i / 4);
        const QString path = page + u'.' + QString::fromLatin1(exts[i % 4]);
        QString text;
        const int n = lines(rng);
        for (int l = 0; l < n; ++l)
            text += make_line(rng, QString(2 * (l % 4), u' ')) + u'\n';
        out[path] = FileData::of_text(text);
    }
    return out;
}

// Returns the wall time in nanoseconds from just before the spawn to the exit, so a tool's
// start-up counts in its figure, while our search runs inside this process.
qint64 run_tool(const QString& program, const QStringList& args, const QString& folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // Discarding the output keeps the cost of reading hits in this process out of the time.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    // -1 lifts the default limit of 30 seconds.
    process.waitForFinished(-1);
    return clock.nsecsElapsed();
}

double ms(qint64 ns)
{
    return static_cast<double>(ns) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const FileMap files = make_project(5000);
    QTemporaryDir dir;
    qint64 bytes = 0;
    for (const auto& [path, data] : files) {
        const QString full = dir.filePath(path);
        // Dropping the last section leaves the file's folder. mkpath also succeeds when the folder
        // exists, as it does for a page's later files.
        QDir().mkpath(full.section(u'/', 0, -2));
        // Closed, and so flushed, at the end of each turn, before a tool reads the folder.
        QFile file(full);
        file.open(QIODevice::WriteOnly);
        const QByteArray utf8 = data.text->toUtf8();
        bytes += utf8.size();
        file.write(utf8);
    }

    // Empty when ripgrep is not on PATH: its runs are then skipped and its times stay 0.
    const QString rg = QStandardPaths::findExecutable(QStringLiteral("rg"));
    const QString grep = QStandardPaths::findExecutable(QStringLiteral("grep"));
    // Warms the disk cache for the tools.
    if (!rg.isEmpty())
        run_tool(rg,
            { QStringLiteral("-i"), QStringLiteral("-F"), QStringLiteral("zzz"),
                QStringLiteral(".") },
            dir.path());
    run_tool(grep,
        { QStringLiteral("-r"), QStringLiteral("-i"), QStringLiteral("-F"), QStringLiteral("zzz"),
            QStringLiteral(".") },
        dir.path());

    std::printf("project search, %zu files, %.1f MB of UTF-8 text, nproc %d\n", files.size(),
        static_cast<double>(bytes) / (1024.0 * 1024.0), QThread::idealThreadCount());
    struct Query {
        const char* name;
        QString text;
    };
    const Query queries[] = {
        { "no match", QStringLiteral("zqxjnomatch") },
        { "common (stops at 300 hits)", QStringLiteral("setdata") },
        { "rare", QStringLiteral("navigateTo: goods cart") },
    };
    for (const Query& q : queries) {
        // One run to settle allocations, then the measured one.
        (void)zrv::project::search_files(files, q.text);
        QElapsedTimer clock;
        clock.start();
        const auto hits = zrv::project::search_files(files, q.text);
        const qint64 ours = clock.nsecsElapsed();
        // The explicit "." makes ripgrep search the folder; without a path it may read standard
        // input instead.
        const QStringList rg_args { QStringLiteral("-i"), QStringLiteral("-F"), q.text,
            QStringLiteral(".") };
        const qint64 rg1 = rg.isEmpty()
            ? 0
            : run_tool(rg, QStringList { QStringLiteral("-j1") } + rg_args, dir.path());
        const qint64 rgn = rg.isEmpty() ? 0 : run_tool(rg, rg_args, dir.path());
        const qint64 gr = run_tool(grep,
            { QStringLiteral("-r"), QStringLiteral("-i"), QStringLiteral("-F"), q.text,
                QStringLiteral(".") },
            dir.path());
        std::printf(
            "  %-28s ours %7.2f ms (%zu hits)  rg -j1 %7.2f ms  rg %7.2f ms  grep -r %7.2f ms\n",
            q.name, ms(ours), hits.size(), ms(rg1), ms(rgn), ms(gr));
        // Zero means ripgrep did not run, so this also guards the divisions. Below 1 ours is
        // faster: 5 ms against 20 ms prints 0.250.
        if (rg1 > 0)
            std::printf("  %-28s ours / rg -j1 %.3f×  ours / rg %.3f×  ours / grep %.3f× (goal < 1 "
                        "beside grep and rg -j1)\n",
                "", static_cast<double>(ours) / static_cast<double>(rg1),
                static_cast<double>(ours) / static_cast<double>(rgn),
                static_cast<double>(ours) / static_cast<double>(gr));
    }
    return 0;
}
