#include "engine/wxfs/extra.h"

#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/wxfs/resolve.h"

namespace zrv::wxfs::extra {

namespace fs = std::filesystem;

namespace {

thread_local std::optional<Bytes> t_raw_in;
thread_local std::optional<Bytes> t_raw_out;

std::optional<uint64_t> parse_count(const char* text)
{
    if (!text) return std::nullopt;
    std::string_view t(text);
    if (t.starts_with('+')) t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t d = uint64_t(c - '0');
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

std::atomic<bool> s_override_set { false };
std::atomic<uint64_t> s_override { 0 };

} // namespace

uint64_t quota_from_text(const char* text)
{
    return parse_count(text).value_or(kDefaultQuota);
}

uint64_t quota()
{
    if (s_override_set.load()) return s_override.load();
    static const uint64_t s_quota = quota_from_text(std::getenv("ZORV_FS_QUOTA_BYTES"));
    return s_quota;
}

void set_quota_for_testing(std::optional<uint64_t> bytes)
{
    s_override.store(bytes.value_or(0));
    s_override_set.store(bytes.has_value());
}

Outcome<void> check_quota(
    const fs::path& target, uint64_t incoming, bool appending, const fs::path& usr)
{
    const uint64_t limit = quota();
    uint64_t old = 0;
    if (!appending) {
        std::error_code ec;
        auto status = fs::symlink_status(target, ec);
        if (!ec && fs::is_regular_file(status)) {
            old = fs::file_size(target, ec);
            if (ec) old = 0;
        } else if (!ec && fs::is_symlink(status)) {
            // Its own length, so a link to a large file elsewhere does not make room.
            old = 0;
        }
    }
    const uint64_t usage = usr_bytes::walk(usr);
    const uint64_t kept = usage > old ? usage - old : 0;
    const uint64_t need = kept > UINT64_MAX - incoming ? UINT64_MAX : kept + incoming;
    if (need > limit) return fail(kQuotaText);
    return {};
}

Outcome<void> check_quota(const fs::path& target, uint64_t incoming, bool appending)
{
    auto usr = resolve("wxfile://usr");
    if (!usr) return incoming > quota() ? Outcome<void>(fail(kQuotaText)) : Outcome<void>();
    return check_quota(target, incoming, appending, usr->host);
}

uint64_t room(const fs::path& usr)
{
    const uint64_t limit = quota();
    const uint64_t usage = usr_bytes::walk(usr);
    return usage >= limit ? 0 : limit - usage;
}

namespace usr_bytes {

namespace {

// What lies beneath the open folder `dir` (taken over and closed): regular files and links
// (their own size), folders entered without following a link. Every name is looked at
// relative to its folder, never by a whole path.
uint64_t folder_bytes(int dir)
{
    DIR* d = ::fdopendir(dir);
    if (!d) {
        ::close(dir);
        return 0;
    }
    uint64_t total = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        if (e->d_type == DT_DIR) {
            const int sub
                = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) total += folder_bytes(sub);
            continue;
        }
        struct ::stat st { };
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub
                = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) total += folder_bytes(sub);
        } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
            total += uint64_t(st.st_size);
        }
    }
    ::closedir(d);
    return total;
}

} // namespace

uint64_t walk(const fs::path& folder)
{
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return dir < 0 ? 0 : folder_bytes(dir);
}

} // namespace usr_bytes

void set_raw_in(Bytes bytes)
{
    t_raw_in = std::move(bytes);
}

std::optional<Bytes> take_raw_in()
{
    return std::exchange(t_raw_in, std::nullopt);
}

void set_raw_out(Bytes bytes)
{
    t_raw_out = std::move(bytes);
}

std::optional<Bytes> take_raw_out()
{
    return std::exchange(t_raw_out, std::nullopt);
}

} // namespace zrv::wxfs::extra
