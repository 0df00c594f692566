/*
 * Carries out the named file operations for scripts and the streamed writing of downloads. A call
 * parses its JSON arguments, makes sure the user area exists, looks the name up in a table and
 * runs one operation, whose result or failure text is wrapped into a JSON answer. Paths are
 * resolved against the roots and then opened through confined descriptors, so later steps work on
 * folders already held open. Open files live in one process-wide table, with an owner checked on
 * each lookup and a lock per file for its I/O. New content mostly goes to a hidden sibling that is
 * renamed into place, after a quota check where the user area grows.
 */
#include "engine/wxfs/ops.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "engine/base/numeric.h"
#include "engine/base/utf8.h"
#include "engine/js/app_scope.h"
#include "engine/wxfs/codec.h"
#include "engine/wxfs/compressed.h"
#include "engine/wxfs/confine.h"
#include "engine/wxfs/extra.h"
#include "engine/wxfs/fail.h"
#include "engine/wxfs/zip.h"

namespace zrv::wxfs::ops {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using confine::Fd;
using Bytes = std::vector<uint8_t>;

namespace {

// Files and folders are created for the owner alone; a umask can only take more away.
constexpr unsigned kFileMode = 0600;
constexpr unsigned kFolderMode = 0700;
constexpr size_t kChunk = 1 << 20;

// ---------------------------------------------------------------------------------------
// Arguments and shared value forms.

std::string s(const Json& args, const char* key)
{
    if (!args.is_object()) return {};
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Fractions are rounded down, so 3.7 is 3. Negative numbers and NaN count as absent, which makes a
// position of -1 mean "stay where the file is".
std::optional<uint64_t> n(const Json& args, const char* key)
{
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(key);
    if (it == args.end()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<uint64_t>();
    if (it->is_number_integer()) {
        int64_t v = it->get<int64_t>();
        return v < 0 ? std::nullopt : std::optional<uint64_t>(uint64_t(v));
    }
    if (it->is_number_float()) {
        double v = it->get<double>();
        if (!(v >= 0)) return std::nullopt;
        return saturate_floor<uint64_t>(v);
    }
    return std::nullopt;
}

// Only a JSON true counts; 1 and "true" read as false.
bool flag(const Json& args, const char* key)
{
    if (!args.is_object()) return false;
    auto it = args.find(key);
    return it != args.end() && it->is_boolean() && it->get<bool>();
}

// The pointer leads into `args` and is valid only as long as that value lives unchanged.
const Json* member(const Json& args, const char* key)
{
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

std::string in_quotes(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

// A broken byte is reported by the decoder as U+FFFD with length 1. A real U+FFFD in the text
// takes three bytes and is copied like any other character, so the length tells the two apart.
std::string replace_invalid(std::string_view raw)
{
    std::string out;
    for (size_t i = 0; i < raw.size();) {
        auto d = utf8::decode(raw, i);
        if (d.cp == 0xFFFD && d.length == 1)
            out += "\xEF\xBF\xBD";
        else
            out.append(raw.substr(i, d.length));
        i += d.length;
    }
    return out;
}

// Data comes in several forms: text converted by "encoding", an object marking bytes in this
// thread's input slot, or an object with base64. Missing or null data is an empty write. Any other
// object is refused, while numbers, booleans and arrays are written as their JSON text, so [1,2]
// becomes five bytes.
Outcome<Bytes> payload(const Json& args)
{
    const Json* data = member(args, "data");
    if (!data || data->is_null()) return Bytes();
    if (data->is_string()) {
        const std::string encoding = s(args, "encoding");
        auto bytes = codec::encode(data->get_ref<const std::string&>(), encoding);
        if (!bytes) return fail("invalid encoding " + in_quotes(encoding));
        return std::move(*bytes);
    }
    if (data->is_object()) {
        if (data->contains("__raw")) {
            // The slot is filled by fs_raw before the operation runs. A script that sends the
            // marker without bytes gets a failure and not an empty file.
            auto raw = extra::take_raw_in();
            if (!raw) return fail("invalid data");
            return std::move(*raw);
        }
        auto b = data->find("__b64");
        if (b != data->end() && b->is_string()) {
            auto bytes = codec::unb64(b->get_ref<const std::string&>());
            if (!bytes) return fail("invalid data");
            return std::move(*bytes);
        }
        return fail("invalid data");
    }
    const std::string text = data->dump();
    return Bytes(text.begin(), text.end());
}

// Without an encoding the caller wants bytes, and JSON can carry those only as base64.
Outcome<Json> content(std::span<const uint8_t> bytes, const std::string& encoding)
{
    if (encoding.empty()) return Json { { "b64", codec::b64(bytes) } };
    auto text = codec::decode(bytes, encoding);
    if (!text) return fail("invalid encoding " + in_quotes(encoding));
    return Json { { "data", std::move(*text) } };
}

// Bytes a reader produced: through this thread's output slot when the caller takes raw
// bytes, else as base64 inside the answer.
Outcome<Json> content_raw(Bytes bytes, const std::string& encoding)
{
    if (encoding.empty()) {
        extra::set_raw_out(std::move(bytes));
        return Json { { "raw", true } };
    }
    return content(bytes, encoding);
}

// Times before 1970 are negative and become 0, since the answer holds unsigned numbers.
uint64_t seconds(const struct timespec& t)
{
    return t.tv_sec < 0 ? 0 : uint64_t(t.tv_sec);
}

// The mode is one fixed number for folders and another for everything else, not the real
// permission bits. A folder's size is 0, as the size a file system gives for it says nothing about
// its contents.
Json stats_of(const struct stat& st)
{
    const bool dir = S_ISDIR(st.st_mode);
    return Json { { "isDir", dir }, { "lastAccessedTime", seconds(st.st_atim) },
        { "lastModifiedTime", seconds(st.st_mtim) }, { "mode", dir ? 16877 : 33188 },
        { "size", dir ? 0 : uint64_t(st.st_size) } };
}

// ---------------------------------------------------------------------------------------
// Paths.

struct Call {
    const Context& context;
    const Json& args;

    [[nodiscard]] fs::path usr() const { return context.roots.files / "usr"; }

    // Any path that resolves may be read. One that does not is reported as missing, with `verb`
    // naming the step in the message.
    Outcome<Resolved> readable(const std::string& path, std::string_view verb) const
    {
        auto r = resolve(path, context.roots);
        if (!r) return fail(not_found(verb, path));
        return std::move(*r);
    }

    // A path that does not resolve is reported like one in a read-only place, so the answer does
    // not tell which of the two it was.
    Outcome<Resolved> writable(const std::string& path, std::string_view verb) const
    {
        auto r = resolve(path, context.roots);
        if (!r || !r->writable) return fail("permission denied, " + std::string(verb) + " " + path);
        return std::move(*r);
    }
};

bool fstat_ok(int fd, struct stat& st)
{
    return ::fstat(fd, &st) == 0;
}

// The metadata of the resolved path, its links followed within its folder.
std::optional<struct stat> stat_of(const Resolved& r, int* error = nullptr)
{
    Fd fd = confine::open(r, O_PATH);
    struct stat st { };
    if (!fd || !fstat_ok(fd.get(), st)) {
        if (error) *error = errno;
        return std::nullopt;
    }
    return st;
}

// The failure text is empty on purpose: the number goes out through `error` and the caller builds
// the message, since it knows the path and the verb. A write of zero bytes counts as EIO,
// otherwise the loop could spin for ever.
Outcome<void> write_all(int fd, std::span<const uint8_t> bytes, int& error)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            error = w < 0 ? errno : EIO;
            return fail("");
        }
        done += size_t(w);
    }
    return {};
}

// Makes every folder of `rel` beneath `dir`, never following a link; the last one opened.
Fd make_dirs(int dir, const std::string& rel)
{
    Fd current(::openat(dir, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::string path = confine::clean(rel);
    for (size_t start = 0; current && start < path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string name = path.substr(start, end - start);
        if (::mkdirat(current.get(), name.c_str(), kFolderMode) != 0 && errno != EEXIST)
            return Fd();
        current = Fd(
            ::openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        start = end + 1;
    }
    return current;
}

// Opens the folder `rel` names beneath `base`, following links only while they stay inside
// (a link that leaves reads as a folder that is not there), and makes the folders that are
// missing. For paths a program names; what an archive names goes through make_dirs.
Fd open_or_make_dirs(int base, const std::string& rel)
{
    const std::string path = confine::clean(rel);
    Fd whole = confine::open_at(base, path, O_PATH | O_DIRECTORY);
    // Only a missing folder is worth the slow way. Other errors, such as a file where a folder
    // should be, go straight back with errno intact.
    if (whole || errno != ENOENT) return whole;
    // Some folder is missing or leaves: take the path one name at a time from the top.
    Fd current(::openat(base, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (size_t start = 0; current && start < path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        // The prefix is opened from `base` and not from `current`, so that a link in it is judged
        // against the whole area and may lead to another folder inside it.
        Fd next = confine::open_at(base, path.substr(0, end), O_PATH | O_DIRECTORY);
        if (!next) {
            if (errno != ENOENT) return Fd();
            // Nothing by that name: make it. A name that is there and still not found inside
            // (a link that leaves, or leads nowhere) is not followed.
            const std::string name = path.substr(start, end - start);
            if (::mkdirat(current.get(), name.c_str(), kFolderMode) != 0) {
                // The open just said the name is not there, yet mkdirat found it. ENOENT is handed
                // on so the caller reports a missing folder and not an existing file.
                if (errno == EEXIST) errno = ENOENT;
                return Fd();
            }
            next = Fd(::openat(
                current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        current = std::move(next);
        start = end + 1;
    }
    return current;
}

// The name is cut to 64 bytes, so the result is at most 1 + 64 + 6 + 16 = 87 bytes and stays
// within the usual limit of 255 even for a long leaf. Each thread has its own generator, which
// needs no lock.
std::string temp_name(const std::string& leaf)
{
    thread_local std::mt19937_64 rng(std::random_device {}());
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
    std::string name(1, '.');
    name.append(leaf, 0, 64);
    name.append(".zorv-");
    name.append(suffix);
    return name;
}

// Writes a new file in `dir` under `leaf` so that a reader sees the old file or the whole new
// one: the bytes go to a fresh sibling (0600, never through a link), are flushed, and the
// sibling is renamed over the name. `fill` writes the content to the descriptor it is given
// and sets the error number on failure. `flush` skips the fsync where a torn file after a
// crash is acceptable.
enum class Step { Create, Fill, Rename };
struct Replaced {
    Step step { Step::Create };
    int error { 0 };
};
// Returns nothing on success. On failure the old file is untouched and the sibling is gone. The
// sibling has to be in the same folder, since a rename is atomic only within one file system.
std::optional<Replaced> replace_file(int dir, const std::string& leaf,
    const std::function<Outcome<void>(int fd, int& error)>& fill, bool flush = true)
{
    std::string temp;
    Fd out;
    // Only a name already taken is worth another try with a fresh suffix; any other error would
    // repeat itself.
    for (int attempt = 0; attempt < 8 && !out; ++attempt) {
        temp = temp_name(leaf);
        out = Fd(::openat(
            dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
        if (!out && errno != EEXIST) break;
    }
    if (!out) return Replaced { Step::Create, errno };
    // `fill` may fail without setting a number, in which case EIO stands in, so a failure never
    // carries the number 0.
    int error = 0;
    if (fill(out.get(), error).is_error()
        || (flush && ::fsync(out.get()) != 0 && (error = errno))) {
        ::unlinkat(dir, temp.c_str(), 0);
        return Replaced { Step::Fill, error ? error : EIO };
    }
    // Closed before the rename, so the finished file has no writer left from here when its name
    // appears.
    out = Fd();
    if (::renameat(dir, temp.c_str(), dir, leaf.c_str()) != 0) {
        // Saved at once, because the unlink that follows may overwrite errno.
        error = errno;
        ::unlinkat(dir, temp.c_str(), 0);
        return Replaced { Step::Rename, error };
    }
    return std::nullopt;
}

// Copies from `in` to `out` to the end of `in`.
Outcome<void> copy_fd(int in, int out, int& error)
{
    Bytes buffer(kChunk);
    for (;;) {
        ssize_t r = ::read(in, buffer.data(), buffer.size());
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            error = errno;
            return fail("");
        }
        if (r == 0) return {};
        ZRV_TRY(write_all(out, std::span(buffer.data(), size_t(r)), error));
    }
}

// The order of readdir is arbitrary, so names are sorted by their bytes. Names that are not UTF-8
// are repaired for the JSON answer and may then no longer match the entry on disk, which is why
// remove_tree reads the folder itself.
std::vector<std::string> list_names(int dir_fd)
{
    std::vector<std::string> names;
    // Opening "." anew gives a descriptor with its own read position and also works when `dir_fd`
    // was opened with O_PATH. fdopendir takes it over and closedir closes it.
    int copy = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return names;
    DIR* d = ::fdopendir(copy);
    if (!d) {
        ::close(copy);
        return names;
    }
    while (dirent* e = ::readdir(d)) {
        std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        names.push_back(replace_invalid(name));
    }
    ::closedir(d);
    std::stable_sort(names.begin(), names.end());
    return names;
}

// Removes the entry `leaf` of `dir` and, for a folder, everything in it; links are removed,
// never followed.
bool remove_tree(int dir, const std::string& leaf)
{
    struct stat st { };
    if (::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(dir, leaf.c_str(), 0) == 0;
    Fd sub(::openat(dir, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub) return false;
    // closedir closes the descriptor it was given, and `sub` is still needed for the entries
    // below, hence the duplicate.
    int copy = ::dup(sub.get());
    DIR* d = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!d) {
        if (copy >= 0) ::close(copy);
        return false;
    }
    // The names are collected before anything is deleted, since removing entries while reading a
    // folder may change what readdir returns.
    std::vector<std::string> raw;
    while (dirent* e = ::readdir(d)) {
        std::string_view name(e->d_name);
        if (name != "." && name != "..") raw.emplace_back(name);
    }
    ::closedir(d);
    bool ok = true;
    // The call stands before `ok` so that it runs even after a failure: as much as possible is
    // removed, and the result still tells that something was left.
    for (const std::string& name : raw)
        ok = remove_tree(sub.get(), name) && ok;
    return ::unlinkat(dir, leaf.c_str(), AT_REMOVEDIR) == 0 && ok;
}

// ---------------------------------------------------------------------------------------
// Descriptors.

struct OpenFile {
    uint64_t owner { 0 };
    Fd fd;
    bool append { false };
    fs::path host;
    fs::path usr;
    // Held for the file's I/O, so the table's lock is held only for lookups.
    std::mutex io;
};

// `lock` guards the counter and the map. Ids are unique across all owners, as there is one table
// for the process.
struct Table {
    std::mutex lock;
    uint32_t counter { 0 };
    std::unordered_map<uint32_t, std::shared_ptr<OpenFile>> files;
};

Table& fds()
{
    // Never deleted, so a thread still closing files while the process exits does not meet a
    // destroyed table.
    static Table* table = new Table();
    return *table;
}

// Ids travel as text: "7" and "+7" are accepted, the number 7, "-1" and "4294967296" are not.
// Unlike a lookup of 0, a bad text is told apart from a real id.
std::optional<uint32_t> parse_fd(const Json& args)
{
    const Json* v = member(args, "fd");
    if (!v || !v->is_string()) return std::nullopt;
    std::string_view t = v->get_ref<const std::string&>();
    if (t.starts_with('+')) t.remove_prefix(1);
    if (t.empty() || t.size() > 10) return std::nullopt;
    uint64_t id = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        id = id * 10 + uint64_t(c - '0');
    }
    if (id > UINT32_MAX) return std::nullopt;
    return uint32_t(id);
}

// An id that belongs to another owner gives the same failure as one that does not exist. The
// shared pointer is copied under the lock, so the file stays open after the lock is released.
Outcome<std::shared_ptr<OpenFile>> find_fd(const Context& context, const Json& args)
{
    auto id = parse_fd(args);
    if (!id) return fail("bad file descriptor");
    Table& table = fds();
    std::lock_guard lock(table.lock);
    auto it = table.files.find(*id);
    if (it == table.files.end() || it->second->owner != context.owner)
        return fail("bad file descriptor");
    return it->second;
}

struct FlagModes {
    const char* name;
    int flags;
};
constexpr FlagModes kFlags[] = {
    { "r", O_RDONLY },
    { "r+", O_RDWR },
    { "w", O_WRONLY | O_CREAT | O_TRUNC },
    { "wx", O_WRONLY | O_CREAT | O_EXCL | O_TRUNC },
    { "w+", O_RDWR | O_CREAT | O_TRUNC },
    { "wx+", O_RDWR | O_CREAT | O_EXCL | O_TRUNC },
    { "a", O_WRONLY | O_APPEND | O_CREAT },
    { "ax", O_WRONLY | O_APPEND | O_CREAT | O_EXCL },
    { "a+", O_RDWR | O_APPEND | O_CREAT },
    { "ax+", O_RDWR | O_APPEND | O_CREAT | O_EXCL },
};

// Any flag but a plain "r" needs a writable path. The flag is matched before the file is opened,
// so an unknown one neither creates nor truncates anything.
Outcome<Json> op_open(const Call& c)
{
    const std::string path = s(c.args, "filePath");
    std::string given = s(c.args, "flag");
    if (given.empty()) given = "r";
    const Resolved r
        = given == "r" ? ZRV_TRY(c.readable(path, "open")) : ZRV_TRY(c.writable(path, "open"));
    std::string stripped = given;
    // A trailing "s" is dropped before the lookup, so "as" finds the entry "a". The message below
    // still quotes the flag as it was given.
    while (stripped.ends_with('s'))
        stripped.pop_back();
    const FlagModes* mode = nullptr;
    for (const FlagModes& f : kFlags)
        if (stripped == f.name) mode = &f;
    if (!mode) return fail("invalid flag " + in_quotes(given));
    Fd fd = confine::open(r, mode->flags | O_NONBLOCK, kFileMode);
    if (!fd) return fail(io_err(errno, "open", path));
    // Regular files ignore O_NONBLOCK; it only kept a FIFO from blocking the open.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    auto file = std::make_shared<OpenFile>();
    file->owner = c.context.owner;
    file->fd = std::move(fd);
    file->append = given.starts_with('a');
    file->host = r.host;
    file->usr = c.usr();
    Table& table = fds();
    std::lock_guard lock(table.lock);
    // A counter that came round skips ids still open instead of replacing them.
    uint32_t id = 0;
    // With n files open, n + 1 successive values must contain a free one, so the loop finds an id.
    // The counter wraps from 4294967295 to 0, and 0 is then a valid id.
    for (uint64_t tries = 0; tries <= table.files.size(); ++tries) {
        id = ++table.counter;
        if (!table.files.contains(id)) break;
    }
    table.files[id] = std::move(file);
    return Json { { "fd", std::to_string(id) } };
}

Outcome<Json> op_close(const Call& c)
{
    auto id = parse_fd(c.args);
    if (!id) return fail("bad file descriptor");
    // Declared outside the locked block, so that when this is the last reference the file is
    // closed after the table's lock is released and other lookups do not wait for it.
    std::shared_ptr<OpenFile> gone;
    {
        Table& table = fds();
        std::lock_guard lock(table.lock);
        auto it = table.files.find(*id);
        if (it == table.files.end() || it->second->owner != c.context.owner)
            return fail("bad file descriptor");
        gone = std::move(it->second);
        table.files.erase(it);
    }
    // The file closes when the last call using it lets go.
    return Json::object();
}

// Without a position the read goes on from where the last call left the file; with one, the
// position moves and later reads continue from there. The file's lock keeps the seek and the read
// together. A missing length reads nothing.
Outcome<Json> op_read(const Call& c)
{
    auto file = ZRV_TRY(find_fd(c.context, c.args));
    std::lock_guard io(file->io);
    const int fd = file->fd.get();
    if (auto pos = n(c.args, "position")) {
        if (::lseek(fd, off_t(std::min<uint64_t>(*pos, INT64_MAX)), SEEK_SET) < 0)
            return fail(system_text(errno));
    }
    uint64_t remaining = 0;
    struct stat st { };
    if (fstat_ok(fd, st)) {
        off_t cur = ::lseek(fd, 0, SEEK_CUR);
        uint64_t size = uint64_t(st.st_size);
        // The buffer is limited to what the file still holds: asking for a gigabyte at position 4
        // of a 10-byte file allocates 6 bytes. A position past the end leaves 0.
        remaining = cur < 0 ? size : (uint64_t(cur) < size ? size - uint64_t(cur) : 0);
    }
    const uint64_t wanted = std::min(n(c.args, "length").value_or(0), remaining);
    Bytes buffer(static_cast<size_t>(wanted));
    ssize_t got;
    do
        got = ::read(fd, buffer.data(), buffer.size());
    while (got < 0 && errno == EINTR);
    if (got < 0) return fail(system_text(errno));
    // A read may give fewer bytes than asked, so the buffer is cut to what came and "bytesRead" is
    // that count.
    buffer.resize(size_t(got));
    return Json { { "b64", codec::b64(buffer) }, { "bytesRead", buffer.size() } };
}

// Refuses growth of a file in the user area past the quota.
Outcome<void> check_growth(const OpenFile& file, uint64_t new_end)
{
    struct stat st { };
    if (!fstat_ok(file.fd.get(), st) || new_end <= uint64_t(st.st_size)) return {};
    return extra::check_quota(file.host, new_end - uint64_t(st.st_size), true, file.usr);
}

Outcome<Json> op_write(const Call& c)
{
    auto file = ZRV_TRY(find_fd(c.context, c.args));
    // Held from the seek to the end of the write, so two calls on one descriptor cannot mix their
    // positions or both pass the quota test on the same old size.
    std::lock_guard io(file->io);
    const Bytes data = ZRV_TRY(payload(c.args));
    const int fd = file->fd.get();
    // A file opened for appending ignores the position, because O_APPEND puts each write at the
    // end in any case.
    if (auto pos = n(c.args, "position"); pos && !file->append) {
        if (::lseek(fd, off_t(std::min<uint64_t>(*pos, INT64_MAX)), SEEK_SET) < 0)
            return fail(system_text(errno));
    }
    // The offset at which the data will start, needed for the quota. A file that cannot seek gives
    // -1 and skips the check.
    off_t at = file->append ? ::lseek(fd, 0, SEEK_END) : ::lseek(fd, 0, SEEK_CUR);
    if (at >= 0) ZRV_TRY(check_growth(*file, uint64_t(at) + data.size()));
    int error = 0;
    if (write_all(fd, data, error).is_error()) return fail(system_text(error));
    return Json { { "bytesWritten", data.size() } };
}

Outcome<Json> op_fstat(const Call& c)
{
    auto file = ZRV_TRY(find_fd(c.context, c.args));
    std::lock_guard io(file->io);
    struct stat st { };
    if (!fstat_ok(file->fd.get(), st)) return fail(system_text(errno));
    return Json { { "stats", stats_of(st) } };
}

Outcome<Json> op_ftruncate(const Call& c)
{
    auto file = ZRV_TRY(find_fd(c.context, c.args));
    std::lock_guard io(file->io);
    // A missing length empties the file. A longer one than the current size extends it with zeros
    // and is counted as growth before it happens.
    const uint64_t length = n(c.args, "length").value_or(0);
    ZRV_TRY(check_growth(*file, length));
    if (::ftruncate(file->fd.get(), off_t(std::min<uint64_t>(length, INT64_MAX))) != 0)
        return fail(system_text(errno));
    return Json::object();
}

// ---------------------------------------------------------------------------------------
// Whole files.

Outcome<Json> op_read_file(const Call& c)
{
    const std::string path = s(c.args, "filePath");
    const Resolved r = ZRV_TRY(c.readable(path, "open"));
    Fd fd = confine::open(r, O_RDONLY | O_NONBLOCK);
    if (!fd) return fail(io_err(errno, "open", path));
    struct stat st { };
    if (!fstat_ok(fd.get(), st)) return fail(io_err(errno, "open", path));
    if (S_ISDIR(st.st_mode)) return fail("illegal operation on a directory, open " + path);
    // Only the slice asked for is read.
    const uint64_t size = uint64_t(st.st_size);
    // Clamped to the size, so the subtraction below cannot wrap. In a 10-byte file, position 4
    // with length 3 reads bytes 4 to 6; with length 9 it reads to the end, since the length goes
    // beyond it.
    const uint64_t start = std::min(n(c.args, "position").value_or(0), size);
    uint64_t end = size;
    if (auto length = n(c.args, "length"); length && *length <= size - start) end = start + *length;
    Bytes bytes(size_t(end - start));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got
            = ::pread(fd.get(), bytes.data() + done, bytes.size() - done, off_t(start + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(io_err(errno, "open", path));
        // The file became shorter since its size was taken. What was read so far is the answer,
        // and the buffer is cut to it.
        if (got == 0) break;
        done += size_t(got);
    }
    bytes.resize(done);
    const std::string encoding = s(c.args, "encoding");
    if (flag(c.args, "raw")) return content_raw(std::move(bytes), encoding);
    return content(bytes, encoding);
}

Outcome<Json> write_or_append(const Call& c, bool append)
{
    const std::string path = s(c.args, "filePath");
    const Resolved r = ZRV_TRY(c.writable(path, "open"));
    // The payload is read before the file is looked at, so bad data fails without touching
    // anything on disk.
    const Bytes data = ZRV_TRY(payload(c.args));
    // Appending needs an existing file and does not create one, unlike writing.
    if (append && !stat_of(r)) return fail(not_found("open", path));
    ZRV_TRY(extra::check_quota(r.host, data.size(), append, c.usr()));
    if (append) {
        Fd fd = confine::open(r, O_WRONLY | O_APPEND | O_NONBLOCK);
        if (!fd) return fail(io_err(errno, "open", path));
        struct stat st { };
        // Without a known size there is nothing to go back to, so a failed append then leaves what
        // it wrote.
        const bool known = fstat_ok(fd.get(), st);
        int error = 0;
        if (write_all(fd.get(), data, error).is_error()) {
            // A failed append takes the file back to what it was.
            if (known) (void)::ftruncate(fd.get(), st.st_size);
            return fail(io_err(error, "write", path));
        }
        return Json::object();
    }
    confine::Parent parent = confine::parent(r);
    if (!parent.dir) return fail(io_err(errno, "open", path));
    // The file is replaced and not rewritten, so a descriptor opened on it earlier goes on reading
    // the old content.
    auto failed = replace_file(parent.dir.get(), parent.leaf,
        [&](int fd, int& error) { return write_all(fd, data, error); });
    if (failed)
        return fail(io_err(failed->error, failed->step == Step::Fill ? "write" : "open", path));
    return Json::object();
}

// The source is open and copied in full to a sibling before the destination's name changes, so
// copying a file onto itself keeps its content. Failures name the source path, also when the
// destination is at fault.
Outcome<Json> op_copy_file(const Call& c)
{
    const std::string src = s(c.args, "srcPath");
    const std::string dest = s(c.args, "destPath");
    const Resolved from = ZRV_TRY(c.readable(src, "copyFile"));
    const Resolved to = ZRV_TRY(c.writable(dest, "copyFile"));
    Fd in = confine::open(from, O_RDONLY | O_NONBLOCK);
    if (!in) return fail(io_err(errno, "copyFile", src));
    struct stat st { };
    const uint64_t size = fstat_ok(in.get(), st) ? uint64_t(st.st_size) : 0;
    if (fstat_ok(in.get(), st) && S_ISDIR(st.st_mode)) return fail(io_err(EISDIR, "copyFile", src));
    ZRV_TRY(extra::check_quota(to.host, size, false, c.usr()));
    confine::Parent parent = confine::parent(to);
    if (!parent.dir) return fail(io_err(errno, "copyFile", src));
    auto failed = replace_file(parent.dir.get(), parent.leaf,
        [&](int fd, int& error) { return copy_fd(in.get(), fd, error); });
    if (failed) return fail(io_err(failed->error, "copyFile", src));
    return Json::object();
}

Outcome<Json> op_truncate(const Call& c)
{
    const std::string path = s(c.args, "filePath");
    const Resolved r = ZRV_TRY(c.writable(path, "open"));
    Fd fd = confine::open(r, O_WRONLY | O_NONBLOCK);
    if (!fd) return fail(io_err(errno, "open", path));
    const uint64_t length = n(c.args, "length").value_or(0);
    struct stat st { };
    // Only making the file longer can break the quota; a shorter length goes straight to
    // ftruncate.
    if (fstat_ok(fd.get(), st) && length > uint64_t(st.st_size))
        ZRV_TRY(extra::check_quota(r.host, length - uint64_t(st.st_size), true, c.usr()));
    if (::ftruncate(fd.get(), off_t(std::min<uint64_t>(length, INT64_MAX))) != 0)
        return fail(io_err(errno, "truncate", path));
    return Json::object();
}

// Both ends have to be writable, so a file cannot be moved out of a read-only place. Whichever
// side fails, the message names the old path.
Outcome<Json> op_rename(const Call& c)
{
    const std::string old_path = s(c.args, "oldPath");
    const Resolved from = ZRV_TRY(c.writable(old_path, "rename"));
    const Resolved to = ZRV_TRY(c.writable(s(c.args, "newPath"), "rename"));
    confine::Parent a = confine::parent(from);
    if (!a.dir) return fail(io_err(errno, "rename", old_path));
    confine::Parent b = confine::parent(to);
    if (!b.dir) return fail(io_err(errno, "rename", old_path));
    if (::renameat(a.dir.get(), a.leaf.c_str(), b.dir.get(), b.leaf.c_str()) != 0)
        return fail(io_err(errno, "rename", old_path));
    return Json::object();
}

Outcome<Json> op_unlink(const Call& c)
{
    const std::string path = s(c.args, "filePath");
    const Resolved r = ZRV_TRY(c.writable(path, "unlink"));
    // Checked beforehand to give a folder its own message; unlink on a folder would otherwise
    // surface as a plain system error.
    if (auto st = stat_of(r); st && S_ISDIR(st->st_mode))
        return fail("operation not permitted, unlink " + path);
    confine::Parent parent = confine::parent(r);
    if (!parent.dir || ::unlinkat(parent.dir.get(), parent.leaf.c_str(), 0) != 0)
        return fail(io_err(errno, "unlink", path));
    return Json::object();
}

Outcome<Json> op_access(const Call& c)
{
    const std::string path = s(c.args, "path");
    const Resolved r = ZRV_TRY(c.readable(path, "access"));
    if (!stat_of(r)) return fail(not_found("access", path));
    return Json::object();
}

// Depth first, each folder before its contents, siblings in name order. Links are followed
// within the folder the walk started in; a folder already on the way down is not entered
// again, so a link back up cannot loop.
void walk(int base, const std::string& rel, Json& list, std::set<std::pair<dev_t, ino_t>>& above)
{
    Fd fd = confine::open_at(base, rel, O_RDONLY | O_NONBLOCK);
    // An entry without read permission can still be described through O_PATH.
    if (!fd) fd = confine::open_at(base, rel, O_PATH);
    struct stat st { };
    if (!fd || !fstat_ok(fd.get(), st)) return;
    list.push_back(Json { { "path", "/" + rel }, { "stats", stats_of(st) } });
    // A folder already above is listed once more but not entered. Since the set is emptied on the
    // way back, two links to one folder beside each other are both followed.
    if (!S_ISDIR(st.st_mode) || !above.insert({ st.st_dev, st.st_ino }).second) return;
    for (const std::string& name : list_names(fd.get()))
        walk(base, rel.empty() ? name : rel + "/" + name, list, above);
    above.erase({ st.st_dev, st.st_ino });
}

Outcome<Json> op_stat(const Call& c)
{
    const std::string path = s(c.args, "path");
    const Resolved r = ZRV_TRY(c.readable(path, "stat"));
    int error = 0;
    auto st = stat_of(r, &error);
    if (!st) return fail(io_err(error, "stat", path));
    // On a file "recursive" has no effect and the single "stats" form is answered. For a folder
    // the list starts with the folder itself under the path "/".
    if (flag(c.args, "recursive") && S_ISDIR(st->st_mode)) {
        Fd dir = confine::open(r, O_PATH | O_DIRECTORY);
        Json list = Json::array();
        std::set<std::pair<dev_t, ino_t>> above;
        if (dir) walk(dir.get(), "", list, above);
        return Json { { "list", std::move(list) } };
    }
    return Json { { "stats", stats_of(*st) } };
}

Outcome<Json> op_readdir(const Call& c)
{
    const std::string path = s(c.args, "dirPath");
    const Resolved r = ZRV_TRY(c.readable(path, "scandir"));
    int error = 0;
    auto st = stat_of(r, &error);
    if (!st) return fail(not_found("scandir", path));
    if (!S_ISDIR(st->st_mode)) return fail("not a directory " + path);
    Fd dir = confine::open(r, O_RDONLY | O_DIRECTORY);
    if (!dir) return fail(io_err(errno, "scandir", path));
    return Json { { "files", list_names(dir.get()) } };
}

Outcome<Json> op_mkdir(const Call& c)
{
    const std::string path = s(c.args, "dirPath");
    const Resolved r = ZRV_TRY(c.writable(path, "mkdir"));
    // Gives the usual text for an existing path. If another thread makes the folder after this
    // test, the plain form still fails, through EEXIST and with the same words.
    if (stat_of(r)) return fail("file already exists " + path);
    if (flag(c.args, "recursive")) {
        Fd base(::open(r.base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!base || !open_or_make_dirs(base.get(), r.rel))
            return fail(io_err(errno, "mkdir", path));
        return Json::object();
    }
    // Without "recursive" only the last folder is made, and a missing parent is an error.
    confine::Parent parent = confine::parent(r);
    if (!parent.dir || ::mkdirat(parent.dir.get(), parent.leaf.c_str(), kFolderMode) != 0)
        return fail(io_err(errno, "mkdir", path));
    return Json::object();
}

Outcome<Json> op_rmdir(const Call& c)
{
    const std::string path = s(c.args, "dirPath");
    const Resolved r = ZRV_TRY(c.writable(path, "rmdir"));
    auto st = stat_of(r);
    if (!st) return fail(not_found("rmdir", path));
    if (!S_ISDIR(st->st_mode)) return fail("not a directory " + path);
    confine::Parent parent = confine::parent(r);
    bool ok = false;
    // The starting value covers a parent that could not be opened. Otherwise errno is kept here,
    // since the stat further down may change it.
    int error = ENOENT;
    if (parent.dir) {
        ok = flag(c.args, "recursive")
            ? remove_tree(parent.dir.get(), parent.leaf)
            : ::unlinkat(parent.dir.get(), parent.leaf.c_str(), AT_REMOVEDIR) == 0;
        error = errno;
    }
    if (ok) return Json::object();
    // A folder that is still there after the failure is reported as not empty; the saved error
    // number is used only when it can no longer be seen.
    if (auto still = stat_of(r); still && S_ISDIR(still->st_mode))
        return fail("directory not empty " + path);
    return fail(io_err(error, "rmdir", path));
}

// The slash in the comparison keeps "tmpfoo" out of the area "tmp".
bool in_area(const Resolved& r, const Roots& roots, std::string_view area)
{
    if (r.base != roots.files) return false;
    const std::string rel = confine::clean(r.rel);
    return rel == area || rel.starts_with(std::string(area) + "/");
}

// Saves under the path given or, without one, under the source's own name in the store. A file
// already at the destination is replaced, by the rename or by the copy.
Outcome<Json> op_save_file(const Call& c)
{
    const std::string src = s(c.args, "tempFilePath");
    const Resolved from = ZRV_TRY(c.readable(src, "open"));
    auto st = stat_of(from);
    if (!st || !S_ISREG(st->st_mode)) return fail(not_found("open", src));
    std::string saved = s(c.args, "filePath");
    Resolved to;
    if (!saved.empty()) {
        to = ZRV_TRY(c.writable(saved, "open"));
    } else {
        std::string name = replace_invalid(from.host.filename().string());
        if (name.empty()) name = "file";
        saved = "wxfile://store/" + name;
        // Resolved directly and not through writable(), whose test for a writable path is meant
        // for destinations a script names.
        auto r = resolve(saved, c.context.roots);
        if (!r) return fail("bad path");
        to = std::move(*r);
    }
    // Only temporary and user files move; from the package or the saved files a copy is
    // made, so a save never deletes what it saved from.
    const bool movable = from.writable || in_area(from, c.context.roots, "tmp");
    // Only bytes that are new to the user area are counted; a file that was already there merely
    // changes its place.
    if (to.writable && !from.writable)
        ZRV_TRY(extra::check_quota(to.host, uint64_t(st->st_size), false, c.usr()));
    // The destination's folders.
    {
        std::string rel = confine::clean(to.rel);
        size_t slash = rel.rfind('/');
        Fd base(::open(to.base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        // The result is dropped because opening the parent next fails in turn if the folders could
        // not be made, and that error is the one reported.
        if (base && slash != std::string::npos)
            (void)open_or_make_dirs(base.get(), rel.substr(0, slash));
    }
    confine::Parent dst = confine::parent(to);
    if (!dst.dir) return fail(io_err(errno, "saveFile", src));
    confine::Parent srcp = confine::parent(from);
    if (movable && srcp.dir
        && ::renameat(srcp.dir.get(), srcp.leaf.c_str(), dst.dir.get(), dst.leaf.c_str()) == 0)
        return Json { { "savedFilePath", saved } };
    // Reached when the source may not be moved or when the rename failed, as it does between two
    // file systems.
    Fd in = confine::open(from, O_RDONLY | O_NONBLOCK);
    if (!in) return fail(io_err(errno, "saveFile", src));
    auto failed = replace_file(
        dst.dir.get(), dst.leaf, [&](int fd, int& error) { return copy_fd(in.get(), fd, error); });
    if (failed) return fail(io_err(failed->error, "saveFile", src));
    // The source goes only after the copy is in place, so a failure in between leaves it where it
    // was.
    if (movable && srcp.dir) (void)::unlinkat(srcp.dir.get(), srcp.leaf.c_str(), 0);
    return Json { { "savedFilePath", saved } };
}

Outcome<Json> op_remove_saved_file(const Call& c)
{
    const std::string path = s(c.args, "filePath");
    const Resolved r = ZRV_TRY(c.readable(path, "unlink"));
    const bool in_store = path == "wxfile://store" || path.starts_with("wxfile://store/");
    if (!in_store && !r.writable) return fail("permission denied, unlink " + path);
    confine::Parent parent = confine::parent(r);
    if (!parent.dir || ::unlinkat(parent.dir.get(), parent.leaf.c_str(), 0) != 0)
        return fail(io_err(errno, "unlink", path));
    return Json::object();
}

Outcome<Json> op_saved_file_list(const Call& c)
{
    auto store = resolve("wxfile://store", c.context.roots);
    if (!store) return fail("bad path");
    Json list = Json::array();
    // A store that was never made opens as nothing and gives an empty list, not an error.
    Fd dir = confine::open(*store, O_RDONLY | O_DIRECTORY);
    if (dir) {
        std::vector<std::pair<std::string, Json>> entries;
        for (const std::string& name : list_names(dir.get())) {
            struct stat st { };
            // Links are not followed, and folders and links are left out, so the list holds only
            // regular files directly in the store.
            if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
                || !S_ISREG(st.st_mode))
                continue;
            std::string virt = to_virtual(store->host / name, c.context.roots.files).value_or("");
            // "createTime" is the time of the last modification, taken from the same stat call as
            // the size.
            entries.emplace_back(virt,
                Json { { "createTime", seconds(st.st_mtim) }, { "filePath", virt },
                    { "size", uint64_t(st.st_size) } });
        }
        std::stable_sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& e : entries)
            list.push_back(std::move(e.second));
    }
    return Json { { "fileList", std::move(list) } };
}

// An empty algorithm means MD5, and the name is compared without regard to ASCII case. The size is
// summed from the bytes digested, so the two agree even if the file is changing.
Outcome<Json> op_file_info(const Call& c)
{
    const std::string path = s(c.args, "filePath");
    const Resolved r = ZRV_TRY(c.readable(path, "open"));
    const std::string algorithm = s(c.args, "digestAlgorithm");
    std::string lower = algorithm;
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    if (!lower.empty() && lower != "md5" && lower != "sha1")
        return fail("invalid digestAlgorithm " + in_quotes(algorithm));
    Fd fd = confine::open(r, O_RDONLY | O_NONBLOCK);
    if (!fd) return fail(io_err(errno, "open", path));
    codec::Digest digest(lower == "sha1" ? codec::Digest::Kind::Sha1 : codec::Digest::Kind::Md5);
    Bytes buffer(kChunk);
    uint64_t size = 0;
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(io_err(errno, "open", path));
        if (got == 0) break;
        digest.update(std::span(buffer.data(), size_t(got)));
        size += uint64_t(got);
    }
    return Json { { "digest", digest.hex() }, { "size", size } };
}

// Entries are handled in archive order, and those written before a failure stay. A name that
// occurs twice ends with the later content, because the second one finds the file and replaces it.
Outcome<Json> op_unzip(const Call& c)
{
    const std::string zip_path = s(c.args, "zipFilePath");
    const std::string target_path = s(c.args, "targetPath");
    const Resolved archive = ZRV_TRY(c.readable(zip_path, "unzip"));
    const Resolved target = ZRV_TRY(c.writable(target_path, "unzip"));
    Fd in = confine::open(archive, O_RDONLY | O_NONBLOCK);
    struct stat st { };
    if (!in || !fstat_ok(in.get(), st)) return fail(io_err(errno, "unzip", zip_path));
    if (S_ISDIR(st.st_mode)) return fail(io_err(EISDIR, "unzip", zip_path));
    // The reader works on the raw descriptor, so `in` has to stay open until the last entry is
    // written.
    const zip::ReadAt read = zip::file_reader(in.get());
    // The whole archive is checked (every entry inflated once) before anything is written,
    // so a badly encoded archive writes nothing; an illegal name stops the writing where it
    // stands.
    std::vector<zip::Entry> entries = ZRV_TRY(zip::index(read, uint64_t(st.st_size)));
    // Small archives are inflated once, kept in memory between the check and the writing.
    constexpr uint64_t kKeepInflated = uint64_t(64) << 20;
    ZRV_TRY(zip::measure(read, entries, kKeepInflated));
    Fd base(::open(target.base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    Fd root = base ? open_or_make_dirs(base.get(), target.rel) : Fd();
    if (!root) return fail(io_err(errno, "unzip", target_path));
    uint64_t room = extra::room(c.usr());
    // The descriptors of the folders entries went to, by their path beneath the target: an
    // archive need not keep one folder's entries together. A few at most stay open.
    constexpr size_t kOpenFolders = 64;
    std::unordered_map<std::string, Fd> folders;
    for (const zip::Entry& e : entries) {
        std::string name = e.name;
        while (name.ends_with('/'))
            name.pop_back();
        // Tested on the name as the archive gives it, before clean() normalises it, so the refusal
        // rests on what was really written there.
        if (!zip::safe_rel(name)) return fail("unzip fail: illegal entry " + e.name);
        const std::string rel = confine::clean(name);
        if (e.folder) {
            if (!make_dirs(root.get(), rel)) return fail(io_err(errno, "unzip", target_path));
            continue;
        }
        const size_t slash = rel.rfind('/');
        const std::string folder
            = slash == std::string::npos ? std::string() : rel.substr(0, slash);
        auto found = folders.find(folder);
        if (found == folders.end()) {
            // The whole cache is dropped when full, and before the new folder is added, so `dir`
            // below stays valid for the rest of the round. A folder needed again is simply
            // reopened.
            if (folders.size() == kOpenFolders) folders.clear();
            Fd made = make_dirs(root.get(), folder);
            if (!made) return fail(io_err(errno, "unzip", target_path));
            found = folders.emplace(folder, std::move(made)).first;
        }
        const Fd& dir = found->second;
        const std::string leaf = slash == std::string::npos ? rel : rel.substr(slash + 1);
        // Each entry is checked against what is left, the area measured once for the archive.
        // A new file is written in place (nothing of the user's can be half overwritten, and a
        // failure removes it): tried first when the room allows the whole entry. Only an
        // existing one goes through a temporary and a rename, its old size counted off.
        Fd fresh = e.size <= room ? Fd(::openat(dir.get(), leaf.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode))
                                  : Fd();
        // Creation fails when the name is taken, so success proves there was no old file and the
        // full size is charged.
        if (fresh) {
            room -= e.size;
        } else {
            struct stat old { };
            const bool exists = ::fstatat(dir.get(), leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
            const uint64_t replaced = exists && S_ISREG(old.st_mode) ? uint64_t(old.st_size) : 0;
            // With 100 bytes of room, replacing 30 bytes by 50 costs 20 and leaves 80; replacing
            // 30 by 10 gives 20 back and leaves 120.
            const uint64_t growth = e.size > replaced ? e.size - replaced : 0;
            if (growth > room) return fail(extra::kQuotaText);
            room = room - growth + (replaced > e.size ? replaced - e.size : 0);
        }
        // Kept outside `fill` to tell two failures apart: a broken archive brings its own text,
        // while a failed write has an empty text and its number in `error`.
        Outcome<uint64_t> inflated = uint64_t(0);
        const auto fill = [&](int fd, int& error) -> Outcome<void> {
            // A small archive was already inflated by the check, so its bytes are written from
            // memory; others are inflated a second time, piece by piece.
            if (e.kept) {
                auto written = write_all(fd, std::span<const uint8_t>(*e.kept), error);
                if (written.is_error() && !error) error = EIO;
                return written;
            }
            inflated = zip::extract(read, e,
                [&](std::span<const uint8_t> piece) { return write_all(fd, piece, error); });
            if (inflated.is_error() && !error) error = EIO;
            return inflated.is_error() ? Outcome<void>(fail("")) : Outcome<void>();
        };
        std::optional<Replaced> failed;
        if (fresh) {
            int error = 0;
            if (fill(fresh.get(), error).is_error()) {
                ::unlinkat(dir.get(), leaf.c_str(), 0);
                failed = Replaced { Step::Fill, error ? error : EIO };
            }
        } else {
            failed = replace_file(dir.get(), leaf, fill, false);
        }
        // The archive's own message goes out unchanged. An empty text means the disk was at fault,
        // which the next line reports from the error number.
        if (inflated.is_error() && !inflated.error().text.empty()) return inflated.release_error();
        if (failed) return fail(io_err(failed->error, "unzip", target_path));
    }
    return Json::object();
}

// Reads entries into memory without writing to disk. An unknown name, a folder or a bad encoding
// puts an "errMsg" at that entry and the others are still answered, while a broken archive fails
// the whole call.
Outcome<Json> op_read_zip_entry(const Call& c)
{
    const std::string path = s(c.args, "filePath");
    const Resolved r = ZRV_TRY(c.readable(path, "open"));
    Fd in = confine::open(r, O_RDONLY | O_NONBLOCK);
    struct stat st { };
    if (!in || !fstat_ok(in.get(), st) || S_ISDIR(st.st_mode)) return fail(not_found("open", path));
    const zip::ReadAt read = zip::file_reader(in.get());
    const std::vector<zip::Entry> entries = ZRV_TRY(zip::index(read, uint64_t(st.st_size)));

    struct Request {
        std::string name;
        std::string encoding;
        std::optional<double> position;
        std::optional<double> length;
    };
    std::vector<Request> requests;
    const Json* asked = member(c.args, "entries");
    const std::string top = s(c.args, "encoding");
    if (asked && asked->is_string() && asked->get_ref<const std::string&>() == "all") {
        for (const zip::Entry& e : entries)
            if (!e.folder) requests.push_back(Request { e.name, top, {}, {} });
    } else if (asked && asked->is_array()) {
        for (const Json& item : *asked) {
            Request q { s(item, "path"), s(item, "encoding"), {}, {} };
            // Negative numbers and NaN count as not given, and fractions are cut. The values stay
            // doubles here and are brought into the integer range where they are used.
            auto number = [&](const char* key) -> std::optional<double> {
                const Json* v = member(item, key);
                if (!v || !v->is_number()) return std::nullopt;
                double d = v->get<double>();
                if (!(d >= 0)) return std::nullopt;
                return std::trunc(d);
            };
            q.position = number("position");
            q.length = number("length");
            requests.push_back(std::move(q));
        }
    } else {
        return fail("entries 应当是 'all' 或数组");
    }

    Json answers = Json::object();
    Json offsets = Json::array();
    Json lengths = Json::array();
    Bytes chunks;
    // One budget for the whole call, lowered by every extraction. It limits the total even when a
    // script asks for the same entry many times.
    uint64_t budget = zip::kArchiveBudget;
    for (const Request& q : requests) {
        // Entries in an archive have no leading slash, so "/a.txt" finds "a.txt". The answer is
        // still filed under the name that was asked for.
        std::string_view wanted = q.name;
        while (wanted.starts_with('/'))
            wanted.remove_prefix(1);
        const zip::Entry* found = nullptr;
        for (const zip::Entry& e : entries)
            if (e.name == wanted) {
                found = &e;
                break;
            }
        if (!found || found->folder) {
            answers[q.name] = Json { { "errMsg", not_found("open", q.name) } };
            continue;
        }
        Bytes data;
        const uint64_t got = ZRV_TRY(zip::extract(
            read, *found,
            [&](std::span<const uint8_t> piece) -> Outcome<void> {
                data.insert(data.end(), piece.begin(), piece.end());
                return {};
            },
            std::min(zip::kEntryCap, budget)));
        budget -= got;
        const uint64_t size = data.size();
        // Clamped to the entry's size, and a length beyond the rest reads to the end, the same
        // rules as in op_read_file.
        const uint64_t start = std::min(saturate_cast<uint64_t>(q.position.value_or(0)), size);
        uint64_t end = size;
        if (q.length) {
            const uint64_t length = saturate_cast<uint64_t>(*q.length);
            if (length <= size - start) end = start + length;
        }
        std::span<const uint8_t> slice(data.data() + start, size_t(end - start));
        if (!q.encoding.empty()) {
            auto text = codec::decode(slice, q.encoding);
            answers[q.name] = text
                ? Json { { "data", std::move(*text) } }
                : Json { { "errMsg", "invalid encoding " + in_quotes(q.encoding) } };
            continue;
        }
        // Binary slices are joined in one buffer, and the entry holds only an index. Slices of 3
        // and 5 bytes give the offsets [0,3] and the lengths [3,5].
        answers[q.name] = Json { { "bin", offsets.size() } };
        offsets.push_back(chunks.size());
        lengths.push_back(slice.size());
        chunks.insert(chunks.end(), slice.begin(), slice.end());
    }
    // Taken before `offsets` is moved into the answer. It also keeps "raw" false when there are no
    // binary slices, so the caller does not expect a buffer.
    const bool any = !offsets.empty();
    Json out { { "entries", std::move(answers) }, { "binOffsets", std::move(offsets) },
        { "binLens", std::move(lengths) }, { "raw", any && flag(c.args, "raw") } };
    if (any) {
        if (flag(c.args, "raw"))
            extra::set_raw_out(std::move(chunks));
        else
            out["b64"] = codec::b64(chunks);
    }
    return out;
}

Outcome<Json> op_read_compressed(const Call& c)
{
    const std::string path = s(c.args, "filePath");
    const std::string algorithm = s(c.args, "compressionAlgorithm");
    const Resolved r = ZRV_TRY(c.readable(path, "open"));
    if (algorithm != "br") return fail("invalid compressionAlgorithm " + in_quotes(algorithm));
    Fd in = confine::open(r, O_RDONLY | O_NONBLOCK);
    struct stat st { };
    if (!in || !fstat_ok(in.get(), st) || S_ISDIR(st.st_mode)) return fail(not_found("open", path));
    // The cap limits the decompressed size, which a small file could otherwise blow up without
    // bound.
    Bytes out = ZRV_TRY(compressed::brotli_decode(in.get(), zip::kEntryCap));
    // The empty encoding makes content_raw put the bytes into the output slot.
    if (flag(c.args, "raw")) return content_raw(std::move(out), "");
    return Json { { "b64", codec::b64(out) } };
}

using Operation = Outcome<Json> (*)(const Call&);

struct Named {
    std::string_view name;
    Operation run;
};

// Maps the names scripts use to functions. Names are compared exactly, and a new operation is
// reachable once it has a line here.
const Named kOperations[] = {
    { "open", op_open },
    { "close", op_close },
    { "read", op_read },
    { "write", op_write },
    { "fstat", op_fstat },
    { "ftruncate", op_ftruncate },
    { "readFile", op_read_file },
    { "writeFile", [](const Call& c) { return write_or_append(c, false); } },
    { "appendFile", [](const Call& c) { return write_or_append(c, true); } },
    { "copyFile", op_copy_file },
    { "truncate", op_truncate },
    { "rename", op_rename },
    { "unlink", op_unlink },
    { "access", op_access },
    { "stat", op_stat },
    { "readdir", op_readdir },
    { "mkdir", op_mkdir },
    { "rmdir", op_rmdir },
    { "saveFile", op_save_file },
    { "removeSavedFile", op_remove_saved_file },
    { "getSavedFileList", op_saved_file_list },
    { "getFileInfo", op_file_info },
    { "unzip", op_unzip },
    { "readZipEntry", op_read_zip_entry },
    { "readCompressedFile", op_read_compressed },
};

Outcome<Json> dispatch(const Context& context, std::string_view op, const Json& args)
{
    // The user area exists before every operation, so removing it lasts until the next call.
    {
        Fd root(::open(context.roots.files.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!root) {
            std::error_code ec;
            fs::create_directories(context.roots.files, ec);
            // create_directories leaves the mode to the umask, so the folder is narrowed to its
            // owner afterwards.
            if (!ec) fs::permissions(context.roots.files, fs::perms::owner_all, ec);
            root = Fd(::open(context.roots.files.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        }
        // The result is ignored since the folder is normally there already; if it could not be
        // made, the operation itself fails on its path.
        if (root) (void)::mkdirat(root.get(), "usr", kFolderMode);
    }
    for (const Named& entry : kOperations)
        if (entry.name == op) return entry.run(Call { context, args });
    return fail("unknown operation " + std::string(op));
}

// A result object gets "ok" added among its own keys, anything else is put under "value". File
// names and messages may hold invalid UTF-8, which is replaced here so that dump does not throw.
std::string envelope(Outcome<Json> result)
{
    Json out;
    if (result.is_error()) {
        out = Json { { "err", result.error().text }, { "ok", false } };
    } else if (result.value().is_object()) {
        out = std::move(result.value());
        out["ok"] = true;
    } else {
        out = Json { { "ok", true }, { "value", std::move(result.value()) } };
    }
    return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

// Prepares the folder and an empty hidden sibling of the target; the target itself is untouched
// until finish(). `shown` is the path used in messages.
Outcome<std::unique_ptr<DownloadFile>> DownloadFile::create(
    const Resolved& target, std::string shown)
{
    std::unique_ptr<DownloadFile> file(new DownloadFile());
    file->m_shown = std::move(shown);
    const std::string rel = confine::clean(target.rel);
    const size_t slash = rel.rfind('/');
    file->m_leaf = slash == std::string::npos ? rel : rel.substr(slash + 1);
    // An empty leaf means the path is the root of its area, which is a folder and cannot be
    // replaced by a file.
    if (file->m_leaf.empty()) return fail(io_err(EISDIR, "open", file->m_shown));
    Fd base(::open(target.base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!base && errno == ENOENT) {
        // An app that never touched its files yet has no area: made as the file system makes
        // it before every operation.
        js::make_private_dirs(target.base);
        base = Fd(::open(target.base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (!base) return fail(io_err(errno, "open", file->m_shown));
    file->m_dir = open_or_make_dirs(
        base.get(), slash == std::string::npos ? std::string() : rel.substr(0, slash));
    if (!file->m_dir) return fail(io_err(errno, "open", file->m_shown));
    for (int attempt = 0; attempt < 8 && !file->m_file; ++attempt) {
        file->m_temp = temp_name(file->m_leaf);
        file->m_file = Fd(::openat(file->m_dir.get(), file->m_temp.c_str(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
        if (!file->m_file && errno != EEXIST) break;
    }
    if (!file->m_file) {
        // Forgets the name, so the destructor does not try to remove a file that was not created.
        file->m_temp.clear();
        return fail(io_err(errno, "open", file->m_shown));
    }
    // The user area's bytes are counted; a temporary file's are not.
    if (target.writable) {
        struct stat st { };
        file->m_hold.emplace(target.base);
        if (fstat_ok(file->m_file.get(), st)) file->m_hold->track(st.st_dev, st.st_ino);
    }
    return file;
}

// A name still set means finish() did not complete, so the partial download is removed. This is
// how an abandoned or failed download is cleared away.
DownloadFile::~DownloadFile()
{
    m_file = Fd();
    if (!m_temp.empty()) ::unlinkat(m_dir.get(), m_temp.c_str(), 0);
}

// The room is reserved before the bytes are written, so a download that would exceed it stops
// without them. The target is looked at on each call, because it may have changed since the last
// one.
Outcome<void> DownloadFile::write(std::span<const uint8_t> bytes)
{
    if (m_hold) {
        // What the target holds now goes when the download replaces it; a link counts its own
        // length, so a link to a large file elsewhere makes no room.
        struct stat old { };
        const bool replaces = ::fstatat(m_dir.get(), m_leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0
            && (S_ISREG(old.st_mode) || S_ISLNK(old.st_mode));
        ZRV_TRY(m_hold->reserve(bytes.size(), replaces ? uint64_t(old.st_size) : 0));
    }
    int error = 0;
    if (write_all(m_file.get(), bytes, error).is_error())
        return fail(io_err(error, "write", m_shown));
    return {};
}

// The data is flushed before the name changes, so a crash does not leave the target pointing at
// missing content. Call it once, after the last write, as the descriptor is closed here.
Outcome<void> DownloadFile::finish()
{
    if (::fsync(m_file.get()) != 0) return fail(io_err(errno, "write", m_shown));
    m_file = Fd();
    const auto rename
        = [&] { return ::renameat(m_dir.get(), m_temp.c_str(), m_dir.get(), m_leaf.c_str()) == 0; };
    // In the user area the hold is given the rename to run as part of settling its reservation;
    // otherwise it runs directly.
    const bool renamed = m_hold ? m_hold->settle(rename) : rename();
    if (!renamed) return fail(io_err(errno, "open", m_shown));
    // The sibling now bears the final name, and clearing this keeps the destructor from unlinking
    // it.
    m_temp.clear();
    return {};
}

// Adds the number to the system's words, as in "Is a directory (os error 21)".
std::string system_text(int error)
{
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

std::string not_found(std::string_view verb, std::string_view path)
{
    return "no such file or directory, " + std::string(verb) + " " + std::string(path);
}

// Common errors get fixed texts of their own, and EPERM and EACCES share one. The text for an
// existing file leaves the verb out; other numbers give the system text followed by verb and path.
std::string io_err(int error, std::string_view verb, std::string_view path)
{
    switch (error) {
    case ENOENT:
        return not_found(verb, path);
    case EPERM:
    case EACCES:
        return "permission denied, " + std::string(verb) + " " + std::string(path);
    case EEXIST:
        return "file already exists " + std::string(path);
    default:
        return system_text(error) + ", " + std::string(verb) + " " + std::string(path);
    }
}

std::string call(const Context& context, std::string_view op, std::string_view args)
{
    // Parsing without exceptions marks bad JSON as discarded. It then becomes null, from which the
    // argument readers give their "not given" values, and the operation fails or goes on from
    // there.
    Json parsed = Json::parse(args, nullptr, false);
    if (parsed.is_discarded()) parsed = nullptr;
    return envelope(dispatch(context, op, parsed));
}

// Takes the roots as they are at this moment, where the other overload uses those the caller fixed
// earlier.
std::string call(uint64_t owner, std::string_view op, std::string_view args)
{
    return call(Context { owner, Roots::current() }, op, args);
}

// Lets the wrap be tried directly: after 4294967295 the next file opened gets the id 0, or the
// next free one.
void set_fd_counter_for_testing(uint32_t value)
{
    Table& table = fds();
    std::lock_guard lock(table.lock);
    table.counter = value;
}

void close_owner_fds(uint64_t owner)
{
    // Declared before the lock and so destroyed after it, which means the files are closed without
    // holding up other lookups. A file that a running call still uses closes when that call ends.
    std::vector<std::shared_ptr<OpenFile>> gone;
    Table& table = fds();
    std::lock_guard lock(table.lock);
    for (auto it = table.files.begin(); it != table.files.end();) {
        if (it->second->owner == owner) {
            gone.push_back(std::move(it->second));
            it = table.files.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace zrv::wxfs::ops
