/*
 * Turns a picked folder or a ZIP archive into an import plan: files keyed by relative path, a
 * project name and a note on what was left out. read_folder, read_zip and read_zip_bytes fill a
 * RawFiles under the same limits on count, file size and total size; plan_import then asks
 * find_app_root where the app starts, keeps the files below that prefix and sorts them into text
 * and bytes. The readers count skipped and refused items in RawFiles, and plan_import puts those
 * counts into words. The last functions serve the sending side: they split a plan's files into
 * batches, time retries and make a random origin id.
 */
#include "app/core/project/project_import.h"

#include "app/core/app/u8.h"
#include "app/core/project/project_paths.h"
#include "app/core/project/zip_lib.h"
#include "app/l10n/l10n.h"
#include "engine/base/numeric.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace zrv::project {

namespace {

ImportError fail(const QString& message)
{
    return ImportError { message, false, 0 };
}

ImportError too_many()
{
    return fail(app::t(
        "文件太多：一次最多导入 {n} 个文件", { { "n", QString::number(kMaxImportEntries) } }));
}
ImportError too_big()
{
    return fail(app::t("内容太大：一次最多导入 1 GB"));
}

// Bytes as text when they are valid UTF-8 without NUL that survives the round trip (a
// leading byte-order mark, for one, would not): anything else stays bytes, so text in other
// encodings is never damaged.
std::optional<QString> exact_utf8(const QByteArray& bytes)
{
    // NUL is valid UTF-8, so the decoder would accept it; it has to be tested separately.
    if (bytes.contains('\0')) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works when its result is converted to a QString, so hasError means something
    // only after this line.
    QString text = decoder(bytes);
    if (decoder.hasError() || text.toUtf8() != bytes) return std::nullopt;
    return text;
}

// Archive names come as raw bytes: UTF-8 when valid, else GB18030, which archives made on
// Chinese Windows use.
QString decode_name(const QByteArray& raw)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = utf8(raw);
    if (!utf8.hasError()) return name;
    // GB18030 is not built into Qt's decoder and depends on the platform, hence the isValid check
    // before it is used.
    QStringDecoder gb("GB18030");
    if (gb.isValid()) {
        QString decoded = gb(raw);
        if (!gb.hasError()) return decoded;
    }
    // When neither encoding fits, invalid bytes become replacement characters, so the entry still
    // has a name to check and report.
    return QString::fromUtf8(raw);
}

// True for an ASCII letter followed by a colon, whatever comes next: "C:/a" and "C:a" both count,
// "é:a" does not.
bool is_drive_path(const QString& name)
{
    return name.size() >= 2 && name.at(1) == u':' && name.at(0).isLetter()
        && name.at(0).unicode() < 128;
}

// Strips a leading run of "./" and "/"; "..", absolute and drive names are refused (none).
enum class NameCheck { Keep, Drop, Refuse };
NameCheck normalise_entry_name(QString& name)
{
    // Backslashes become slashes first, so that the tests below see "\a" and "..\a" in the same
    // form as "/a" and "../a".
    name.replace(u'\\', u'/');
    // An absolute name is refused before the loop, so the loop meets a slash only after a "./":
    // ".//a.js" loses "./", then "/", and becomes "a.js".
    if (name.startsWith(u'/') || is_drive_path(name)) return NameCheck::Refuse;
    qsizetype start = 0;
    while (start < name.size()) {
        if (name.at(start) == u'/') {
            ++start;
        } else if (name.at(start) == u'.' && start + 1 < name.size()
            && name.at(start + 1) == u'/') {
            start += 2;
        } else {
            break;
        }
    }
    name = name.mid(start);
    if (name.isEmpty()) return NameCheck::Drop;
    // Skipping comes before the safety check, so an entry inside a skipped folder is dropped
    // silently and not counted as refused.
    if (import_skips(name)) return NameCheck::Drop;
    if (!is_safe_path(name)) return NameCheck::Refuse;
    return NameCheck::Keep;
}

// The libzip functions are reached through the ZipLib object, so the deleter has to carry a
// pointer to it. zip_discard closes the archive without writing anything back.
struct ZipCloser {
    const ZipLib* lib;
    void operator()(zip_t* archive) const { lib->zip_discard(archive); }
};
struct ZipFileCloser {
    const ZipLib* lib;
    void operator()(zip_file_t* file) const { lib->zip_fclose(file); }
};

// Reads the entries in archive order into a RawFiles. Oversized, refused and unwanted entries are
// passed over, but one that cannot be opened or inflated fails the whole import. The caller keeps
// ownership of the archive.
ImportResult<RawFiles> read_archive(const ZipLib& z, zip_t* archive)
{
    RawFiles raw;
    const zip_int64_t count = z.zip_get_num_entries(archive, 0);
    // The count covers folder entries and files that would be skipped later, so an archive can
    // reach this limit with fewer importable files.
    if (count > kMaxImportEntries) return too_many();
    QByteArray buffer;
    for (zip_int64_t index = 0; index < count; ++index) {
        const char* raw_name
            = z.zip_get_name(archive, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW);
        if (!raw_name) continue;
        QString name = decode_name(QByteArray(raw_name));
        if (name.endsWith(u'/') || name.endsWith(u'\\')) continue; // a folder entry

        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (z.zip_file_get_external_attributes(
                archive, static_cast<zip_uint64_t>(index), 0, &opsys, &attributes)
                == 0
            && opsys == ZIP_OPSYS_UNIX) {
            // For entries made on Unix the upper 16 bits of the attributes hold the file mode. A
            // symbolic link with attributes 0xA1FF0000 gives 0xA1FF, masked to 0xA000, which is
            // S_IFLNK, and is refused. A type of 0 means the mode names no type, and the entry is
            // taken as a file.
            const mode_t type = static_cast<mode_t>(attributes >> 16) & S_IFMT;
            if (type == S_IFDIR) continue;
            if (type != 0 && type != S_IFREG) {
                ++raw.refused;
                continue;
            }
        }
        switch (normalise_entry_name(name)) {
        case NameCheck::Drop:
            continue;
        case NameCheck::Refuse:
            ++raw.refused;
            continue;
        case NameCheck::Keep:
            break;
        }

        zip_stat_t stat;
        z.zip_stat_init(&stat);
        // A declared size over the limit saves opening the entry. The size may be unknown, so the
        // valid flag is tested before it is used.
        if (z.zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) == 0
            && (stat.valid & ZIP_STAT_SIZE)
            && stat.size > static_cast<zip_uint64_t>(kMaxImportFileBytes)) {
            ++raw.skipped;
            continue;
        }
        // Declared inside the loop so that each entry is closed before the next one opens, and
        // before the caller discards the archive.
        std::unique_ptr<zip_file_t, ZipFileCloser> file(
            z.zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0), ZipFileCloser { &z });
        if (!file) return fail(QString::fromUtf8(z.zip_strerror(archive)));
        // The declared size may lie: inflate one byte past the limit at most.
        buffer.resize(kMaxImportFileBytes + 1);
        qint64 filled = 0;
        // zip_fread may return fewer bytes than asked for, so reading goes on until the end of the
        // entry or a full buffer. A full buffer holds one byte more than the limit, which is how
        // the test after the loop tells "too large" from "exactly at the limit".
        while (filled < buffer.size()) {
            const zip_int64_t got = z.zip_fread(file.get(), buffer.data() + filled,
                static_cast<zip_uint64_t>(buffer.size() - filled));
            if (got < 0)
                return fail(name + u8("：") + QString::fromUtf8(z.zip_file_strerror(file.get())));
            if (got == 0) break;
            filled += got;
        }
        if (filled > kMaxImportFileBytes) {
            ++raw.skipped;
            continue;
        }
        if (raw.total_bytes() + filled > kMaxImportTotalBytes) return too_big();
        // Copies just the filled part; the large buffer is reused for the next entry.
        raw.put(name, QByteArray(buffer.constData(), filled));
    }
    if (raw.files.empty()) return fail(app::t("这个 ZIP 是空的"));
    return raw;
}

ImportError unreadable_zip(const QString& reason)
{
    return fail(app::t("解不开这个 ZIP：{e}", { { "e", reason } }));
}

ImportError unreadable_zip(const ZipLib& z, zip_error_t* error)
{
    return unreadable_zip(QString::fromUtf8(z.zip_error_strerror(error)));
}

} // namespace

// Keeps one entry per path. A repeated path replaces the earlier bytes but keeps its position in
// the list, and the running total follows: 10 bytes replaced by 4 takes it from 10 to 0 to 4.
// m_index maps a path to its position in files, so removing or reordering files elsewhere would
// break it.
void RawFiles::put(const QString& path, QByteArray bytes)
{
    auto it = m_index.find(path);
    if (it != m_index.end()) {
        m_total -= files[*it].second.size();
        m_total += bytes.size();
        files[*it].second = std::move(bytes);
        return;
    }
    m_total += bytes.size();
    m_index.insert(path, files.size());
    files.emplace_back(path, std::move(bytes));
}

qint64 ImportPlan::bytes() const
{
    qint64 total = 0;
    for (const auto& entry : files)
        total += entry.second.size();
    return total;
}

// Looks at the top of the plan only, since the keys are relative to the app root. A plan with both
// files counts as an app.
bool ImportPlan::is_game() const
{
    return files.count(u8("game.json")) && !files.count(u8("app.json"));
}

// Folder names match as whole path segments at any depth, ignoring case: "src/node_modules/a.js"
// is skipped, "my_node_modules/a.js" is not. File names and the ".map" ending are tested at the
// end of the path.
bool import_skips(const QString& path)
{
    static const QRegularExpression pattern(
        u8("(^|/)(node_modules|\\.git|\\.svn|\\.hg|\\.idea|\\.vscode|__MACOSX|\\.cache|\\.temp)(/"
           "|$)"
           "|(^|/)(\\.DS_Store|Thumbs\\.db)$|\\.map$"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(path).hasMatch();
}

// Works in two passes: list the tree with sizes, then read the listed files. The limits on count
// and total size can thus stop the import before any content is held. Either callback may be
// empty.
ImportResult<RawFiles> read_folder(
    const QString& path, const Cancelled& cancelled, const Progress& progress)
{
    struct Listed {
        QByteArray disk_path;
        QString rel;
        qint64 size;
    };
    RawFiles raw;
    std::vector<Listed> listed;

    // Walk depth-first without following links; only folders and regular files are taken.
    struct Pending {
        QByteArray disk_path;
        QString rel;
    };
    std::vector<Pending> folders { { QFile::encodeName(path), QString() } };
    while (!folders.empty()) {
        Pending folder = std::move(folders.back());
        folders.pop_back();
        DIR* dir = opendir(folder.disk_path.constData());
        if (!dir) {
            // Failing to open the chosen folder itself is an error; a subfolder that cannot be
            // opened is passed over.
            if (folder.rel.isEmpty())
                return fail(app::t("读不了这个文件夹：{p}", { { "p", path } }));
            continue;
        }
        std::vector<Pending> children;
        while (dirent* entry = readdir(dir)) {
            const QByteArray name_bytes(entry->d_name);
            if (name_bytes == "." || name_bytes == "..") continue;
            // The directory handle is a plain pointer, so each early return from this loop must
            // close it first.
            if (cancelled && cancelled()) {
                closedir(dir);
                return ImportError::cancel();
            }
            // The disk path is built from the raw name bytes and only the relative path from the
            // decoded name, so a file whose name does not decode cleanly can still be opened.
            const QByteArray disk = folder.disk_path + '/' + name_bytes;
            QString name = QFile::decodeName(name_bytes);
            name.replace(u'\\', u'/');
            const QString rel = folder.rel.isEmpty() ? name : folder.rel + u'/' + name;
            struct stat st;
            // The entry may have vanished since readdir returned it; it is then left out without
            // being counted.
            if (lstat(disk.constData(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                // The added slash makes the path read as a folder: a folder called "tiles.map" is
                // walked, because the ".map" rule needs the path to end there.
                if (import_skips(rel + u'/')) continue;
                if (!is_safe_path(rel)) {
                    // The whole folder counts as one refusal, since nothing below it is looked at.
                    ++raw.refused;
                    continue;
                }
                children.push_back({ disk, rel });
            } else if (S_ISREG(st.st_mode)) {
                if (import_skips(rel)) continue;
                if (!is_safe_path(rel)) {
                    ++raw.refused;
                    continue;
                }
                listed.push_back({ disk, rel, static_cast<qint64>(st.st_size) });
                if (listed.size() > static_cast<size_t>(kMaxImportEntries)) {
                    closedir(dir);
                    return too_many();
                }
            } else {
                // Links, pipes, sockets and devices are never opened.
                ++raw.refused;
            }
        }
        closedir(dir);
        // Depth-first in the order the folder listed its entries.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            folders.push_back(std::move(*it));
        if (progress && listed.size() % 50 == 0) progress(app::t("查找小程序根目录…"), 0.02);
    }

    // The listed sizes already tell when the files that would be read exceed the cap: refuse
    // before holding up to a gigabyte only to drop it. Files that grow after the listing are
    // still caught while reading.
    qint64 listed_bytes = 0;
    // Files over the single-file limit are left out of the sum because the reading pass skips
    // them; counting them would refuse folders that fit.
    for (const Listed& file : listed)
        if (file.size <= kMaxImportFileBytes) listed_bytes += file.size;
    if (listed_bytes > kMaxImportTotalBytes) return too_big();

    // Read in groups of 8, reporting after each group.
    const size_t n = listed.size();
    QByteArray buffer;
    for (size_t group = 0; group < n; group += 8) {
        if (cancelled && cancelled()) return ImportError::cancel();
        for (size_t i = group; i < std::min(n, group + 8); ++i) {
            const Listed& file = listed[i];
            if (file.size > kMaxImportFileBytes) {
                ++raw.skipped;
                continue;
            }
            // O_NOFOLLOW and O_NONBLOCK keep a file swapped for a link or a pipe since the
            // listing from being followed or blocking; fstat confirms a regular file.
            const int fd = ::open(
                file.disk_path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat st;
            if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                ::close(fd);
                ++raw.refused;
                continue;
            }
            // One byte more than the limit, as for archives: a file that grew after it was listed
            // fills the extra byte and is skipped.
            buffer.resize(kMaxImportFileBytes + 1);
            qint64 filled = 0;
            while (filled < buffer.size()) {
                const ssize_t got = ::read(
                    fd, buffer.data() + filled, static_cast<size_t>(buffer.size() - filled));
                if (got <= 0) break;
                filled += got;
            }
            ::close(fd);
            if (filled > kMaxImportFileBytes) {
                ++raw.skipped;
                continue;
            }
            if (raw.total_bytes() + filled > kMaxImportTotalBytes) return too_big();
            raw.put(file.rel, QByteArray(buffer.constData(), filled));
        }
        // Reading covers the progress range from 0.05 to 0.30. With 20 files the groups end at 8,
        // 16 and 20, which reports 0.15, 0.25 and 0.30.
        const size_t done = std::min(group + 8, n);
        if (progress)
            progress(app::t("读取文件 {done} / {n}",
                         { { "done", QString::number(done) }, { "n", QString::number(n) } }),
                0.05
                    + 0.25 * static_cast<double>(done)
                        / static_cast<double>(std::max<size_t>(n, 1)));
    }
    return raw;
}

ImportResult<RawFiles> read_zip(const QString& path)
{
    QString load_error;
    const ZipLib* lib = zip_lib(&load_error);
    if (!lib) return unreadable_zip(load_error);
    const ZipLib& z = *lib;
    int code = 0;
    zip_t* archive = z.zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!archive) {
        zip_error_t error;
        z.zip_error_init_with_code(&error, code);
        // The message text belongs to the error object, so it is copied into the result before
        // zip_error_fini releases it.
        ImportError out = unreadable_zip(z, &error);
        z.zip_error_fini(&error);
        return out;
    }
    std::unique_ptr<zip_t, ZipCloser> owned(archive, ZipCloser { &z });
    return read_archive(z, archive);
}

// The archive reads straight from the caller's bytes: the 0 passed to zip_source_buffer_create
// tells libzip not to free them. They must stay unchanged until read_archive returns, after which
// the archive is discarded here.
ImportResult<RawFiles> read_zip_bytes(const QByteArray& bytes)
{
    QString load_error;
    const ZipLib* lib = zip_lib(&load_error);
    if (!lib) return unreadable_zip(load_error);
    const ZipLib& z = *lib;
    zip_error_t error;
    z.zip_error_init(&error);
    zip_source_t* source = z.zip_source_buffer_create(
        bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
    if (!source) {
        ImportError out = unreadable_zip(z, &error);
        z.zip_error_fini(&error);
        return out;
    }
    zip_t* archive = z.zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        // An archive that opens takes over the source; after a failed open it still belongs to
        // this function and must be freed here.
        z.zip_source_free(source);
        ImportError out = unreadable_zip(z, &error);
        z.zip_error_fini(&error);
        return out;
    }
    z.zip_error_fini(&error);
    std::unique_ptr<zip_t, ZipCloser> owned(archive, ZipCloser { &z });
    return read_archive(z, archive);
}

// Finds the folder prefix the app lives under, either empty or ending in a slash. It tries the
// project configs, then the shallowest app.json or game.json, then a single shared top folder.
// Notes on configs that led nowhere are kept even if a later step succeeds.
AppRoot find_app_root(const RawFiles& raw)
{
    AppRoot out;
    // Candidates: every project.config.json, shortest path first.
    std::vector<const std::pair<QString, QByteArray>*> configs;
    for (const auto& entry : raw.files)
        if (base_name(entry.first) == u8("project.config.json")) configs.push_back(&entry);
    // The sort is stable, so configs with paths of equal length are tried in the order they were
    // read.
    std::stable_sort(configs.begin(), configs.end(),
        [](const auto* a, const auto* b) { return a->first.size() < b->first.size(); });

    for (const auto* config : configs) {
        // The folder keeps its trailing slash, "a/project.config.json" giving "a/"; a config at
        // the top gives an empty string. Paths can then be joined by plain appending.
        const QString dir
            = config->first.left(config->first.size() - qsizetype(qstrlen("project.config.json")));
        const std::string text = to_std(QString::fromUtf8(config->second));
        // With exceptions turned off, a parse failure comes back as a discarded value, so one bad
        // config does not end the search.
        const Json doc = Json::parse(text, nullptr, false);
        if (doc.is_discarded()) {
            out.notes << app::t(
                "{p} 读不懂（可能带注释），没按它找小程序根目录", { { "p", config->first } });
            continue;
        }
        QString m;
        if (doc.is_object()) {
            auto it = doc.find("miniprogramRoot");
            if (it != doc.end()) m = json_as_text(*it);
        }
        // Reduces the value to a bare relative folder: "./mini/" becomes "/mini/", then "mini",
        // and under "a/" the root is "a/mini/". A value of "." or "/" ends up empty and means the
        // config's own folder.
        if (m.startsWith(u'.')) m.remove(0, 1);
        while (m.startsWith(u'/'))
            m.remove(0, 1);
        while (m.endsWith(u'/'))
            m.chop(1);
        const QString root = m.isEmpty() ? dir : dir + m + u'/';
        if (raw.contains(root + u8("app.json"))) {
            out.prefix = root;
            return out;
        }
        // game.json is looked for beside the config, not under the miniprogramRoot folder.
        if (raw.contains(dir + u8("game.json"))) {
            out.prefix = dir;
            return out;
        }
        out.notes << app::t("{p} 没指向小程序或小游戏，没按它找根目录", { { "p", config->first } });
    }

    // The shallowest app.json or game.json.
    const std::pair<QString, QByteArray>* best = nullptr;
    qsizetype best_depth = 0;
    for (const auto& entry : raw.files) {
        const QString name = base_name(entry.first);
        if (name != u8("app.json") && name != u8("game.json")) continue;
        const qsizetype depth = entry.first.count(u'/');
        // The strict comparison lets the first file read win among those of equal depth.
        if (!best || depth < best_depth) {
            best = &entry;
            best_depth = depth;
        }
    }
    if (best) {
        // For a file at the top lastIndexOf gives -1, so left(0) yields the empty prefix.
        out.prefix = best->first.left(best->first.lastIndexOf(u'/') + 1);
        return out;
    }

    // One shared top folder, else the top itself.
    QString top;
    for (const auto& entry : raw.files) {
        const qsizetype slash = entry.first.indexOf(u'/');
        // A file at the top level means there is no shared folder, so the prefix stays empty and
        // everything is kept.
        if (slash < 0) return out;
        const QString first = entry.first.left(slash + 1);
        if (top.isEmpty()) {
            top = first;
        } else if (top != first) {
            return out;
        }
    }
    out.prefix = top;
    return out;
}

// Gives the files below the app root with the prefix cut off, in the order they were read. The
// bytes are passed on as they are, without the text check of plan_import.
std::vector<std::pair<QString, QByteArray>> app_root(const RawFiles& raw)
{
    const QString prefix = find_app_root(raw).prefix;
    std::vector<std::pair<QString, QByteArray>> out;
    for (const auto& [path, bytes] : raw.files)
        if (path.startsWith(prefix) && path.size() > prefix.size())
            out.emplace_back(path.mid(prefix.size()), bytes);
    return out;
}

ImportPlan plan_import(const QString& name, const RawFiles& raw)
{
    static const QSet<QString> text_names { u8("dockerfile"), u8("makefile"), u8("gemfile"),
        u8("rakefile"), u8("procfile"), u8("jenkinsfile"), u8("vagrantfile"), u8("license"),
        u8("readme"), u8("changelog"), u8("cmakelists.txt"), u8("go.mod"), u8("go.sum"),
        u8("cargo.toml"), u8("cargo.lock"), u8(".gitignore"), u8(".gitkeep"), u8(".env"),
        u8(".editorconfig"), u8(".dockerignore"), u8(".prettierrc"), u8(".eslintrc"),
        u8(".babelrc"), u8(".npmrc") };

    // The root is found once and both its prefix and its notes are used: the prefix filters the
    // files, the notes join the plan's note.
    const AppRoot root = find_app_root(raw);
    ImportPlan plan;
    size_t inside = 0;
    for (const auto& [path, bytes] : raw.files) {
        if (!path.startsWith(root.prefix) || path.size() == root.prefix.size()) continue;
        ++inside;
        const QString rel = path.mid(root.prefix.size());
        // A file is tried as text if its path or its lower-cased base name is known as text, so
        // "Dockerfile" and "LICENSE" qualify without an extension.
        const bool text_like = is_text_path(rel) || text_names.contains(base_name(rel).toLower());
        std::optional<QString> text;
        // Being text-like is not enough: a file of kMaxTextBytes or more, or one that exact_utf8
        // rejects, is stored as bytes, so its content is kept exactly.
        if (text_like && bytes.size() < kMaxTextBytes) text = exact_utf8(bytes);
        plan.files[rel] = text ? FileData::of_text(std::move(*text)) : FileData::of_bytes(bytes);
    }

    QStringList notes;
    if (raw.skipped > 0)
        notes << app::t("{n} 个超过 10MB 的文件没导", { { "n", QString::number(raw.skipped) } });
    const size_t outside = raw.files.size() - inside;
    if (outside > 0)
        notes << app::t("小程序根目录外的 {n} 个文件没导", { { "n", QString::number(outside) } });
    if (raw.refused > 0)
        notes << app::t(
            "{n} 个链接、特殊文件或越出目录的路径没导", { { "n", QString::number(raw.refused) } });
    notes << root.notes;
    if (!plan.files.empty() && !plan.files.count(u8("app.json"))
        && !plan.files.count(u8("game.json")))
        notes << app::t("没找到 app.json 或 game.json，按普通项目导入");
    plan.note = notes.join(u8("；"));

    QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) trimmed = u8("导入的项目");
    // Cut on code points so a surrogate pair is never split.
    const QList<uint> points = trimmed.toUcs4();
    // The limit is 40 code points, not UTF-16 units: an emoji outside the basic plane counts once
    // though it takes two QChars. The cast relies on uint and char32_t having the same width.
    if (points.size() > 40)
        trimmed = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), 40);
    plan.name = trimmed;
    return plan;
}

// Takes the last path segment after trailing slashes are cut: "/home/demo/" gives "demo". A path
// of slashes alone gives an empty name, which plan_import replaces with a default.
QString import_name_of_folder(const QString& path)
{
    QString name = path;
    name.replace(u'\\', u'/');
    while (name.endsWith(u'/'))
        name.chop(1);
    return name.mid(name.lastIndexOf(u'/') + 1).trimmed();
}

QString import_name_of_zip(const QString& file_name)
{
    QString name = file_name;
    if (name.endsWith(u8(".zip"), Qt::CaseInsensitive)) name.chop(4);
    return name.trimmed();
}

// Puts app.json and game.json first, then the rest in map order, and fills batches greedily
// without reordering. An empty map yields one empty batch, not zero batches.
std::vector<std::vector<QString>> import_batches(const FileMap& files)
{
    std::vector<QString> order;
    for (const char* first : { "app.json", "game.json" })
        if (files.count(u8(first))) order.push_back(u8(first));
    for (const auto& entry : files)
        if (entry.first != u8("app.json") && entry.first != u8("game.json"))
            order.push_back(entry.first);

    constexpr double kLimit = 1'572'864.0;
    std::vector<std::vector<QString>> batches(1);
    double weight = 0;
    for (const QString& path : order) {
        const FileData& file = files.at(path);
        // Bytes weigh 1.34 each and text 1.1 per UTF-16 unit. Two binary files of 600,000 bytes
        // weigh 804,000 each; together they make 1,608,000, above the limit, so the second starts
        // a new batch.
        const double w = file.bytes ? static_cast<double>(file.bytes->size()) * 1.34
                                    : static_cast<double>(file.text ? file.text->size() : 0) * 1.1;
        // The test for an empty batch lets a file heavier than the limit through; it then travels
        // in a batch of its own.
        if (!batches.back().empty() && weight + w > kLimit) {
            batches.emplace_back();
            weight = 0;
        }
        batches.back().push_back(path);
        weight += w;
    }
    return batches;
}

// Doubles from one second per attempt, counted from 0, and is capped at 8 seconds before the
// random factor of 0.8 to 1.2 applies. Attempt 2 with random 0.5 waits 4000 ms; attempt 5 with
// random 1 waits 9600 ms, the longest possible delay.
int retry_delay_ms(int attempt, double random)
{
    const double base = std::min(1000.0 * std::pow(2.0, attempt), 8000.0);
    return saturate_round<int>(base * (0.8 + 0.4 * std::clamp(random, 0.0, 1.0)));
}

// Timeouts (408), rate limiting (429) and server errors may pass with time; other client errors
// such as 404 are not retried.
bool retryable_status(int status)
{
    return status == 0 || status == 408 || status == 429 || status >= 500;
}

QString import_origin()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString out = u8("zem-");
    auto* generator = QRandomGenerator::system();
    // Appends 20 characters, making 24 with the prefix. The bound of 36 covers the letters and
    // digits and leaves out the array's closing NUL.
    for (int i = 0; i < 20; ++i)
        out += QChar::fromLatin1(alphabet[generator->bounded(36)]);
    return out;
}

} // namespace zrv::project
