/*
 * Searches a project's text files line by line, and adds files picked by the user to a workspace.
 * The search is one synchronous pass over the file map. An upload is a resumable loop: its state
 * lives in a shared UploadRun, the loop stops at each overwrite question, and the answer starts it
 * again at the next file. as_text() decides for each added file whether it is stored as text or as
 * bytes.
 */
#include "app/core/project/project_search.h"

#include "app/core/project/project_paths.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"

#include <QPointer>
#include <QStringConverter>
#include <QStringMatcher>

#include <memory>

namespace zrv::project {

namespace {

constexpr int kBefore = 40;
constexpr int kAfter = 80;

// Keeps a cut from landing between the two halves of a surrogate pair.
qsizetype off_low_surrogate(QStringView text, qsizetype at, int step)
{
    // A step of -1 widens the excerpt at its start and 1 widens it at its end, so a pair at either
    // edge is kept whole.
    while (at > 0 && at < text.size() && text.at(at).isLowSurrogate())
        at += step;
    return at;
}

QString excerpt(QStringView line, qsizetype col, qsizetype length)
{
    // A match at column 100 with length 5 in a line of 300 gives the range 60 to 185. At column 40
    // or less the excerpt starts at 0 and gets no ellipsis.
    const qsizetype start = off_low_surrogate(line, col > kBefore ? col - kBefore : 0, -1);
    const qsizetype end = off_low_surrogate(line, std::min(col + length + kAfter, line.size()), 1);
    QString out = line.sliced(start, end - start).trimmed().toString();
    if (start > 0) out.prepend(QChar(0x2026));
    return out;
}

} // namespace

std::vector<SearchHit> search_files(
    const FileMap& files, const QString& query, const std::function<bool()>& cancelled)
{
    std::vector<SearchHit> hits;
    // Lines never hold a line feed, so neither can a match.
    if (query.isEmpty() || query.contains(u'\n')) return hits;
    const QStringMatcher matcher(query, Qt::CaseInsensitive);
    for (const auto& [path, data] : files) {
        if (data.is_binary() || !data.text) continue;
        // Asked before each text file, so a cancelled search still finishes the file it is in.
        if (cancelled && cancelled()) break;
        const QStringView text(*data.text);
        const QChar* chars = text.data();
        qsizetype from = 0; // where the next search starts: always a line's start
        int line = 1;
        while (from < text.size()) {
            const qsizetype at = matcher.indexIn(text, from);
            if (at < 0) break;
            qsizetype line_start = from;
            // Counts the line feeds skipped since the last search position, so the line number and
            // line start follow without rescanning the file from its beginning.
            for (qsizetype i = from; i < at; ++i) {
                if (chars[i] == u'\n') {
                    ++line;
                    line_start = i + 1;
                }
            }
            qsizetype line_end = text.indexOf(u'\n', at);
            if (line_end < 0) line_end = text.size();
            const QStringView whole = text.sliced(line_start, line_end - line_start);
            const qsizetype col = at - line_start;
            hits.push_back(
                SearchHit { path, line, static_cast<int>(col), excerpt(whole, col, query.size()) });
            if (static_cast<int>(hits.size()) >= kMaxSearchHits) return hits;
            from = line_end + 1;
            ++line;
        }
    }
    return hits;
}

std::optional<QString> as_text(const QString& name, const QByteArray& bytes)
{
    static const QStringList binary { QStringLiteral("png"), QStringLiteral("jpg"),
        QStringLiteral("jpeg"), QStringLiteral("gif"), QStringLiteral("webp"),
        QStringLiteral("bmp"), QStringLiteral("ico"), QStringLiteral("mp3"), QStringLiteral("mp4"),
        QStringLiteral("wav"), QStringLiteral("ogg"), QStringLiteral("ttf"), QStringLiteral("otf"),
        QStringLiteral("woff"), QStringLiteral("woff2"), QStringLiteral("wasm"),
        QStringLiteral("zip"), QStringLiteral("pdf") };
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0 && binary.contains(name.mid(dot + 1).toLower())) return std::nullopt;
    if (bytes.contains('\0')) return std::nullopt;
    // Stateless makes a sequence cut off at the end of the bytes count as an error instead of
    // being held back for a next call.
    QStringDecoder decode(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decode(bytes);
    if (decode.hasError()) return std::nullopt;
    return text;
}

namespace {

struct UploadRun {
    QPointer<ProjectWorkspace> workspace;
    QString folder;
    std::vector<UploadItem> files;
    AskOverwrite ask;
    std::function<void(UploadOutcome)> done;
    UploadOutcome outcome;
    size_t next { 0 };
};

void finish_upload(const std::shared_ptr<UploadRun>& run)
{
    // Moved out of the run, so the run no longer holds the callback or what it captured.
    auto done = std::move(run->done);
    if (run->outcome.added > 0 && run->workspace) {
        // The callback waits for the flush and gets the outcome whether or not the flush
        // succeeded. The lambda holds the run, which keeps the outcome alive until then.
        run->workspace->flush([run, done](bool) { done(run->outcome); });
        return;
    }
    done(run->outcome);
}

void store(ProjectWorkspace& workspace, const QString& target, const QByteArray& bytes)
{
    const std::optional<QString> text = as_text(target, bytes);
    if (!text) {
        workspace.put_bytes(target, bytes);
    } else if (!workspace.has_file(target)) {
        workspace.create(target, false, *text);
    } else {
        workspace.set_text(target, *text);
    }
}

void upload_step(const std::shared_ptr<UploadRun>& run)
{
    while (run->next < run->files.size()) {
        if (!run->workspace) break;
        // Advanced before anything else, so skipped files and the restart after a question both
        // move on to the following file.
        const UploadItem& item = run->files[run->next++];
        QString name = item.name;
        name.replace(u'\\', u'/');
        // Keeps the last path part only: "pics\logo.png" becomes "logo.png". A name that ends in a
        // slash becomes empty and is skipped.
        name = name.section(u'/', -1).trimmed();
        if (name.isEmpty() || name.startsWith(u'.')) continue;
        if (item.size > kMaxUploadBytes) {
            run->outcome.messages << app::t("{name} 超过 10MB，没有上传", { { "name", name } });
            continue;
        }
        const QString target = run->folder.isEmpty() ? name : run->folder + u'/' + name;
        if (run->workspace->has_file(target)) {
            const QByteArray bytes = item.bytes;
            // The lambda owns the run while the question is open. A no, or a workspace that is
            // gone, stores nothing but still resumes the loop, which is what leads to the final
            // callback.
            run->ask(target, [run, target, bytes](bool yes) {
                if (yes && run->workspace) {
                    store(*run->workspace, target, bytes);
                    ++run->outcome.added;
                }
                upload_step(run);
            });
            return;
        }
        store(*run->workspace, target, item.bytes);
        ++run->outcome.added;
    }
    finish_upload(run);
}

} // namespace

void upload_files(ProjectWorkspace& workspace, const QString& folder, std::vector<UploadItem> files,
    AskOverwrite ask, std::function<void(UploadOutcome)> done)
{
    auto run = std::make_shared<UploadRun>();
    run->workspace = &workspace;
    run->folder = folder;
    run->files = std::move(files);
    run->ask = std::move(ask);
    run->done = std::move(done);
    upload_step(run);
}

} // namespace zrv::project
