#include "app/core/terminal/term_places.h"

#include "app/core/project/project_paths.h"
#include "app/core/project/workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QScopedValueRollback>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zrv::terminal {

namespace {

constexpr auto kRecordFolder = ".tobrin";
constexpr auto kRecordFile = ".tobrin/synced.json";
constexpr int kListedPaths = 12;

// Folders a pull never descends into: dependencies, build output and tool state. Folders
// whose name begins with "." are skipped as well.
bool skipped_folder(const QString& name)
{
    static const QSet<QString> names { QStringLiteral("node_modules"), QStringLiteral(".git"),
        QStringLiteral("__pycache__"), QStringLiteral(".tobrin"), QStringLiteral("dist"),
        QStringLiteral("build"), QStringLiteral(".venv"), QStringLiteral("venv"),
        QStringLiteral("target"), QStringLiteral("obj"), QStringLiteral(".gradle"),
        QStringLiteral(".idea"), QStringLiteral(".vscode"), QStringLiteral(".next"),
        QStringLiteral(".mypy_cache"), QStringLiteral(".pytest_cache") };
    return name.startsWith(u'.') || names.contains(name);
}

// Text files without a known text ending.
bool text_name(const QString& base)
{
    static const QSet<QString> names { QStringLiteral("dockerfile"), QStringLiteral("makefile"),
        QStringLiteral("gemfile"), QStringLiteral("rakefile"), QStringLiteral("procfile"),
        QStringLiteral("jenkinsfile"), QStringLiteral("vagrantfile"), QStringLiteral("license"),
        QStringLiteral("readme"), QStringLiteral("changelog"), QStringLiteral("cmakelists.txt"),
        QStringLiteral("go.mod"), QStringLiteral("go.sum"), QStringLiteral("cargo.toml"),
        QStringLiteral("cargo.lock"), QStringLiteral(".gitignore"), QStringLiteral(".gitkeep"),
        QStringLiteral(".env"), QStringLiteral(".editorconfig"), QStringLiteral(".dockerignore"),
        QStringLiteral(".prettierrc"), QStringLiteral(".eslintrc"), QStringLiteral(".babelrc"),
        QStringLiteral(".npmrc") };
    return names.contains(base.toLower());
}

// UTF-8 text, a leading byte order mark kept so the bytes come back unchanged.
std::optional<QString> utf8_text(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// A file's bytes; none when it cannot be read or is a link (never followed).
std::optional<QByteArray> read_bytes(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info { };
    QByteArray bytes;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok) {
        // The size as a first guess; a file that grows meanwhile is read to its end.
        bytes.resize(qsizetype(std::max<off_t>(info.st_size, 0)) + 1);
        qsizetype filled = 0;
        for (;;) {
            if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
            const ssize_t n = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            filled += n;
        }
        bytes.resize(filled);
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return bytes;
}

SyncRecord::Stamp stamp_of(const struct stat& info)
{
    return { qint64(info.st_size),
        qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
        qint64(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec, quint64(info.st_ino),
        quint64(info.st_dev) };
}

qint64 realtime_ns()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Whether a folder on the way from `folder` to its file `path` is a link (or not a folder).
bool linked_on_the_way(const QString& folder, const QString& path)
{
    QString at = folder;
    const QStringList parts = path.split(u'/');
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        at += u'/' + parts[i];
        const QFileInfo info(at);
        if (info.isSymLink() || (info.exists() && !info.isDir())) return true;
    }
    return false;
}

// Writes the file through a temporary one beside it and a rename, so a reader never sees half
// of it and a link at the name is replaced rather than followed; a link among the folders on
// the way is refused. The copy is not synced to the disk file by file (as rsync does not): the
// project keeps the lasting copy. An existing file keeps its permissions.
Result<void> write_bytes(const QString& folder, const QString& path, const QByteArray& bytes)
{
    const auto fail
        = [&] { return Error::make(ErrorKind::Io, "写不了文件：" + path.toStdString()); };
    if (linked_on_the_way(folder, path)) return fail();
    const QString local = folder + u'/' + path;
    if (!QDir().mkpath(QFileInfo(local).path()) || linked_on_the_way(folder, path)) return fail();
    const QByteArray target = QFile::encodeName(local);
    struct stat held { };
    const bool exists = ::lstat(target.constData(), &held) == 0;
    const mode_t mode = held.st_mode & 07777;
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary
            = target + ".tobrin-" + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fail();
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) {
            data += n;
            left -= n;
        }
    }
    // A new file gets the umask's permissions from its creation, a replaced one keeps its own.
    if (ok && exists && S_ISREG(held.st_mode)) ok = ::fchmod(fd, mode) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temporary.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(temporary.constData());
        return fail();
    }
    return {};
}

QHash<QString, std::weak_ptr<SyncRecord>>& records()
{
    static QHash<QString, std::weak_ptr<SyncRecord>> all;
    return all;
}

} // namespace

PlainTermWorkspace::PlainTermWorkspace(QString id, QMap<QString, QString> files)
    : m_id(std::move(id))
    , m_files(std::move(files))
{
}

void PlainTermWorkspace::flush(std::function<void()> done)
{
    if (done) done();
}

void PlainTermWorkspace::save(const QString& path, const QString& text)
{
    put_text(path, text);
    if (m_on_saved) m_on_saved();
}

void PlainTermWorkspace::put_text(const QString& path, const QString& text)
{
    m_binaries.remove(path);
    m_files[path] = text;
}

void PlainTermWorkspace::put_bytes(const QString& path, const QByteArray& bytes)
{
    m_files.remove(path);
    m_binaries[path] = bytes;
}

void PlainTermWorkspace::remove(const QString& path)
{
    m_files.remove(path);
    m_binaries.remove(path);
}

ProjectTermWorkspace::ProjectTermWorkspace(project::ProjectWorkspace& workspace)
    : m_workspace(workspace)
{
}

ProjectTermWorkspace::~ProjectTermWorkspace()
{
    QObject::disconnect(m_saved);
}

QString ProjectTermWorkspace::id() const
{
    return m_workspace.project().id();
}

QMap<QString, QString> ProjectTermWorkspace::files() const
{
    QMap<QString, QString> texts;
    for (const auto& [path, file] : m_workspace.files()) {
        if (file.text) texts.insert(path, *file.text);
    }
    return texts;
}

QMap<QString, QByteArray> ProjectTermWorkspace::binaries() const
{
    QMap<QString, QByteArray> bytes;
    for (const auto& [path, file] : m_workspace.files()) {
        if (file.is_binary()) bytes.insert(path, *file.bytes);
    }
    return bytes;
}

void ProjectTermWorkspace::flush(std::function<void()> done)
{
    m_workspace.flush([done = std::move(done)](bool) {
        if (done) done();
    });
}

void ProjectTermWorkspace::apply_remote(const QString& path, const QString& text)
{
    const QScopedValueRollback<bool> applying(m_applying, true);
    m_workspace.apply_remote(path, false, text);
}

void ProjectTermWorkspace::apply_remote_deleted(const QString& path)
{
    const QScopedValueRollback<bool> applying(m_applying, true);
    m_workspace.apply_remote(path, true, std::nullopt);
}

void ProjectTermWorkspace::put_text(const QString& path, const QString& text)
{
    if (m_workspace.has_file(path))
        m_workspace.set_text(path, text);
    else
        m_workspace.create(path, false, text);
}

void ProjectTermWorkspace::put_bytes(const QString& path, const QByteArray& bytes)
{
    m_workspace.put_bytes(path, bytes);
}

void ProjectTermWorkspace::remove(const QString& path)
{
    m_workspace.remove(path);
}

void ProjectTermWorkspace::set_on_saved(std::function<void()> saved)
{
    // The workspace's own saved callback belongs to the project pool; the hub listens to the
    // signal beside it.
    QObject::disconnect(m_saved);
    if (saved)
        m_saved = QObject::connect(
            &m_workspace, &project::ProjectWorkspace::saved, [this, saved = std::move(saved)](int) {
                if (!m_applying) saved();
            });
}

SyncRecord::SyncRecord(QString folder)
    : m_folder(std::move(folder))
{
    const std::optional<QByteArray> bytes = read_bytes(m_folder + u'/' + kRecordFile);
    if (!bytes) return;
    const QJsonObject files = QJsonDocument::fromJson(*bytes).object().value("files").toObject();
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (project::is_safe_path(it.key()) && it.value().isString())
            m_hashes.insert(it.key(), it.value().toString());
    }
}

SyncRecord::~SyncRecord()
{
    auto it = records().find(m_folder);
    if (it != records().end() && it->expired()) records().erase(it);
}

std::shared_ptr<SyncRecord> SyncRecord::of(const QString& folder)
{
    const QString key = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (std::shared_ptr<SyncRecord> held = records().value(key).lock()) return held;
    std::shared_ptr<SyncRecord> made(new SyncRecord(key));
    records().insert(key, made);
    return made;
}

std::optional<QString> SyncRecord::hash(const QString& path) const
{
    const auto it = m_hashes.constFind(path);
    if (it == m_hashes.cend()) return std::nullopt;
    return *it;
}

void SyncRecord::set(const QString& path, const QString& hash)
{
    auto it = m_hashes.find(path);
    if (it != m_hashes.end() && *it == hash) return;
    m_hashes.insert(path, hash);
    m_dirty = true;
}

void SyncRecord::forget(const QString& path)
{
    m_seen.remove(path);
    if (m_hashes.remove(path) > 0) m_dirty = true;
}

void SyncRecord::remember(
    const QString& path, const Stamp& seen, qint64 seen_at_ns, const QString& hash)
{
    // File times come from a coarse clock (a tick of a few milliseconds): a write after the
    // file was looked at can only keep its times when they lie within a tick of that moment.
    constexpr qint64 kRacyNs = 100'000'000;
    if (std::max(seen.modified_ns, seen.changed_ns) > seen_at_ns - kRacyNs) {
        m_seen.remove(path);
        return;
    }
    m_seen.insert(path, { seen, hash });
}

bool SyncRecord::unchanged(const QString& path, const Stamp& now) const
{
    const auto seen = m_seen.constFind(path);
    if (seen == m_seen.cend() || !(seen->stamp == now)) return false;
    const auto synced = m_hashes.constFind(path);
    return synced != m_hashes.cend() && *synced == seen->hash;
}

Result<void> SyncRecord::save()
{
    if (!m_dirty) return {};
    QJsonObject files;
    for (auto it = m_hashes.cbegin(); it != m_hashes.cend(); ++it)
        files.insert(it.key(), *it);
    QJsonObject doc;
    doc.insert(QStringLiteral("files"), files);
    QDir(m_folder).mkpath(QString::fromLatin1(kRecordFolder));
    ZRV_TRY(write_bytes(m_folder, QString::fromLatin1(kRecordFile),
        QJsonDocument(doc).toJson(QJsonDocument::Compact)));
    m_dirty = false;
    return {};
}

PlainTermMirror::PlainTermMirror(TermWorkspace& workspace, QString dir)
    : m_workspace(workspace)
    , m_folder([dir = std::move(dir)]() -> Result<QString> {
        if (!QDir().mkpath(dir))
            return Error::make(ErrorKind::Io, "建不了文件夹：" + dir.toStdString());
        return dir;
    })
{
}

PlainTermMirror::PlainTermMirror(TermWorkspace& workspace, Folder folder)
    : m_workspace(workspace)
    , m_folder(std::move(folder))
{
}

QString PlainTermMirror::dir() const
{
    Result<QString> folder = m_folder();
    return folder ? folder.value() : QString();
}

Result<QString> PlainTermMirror::open_record()
{
    Result<QString> folder = m_folder();
    if (!folder) return folder.error();
    if (!m_record || folder.value() != m_record_dir) {
        m_record_dir = folder.value();
        m_record = SyncRecord::of(m_record_dir);
    }
    return folder.value();
}

Result<void> PlainTermMirror::push_down()
{
    const QString dir = ZRV_TRY(open_record());
    SyncRecord& record = *m_record;
    m_push_conflicts.clear();
    const qint64 started_ns = realtime_ns();

    // Folders already seen on the way during this push: none of them a link.
    QSet<QString> checked_folders;
    auto linked_folder = [&](const QString& path) {
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash < 0) return false;
        const QString parent = path.left(slash);
        if (checked_folders.contains(parent)) return false;
        if (linked_on_the_way(dir, path)) return true;
        checked_folders.insert(parent);
        return false;
    };
    // Writes the project's content unless the folder changed the file since the last sync.
    auto push = [&](const QString& path, const QByteArray& wanted) -> Result<void> {
        const QString wanted_hash = project::content_hash(wanted);
        const QString local_path = dir + u'/' + path;
        // A link the folder holds at a project path, or on the way to it, is the folder's
        // own: left alone, and never followed.
        struct stat held_stat { };
        const bool present = ::lstat(QFile::encodeName(local_path).constData(), &held_stat) == 0;
        if ((present && S_ISLNK(held_stat.st_mode)) || linked_folder(path)) return {};
        // Unchanged since it was last read, and then what the project holds now: in step.
        if (present && record.hash(path) == wanted_hash
            && record.unchanged(path, stamp_of(held_stat)))
            return {};
        if (present) {
            // An unreadable file counts as one that differs and is written afresh.
            const std::optional<QByteArray> held = read_bytes(local_path);
            if (held && *held == wanted) {
                record.set(path, wanted_hash);
                record.remember(path, stamp_of(held_stat), started_ns, wanted_hash);
                return {};
            }
            const std::optional<QString> held_hash
                = held ? std::optional(project::content_hash(*held)) : std::nullopt;
            const std::optional<QString> last = record.hash(path);
            if (held && held_hash != last) {
                // Changed in the folder: the next pull takes it in, unless the project changed
                // it too, and then both stay.
                if (last != wanted_hash) m_push_conflicts << path;
                return {};
            }
        }
        ZRV_TRY(write_bytes(dir, path, wanted));
        record.set(path, wanted_hash);
        return {};
    };

    const QMap<QString, QString> texts = m_workspace.files();
    const QMap<QString, QByteArray> binaries = m_workspace.binaries();
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        if (project::is_safe_path(it.key())) ZRV_TRY(push(it.key(), it.value().toUtf8()));
    }
    for (auto it = binaries.cbegin(); it != binaries.cend(); ++it) {
        if (project::is_safe_path(it.key())) ZRV_TRY(push(it.key(), it.value()));
    }

    // Files the project deleted since the last sync go from the folder too, unless the folder
    // changed them since. Files the folder never had from the project are never deleted.
    for (const QString& path : record.paths()) {
        if (texts.contains(path) || binaries.contains(path)) continue;
        const QString local_path = dir + u'/' + path;
        if (QFileInfo::exists(local_path)) {
            const std::optional<QByteArray> held = read_bytes(local_path);
            if (!held || project::content_hash(*held) != record.hash(path)) continue;
            if (!QFile::remove(local_path))
                return Error::make(ErrorKind::Io, "删不了文件：" + path.toStdString());
        }
        record.forget(path);
    }
    return record.save();
}

struct PlainTermMirror::Walk {
    struct Found {
        QString path;
        QByteArray bytes;
        bool binary = false; // an image
        // Unchanged since the sync record's content was read from it: not read again, no bytes.
        bool unchanged = false;
        SyncRecord::Stamp stamp;
        // Decoded when first needed: most files equal the project's and are never decoded.
        // None for a binary file or bytes that are not UTF-8.
        mutable std::optional<std::optional<QString>> decoded;
        [[nodiscard]] const std::optional<QString>& text() const
        {
            if (!decoded) decoded = binary ? std::nullopt : utf8_text(bytes);
            return *decoded;
        }
    };
    std::vector<Found> found;
    // When the walk began, by the real-time clock: every file was looked at after it.
    qint64 started_ns = 0;
};

Result<void> PlainTermMirror::walk(const QString& folder, const QString& prefix, Walk& out)
{
    const QByteArray encoded = QFile::encodeName(folder);
    const int dir_fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const listing = dir_fd < 0 ? nullptr : ::fdopendir(dir_fd);
    if (!listing) {
        if (dir_fd >= 0) ::close(dir_fd);
        return Error::make(ErrorKind::Io, "读不了文件夹：" + folder.toStdString());
    }
    struct Entry {
        QString name;
        struct stat info;
    };
    std::vector<Entry> entries;
    while (const dirent* item = ::readdir(listing)) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
        Entry entry { QFile::decodeName(item->d_name), {} };
        // Never followed: a link is the folder's own and is skipped below.
        if (::fstatat(dir_fd, item->d_name, &entry.info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        entries.push_back(std::move(entry));
    }
    ::closedir(listing);
    std::sort(entries.begin(), entries.end(),
        [](const Entry& a, const Entry& b) { return a.name < b.name; });

    SyncRecord& record = *m_record;
    for (const Entry& entry : entries) {
        const QString& name = entry.name;
        const QString path = prefix.isEmpty() ? name : prefix + u'/' + name;
        const QString file_path = folder + u'/' + name;
        if (S_ISDIR(entry.info.st_mode)) {
            if (!skipped_folder(name)) ZRV_TRY(walk(file_path, path, out));
            continue;
        }
        if (!S_ISREG(entry.info.st_mode) || !project::is_safe_path(path)) continue;
        // Text by its ending or name; a name without any ending (what `touch x` makes) is text
        // when its bytes are. Images come back as binary files.
        const bool by_name = project::is_text_path(path) || text_name(name);
        const bool bare = !name.contains(u'.');
        const bool image = !by_name && project::is_image_path(path);
        if (!by_name && !bare && !image) continue;
        if (entry.info.st_size > (image ? kMaxBinaryBytes : kMaxTextBytes)) continue;
        const SyncRecord::Stamp stamp = stamp_of(entry.info);
        if (record.unchanged(path, stamp)) {
            out.found.push_back({ path, {}, image, true, stamp, {} });
            continue;
        }
        std::optional<QByteArray> bytes = read_bytes(file_path);
        if (!bytes) continue;
        if (image) {
            out.found.push_back({ path, std::move(*bytes), true, false, stamp, {} });
            continue;
        }
        // A bare name is taken for text only when its bytes are: decided now.
        if (bare && (bytes->contains('\0') || !utf8_text(*bytes))) continue;
        out.found.push_back({ path, std::move(*bytes), false, false, stamp, {} });
    }
    return {};
}

Result<MirrorPull> PlainTermMirror::pull_up()
{
    const QString dir = ZRV_TRY(open_record());
    SyncRecord& record = *m_record;
    Walk walked;
    walked.started_ns = realtime_ns();
    ZRV_TRY(walk(dir, QString(), walked));

    const QMap<QString, QString> texts = m_workspace.files();
    const QMap<QString, QByteArray> binaries = m_workspace.binaries();
    auto project_bytes = [&](const QString& path) -> std::optional<QByteArray> {
        if (auto it = texts.constFind(path); it != texts.cend()) return it->toUtf8();
        if (auto it = binaries.constFind(path); it != binaries.cend()) return *it;
        return std::nullopt;
    };

    MirrorPull pull;
    QStringList listed;
    // The files the walk read, which need not be looked for again below.
    QSet<QString> seen;
    seen.reserve(qsizetype(walked.found.size()));
    for (const Walk::Found& file : walked.found) {
        seen.insert(file.path);
        // What the record says the folder was last given or gave: nothing to take from it.
        if (file.unchanged) continue;
        const QString local_hash = project::content_hash(file.bytes);
        record.remember(file.path, file.stamp, walked.started_ns, local_hash);
        const std::optional<QByteArray> theirs = project_bytes(file.path);
        const bool project_text = texts.contains(file.path);
        // The same bytes as the project's, held as the same kind: in step (the project's text
        // is UTF-8, so the file's is too).
        if (theirs && project_text != file.binary && *theirs == file.bytes) {
            record.set(file.path, local_hash);
            continue;
        }
        const std::optional<QString> last = record.hash(file.path);
        // Neither an image nor UTF-8: not a file the project takes.
        if (!file.binary && !file.text()) continue;
        // A text file the project holds as binary (or the other way round) is left alone.
        if (theirs && project_text != file.text().has_value()) continue;
        auto take = [&] {
            if (file.text())
                m_workspace.put_text(file.path, *file.text());
            else
                m_workspace.put_bytes(file.path, file.bytes);
            listed << file.path;
            record.set(file.path, local_hash);
        };
        if (!theirs) {
            // Unchanged in the folder since the project deleted it: the next push deletes it.
            if (last == local_hash) continue;
            take();
            ++pull.added;
            continue;
        }
        const QString project_hash = project::content_hash(*theirs);
        if (project_hash == local_hash) {
            record.set(file.path, local_hash);
        } else if (last == local_hash) {
            // Only the project changed it: the next push writes it.
        } else if (last == project_hash) {
            take();
            ++pull.changed;
        } else {
            pull.conflicts << file.path;
        }
    }

    // Files deleted in the folder and left alone in the project since the last sync. Whether
    // a file is gone is asked of the disk, not of the walk, which skips files it does not
    // read (too large, hidden folders) and must not take them for deleted.
    QStringList missing;
    for (const QString& path : record.paths()) {
        if (seen.contains(path)) continue;
        const std::optional<QByteArray> theirs = project_bytes(path);
        if (!theirs) continue;
        if (QFileInfo::exists(dir + u'/' + path)) continue;
        if (project::content_hash(*theirs) == record.hash(path)) missing << path;
    }
    if (missing.size() <= kMaxDeletes) {
        for (const QString& path : missing) {
            m_workspace.remove(path);
            record.forget(path);
        }
        pull.removed = static_cast<int>(missing.size());
    }
    if (pull.changed + pull.added + pull.removed > 0) m_workspace.flush({});
    ZRV_TRY(record.save());

    pull.summary = QStringLiteral("同步回项目：改 %1、新增 %2、删 %3")
                       .arg(pull.changed)
                       .arg(pull.added)
                       .arg(pull.removed);
    if (!listed.isEmpty()) {
        pull.summary += u'（' + listed.mid(0, kListedPaths).join(u'、')
            + (listed.size() > kListedPaths ? QStringLiteral("…") : QString()) + u'）';
    }
    if (missing.size() > kMaxDeletes) {
        pull.summary
            += QStringLiteral("；本机少了 %1 个文件，太多了没有跟着删").arg(missing.size());
    }
    if (!pull.conflicts.isEmpty()) {
        pull.summary += QStringLiteral("；两边都改过、都没覆盖：")
            + pull.conflicts.mid(0, kListedPaths).join(u'、')
            + (pull.conflicts.size() > kListedPaths ? QStringLiteral("…") : QString());
    }
    return pull;
}

} // namespace zrv::terminal
