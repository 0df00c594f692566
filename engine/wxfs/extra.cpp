#include "engine/wxfs/extra.h"

#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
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

using FileId = std::pair<uint64_t, uint64_t>;

// What lies beneath the open folder `dir` (taken over and closed): regular files and links
// (their own size), folders entered without following a link, the files in `skip` left out.
// Every name is looked at relative to its folder, never by a whole path.
uint64_t folder_bytes(int dir, const std::set<FileId>& skip)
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
            if (sub >= 0) total += folder_bytes(sub, skip);
            continue;
        }
        struct ::stat st { };
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub
                = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) total += folder_bytes(sub, skip);
        } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
            if (!skip.empty() && skip.contains(FileId(st.st_dev, st.st_ino))) continue;
            total += uint64_t(st.st_size);
        }
    }
    ::closedir(d);
    return total;
}

uint64_t walk_skipping(const fs::path& folder, const std::set<FileId>& skip)
{
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return dir < 0 ? 0 : folder_bytes(dir, skip);
}

uint64_t saturated_sum(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

} // namespace

// One user area's ledger: the room each running download holds, and its unfinished file.
struct Area {
    fs::path usr;
    mutable std::mutex lock;
    struct Entry {
        uint64_t bytes { 0 };
        std::optional<FileId> file;
    };
    std::map<uint64_t, Entry> holds;
    uint64_t next_id { 0 };

    // What the area holds: the files on disk (the unfinished ones left out) and the holds.
    // With the lock held.
    [[nodiscard]] uint64_t usage() const
    {
        std::set<FileId> skip;
        uint64_t held = 0;
        for (const auto& [id, e] : holds) {
            if (e.file) skip.insert(*e.file);
            held = saturated_sum(held, e.bytes);
        }
        return saturated_sum(walk_skipping(usr, skip), held);
    }
};

namespace {

std::mutex s_areas_lock;

// The areas by their folder, spelled as the engine spells it. Kept for the process: there are
// as many as engines were created.
std::map<std::string, std::shared_ptr<Area>>& areas()
{
    static auto* s_areas = new std::map<std::string, std::shared_ptr<Area>>();
    return *s_areas;
}

std::shared_ptr<Area> area_of(const fs::path& usr, bool make)
{
    const std::string key = usr.lexically_normal().string();
    std::lock_guard lock(s_areas_lock);
    auto& all = areas();
    auto it = all.find(key);
    if (it != all.end()) return it->second;
    if (!make) return nullptr;
    auto area = std::make_shared<Area>();
    area->usr = usr;
    all.emplace(key, area);
    return area;
}

// What the area holds now, its ledger counted when it has one.
uint64_t usage_of(const fs::path& usr)
{
    auto area = area_of(usr, false);
    if (!area) return usr_bytes::walk(usr);
    std::lock_guard lock(area->lock);
    return area->usage();
}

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
    struct ::stat st { };
    // A link counts its own length, so a link to a large file elsewhere makes no room.
    if (!appending && ::lstat(target.c_str(), &st) == 0
        && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        old = uint64_t(st.st_size);
    const uint64_t usage = usage_of(usr);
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
    const uint64_t usage = usage_of(usr);
    return usage >= limit ? 0 : limit - usage;
}

Hold::Hold(const fs::path& usr)
    : m_area(area_of(usr, true))
{
    std::lock_guard lock(m_area->lock);
    m_id = ++m_area->next_id;
    m_area->holds.emplace(m_id, Area::Entry {});
}

Hold::~Hold()
{
    std::lock_guard lock(m_area->lock);
    m_area->holds.erase(m_id);
}

void Hold::track(uint64_t device, uint64_t inode)
{
    std::lock_guard lock(m_area->lock);
    m_area->holds[m_id].file = FileId(device, inode);
}

Outcome<void> Hold::reserve(uint64_t bytes, uint64_t replaced)
{
    const uint64_t limit = quota();
    std::lock_guard lock(m_area->lock);
    const uint64_t usage = m_area->usage();
    const uint64_t kept = usage > replaced ? usage - replaced : 0;
    if (saturated_sum(kept, bytes) > limit) return fail(kQuotaText);
    auto& mine = m_area->holds[m_id].bytes;
    mine = saturated_sum(mine, bytes);
    return {};
}

bool Hold::settle(const std::function<bool()>& publish)
{
    std::lock_guard lock(m_area->lock);
    const bool published = publish();
    m_area->holds[m_id] = Area::Entry {};
    return published;
}

uint64_t Hold::held() const
{
    std::lock_guard lock(m_area->lock);
    auto it = m_area->holds.find(m_id);
    return it == m_area->holds.end() ? 0 : it->second.bytes;
}

namespace usr_bytes {

uint64_t walk(const fs::path& folder)
{
    return walk_skipping(folder, {});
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
