#include "engine/js/storage_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <unordered_map>

#include "engine/base/env.h"
#include "engine/base/fnv1a.h"
#include "engine/js/app_scope.h"
#include "engine/json/json.h"
#include "engine/package/assets.h"

namespace zrv::js::storage_file {

namespace {

bool log_on()
{
    return env::get("ZORV_STORAGE_LOG").has_value();
}

std::string temp_prefix(const std::filesystem::path& path)
{
    std::string prefix(1, '.');
    prefix.append(path.filename().string());
    prefix.append(".tmp.");
    return prefix;
}

// Temporary files left by a save that was killed half-way: ours are named after the file,
// the writer's process id and a counter. Only those of processes that no longer exist are
// removed, so a save running in another process is never disturbed.
//
// A folder is listed again for a file only when it changed since the last listing found no
// temporary file of that file's left in it by a live process: engines of one program load the same
// file again and again, and the folder rarely changes between them. A listing that began less than
// 100 ms after the folder's last change does not count: the file system stamps changes with a
// coarse clock, so a file added in the same tick would leave the folder's time as it was.
void remove_stale_temps(const std::filesystem::path& path)
{
    static std::mutex s_lock;
    static std::unordered_map<std::string, struct timespec> s_clean;
    constexpr int64_t kSettledNs = 100'000'000;
    const std::string key = path.native();
    struct timespec began { };
    ::clock_gettime(CLOCK_REALTIME, &began);
    struct stat info { };
    const bool have_time = ::stat(path.parent_path().c_str(), &info) == 0;
    if (have_time) {
        std::lock_guard guard(s_lock);
        auto it = s_clean.find(key);
        if (it != s_clean.end() && it->second.tv_sec == info.st_mtim.tv_sec
            && it->second.tv_nsec == info.st_mtim.tv_nsec)
            return;
    }
    bool clean = have_time;
    std::error_code ec;
    std::string prefix = temp_prefix(path);
    for (auto it = std::filesystem::directory_iterator(path.parent_path(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        std::string_view rest = std::string_view(name).substr(prefix.size());
        long pid = 0;
        size_t i = 0;
        for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && pid < 1'000'000'000; ++i)
            pid = pid * 10 + (rest[i] - '0');
        if (i == 0) continue;
        if (pid == ::getpid()) {
            clean = false;
            continue;
        }
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            std::filesystem::remove(it->path(), ec);
        else
            clean = false;
    }
    if (ec) clean = false;
    const int64_t settled = (int64_t(began.tv_sec) - int64_t(info.st_mtim.tv_sec)) * 1'000'000'000
        + (int64_t(began.tv_nsec) - int64_t(info.st_mtim.tv_nsec));
    std::lock_guard guard(s_lock);
    if (clean && settled >= kSettledNs)
        s_clean.insert_or_assign(key, info.st_mtim);
    else
        s_clean.erase(key);
}

void set_aside(const std::filesystem::path& path)
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                  .count();
    std::filesystem::path aside = path;
    aside += fmt::format(".malformed-{}", ms);
    if (std::rename(path.c_str(), aside.c_str()) == 0) {
        std::fprintf(stderr,
            "⚠️  storage 文件不是字符串键值的 JSON 对象，已改名为 "
            "%s，从空表开始\n",
            aside.c_str());
    } else {
        std::fprintf(stderr,
            "⚠️  storage 文件不是字符串键值的 JSON "
            "对象，改名失败（%s），从空表开始: "
            "%s\n",
            std::strerror(errno), path.c_str());
    }
}

Result<void> write_all(int fd, std::string_view text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error::make(ErrorKind::Io, std::strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

Result<void> write_atomically(const std::filesystem::path& path, std::string_view text)
{
    static std::atomic<uint64_t> s_counter { 0 };
    std::filesystem::path dir = path.parent_path();
    std::filesystem::path temp
        = dir / fmt::format("{}{}.{}", temp_prefix(path), ::getpid(), s_counter.fetch_add(1));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Error::make(ErrorKind::Io, std::strerror(errno));
    Result<void> written = write_all(fd, text);
    if (written.is_ok() && ::fsync(fd) != 0)
        written = Error::make(ErrorKind::Io, std::strerror(errno));
    if (::close(fd) != 0 && written.is_ok())
        written = Error::make(ErrorKind::Io, std::strerror(errno));
    if (written.is_ok() && std::rename(temp.c_str(), path.c_str()) != 0)
        written = Error::make(ErrorKind::Io, std::strerror(errno));
    if (written.is_error()) {
        ::unlink(temp.c_str());
        return written;
    }
    // The rename itself must reach the disk, or a crash may bring back the old file.
    int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return {};
}

} // namespace

std::filesystem::path path_for_root(const std::filesystem::path& root)
{
    const std::filesystem::path canonical = package::assets::canonical_root(root);
    // "/a/demo/" names the folder demo, as "/a/demo" does.
    std::filesystem::path trimmed = canonical.has_filename() ? canonical : canonical.parent_path();
    std::string name = trimmed.filename().string();
    if (name.empty() || name == "." || name == "..") name = "unknown";
    return subdir("zorv-storage") / fmt::format("{}-{:016x}.json", name, fnv1a(canonical.string()));
}

std::optional<std::filesystem::path> storage_path()
{
    if (auto scope = app_scope()) return *scope / "storage.json";
    if (auto root = package::assets::app_root(); root && !root->empty())
        return path_for_root(*root);
    return std::nullopt;
}

std::string serialize(const Table& table)
{
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : table) {
        if (!first) out.push_back(',');
        first = false;
        json::write_string(key, out);
        out.push_back(':');
        json::write_string(value, out);
    }
    out.push_back('}');
    return out;
}

std::optional<Table> parse(std::string_view text)
{
    auto parsed = json::parse(text);
    if (parsed.is_error() || !parsed.value().is_object()) return std::nullopt;
    Table table;
    for (const auto& [key, value] : parsed.value().items()) {
        if (!value.is_string()) return std::nullopt;
        table.insert_or_assign(key, value.get<std::string>());
    }
    return table;
}

Table load(const std::optional<std::filesystem::path>& path)
{
    if (!path) return {};
    remove_stale_temps(*path);
    std::ifstream in(*path, std::ios::binary);
    if (!in) return {};
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) return {};
    auto table = parse(buf.str());
    if (!table) {
        set_aside(*path);
        return {};
    }
    if (log_on())
        std::fprintf(stderr, "💾 读回 storage %zu 项 <- %s\n", table->size(), path->c_str());
    return std::move(*table);
}

Result<void> save(const std::optional<std::filesystem::path>& path, const Table& table)
{
    if (!path) return {};
    std::filesystem::path dir = path->parent_path();
    make_private_dirs(dir);
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        return Error::make(ErrorKind::Io, "storage folder missing");
    auto written = write_atomically(*path, serialize(table));
    if (written.is_error()) {
        std::fprintf(stderr, "⚠️  storage 写入失败 %s: %s\n", path->c_str(),
            written.error().message.c_str());
        return written;
    }
    if (log_on())
        std::fprintf(stderr, "💾 写入 storage %zu 项 -> %s\n", table.size(), path->c_str());
    return {};
}

} // namespace zrv::js::storage_file
