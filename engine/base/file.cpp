/*
 * Reads and writes whole regular files through POSIX descriptors, and resolves relative paths
 * inside an open folder with openat2. BeneathFolder sends each path it accepts through
 * open_beneath and turns a failing errno into a Lookup; its read shares read_and_close with
 * read_regular_file. read_file_bytes is built on FileReader, which checks a byte limit on opening
 * and on each read. write_file_private works in a fixed order: folders, temporary file, flush,
 * close, rename.
 */
#include "engine/base/file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

namespace zrv {

namespace {

// Works on the text alone: "a/b.txt" gives "a", "/x" gives "/" and "x" gives ".".
std::string parent_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates the folder and its missing ancestors, the new ones readable by the owner only.
std::optional<std::string> make_folders(const std::string& dir)
{
    struct stat st { };
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return std::nullopt;
        return std::string(std::strerror(ENOTDIR));
    }
    // The recursion ends at "/" or ".", which are their own parents.
    const std::string up = parent_of(dir);
    if (up != dir) {
        if (auto err = make_folders(up)) return err;
    }
    // EEXIST counts as success because another process may make the folder between the stat and
    // this call.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string(std::strerror(errno));
    return std::nullopt;
}

std::string unique_temp_name(const std::string& path)
{
    // One generator per thread, seeded on the thread's first call, so no lock is needed. Should a
    // name repeat all the same, O_EXCL in write_file_private makes the open fail instead of
    // overwriting.
    static thread_local std::mt19937_64 rng(std::random_device {}());
    return fmt::format("{}.{}.{:016x}.tmp", path, ::getpid(), rng());
}

Error io_error(std::string message)
{
    return Error::make(ErrorKind::Io, std::move(message));
}

// Opened without blocking on a FIFO and without becoming a controlling terminal.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The rest of a regular file opened as `fd`, which this closes; none when it is something else
// or a read fails. The size fstat gives is read in one go, and one more read finds the end (or
// the part a growing file added).
std::optional<std::string> read_and_close(int fd)
{
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string bytes;
    size_t have = 0;
    // One byte more than the reported size, so that a short read already shows the end: for a
    // 100-byte file, 101 are asked for, 100 arrive, and the loop stops after a single read.
    size_t want = size_t(std::max<off_t>(st.st_size, 0)) + 1;
    for (;;) {
        bytes.resize(have + want);
        const ssize_t n = ::read(fd, bytes.data() + have, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        have += size_t(n);
        // A file that shrank from 100 to 60 bytes gives a short read that misses the reported
        // size, so another read must return 0 before the loop ends. One that grew fills the whole
        // request and goes on in 16384-byte steps.
        if (n == 0 || (size_t(n) < want && have == size_t(st.st_size))) break;
        want = 16384;
    }
    bytes.resize(have);
    return bytes;
}

// Takes the errno of a failed open_beneath. Other failures, a denied permission among them, are
// Unsure, so Missing is never reported for a path that may exist.
BeneathFolder::Lookup lookup_of(int error)
{
    // A component that is missing, or is a file where a folder should be, ends the path.
    return error == ENOENT || error == ENOTDIR ? BeneathFolder::Lookup::Missing
                                               : BeneathFolder::Lookup::Unsure;
}

} // namespace

int open_beneath(int dir, const std::string& relative, std::uint64_t flags, std::uint64_t mode)
{
    // Relaxed order is enough, since the flag guards no other data: a thread that does not see it
    // yet only makes one more failing system call.
    static std::atomic<bool> s_missing { false };
    if (s_missing.load(std::memory_order_relaxed)) {
        errno = ENOSYS;
        return -1;
    }
    open_how how {};
    how.flags = flags;
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how);
        if (fd >= 0) return int(fd);
        // EAGAIN means that a rename or mount elsewhere raced with the walk and the kernel could
        // not tell whether a ".." stayed inside; the walk is simply tried again.
        if (errno == EINTR || errno == EAGAIN) continue;
        if (errno == ENOSYS) s_missing.store(true, std::memory_order_relaxed);
        return -1;
    }
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path)
{
    int fd;
    do
        fd = ::open(path.c_str(), kReadFlags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    return read_and_close(fd);
}

namespace handed_texts {

namespace {
// Separate for each thread, so no lock is needed, and a text kept on one thread cannot be taken on
// another.
thread_local std::unordered_map<std::string, std::string> t_texts;
}

void keep(std::string path, std::string text)
{
    // A second text for the same path replaces the first.
    t_texts.insert_or_assign(std::move(path), std::move(text));
}

std::optional<std::string> take(const std::string& path)
{
    auto it = t_texts.find(path);
    if (it == t_texts.end()) return std::nullopt;
    std::string text = std::move(it->second);
    t_texts.erase(it);
    return text;
}

void clear()
{
    t_texts.clear();
}

} // namespace handed_texts

std::optional<BeneathFolder> BeneathFolder::open(const std::filesystem::path& folder)
{
    // O_PATH gives a descriptor that serves only as a starting point for lookups, so the folder
    // itself need not be readable.
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return BeneathFolder(fd);
}

// The -1 left behind keeps the moved-from object's destructor from closing a descriptor it no
// longer owns.
BeneathFolder::BeneathFolder(BeneathFolder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

BeneathFolder& BeneathFolder::operator=(BeneathFolder&& other) noexcept
{
    // Without this check, a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

BeneathFolder::~BeneathFolder()
{
    if (m_fd >= 0) ::close(m_fd);
}

BeneathFolder::Lookup BeneathFolder::lookup(const std::string& relative) const
{
    // An empty path would fail with ENOENT in the kernel and pass for Missing, so it is answered
    // here.
    if (relative.empty() || relative.front() == '/') return Lookup::Unsure;
    // O_PATH does not open the file for reading, so a folder or an unreadable file is Found too.
    const int fd = open_beneath(m_fd, relative, O_PATH | O_CLOEXEC);
    if (fd < 0) return lookup_of(errno);
    ::close(fd);
    return Lookup::Found;
}

BeneathFolder::Text BeneathFolder::read(const std::string& relative) const
{
    if (relative.empty() || relative.front() == '/') return Text { Lookup::Unsure, {} };
    const int fd = open_beneath(m_fd, relative, kReadFlags);
    if (fd < 0) return Text { lookup_of(errno), {} };
    // Found can come without bytes, for a folder, a FIFO or a failed read, so callers must check
    // both fields.
    return Text { Lookup::Found, read_and_close(fd) };
}

Result<void> write_file_private(const std::string& path, std::string_view bytes)
{
    const std::string dir = parent_of(path);
    if (auto err = make_folders(dir)) return io_error(fmt::format("建目录 {} 失败：{}", dir, *err));

    // The temporary name is in the target's own folder because rename cannot cross file systems.
    const std::string tmp = unique_temp_name(path);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return io_error(fmt::format("写 {} 失败：{}", tmp, std::strerror(errno)));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno; it is treated as EIO so that the loop cannot spin
        // forever.
        if (n <= 0) {
            // The text is taken before close and unlink, which may change errno.
            const std::string err = std::strerror(n < 0 ? errno : EIO);
            ::close(fd);
            ::unlink(tmp.c_str());
            return io_error(fmt::format("写 {} 失败：{}", tmp, err));
        }
        done += size_t(n);
    }
    // Closed whether or not the flush worked.
    const int sync_error = ::fsync(fd) == 0 ? 0 : errno;
    const int close_error = ::close(fd) == 0 ? 0 : errno;
    if (sync_error != 0 || close_error != 0) {
        const std::string err = std::strerror(sync_error != 0 ? sync_error : close_error);
        ::unlink(tmp.c_str());
        return io_error(fmt::format("写 {} 失败：{}", tmp, err));
    }
    // Comes after the flush: renamed earlier, the name could point to a file whose bytes had not
    // reached the disk.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const std::string err = std::strerror(errno);
        ::unlink(tmp.c_str());
        return io_error(fmt::format("改名到 {} 失败：{}", path, err));
    }
    return {};
}

bool file_exists(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<std::vector<std::uint8_t>> read_file_bytes(
    const std::filesystem::path& path, std::uint64_t max_bytes)
{
    FileReader reader = ZRV_TRY(FileReader::open(path, max_bytes));
    // open has already refused a size above max_bytes, so the limit bounds this allocation as
    // well.
    std::vector<std::uint8_t> bytes(size_t(reader.size_at_open()));
    const size_t have = ZRV_TRY(reader.read(bytes));
    if (have < bytes.size()) {
        bytes.resize(have);
        return bytes;
    }
    // The size fstat gave has been read. A small read tells whether the file grew since; the
    // buffer only grows when it did, so an unchanged file is never reallocated and copied (for
    // a file of tens of megabytes that costs more than reading it).
    std::array<std::uint8_t, 16384> more;
    for (;;) {
        const size_t n = ZRV_TRY(reader.read(more));
        bytes.insert(bytes.end(), more.begin(), more.begin() + n);
        // read returns a short count only at the end of the file. If the file grew by 20000 bytes,
        // the rounds give 16384 and then 3616, which ends the loop.
        if (n < more.size()) break;
    }
    return bytes;
}

Result<FileReader> FileReader::open(const std::filesystem::path& path, std::uint64_t max_bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error::make(ErrorKind::Io, path.string() + ": " + std::strerror(errno));
    // The reader owns the descriptor from here on, so the early returns below close it.
    FileReader reader(fd, path.string(), max_bytes);
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return Error::make(ErrorKind::Io, path.string() + ": 不是普通文件");
    if (std::uint64_t(st.st_size) > max_bytes)
        return Error::make(ErrorKind::Limit, path.string() + ": 文件过大");
    reader.m_size_at_open = std::uint64_t(st.st_size);
    return reader;
}

FileReader::FileReader(int fd, std::string path, std::uint64_t max_bytes)
    : m_fd(fd)
    , m_path(std::move(path))
    , m_max_bytes(max_bytes)
{
}

FileReader::FileReader(FileReader&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path))
    , m_max_bytes(other.m_max_bytes)
    , m_read(other.m_read)
    , m_size_at_open(other.m_size_at_open)
{
}

FileReader& FileReader::operator=(FileReader&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_max_bytes = other.m_max_bytes;
        m_read = other.m_read;
        m_size_at_open = other.m_size_at_open;
    }
    return *this;
}

FileReader::~FileReader()
{
    if (m_fd >= 0) ::close(m_fd);
}

Result<std::size_t> FileReader::read(std::span<std::uint8_t> out)
{
    // True of a reader that has been moved from.
    if (m_fd < 0) return Error::make(ErrorKind::Io, m_path + ": 文件未打开");
    std::size_t have = 0;
    while (have < out.size()) {
        const ssize_t n = ::read(m_fd, out.data() + have, out.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error::make(ErrorKind::Io, m_path + ": " + std::strerror(errno));
        }
        if (n == 0) break;
        have += std::size_t(n);
    }
    m_read += have;
    // The total runs across calls. With a limit of 100, reaching exactly 100 passes and 101 fails,
    // even though `out` has been filled by then.
    if (m_read > m_max_bytes) return Error::make(ErrorKind::Limit, m_path + ": 文件过大");
    return have;
}

} // namespace zrv
