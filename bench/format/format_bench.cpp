// Formatter throughput in MB/s on ~10 MB per language built from the editor corpus, beside
// the command-line formatters people use for the same files. Each peer runs on the same bytes
// in a file, fastest of three; its start-up on an empty input is measured and subtracted.
// Ours is timed on the editor's text and again from UTF-8 bytes to UTF-8 bytes, as a peer
// reads and writes them.

#include "app/core/editor/format.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using namespace zrv::editor;

constexpr qsizetype kTarget = 10 * 1024 * 1024;

QString read(const QString& name)
{
    QFile file(QStringLiteral(ZRV_FIXTURES_DIR "/editor/corpus/") + name);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

QString repeat(const QString& piece, const QString& separator = QStringLiteral("\n"))
{
    QString out;
    out.reserve(kTarget + piece.size());
    while (out.toUtf8().size() < kTarget) {
        const qsizetype chunk
            = std::max<qsizetype>(1, kTarget / std::max<qsizetype>(1, piece.size()) / 8);
        for (qsizetype k = 0; k < chunk; ++k) {
            if (!out.isEmpty()) out += separator;
            out += piece;
        }
    }
    return out;
}

double best_seconds(const std::function<void()>& run)
{
    double best = 1e9;
    for (int k = 0; k < 3; ++k) {
        QElapsedTimer timer;
        timer.start();
        run();
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

// Seconds the program takes over the file, minus its time over an empty file; none when the
// program is not installed or fails.
std::optional<double> peer_seconds(
    const QString& program, const QStringList& args, const QString& file, const QString& empty)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) return std::nullopt;
    auto run = [&](const QString& input) -> std::optional<double> {
        QProcess process;
        // Debian's js-beautify finds its modules through Debian's own node; another node
        // build on the path needs their folders named.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!env.contains(QStringLiteral("NODE_PATH")))
            env.insert(
                QStringLiteral("NODE_PATH"), QStringLiteral("/usr/share/nodejs:/usr/lib/nodejs"));
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardInputFile(input);
        QElapsedTimer timer;
        timer.start();
        process.start(path, args + QStringList { input });
        if (!process.waitForFinished(600000) || process.exitCode() != 0) return std::nullopt;
        return timer.nsecsElapsed() / 1e9;
    };
    // The fastest of three runs each, as for ours.
    auto best = [&](const QString& input) -> std::optional<double> {
        std::optional<double> out;
        for (int k = 0; k < 3; ++k) {
            const std::optional<double> t = run(input);
            if (!t) return std::nullopt;
            out = out ? std::min(*out, *t) : *t;
        }
        return out;
    };
    const std::optional<double> base = best(empty);
    const std::optional<double> full = best(file);
    if (!full) return std::nullopt;
    return std::max(1e-6, *full - base.value_or(0));
}

struct Peer {
    const char* program;
    QStringList args;
};

void report(const char* language, const QString& text,
    const std::function<QString(const QString&)>& format, const std::vector<Peer>& peers,
    const char* suffix, const QString& peer_text, const char* empty_content)
{
    const QByteArray bytes = text.toUtf8();
    const double mb = bytes.size() / 1e6;
    const double ours = best_seconds([&] { (void)format(text); });
    const double ours_utf8 = best_seconds([&] { (void)format(QString::fromUtf8(bytes)).toUtf8(); });
    std::printf("%-5s %7.1f MB  ours %8.1f MB/s  (UTF-8 in and out %8.1f MB/s)\n", language, mb,
        mb / ours, mb / ours_utf8);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("input.") + QLatin1String(suffix));
    const QString empty = dir.filePath(QStringLiteral("empty.") + QLatin1String(suffix));
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(peer_text.toUtf8());
    out.close();
    QFile blank(empty);
    blank.open(QIODevice::WriteOnly);
    blank.write(empty_content);
    blank.close();
    for (const Peer& peer : peers) {
        const std::optional<double> seconds
            = peer_seconds(QString::fromLatin1(peer.program), peer.args, file, empty);
        if (!seconds) {
            std::printf("      %-22s not installed or failed\n", peer.program);
            continue;
        }
        const double peer_mb = peer_text.toUtf8().size() / 1e6;
        std::printf("      %-22s %8.1f MB/s  ours/peer %.2fx  (UTF-8 in and out %.2fx)\n",
            peer.program, peer_mb / *seconds, (mb / ours) / (peer_mb / *seconds),
            (mb / ours_utf8) / (peer_mb / *seconds));
    }
}

} // namespace

int main()
{
    double load[3] = { 0, 0, 0 };
    (void)getloadavg(load, 3);
    std::printf("nproc %u  load average %.2f %.2f %.2f\n", std::thread::hardware_concurrency(),
        load[0], load[1], load[2]);
    const QString wxss = repeat(read(QStringLiteral("app.wxss")));
    const QString js = repeat(read(QStringLiteral("index.js")));
    // html-beautify reads a wxs block as an element left open, so every page after the first
    // would nest one level deeper (its output grows with the square of the input): the pages
    // go without theirs, for both sides.
    QString wxml_piece = read(QStringLiteral("index.wxml")) + read(QStringLiteral("card.wxml"));
    wxml_piece.remove(QRegularExpression(
        QStringLiteral("<wxs[^>]*>.*?</wxs>\\n?"), QRegularExpression::DotMatchesEverythingOption));
    const QString wxml = repeat(wxml_piece);
    // JSON: one array of many configuration objects.
    const QString json
        = u'[' + repeat(read(QStringLiteral("app.json")).trimmed(), QStringLiteral(",")) + u']';
    // xmllint needs one well-formed document: markup without bindings in attributes' braces
    // is fine, so the pages go inside a root element.
    const QString xml = QStringLiteral("<root>")
        + repeat(QStringLiteral("<view class=\"card\" data-id=\"{{id}}\"><image src=\"{{cover}}\" "
                                "mode=\"aspectFill\"/><view class=\"body\"><text>{{title}}</text>"
                                "<text class=\"price\">{{price}}</text></view></view>"))
        + QStringLiteral("</root>");

    report(
        "json", json, [](const QString& t) { return format_json(t).value(); },
        { { "jq", { QStringLiteral(".") } },
            { "python3", { QStringLiteral("-m"), QStringLiteral("json.tool") } } },
        "json", json, "{}");
    report("wxss", wxss, format_css, { { "css-beautify", {} } }, "css", wxss, "");
    report("js", js, format_js, { { "js-beautify", {} } }, "js", js, "");
    report("wxml", wxml, format_wxml, { { "html-beautify", {} } }, "html", wxml, "");
    report("xml", xml, format_wxml, { { "xmllint", { QStringLiteral("--format") } } }, "xml", xml,
        "<a/>");
    (void)getloadavg(load, 3);
    std::printf("load average at the end %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
