#include "app/core/project/project_cache.h"

#include "app/core/project/project_paths.h"
#include "app/core/project/projects.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace zrv::project {

namespace {

ProjectCache* s_instance = nullptr;

Error io_error(const QString& what)
{
    return Error::make(ErrorKind::Io, to_std(what));
}

bool is_link(const QString& path)
{
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Whether a folder, once links are resolved, lies under the root (or is it).
bool resolves_inside(const QString& root, const QString& folder)
{
    const QString real_root = QFileInfo(root).canonicalFilePath();
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real_root.isEmpty() || real.isEmpty()) return false;
    return real == real_root || real.startsWith(real_root + u'/');
}

// Reads a regular file without following a link in its last segment; none otherwise.
std::optional<QByteArray> read_regular(const QString& path)
{
    const int fd = ::open(
        QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes(static_cast<qsizetype>(st.st_size), Qt::Uninitialized);
    qint64 filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got
            = ::read(fd, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (got <= 0) break;
        filled += got;
    }
    ::close(fd);
    if (filled != bytes.size()) return std::nullopt;
    return bytes;
}

// Writes bytes to a new temporary file in tmp_dir and moves it over target.
Result<void> write_through_temp(
    const QString& tmp_dir, const QString& target, const QByteArray& bytes)
{
    static std::atomic<quint64> counter { 0 };
    const QString temp = tmp_dir
        + QStringLiteral("/w%1-%2").arg(QCoreApplication::applicationPid()).arg(counter++);
    {
        QFile file(temp);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return io_error(file.errorString());
        if (file.write(bytes) != bytes.size()) {
            file.remove();
            return io_error(file.errorString());
        }
    }
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temp);
        return io_error(QStringLiteral("rename failed: ") + target);
    }
    return {};
}

Json read_index(const QString& folder)
{
    const auto bytes = read_regular(folder + QStringLiteral("/manifest.json"));
    if (!bytes) return Json::object();
    Json doc = Json::parse(bytes->constData(), bytes->constData() + bytes->size(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return Json::object();
    auto files = doc.find("files");
    return files != doc.end() && files->is_object() ? *files : Json::object();
}

int remove_entry(const char* path, const struct stat*, int, FTW*)
{
    ::remove(path);
    return 0;
}

thread_local qint64 t_size_sum = 0;
int add_size(const char*, const struct stat* st, int flag, FTW*)
{
    if (flag == FTW_F && S_ISREG(st->st_mode)) t_size_sum += st->st_size;
    if (flag == FTW_NS || flag == FTW_DNR) return 1;
    return 0;
}

} // namespace

ProjectCache::ProjectCache(QString root, UserId user, QObject* parent)
    : QObject(parent)
    , m_root(std::move(root))
    , m_user(std::move(user))
{
    s_instance = this;
}

ProjectCache::~ProjectCache()
{
    if (s_instance == this) s_instance = nullptr;
}

ProjectCache* ProjectCache::instance()
{
    return s_instance;
}

QString ProjectCache::default_root(const QString& service_base)
{
    const QByteArray digest
        = QCryptographicHash::hash(service_base.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/pcache/") + QString::fromLatin1(digest);
}

QString ProjectCache::user_dir() const
{
    const std::optional<QString> user = m_user ? m_user() : std::nullopt;
    return m_root + u'/' + (user ? safe_segment(*user) : QStringLiteral("anon"));
}

QString ProjectCache::project_dir(const QString& project_id) const
{
    return user_dir() + u'/' + safe_segment(project_id);
}

void ProjectCache::enqueue(
    const QString& folder, std::function<void()> job, std::function<void()> after)
{
    auto& queue = m_queues[folder];
    queue.push_back(Job { std::move(job), std::move(after) });
    if (queue.size() == 1) next(folder);
}

void ProjectCache::next(const QString& folder)
{
    auto it = m_queues.find(folder);
    if (it == m_queues.end() || it->empty()) {
        m_queues.remove(folder);
        return;
    }
    auto work = it->front().work;
    QPointer<ProjectCache> self(this);
    QThreadPool::globalInstance()->start([self, folder, work] {
        work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, folder] {
                if (!self) return;
                auto it = self->m_queues.find(folder);
                if (it == self->m_queues.end() || it->empty()) return;
                auto after = std::move(it->front().after);
                it->pop_front();
                if (after) after();
                self->next(folder);
            },
            Qt::QueuedConnection);
    });
}

Result<void> ProjectCache::write_copy(const QString& root, const QString& folder,
    const Project& project, const FileMap& files, const QStringList& removed,
    const std::optional<QString>& etag, WriteMode mode)
{
    // Start from an empty folder, or from the index already there.
    Json index = Json::object();
    if (mode == WriteMode::Full) {
        remove_tree(folder);
    } else {
        index = read_index(folder);
    }
    const QString files_dir = folder + QStringLiteral("/files");
    const QString tmp_dir = folder + QStringLiteral("/.tmp");
    if (!QDir().mkpath(files_dir) || !QDir().mkpath(tmp_dir))
        return io_error(QStringLiteral("cannot create ") + folder);
    if (!resolves_inside(root, folder) || is_link(folder) || is_link(files_dir) || is_link(tmp_dir))
        return io_error(QStringLiteral("cache folder leaves the cache: ") + folder);

    for (const auto& [path, file] : files) {
        if (!is_safe_path(path)) continue;
        const QString target = files_dir + u'/' + path;
        const QString parent = QFileInfo(target).path();
        if (!QDir().mkpath(parent) || !resolves_inside(files_dir, parent)) continue;
        const QByteArray bytes = file.data();
        ZRV_TRY(write_through_temp(tmp_dir, target, bytes));
        Json entry = Json::object();
        entry["h"] = to_std(content_hash(bytes));
        entry["s"] = bytes.size();
        if (file.is_binary()) entry["b"] = true;
        index[to_std(path)] = std::move(entry);
    }
    for (const QString& path : removed) {
        if (!is_safe_path(path)) continue;
        index.erase(to_std(path));
        const QString target = files_dir + u'/' + path;
        if (!resolves_inside(files_dir, QFileInfo(target).path())) continue;
        struct stat st;
        const QByteArray native = QFile::encodeName(target);
        if (lstat(native.constData(), &st) == 0 && !S_ISDIR(st.st_mode))
            ::unlink(native.constData());
    }

    Json manifest = Json::object();
    manifest["project"] = project.json();
    manifest["etag"] = etag ? Json(to_std(*etag)) : Json(nullptr);
    manifest["files"] = std::move(index);
    const std::string text = manifest.dump(-1, ' ', false, Json::error_handler_t::replace);
    return write_through_temp(tmp_dir, folder + QStringLiteral("/manifest.json"),
        QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

std::optional<CachedProject> ProjectCache::read_copy(const QString& folder)
{
    const auto bytes = read_regular(folder + QStringLiteral("/manifest.json"));
    if (!bytes) return std::nullopt;
    const Json doc
        = Json::parse(bytes->constData(), bytes->constData() + bytes->size(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    auto project = doc.find("project");
    auto files = doc.find("files");
    if (project == doc.end() || !project->is_object() || files == doc.end() || !files->is_object())
        return std::nullopt;

    CachedProject out;
    out.project = Project(*project);
    auto etag = doc.find("etag");
    if (etag != doc.end() && etag->is_string()) out.etag = to_qt(etag->get<std::string>());
    for (auto it = files->begin(); it != files->end(); ++it) {
        const QString path = to_qt(it.key());
        if (!is_safe_path(path) || !it->is_object()) return std::nullopt;
        const auto content = read_regular(folder + QStringLiteral("/files/") + path);
        if (!content) return std::nullopt;
        // A file that does not match its hash was torn by a crash or changed behind our back.
        const QString hash = it->contains("h") ? json_as_text((*it)["h"]) : QString();
        if (content_hash(*content) != hash) return std::nullopt;
        const bool binary = it->contains("b") && (*it)["b"] == true;
        out.files[path] = binary ? FileData::of_bytes(*content)
                                 : FileData::of_text(QString::fromUtf8(*content));
        out.hashes[path] = hash;
    }
    return out;
}

Result<qint64> ProjectCache::dir_size(const QString& folder)
{
    struct stat st;
    if (lstat(QFile::encodeName(folder).constData(), &st) != 0) return qint64(0);
    t_size_sum = 0;
    if (nftw(QFile::encodeName(folder).constData(), add_size, 32, FTW_PHYS) != 0)
        return io_error(QStringLiteral("cannot list ") + folder);
    return t_size_sum;
}

void ProjectCache::remove_tree(const QString& folder)
{
    struct stat st;
    const QByteArray native = QFile::encodeName(folder);
    if (lstat(native.constData(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(native.constData());
        return;
    }
    nftw(native.constData(), remove_entry, 32, FTW_PHYS | FTW_DEPTH);
}

void ProjectCache::read(const QString& project_id, QObject* context,
    std::function<void(std::optional<CachedProject>)> done)
{
    const QString folder = project_dir(project_id);
    auto result = std::make_shared<std::optional<CachedProject>>();
    QPointer<QObject> guard(context);
    const bool has_context = context != nullptr;
    enqueue(
        folder, [folder, result] { *result = read_copy(folder); },
        [guard, has_context, result, done] {
            if (has_context && !guard) return;
            done(std::move(*result));
        });
}

void ProjectCache::write_all(
    const Project& project, FileMap files, std::optional<QString> etag, QObject* context, Done done)
{
    const QString folder = project_dir(project.id());
    const QString root = m_root;
    auto result = std::make_shared<Result<void>>();
    QPointer<QObject> guard(context);
    const bool has_context = context != nullptr;
    enqueue(
        folder,
        [root, folder, project, files = std::move(files), etag, result] {
            *result = write_copy(root, folder, project, files, {}, etag, WriteMode::Full);
        },
        [guard, has_context, result, done] {
            if (!done || (has_context && !guard)) return;
            done(std::move(*result));
        });
}

void ProjectCache::write_some(const Project& project, FileMap changed, QStringList removed,
    std::optional<QString> etag, QObject* context, Done done)
{
    const QString folder = project_dir(project.id());
    const QString root = m_root;
    auto result = std::make_shared<Result<void>>();
    QPointer<QObject> guard(context);
    const bool has_context = context != nullptr;
    enqueue(
        folder,
        [root, folder, project, changed = std::move(changed), removed = std::move(removed), etag,
            result] {
            // Decided here, in queue order, so a write queued before a drop cannot revive it.
            struct stat st;
            if (lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
                return;
            *result = write_copy(root, folder, project, changed, removed, etag, WriteMode::Partial);
        },
        [guard, has_context, result, done] {
            if (!done || (has_context && !guard)) return;
            done(std::move(*result));
        });
}

void ProjectCache::drop(const QString& project_id, QObject* context, std::function<void()> done)
{
    const QString folder = project_dir(project_id);
    const QString chats = chats_dir() + u'/' + safe_segment(project_id);
    if (m_on_drop) m_on_drop(project_id);
    QPointer<QObject> guard(context);
    const bool has_context = context != nullptr;
    enqueue(
        folder,
        [folder, chats] {
            remove_tree(folder);
            remove_tree(chats);
        },
        [guard, has_context, done] {
            if (!done || (has_context && !guard)) return;
            done();
        });
}

void ProjectCache::has(const QString& project_id, QObject* context, std::function<void(bool)> done)
{
    const QString folder = project_dir(project_id);
    auto result = std::make_shared<bool>(false);
    QPointer<QObject> guard(context);
    const bool has_context = context != nullptr;
    enqueue(
        folder,
        [folder, result] {
            struct stat st;
            *result
                = lstat(
                      QFile::encodeName(folder + QStringLiteral("/manifest.json")).constData(), &st)
                == 0;
        },
        [guard, has_context, result, done] {
            if (has_context && !guard) return;
            done(*result);
        });
}

void ProjectCache::write_home(const std::vector<Project>& projects, const std::vector<Json>& chats)
{
    m_home_memo.reset();
    const QString dir = user_dir();
    const QString root = m_root;
    Json doc = Json::object();
    Json list = Json::array();
    for (const Project& project : projects)
        list.push_back(project.json());
    doc["projects"] = std::move(list);
    doc["chats"] = Json(chats);
    const std::string text = doc.dump(-1, ' ', false, Json::error_handler_t::replace);
    enqueue(dir + QStringLiteral("/home.json"),
        [root, dir, text] {
            if (!QDir().mkpath(dir) || !resolves_inside(root, dir)) return;
            QSaveFile file(dir + QStringLiteral("/home.json"));
            if (!file.open(QIODevice::WriteOnly)) return;
            file.write(text.data(), static_cast<qint64>(text.size()));
            file.commit();
        },
        {});
}

namespace {

std::optional<HomeCache> read_home_file(const QString& path)
{
    const auto bytes = read_regular(path);
    if (!bytes) return std::nullopt;
    const Json doc
        = Json::parse(bytes->constData(), bytes->constData() + bytes->size(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    HomeCache home;
    auto projects = doc.find("projects");
    if (projects != doc.end()) {
        if (!projects->is_array()) return std::nullopt;
        for (const Json& entry : *projects)
            if (entry.is_object()) home.projects.emplace_back(entry);
    }
    auto chats = doc.find("chats");
    if (chats != doc.end() && chats->is_array())
        for (const Json& entry : *chats)
            if (entry.is_object()) home.chats.push_back(entry);
    return home;
}

} // namespace

std::optional<HomeCache> ProjectCache::read_home_now() const
{
    const QString path = user_dir() + QStringLiteral("/home.json");
    // The memo stands while the file is the one it was read from: same path (so the same
    // user), same modification time and size. A write, a drop of the folder or another
    // process's change all show up as a different file.
    const QFileInfo info(path);
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    const qint64 size = info.exists() ? info.size() : -1;
    if (m_home_memo && m_home_memo->path == path && m_home_memo->modified == modified
        && m_home_memo->size == size && size >= 0)
        return m_home_memo->home;
    auto home = read_home_file(path);
    if (home)
        m_home_memo = HomeMemo { path, modified, size, *home };
    else
        m_home_memo.reset();
    return home;
}

void ProjectCache::read_home(QObject* context, std::function<void(std::optional<HomeCache>)> done)
{
    const QString path = user_dir() + QStringLiteral("/home.json");
    auto result = std::make_shared<std::optional<HomeCache>>();
    QPointer<QObject> guard(context);
    const bool has_context = context != nullptr;
    enqueue(
        path, [path, result] { *result = read_home_file(path); },
        [guard, has_context, result, done] {
            if (has_context && !guard) return;
            done(std::move(*result));
        });
}

} // namespace zrv::project
