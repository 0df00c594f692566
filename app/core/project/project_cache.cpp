#include "app/core/project/project_cache.h"

#include "app/core/net/json_reader.h"

#include "app/core/project/project_paths.h"
#include "app/core/project/projects.h"

#include "engine/base/thread.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QThreadPool>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <system_error>
#include <thread>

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

// Reads a regular file without following a link in its last segment; none otherwise. `info`
// receives the file's status.
// A regular file's whole content, opened relative to `dir_fd` (AT_FDCWD: the working folder)
// without following a link or blocking on a pipe; none for anything else or a short read.
std::optional<QByteArray> read_regular_at(int dir_fd, const char* path, struct stat* info = nullptr)
{
    const int fd = ::openat(dir_fd, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat own;
    struct stat& st = info ? *info : own;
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

std::optional<QByteArray> read_regular(const QString& path, struct stat* info = nullptr)
{
    return read_regular_at(AT_FDCWD, QFile::encodeName(path).constData(), info);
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

// One file's line in a copy's index: its content hash and size, whether it is kept as bytes,
// and the file's change time (ns) and inode as they were right after it was written. A file
// whose stamp still matches and predates the index is the one written then (any later write,
// rename or copy over it moves its change time, which nothing short of the clock can set
// back), so its hash need not be checked again; any other file is hashed.
struct IndexEntry {
    std::string hash;
    qint64 size { -1 };
    bool binary { false };
    qint64 changed_ns { -1 };
    quint64 inode { 0 };
};
using Index = std::map<std::string, IndexEntry>;

qint64 change_ns(const struct stat& st)
{
    return qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
}

// Reads the "files" object of an index into a map, without building a JSON tree of it: an
// ordered JSON object finds each key by a linear scan, which for some thousand files costs
// more than reading the files themselves. `found` tells whether "files" was there as an
// object; a file entry that is not an object makes the whole index unreadable.
class IndexReader final : public nlohmann::json_sax<Json> {
public:
    explicit IndexReader(Index& out)
        : m_out(out)
    {
    }
    bool found { false };
    bool broken { false };

    bool null() override { return value(); }
    bool boolean(bool v) override
    {
        if (in_entry() && m_key == "b") m_entry.binary = v;
        return value();
    }
    bool number_integer(number_integer_t v) override { return number(v, v >= 0 ? quint64(v) : 0); }
    bool number_unsigned(number_unsigned_t v) override
    {
        return number(v > quint64(std::numeric_limits<qint64>::max()) ? -1 : qint64(v), v);
    }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t& v) override
    {
        if (in_entry() && m_key == "h") m_entry.hash = std::move(v);
        return value();
    }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override
    {
        ++m_depth;
        if (m_depth == 2 && m_files_next) {
            found = true;
            m_in_files = true;
        } else if (m_depth == 3 && m_in_files) {
            m_entry = IndexEntry {};
        }
        m_files_next = false;
        return true;
    }
    bool end_object() override
    {
        if (m_depth == 3 && m_in_files)
            m_out.insert_or_assign(std::move(m_path), std::move(m_entry));
        if (m_depth == 2) m_in_files = false;
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) override
    {
        ++m_depth;
        if (m_depth == 3 && m_in_files) broken = true;
        m_files_next = false;
        return true;
    }
    bool end_array() override
    {
        --m_depth;
        return true;
    }
    bool key(string_t& k) override
    {
        if (m_depth == 1) {
            m_files_next = k == "files";
            if (m_files_next) {
                // A later "files" replaces an earlier one, as a JSON tree would keep it.
                m_out.clear();
                found = false;
            }
        } else if (m_depth == 2 && m_in_files) {
            m_path = std::move(k);
        } else if (m_depth == 3 && m_in_files) {
            m_key = std::move(k);
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return false;
    }

private:
    bool in_entry() const { return m_depth == 3 && m_in_files; }
    bool number(qint64 v, quint64 u)
    {
        if (in_entry()) {
            if (m_key == "s")
                m_entry.size = v;
            else if (m_key == "c")
                m_entry.changed_ns = v;
            else if (m_key == "i")
                m_entry.inode = u;
        }
        return value();
    }
    // A plain value where a file entry belongs breaks the index; "files" given as anything
    // but an object is simply not found.
    bool value()
    {
        if (m_depth == 2 && m_in_files) broken = true;
        m_files_next = false;
        return true;
    }

    Index& m_out;
    int m_depth { 0 };
    bool m_files_next { false };
    bool m_in_files { false };
    std::string m_path;
    std::string m_key;
    IndexEntry m_entry;
};

// The index of a copy's manifest text; none when the text does not parse or has no usable
// "files" object.
std::optional<Index> parse_index(const QByteArray& bytes)
{
    Index index;
    IndexReader reader(index);
    const bool parsed
        = Json::sax_parse(bytes.constData(), bytes.constData() + bytes.size(), &reader);
    if (!parsed || !reader.found || reader.broken) return std::nullopt;
    return index;
}

Index read_index(const QString& folder)
{
    const auto bytes = read_regular(folder + QStringLiteral("/manifest.json"));
    if (!bytes) return {};
    return parse_index(*bytes).value_or(Index {});
}

// The manifest without its file index, which parse_index reads: the project record keeps
// its keys in their order.
Json parse_head(const QByteArray& bytes)
{
    const Json::parser_callback_t skip_files = [](int depth, nlohmann::detail::parse_event_t event,
                                                   Json& parsed) {
        return !(depth == 1 && event == nlohmann::detail::parse_event_t::key && parsed == "files");
    };
    return Json::parse(bytes.constData(), bytes.constData() + bytes.size(), skip_files, false);
}

std::string manifest_text(
    const Project& project, const std::optional<QString>& etag, const Index& index)
{
    constexpr auto replace = Json::error_handler_t::replace;
    std::string text = R"({"project":)";
    text += project.json().dump(-1, ' ', false, replace);
    text += R"(,"etag":)";
    text += etag ? Json(to_std(*etag)).dump(-1, ' ', false, replace) : std::string("null");
    text += R"(,"files":{)";
    bool first = true;
    for (const auto& [path, entry] : index) {
        if (!first) text += ',';
        first = false;
        text += Json(path).dump(-1, ' ', false, replace);
        text += R"(:{"h":)";
        text += Json(entry.hash).dump(-1, ' ', false, replace);
        text += R"(,"s":)";
        text += std::to_string(entry.size);
        if (entry.binary) text += R"(,"b":true)";
        if (entry.changed_ns >= 0) {
            text += R"(,"c":)";
            text += std::to_string(entry.changed_ns);
            text += R"(,"i":)";
            text += std::to_string(entry.inode);
        }
        text += '}';
    }
    text += "}}";
    return text;
}

// One file of a copy as read back: none when it is missing, not a regular file, or does not
// match its index line.
std::optional<QByteArray> read_checked(
    int files_fd, const std::string& path, const IndexEntry& entry, qint64 index_changed_ns)
{
    struct stat st;
    auto read = read_regular_at(files_fd, path.c_str(), &st);
    if (!read) return std::nullopt;
    QByteArray bytes = std::move(*read);
    // The stamp vouches only for a file stamped before the index was replaced: one changed
    // within the same clock tick as the stamp cannot be told apart by its times.
    const bool stamped = entry.changed_ns >= 0 && entry.changed_ns == change_ns(st)
        && entry.inode == quint64(st.st_ino) && entry.size == st.st_size
        && entry.changed_ns < index_changed_ns;
    if (!stamped && to_std(content_hash(bytes)) != entry.hash) return std::nullopt;
    return bytes;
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
    , m_workers(std::make_unique<QThreadPool>())
{
    m_workers->setExpiryTimeout(0);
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
    m_workers->start([self, folder, work] {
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
    Index index;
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

    // Folders made and found inside, each checked once however many files it holds.
    QSet<QString> parents_ok;
    for (const auto& [path, file] : files) {
        if (!is_safe_path(path)) continue;
        const QString target = files_dir + u'/' + path;
        const QString parent = QFileInfo(target).path();
        if (!parents_ok.contains(parent)) {
            if (!QDir().mkpath(parent) || !resolves_inside(files_dir, parent)) continue;
            parents_ok.insert(parent);
        }
        const QByteArray bytes = file.data();
        ZRV_TRY(write_through_temp(tmp_dir, target, bytes));
        IndexEntry entry;
        entry.hash = to_std(content_hash(bytes));
        entry.size = bytes.size();
        entry.binary = file.is_binary();
        // Taken after the rename, which itself moves the change time.
        struct stat st;
        if (lstat(QFile::encodeName(target).constData(), &st) == 0 && S_ISREG(st.st_mode)
            && st.st_size == bytes.size()) {
            entry.changed_ns = change_ns(st);
            entry.inode = quint64(st.st_ino);
        }
        index.insert_or_assign(to_std(path), std::move(entry));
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

    const std::string text = manifest_text(project, etag, index);
    return write_through_temp(tmp_dir, folder + QStringLiteral("/manifest.json"),
        QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

std::optional<CachedProject> ProjectCache::read_copy(const QString& folder)
{
    struct stat manifest_st;
    const auto bytes = read_regular(folder + QStringLiteral("/manifest.json"), &manifest_st);
    if (!bytes) return std::nullopt;
    const std::string_view text(bytes->constData(), static_cast<size_t>(bytes->size()));
    if (cloud::json_nesting_depth(text) > cloud::kMaxJsonDepth) return std::nullopt;
    const Json head = parse_head(*bytes);
    if (head.is_discarded() || !head.is_object()) return std::nullopt;
    auto project = head.find("project");
    if (project == head.end() || !project->is_object()) return std::nullopt;
    const std::optional<Index> index = parse_index(*bytes);
    if (!index) return std::nullopt;

    struct Item {
        const std::string* name;
        const IndexEntry* entry;
        QString path;
        std::optional<FileData> file;
    };
    std::vector<Item> items;
    items.reserve(index->size());
    for (const auto& [name, entry] : *index)
        items.push_back(Item { &name, &entry, {}, std::nullopt });

    const int files_fd = ::open(QFile::encodeName(folder + QStringLiteral("/files")).constData(),
        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (files_fd < 0 && !items.empty()) return std::nullopt;
    // Reading a file costs a few system calls and little else, so a large copy is read by a
    // few threads side by side; all stop at the first file that fails.
    const qint64 index_ns = change_ns(manifest_st);
    std::atomic<bool> failed { false };
    auto read_range = [&](size_t from, size_t to) {
        for (size_t i = from; i < to && !failed.load(std::memory_order_relaxed); ++i) {
            Item& item = items[i];
            item.path = to_qt(*item.name);
            std::optional<QByteArray> content;
            if (is_safe_path(item.path))
                content = read_checked(files_fd, *item.name, *item.entry, index_ns);
            if (!content) {
                failed = true;
                return;
            }
            item.file = item.entry->binary ? FileData::of_bytes(std::move(*content))
                                           : FileData::of_text(QString::fromUtf8(*content));
        }
    };
    constexpr size_t kFilesPerThread = 256;
    const size_t threads = std::clamp<size_t>(
        items.size() / kFilesPerThread, 1, std::min<size_t>(4, available_processors()));
    const size_t step = (items.size() + threads - 1) / threads;
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t) {
        const size_t from = t * step;
        const size_t to = std::min(items.size(), from + step);
        try {
            helpers.emplace_back(read_range, from, to);
        } catch (const std::system_error&) {
            read_range(from, to); // no thread to be had: this one reads it
        }
    }
    read_range(0, std::min(items.size(), step));
    for (std::thread& helper : helpers)
        helper.join();
    if (files_fd >= 0) ::close(files_fd);
    if (failed) return std::nullopt;

    CachedProject out;
    out.project = Project(*project);
    auto etag = head.find("etag");
    if (etag != head.end() && etag->is_string()) out.etag = to_qt(etag->get<std::string>());
    for (Item& item : items) {
        out.hashes.emplace_hint(out.hashes.end(), item.path, to_qt(item.entry->hash));
        out.files.emplace_hint(out.files.end(), std::move(item.path), std::move(*item.file));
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
