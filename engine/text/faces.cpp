/*
 * Keeps, for each engine, the font file behind each family name, and brings fonts in from web
 * addresses, inline data and package files. A load turns its source into a file on disk, registers
 * it under the normalised family name and queues a result for the engine to take. Web sources are
 * fetched by worker threads and come back through finish_remote; other sources finish inside the
 * call. One lock guards the state of all engines and is not held during a download or while quota
 * is charged or released. A change of families moves a generation number that callers can poll.
 */
#include "engine/text/faces.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "engine/base/ascii.h"
#include "engine/base/curl_library.h"
#include "engine/base/data_uri.h"
#include "engine/base/env.h"
#include "engine/base/fnv1a.h"
#include "engine/base/log.h"
#include "engine/base/thread.h"
#include "engine/base/wire_url.h"
#include "engine/package/assets.h"
#include "engine/text/family.h"
#include "engine/wxfs/wxfile.h"

namespace zrv::text::faces {

namespace {

// Set by EngineScope for its own thread only. Download workers have no scope, so work handed to
// them carries the engine id.
thread_local EngineId t_engine = kNoEngine;

bool font_log()
{
    return env::get("ZORV_FONT_LOG").has_value();
}

// Strips ASCII blanks only; an ideographic space stays part of the name.
std::string trim(std::string_view s)
{
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return std::string(s);
}

// One load of a (family, source) pair: several tasks asking for the same pair while it
// runs wait on the one download instead of starting their own.
struct LoadState {
    // While true, later tasks for the pair only join `waiters`.
    bool in_flight { false };
    bool succeeded { false };
    // The first task's spelling, used to register the font and reported to all waiters.
    std::string family_as_given;
    std::vector<uint64_t> waiters;
};

// The engine's quota callbacks, shared with the downloads running for it. Closing it under its
// lock waits for a call in progress and stops later ones, so no callback outlives the engine.
class QuotaAccount {
public:
    // Replaces the callbacks in place, so downloads already holding this account use the new ones
    // from their next call.
    void set(std::function<Result<void>(uint64_t)> charge, std::function<void(uint64_t)> release)
    {
        std::lock_guard lock(m_lock);
        m_charge = std::move(charge);
        m_release = std::move(release);
    }

    // The callback runs under the lock and must not come back into this account, because the mutex
    // is not recursive. Without a callback a charge passes; after close() it fails.
    Result<void> charge(uint64_t bytes)
    {
        std::lock_guard lock(m_lock);
        if (m_closed) return Error::make(ErrorKind::Internal, "engine disposed");
        return m_charge ? m_charge(bytes) : Result<void> {};
    }

    void release(uint64_t bytes)
    {
        std::lock_guard lock(m_lock);
        if (!m_closed && m_release && bytes > 0) m_release(bytes);
    }

    void close()
    {
        std::lock_guard lock(m_lock);
        m_closed = true;
        m_charge = nullptr;
        m_release = nullptr;
    }

private:
    std::mutex m_lock;
    bool m_closed { false };
    std::function<Result<void>(uint64_t)> m_charge;
    std::function<void(uint64_t)> m_release;
};

// Guarded by State::lock, except that the quota account is also used outside it, under its own
// lock.
struct EngineState {
    // Tells two lives of one engine id apart: a download begun under serial 4 finds serial 5 after
    // a disposal and a new start, and its result is dropped.
    uint64_t serial { 0 };
    EngineSettings settings;
    std::shared_ptr<QuotaAccount> quota { std::make_shared<QuotaAccount>() };
    std::map<std::string, uint64_t> charged; // downloaded file → bytes charged for it
    std::map<std::string, std::string> families;
    std::vector<Completed> done;
    std::map<std::pair<std::string, std::string>, LoadState> loads;
    std::map<std::string, std::string> downloads; // URL → saved file
    // Counts downloads, not tasks: three tasks waiting for one pair count once.
    size_t pending { 0 };
};

struct State {
    std::mutex lock;
    std::map<EngineId, EngineState> engines;
    uint64_t next_serial { 1 };
    DownloadLimits limits;
};

State& state()
{
    // Never destroyed: download workers may still hold it while the process exits.
    static State* s = new State;
    return *s;
}

// Atomic, so polling needs no state lock; shared by all engines.
std::atomic<uint64_t> s_generation { 0 };

// The caller holds s.lock. The entry is made on first use with a fresh serial. The reference stays
// good while the lock is held, since std::map entries do not move when others are added.
EngineState& engine_locked(State& s, EngineId id)
{
    auto [it, inserted] = s.engines.try_emplace(id);
    if (inserted) it->second.serial = s.next_serial++;
    return it->second;
}

// The process id in the name keeps processes running side by side out of each other's folder.
std::filesystem::path default_download_folder()
{
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    return base / ("zorvane-fonts-" + std::to_string(::getpid()));
}

// A file is ours to delete when no family and no cached URL of its engine still names it.
// The bytes its deletion frees from the quota.
uint64_t delete_if_unused_locked(EngineState& e, const std::string& path)
{
    // The caller holds the lock and has already removed the entries that should not count as a
    // use. The result is 0 for a file still named and for one never charged, such as an inline
    // font.
    for (const auto& [name, p] : e.families)
        if (p == path) return 0;
    for (const auto& [url, p] : e.downloads)
        if (p == path) return 0;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    const auto charged = e.charged.find(path);
    if (charged == e.charged.end()) return 0;
    const uint64_t bytes = charged->second;
    e.charged.erase(charged);
    return bytes;
}

void push_locked(
    EngineState& e, uint64_t task_id, std::string family, std::optional<std::string> error)
{
    if (error)
        std::fprintf(
            stderr, "⚠️ 字体 `%s` 加载失败：%s\n", family.c_str(), error->c_str());
    e.done.push_back({ task_id, std::move(family), std::move(error) });
}

// `serial`: when given, the registration belongs to that life of the engine and is dropped
// if the engine was disposed meanwhile.
Result<void> register_in(EngineId engine, std::string_view family, const std::string& path,
    std::optional<uint64_t> serial = std::nullopt)
{
    // Only the first four bytes are read: a missing, short or unsupported file is refused before
    // any state changes. An unset errno is reported as ENOENT.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int err = errno;
        return Error::make(
            ErrorKind::NotFound, fmt::format("{}: {}", std::strerror(err ? err : ENOENT), path));
    }
    uint8_t head[4] = {};
    in.read(reinterpret_cast<char*>(head), 4);
    if (in.gcount() < 4) return Error::make(ErrorKind::Io, "failed to fill whole buffer");
    ZRV_TRY(check_format(head));

    const std::string name = family::normalize(family);
    auto& s = state();
    uint64_t released = 0;
    std::shared_ptr<QuotaAccount> quota;
    {
        std::lock_guard lock(s.lock);
        // Checked under the same lock that stores the family, so a disposal cannot slip in
        // between. Without it, engine_locked would make a new entry for an engine already
        // disposed.
        if (serial) {
            auto it = s.engines.find(engine);
            if (it == s.engines.end() || it->second.serial != *serial)
                return Error::make(ErrorKind::Internal, "engine disposed");
        }
        auto& e = engine_locked(s, engine);
        std::optional<std::string> previous;
        if (auto it = e.families.find(name); it != e.families.end()) {
            // A re-parsed sheet registers the same file again: nothing changes, so nothing
            // needs resolving or laying out anew.
            if (it->second == path) return {};
            previous = it->second;
        }
        // Replaced before the clean-up below, because delete_if_unused_locked scans the families
        // and would still find the old file under this name.
        e.families[name] = path;
        // A family that moves to a new download leaves its old file behind; drop it when
        // nothing else uses it, so re-parsed sheets do not fill the temporary folder.
        if (previous) {
            // URL entries for the old file go first, or they would count as a use and keep it. A
            // later load of such a URL downloads it again.
            for (auto it = e.downloads.begin(); it != e.downloads.end();)
                it = it->second == *previous ? e.downloads.erase(it) : std::next(it);
            const auto folder = e.settings.download_folder.empty() ? default_download_folder()
                                                                   : e.settings.download_folder;
            // Only a file directly inside the engine's font folder may be deleted; a package file
            // registered earlier stays on disk.
            if (std::filesystem::path(*previous).parent_path() == folder) {
                released = delete_if_unused_locked(e, *previous);
                quota = e.quota;
            }
        }
    }
    // The quota callback runs after the state lock is released. The generation moves last, so code
    // that sees the new number finds the new path through face_path.
    if (quota) quota->release(released);
    family::forget_resolved_stacks(engine);
    s_generation.fetch_add(1);
    if (font_log()) ZRV_LOG("text", "🔤 登记字族 `{}` -> {}", family, path);
    return {};
}

// Bounded pool of download workers, started on first use and kept for the process.
class DownloadPool {
public:
    static constexpr size_t kThreads = 2;

    void submit(std::function<void()> job)
    {
        std::lock_guard lock(m_lock);
        // Tested under the lock, so two first callers cannot start the workers twice. The vector
        // only records that they exist.
        if (m_threads.empty())
            for (size_t i = 0; i < kThreads; ++i) {
                std::thread worker([this] { run(); });
                // The workers loop for ever and nothing joins them, so the pool they use must
                // outlive them; pool() never destroys it.
                worker.detach();
                m_threads.push_back(true);
            }
        m_jobs.push_back(std::move(job));
        m_wake.notify_one();
    }

private:
    void run()
    {
        set_current_thread_name("zorv-font-dl");
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_lock);
                // The predicate is tested before sleeping, so a job queued while both workers were
                // busy is not missed.
                m_wake.wait(lock, [&] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            // Runs unlocked, so the other worker can take a job meanwhile.
            job();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<bool> m_threads;
};

DownloadPool& pool()
{
    static DownloadPool* p = new DownloadPool;
    return *p;
}

// Runs on a worker when a download ends. register_in takes the state lock itself, so this function
// locks twice and lets go in between. The engine may be disposed in the meantime, so the entry is
// looked up and its serial compared each time. A disposed engine gets no result, and the
// downloaded file is removed.
void finish_remote(EngineId engine, uint64_t serial, const std::pair<std::string, std::string>& key,
    const std::string& url, Result<std::string> downloaded)
{
    auto& s = state();
    auto drop_download = [&] {
        if (downloaded.is_ok()) {
            std::error_code ec;
            std::filesystem::remove(downloaded.value(), ec);
        }
    };
    std::optional<std::string> error;
    std::string family_as_given;
    {
        std::lock_guard lock(s.lock);
        auto it = s.engines.find(engine);
        if (it == s.engines.end() || it->second.serial != serial) {
            drop_download();
            return;
        }
        if (downloaded.is_ok()) {
            // Recorded before registering, so that a disposal from here on finds the file and
            // deletes it. The size noted below is what goes back to the quota then.
            it->second.downloads[url] = downloaded.value();
            std::error_code ec;
            const auto size = std::filesystem::file_size(downloaded.value(), ec);
            if (!ec) it->second.charged[downloaded.value()] = size;
        }
        family_as_given = it->second.loads[key].family_as_given;
    }
    if (downloaded.is_error()) {
        error = downloaded.error().message;
    } else if (auto registered = register_in(engine, family_as_given, downloaded.value(), serial);
               registered.is_error()) {
        error = registered.error().message;
    }
    std::lock_guard lock(s.lock);
    auto it = s.engines.find(engine);
    if (it == s.engines.end() || it->second.serial != serial) {
        drop_download();
        return;
    }
    auto& e = it->second;
    auto& load = e.loads[key];
    load.in_flight = false;
    load.succeeded = !error.has_value();
    // Results are queued before the pending count drops, so has_pending never reads false
    // in between.
    for (uint64_t task : load.waiters)
        push_locked(e, task, family_as_given, error);
    load.waiters.clear();
    // A failed pair leaves no entry, so the next request starts afresh; a successful one stays and
    // lets load() answer at once.
    if (!load.succeeded) e.loads.erase(key);
    --e.pending;
}

size_t write_body(char* data, size_t size, size_t count, void* user);

struct Body {
    std::vector<uint8_t> bytes;
    uint64_t limit;
    bool too_large { false };
};

// Returning fewer bytes than offered makes libcurl abort the transfer; too_large tells this case
// from other write errors. A body of exactly `limit` bytes passes.
size_t write_body(char* data, size_t size, size_t count, void* user)
{
    auto* body = static_cast<Body*>(user);
    const size_t n = size * count;
    if (body->bytes.size() + n > body->limit) {
        body->too_large = true;
        return 0;
    }
    body->bytes.insert(body->bytes.end(), data, data + n);
    return n;
}

// Shared by partial files and download names: a download that takes 7 for its target gets a later
// number for its partial file. Two downloads in the same millisecond still get different names.
std::atomic<uint64_t> s_temp_sequence { 0 };

// Written under a temporary name and renamed, so a half-written font is never seen.
Result<void> save(const std::filesystem::path& target, std::span<const uint8_t> bytes)
{
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return Error::make(ErrorKind::Io, ec.message());
    // The partial file lies in the target's own folder, so the rename stays on one file system and
    // replaces the target in one step.
    const auto partial = target.string() + fmt::format(".{}.part", s_temp_sequence.fetch_add(1));
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the stream, so a full disk shows up in the test below and not after the
        // rename.
        out.close();
        if (!out) {
            // Copied before the removal, which may change errno.
            const int err = errno;
            std::filesystem::remove(partial, ec);
            return Error::make(ErrorKind::Io, std::strerror(err ? err : EIO));
        }
    }
    std::filesystem::rename(partial, target, ec);
    if (ec) {
        std::filesystem::remove(partial, ec);
        return Error::make(ErrorKind::Io, ec.message());
    }
    return {};
}

// A font written inline as a "data:" URI, saved once to the engine's font folder under a name
// taken from its bytes, so a sheet parsed again registers the very same file. The file is
// listed with the engine's downloads, which are deleted with the engine.
Result<std::string> save_inline(EngineId engine, std::string_view source)
{
    const std::vector<uint8_t> bytes = ZRV_TRY(data_uri::decode(source));
    ZRV_TRY(check_format(bytes));
    // The hash of the decoded bytes names both the map key and the file: 0x1f gives
    // data:#000000000000001f and inline_000000000000001f.ttf.
    const uint64_t hash
        = fnv1a(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const std::string key = fmt::format("data:#{:016x}", hash);
    std::filesystem::path folder;
    {
        auto& s = state();
        std::lock_guard lock(s.lock);
        auto& e = engine_locked(s, engine);
        // A file that has vanished from the disk is written again under the same name.
        if (auto it = e.downloads.find(key);
            it != e.downloads.end() && std::filesystem::exists(it->second))
            return it->second;
        folder = e.settings.download_folder.empty() ? default_download_folder()
                                                    : e.settings.download_folder;
    }
    const auto target = folder / fmt::format("inline_{:016x}.ttf", hash);
    // Saved without the state lock. Two threads with the same font write separate partial files,
    // and the later rename puts the same content in place.
    ZRV_TRY(save(target, bytes));
    auto& s = state();
    std::lock_guard lock(s.lock);
    engine_locked(s, engine).downloads[key] = target.string();
    return target.string();
}

} // namespace

// Scopes nest: the destructor puts back what the thread had before, so they must end in reverse
// order on the thread that opened them.
EngineScope::EngineScope(EngineId engine)
    : m_previous(t_engine)
{
    t_engine = engine;
}

EngineScope::~EngineScope()
{
    t_engine = m_previous;
}

EngineId current_engine()
{
    return t_engine;
}

void configure_engine(EngineId engine, EngineSettings settings)
{
    auto& s = state();
    std::lock_guard lock(s.lock);
    auto& e = engine_locked(s, engine);
    // Must come before the move below, which takes the callbacks out of `settings`.
    e.quota->set(settings.charge_quota, settings.release_quota);
    e.settings = std::move(settings);
}

// Drops the entry under the lock first, so running downloads no longer find their serial, then
// deletes files and calls the quota unlocked. It must not be called from a quota callback, which
// already holds the account's lock. An unknown engine is ignored.
void dispose_engine(EngineId engine)
{
    auto& s = state();
    std::set<std::string> files;
    std::map<std::string, uint64_t> charged;
    std::shared_ptr<QuotaAccount> quota;
    {
        std::lock_guard lock(s.lock);
        auto it = s.engines.find(engine);
        if (it == s.engines.end()) return;
        for (const auto& [url, path] : it->second.downloads)
            files.insert(path);
        charged = std::move(it->second.charged);
        quota = it->second.quota;
        s.engines.erase(it);
    }
    uint64_t released = 0;
    for (const auto& f : files) {
        std::error_code ec;
        // Only a file that was really removed gives its bytes back: two files of 40000 and 25000
        // bytes release 65000 in one call.
        if (std::filesystem::remove(f, ec))
            if (auto c = charged.find(f); c != charged.end()) released += c->second;
    }
    // Released before closing, since a closed account ignores releases.
    quota->release(released);
    quota->close();
    family::forget_resolved_stacks(engine);
    s_generation.fetch_add(1);
}

// Looks at the first four bytes only, so a pass tells what kind of font the data claims to be, not
// that FreeType will open it. Fewer than four bytes are unsupported.
Result<void> check_format(std::span<const uint8_t> bytes)
{
    if (bytes.size() >= 4) {
        const uint8_t* b = bytes.data();
        if ((b[0] == 0 && b[1] == 1 && b[2] == 0 && b[3] == 0) || std::memcmp(b, "OTTO", 4) == 0
            || std::memcmp(b, "true", 4) == 0 || std::memcmp(b, "ttcf", 4) == 0)
            return {};
        if (std::memcmp(b, "wOFF", 4) == 0 || std::memcmp(b, "wOF2", 4) == 0)
            return Error::make(ErrorKind::Unsupported,
                "unsupported font format: woff / woff2（只支持 TTF / OTF）");
    }
    return Error::make(ErrorKind::Unsupported, "unsupported font format");
}

Result<void> register_file(std::string_view family, const std::string& path)
{
    return register_in(current_engine(), family, path);
}

void push(uint64_t task_id, std::string family, std::optional<std::string> error)
{
    auto& s = state();
    std::lock_guard lock(s.lock);
    push_locked(engine_locked(s, current_engine()), task_id, std::move(family), std::move(error));
}

// Empties the queue, so each result is handed out once. Asking does not create an entry for an
// unknown engine.
std::vector<Completed> take_completed()
{
    auto& s = state();
    std::lock_guard lock(s.lock);
    auto it = s.engines.find(current_engine());
    if (it == s.engines.end()) return {};
    return std::exchange(it->second.done, {});
}

// A running download counts through `pending` and its queued result through `done`, so this turns
// false only after take_completed has fetched the last result.
bool has_pending()
{
    auto& s = state();
    std::lock_guard lock(s.lock);
    auto it = s.engines.find(current_engine());
    return it != s.engines.end() && (it->second.pending > 0 || !it->second.done.empty());
}

// The name is matched as given while register_in stores normalised names, so callers pass a
// normalised one.
std::optional<std::string> face_path(std::string_view name)
{
    auto& s = state();
    std::lock_guard lock(s.lock);
    auto it = s.engines.find(current_engine());
    if (it == s.engines.end()) return std::nullopt;
    auto f = it->second.families.find(std::string(name));
    if (f == it->second.families.end()) return std::nullopt;
    return f->second;
}

uint64_t generation()
{
    return s_generation.load();
}

// Reads the number once, so a change that lands during the call is reported next time. With *seen
// at 3 and the number at 5 it returns true and stores 5; the next call returns false. Changes in
// any engine count.
bool changed_since(uint64_t* seen)
{
    const uint64_t now = generation();
    const bool changed = now != *seen;
    *seen = now;
    return changed;
}

void set_download_limits_for_testing(DownloadLimits limits)
{
    auto& s = state();
    std::lock_guard lock(s.lock);
    s.limits = limits;
}

// Blocks the calling thread until the transfer ends. Size, transfer, HTTP status and format are
// checked before the quota is charged, and the file is written last, so a refused charge leaves
// nothing on disk.
Result<std::string> download(const std::string& url, const std::filesystem::path& folder,
    const std::function<Result<void>(uint64_t)>& charge_quota)
{
    const CurlLibrary& lib = *ZRV_TRY(curl_library());

    // Copied under the lock, which is not held during the transfer.
    DownloadLimits limits;
    {
        auto& s = state();
        std::lock_guard lock(s.lock);
        limits = s.limits;
    }
    CURL* curl = lib.easy_init();
    if (!curl) return Error::make(ErrorKind::Internal, "failed to start the HTTP client");
    Body body { {}, limits.max_bytes };
    char error_text[CURL_ERROR_SIZE] = {};
    // A program writes addresses with blanks and CJK text as a browser takes them.
    const std::string wire = wire_url(url);
    lib.easy_setopt(curl, CURLOPT_URL, wire.c_str());
    limit_to_web(lib, curl, 10L);
    lib.easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.timeout_ms);
    // Refuses a body whose announced length is over the limit; write_body stops one that grows
    // past it unannounced.
    lib.easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
    lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
    lib.easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // libcurl writes into this buffer and into `body` while it runs, so both must outlive the
    // transfer.
    lib.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    const CURLcode code = lib.easy_perform(curl);
    long status = 0;
    lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    lib.easy_cleanup(curl);

    // A body past the limit is an error, never a truncated font.
    if (body.too_large || code == CURLE_FILESIZE_EXCEEDED)
        return Error::make(
            ErrorKind::Limit, fmt::format("font file too large (over {} bytes)", limits.max_bytes));
    if (code != CURLE_OK)
        return Error::make(
            ErrorKind::Network, error_text[0] ? error_text : lib.easy_strerror(code));
    // By default libcurl counts an error page such as a 404 as a completed transfer, so the status
    // needs its own check.
    if (status < 200 || status > 299)
        return Error::make(ErrorKind::Network, fmt::format("HTTP {}", status));
    ZRV_TRY(check_format(body.bytes));

    if (charge_quota) ZRV_TRY(charge_quota(body.bytes.size()));

    std::string ext = wxfs::wxfile::ext_of_url(url);
    if (ext.empty()) ext = "ttf";
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    const auto target = folder / fmt::format("tmp_{}_{}.{}", ms, s_temp_sequence.fetch_add(1), ext);
    ZRV_TRY(save(target, body.bytes));
    return target.string();
}

// Failures are not returned: they are queued as the task's result, at once or when the shared
// download ends. The engine is read here on the calling thread, because a worker has no scope.
void load(uint64_t task_id, std::string family_in, std::string source_in,
    std::optional<std::filesystem::path> base_folder)
{
    const std::string family = trim(family_in);
    const std::string source = trim(source_in);
    const EngineId engine = current_engine();
    auto& s = state();
    if (family.empty() || source.empty()) {
        std::lock_guard lock(s.lock);
        push_locked(engine_locked(s, engine), task_id, family,
            "parameter error: family / source is required");
        return;
    }

    if (source.rfind("http://", 0) == 0 || source.rfind("https://", 0) == 0) {
        const std::pair<std::string, std::string> key { family::normalize(family), source };
        std::unique_lock lock(s.lock);
        auto& e = engine_locked(s, engine);
        // Makes an empty entry for a new pair; the paths below fill it in or erase it.
        auto& load = e.loads[key];
        if (load.in_flight) {
            load.waiters.push_back(task_id);
            return;
        }
        // Answered without work only while the family still points at this URL's file. If it has
        // moved to another font since, the code goes on and registers again.
        if (load.succeeded) {
            auto f = e.families.find(key.first);
            auto d = e.downloads.find(source);
            if (f != e.families.end() && d != e.downloads.end() && f->second == d->second) {
                push_locked(e, task_id, family, std::nullopt);
                return;
            }
        }
        // Another family already downloaded this URL: register the same file.
        if (auto d = e.downloads.find(source);
            d != e.downloads.end() && std::filesystem::exists(d->second)) {
            const std::string path = d->second;
            // This path queues its own result and needs no entry; `load` must not be used from
            // here on.
            e.loads.erase(key);
            lock.unlock();
            auto registered = register_in(engine, family, path);
            lock.lock();
            // Looked up again, because the entry behind `e` may have been erased while the lock
            // was free.
            auto& again = engine_locked(s, engine);
            push_locked(again, task_id, family,
                registered.is_error() ? std::optional<std::string>(registered.error().message)
                                      : std::nullopt);
            return;
        }
        load.in_flight = true;
        load.family_as_given = family;
        load.waiters.push_back(task_id);
        ++e.pending;
        // The job gets copies, since references into the state could dangle by the time it runs;
        // the serial lets it recognise this life of the engine.
        const uint64_t serial = e.serial;
        const auto folder = e.settings.download_folder.empty() ? default_download_folder()
                                                               : e.settings.download_folder;
        std::shared_ptr<QuotaAccount> quota = e.quota;
        lock.unlock();
        pool().submit([engine, serial, key, source, folder, quota] {
            auto charge = [&quota](uint64_t bytes) { return quota->charge(bytes); };
            finish_remote(engine, serial, key, source, download(source, folder, charge));
        });
        return;
    }

    // Fonts written inline.
    if (source.size() > 5
        && ascii::equals_ignore_case(std::string_view(source).substr(0, 5), "data:")) {
        // Decoded, saved and registered on the calling thread, so the result is queued before the
        // call returns.
        auto saved = save_inline(engine, source);
        std::optional<std::string> error;
        if (saved.is_error()) {
            error = saved.error().message;
        } else if (auto registered = register_in(engine, family, *saved); registered.is_error()) {
            error = registered.error().message;
        }
        std::lock_guard lock(s.lock);
        push_locked(engine_locked(s, engine), task_id, family, std::move(error));
        return;
    }

    // Package sources: relative paths in a sheet are relative to the sheet's folder. The
    // resolver accepts only files inside the package and the mini-program file system.
    std::optional<std::filesystem::path> file;
    // With base folder pages/home, ../fonts/a.ttf becomes pages/fonts/a.ttf. If that resolves to
    // nothing, the source is tried as written. front() relies on the empty-source check at the
    // top.
    if (base_folder && source.find("://") == std::string::npos && source.front() != '/')
        file = package::assets::resolve((*base_folder / source).lexically_normal().string());
    if (!file) file = package::assets::resolve(source);
    std::optional<std::string> error;
    if (!file) {
        error = "file not found: " + source;
    } else if (auto registered = register_in(engine, family, file->string());
               registered.is_error()) {
        error = registered.error().message;
    }
    std::lock_guard lock(s.lock);
    push_locked(engine_locked(s, engine), task_id, family, std::move(error));
}

} // namespace zrv::text::faces
