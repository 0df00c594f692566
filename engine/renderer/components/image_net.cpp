#include "engine/renderer/components/image_net.h"

#include "engine/base/curl_library.h"
#include "engine/base/data_dir.h"
#include "engine/base/env.h"
#include "engine/base/file.h"
#include "engine/base/siphash.h"
#include "engine/base/thread.h"
#include "engine/base/wire_url.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <unordered_map>

namespace zrv::components::image_net {

namespace {

using image_clock::TimePoint;

// Fetch state of one key.
struct State {
    enum class Kind { Pending, Loaded, Failed } kind { Kind::Pending };
    uint32_t attempts { 0 };
    TimePoint failed_at {};
    uint32_t width { 0 };
    uint32_t height { 0 };
};

// Every process-wide structure of this file. Made once and never destroyed: workers may still
// be downloading while the process exits.
struct Shared {
    std::mutex states_lock;
    std::unordered_map<std::string, State> states;
    // Bumped by reset(): work started before it finishes without touching the new table.
    uint64_t epoch { 0 };

    std::atomic<uint32_t> pending { 0 };

    std::mutex arrivals_lock;
    std::vector<std::string> arrivals;
    std::atomic<bool> dirty { false };

    std::mutex jobs_lock;
    std::condition_variable jobs_ready;
    std::deque<std::function<void()>> jobs;
    size_t workers { 0 };
    bool workers_started { false };

    std::mutex settings_lock;
    std::optional<std::filesystem::path> cache_folder;
    std::optional<std::string> ca_file;
};

Shared& shared()
{
    static auto* s = new Shared();
    return *s;
}

// Runs a decode on a worker. A picture within the byte limit may still need more memory than
// the machine has to spare; running out fails that picture alone, as an exception leaving the
// worker would end the process.
template <typename Work> Result<Loaded> run_guarded(const Work& work)
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return Error::make(ErrorKind::OutOfMemory, "解码时内存不足");
    } catch (const std::length_error&) {
        return Error::make(ErrorKind::OutOfMemory, "解码时内存不足");
    }
}

void worker_loop(size_t index)
{
    set_current_thread_name(fmt::format("zorv-imgnet-{}", index));
    Shared& s = shared();
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(s.jobs_lock);
            s.jobs_ready.wait(lock, [&] { return !s.jobs.empty(); });
            job = std::move(s.jobs.front());
            s.jobs.pop_front();
        }
        job();
    }
}

// Queues work for the pool, starting the workers on first use. False when no worker could be
// started, so the caller can count the attempt as failed.
bool enqueue(std::function<void()> job)
{
    Shared& s = shared();
    std::lock_guard lock(s.jobs_lock);
    if (!s.workers_started) {
        s.workers_started = true;
        for (size_t i = 0; i < kWorkers; ++i) {
            try {
                std::thread(worker_loop, i).detach();
                ++s.workers;
            } catch (const std::system_error&) {
                break;
            }
        }
    }
    if (s.workers == 0) return false;
    s.jobs.push_back(std::move(job));
    s.jobs_ready.notify_one();
    return true;
}

void finish_pending()
{
    Shared& s = shared();
    uint32_t current = s.pending.load();
    while (current > 0 && !s.pending.compare_exchange_weak(current, current - 1)) { }
}

// Called with the states lock held: the still cache's lock is taken inside it, and nothing
// that holds the still cache's lock takes the states lock.
void store_still(std::string_view key, const Loaded& loaded)
{
    const size_t cost = (loaded.image && loaded.image->pixels ? loaded.image->pixels->size() : 0)
        + image_cache::kStillOverhead;
    image_cache::StillEntry entry { loaded.image, loaded.identity, image_clock::now() };
    auto& cache = image_cache::still_cache();
    std::lock_guard lock(cache.mutex);
    cache.lru.insert(key, std::move(entry), cost);
}

int64_t elapsed_ms(TimePoint since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(image_clock::now() - since)
        .count();
}

size_t write_body(char* data, size_t size, size_t count, void* user)
{
    auto* body = static_cast<std::vector<uint8_t>*>(user);
    const size_t n = size * count;
    // Returning less than given makes curl stop with a write error: the limit holds while the
    // body streams in, whatever the answer's headers claimed.
    if (n > kMaxBody - std::min(kMaxBody, body->size())) return 0;
    body->insert(body->end(), data, data + n);
    return n;
}

Result<std::vector<uint8_t>> download(std::string_view address)
{
    const CurlLibrary& lib = *ZRV_TRY(curl_library());
    CURL* curl = lib.easy_init();
    if (!curl) return Error::make(ErrorKind::Network, "curl 初始化失败");
    struct Cleanup {
        const CurlLibrary& lib;
        CURL* c;
        ~Cleanup() { lib.easy_cleanup(c); }
    } cleanup { lib, curl };
    std::vector<uint8_t> body;
    // A program writes addresses with blanks and CJK text as a browser takes them.
    const std::string url = wire_url(address);
    lib.easy_setopt(curl, CURLOPT_URL, url.c_str());
    limit_to_web(lib, curl, kMaxRedirects);
    lib.easy_setopt(curl, CURLOPT_TIMEOUT, kTimeoutSeconds);
    lib.easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    lib.easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxBody));
    lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
    lib.easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    std::optional<std::string> ca_file;
    {
        std::lock_guard lock(shared().settings_lock);
        ca_file = shared().ca_file;
    }
    if (ca_file) lib.easy_setopt(curl, CURLOPT_CAINFO, ca_file->c_str());
    const CURLcode code = lib.easy_perform(curl);
    if (code == CURLE_WRITE_ERROR || code == CURLE_FILESIZE_EXCEEDED)
        return Error::make(ErrorKind::Limit, "响应超过 20 MiB");
    if (code != CURLE_OK) return Error::make(ErrorKind::Network, lib.easy_strerror(code));
    return body;
}

} // namespace

bool log_enabled()
{
    static const bool enabled = env::get("ZORV_IMG_LOG").has_value();
    return enabled;
}

std::string cache_key(std::string_view address)
{
    SipHasher13 hasher(0, 0);
    hasher.write(address);
    hasher.write_u8(0xFF);
    const std::string_view prefix = address.substr(0, address.find_first_of("?#"));
    const size_t dot = prefix.rfind('.');
    const std::string_view extension
        = dot == std::string_view::npos ? prefix : prefix.substr(dot + 1);
    const bool usable = !extension.empty() && extension.size() <= 4
        && std::all_of(extension.begin(), extension.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
           });
    return fmt::format("{:016x}.{}", hasher.finish(), usable ? extension : "bin");
}

std::filesystem::path cache_folder()
{
    {
        std::lock_guard lock(shared().settings_lock);
        if (shared().cache_folder) return *shared().cache_folder;
    }
    return data_subdir("zorv-imgcache");
}

Result<Fetched> fetch_bytes(std::string_view address)
{
    const auto path = cache_folder() / cache_key(address);
    if (auto cached = read_file_bytes(path, kMaxBody); cached.is_ok() && !cached->empty()) {
        if (log_enabled()) std::cerr << "🖼 ⚡ 命中磁盘缓存 " << address << "\n";
        return Fetched { cached.release_value(), true };
    }
    auto body = ZRV_TRY(download(address));
    return Fetched { std::move(body), false };
}

void store_in_disk_cache(std::string_view address, std::span<const uint8_t> bytes)
{
    if (bytes.empty()) return;
    const std::filesystem::path folder = cache_folder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    ::chmod(folder.c_str(), 0700);
    const std::filesystem::path final_path = folder / cache_key(address);
    // A unique temporary file (mode 0600) renamed over the final name, so readers never see a
    // partial file and two workers never write the same temporary.
    std::string temp = final_path.string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return;
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += size_t(n);
    }
    const bool ok = written == bytes.size() && ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), final_path.c_str()) != 0) ::unlink(temp.c_str());
}

void remove_from_disk_cache(std::string_view address)
{
    std::error_code error;
    std::filesystem::remove(cache_folder() / cache_key(address), error);
}

void get_or_fetch(std::string_view address, DecodeFn decode)
{
    Shared& s = shared();
    const std::string key(address);
    uint32_t previous = 0;
    uint64_t epoch = 0;
    {
        std::lock_guard lock(s.states_lock);
        auto it = s.states.find(key);
        if (it != s.states.end()) {
            State& state = it->second;
            switch (state.kind) {
            case State::Kind::Pending:
                return;
            case State::Kind::Loaded:
                break; // evicted from the still cache: read it again
            case State::Kind::Failed: {
                if (state.attempts >= kGiveUpAttempts) return;
                const int64_t pause = int64_t(1) << std::max<uint32_t>(state.attempts, 1);
                if (elapsed_ms(state.failed_at) / 1000 < pause) return;
                previous = state.attempts;
                break;
            }
            }
        }
        s.states[key] = State { State::Kind::Pending };
        epoch = s.epoch;
    }
    s.pending.fetch_add(1);
    if (log_enabled()) std::cerr << "🖼 → 下载 " << key << "\n";

    auto job = [key, decode = std::move(decode), previous, epoch] {
        Shared& s = shared();
        const TimePoint started = image_clock::now();
        size_t byte_count = 0;
        Result<Loaded> result = Error::make(ErrorKind::Network, "");
        if (auto fetched = fetch_bytes(key); fetched.is_ok()) {
            byte_count = fetched->bytes.size();
            result = run_guarded([&] { return decode(fetched->bytes); });
            // Only bytes that decode are kept on disk; a cached file that no longer decodes
            // is removed so the next attempt downloads afresh.
            if (result.is_ok() && !fetched->from_disk) store_in_disk_cache(key, fetched->bytes);
            if (result.is_error() && fetched->from_disk) remove_from_disk_cache(key);
        } else {
            result = fetched.release_error();
        }
        const int64_t ms = elapsed_ms(started);
        bool current = false;
        {
            std::lock_guard lock(s.states_lock);
            current = s.epoch == epoch;
            if (current) {
                State& state = s.states[key];
                if (result.is_ok() && result->image) {
                    // In the still cache before the state says loaded: a load in between
                    // would take a loaded key missing from the cache for an evicted one and
                    // fetch it again.
                    store_still(key, *result);
                    state = State { State::Kind::Loaded, 0, {}, result->image->width,
                        result->image->height };
                    if (log_enabled())
                        std::cerr << "🖼 ← " << key << " (" << byte_count << " bytes, " << ms
                                  << "ms)\n";
                } else {
                    state = State { State::Kind::Failed, previous + 1, image_clock::now() };
                    if (log_enabled())
                        std::cerr << "🖼 ✗ " << key << " 失败（第 " << previous + 1 << " 次, "
                                  << ms << "ms）\n";
                }
            }
        }
        if (current) arrived(key);
        finish_pending();
    };
    if (!enqueue(std::move(job))) {
        std::lock_guard lock(s.states_lock);
        s.states[key] = State { State::Kind::Failed, previous + 1, image_clock::now() };
        finish_pending();
    }
}

void get_or_load(std::string_view key_text, LoadFn load)
{
    Shared& s = shared();
    const std::string key(key_text);
    uint64_t epoch = 0;
    {
        std::lock_guard lock(s.states_lock);
        auto it = s.states.find(key);
        if (it != s.states.end() && it->second.kind != State::Kind::Loaded) return;
        s.states[key] = State { State::Kind::Pending };
        epoch = s.epoch;
    }
    s.pending.fetch_add(1);
    auto job = [key, load = std::move(load), epoch] {
        Shared& s = shared();
        Result<Loaded> result = run_guarded(load);
        // The picture is found under the source itself, without the "local:" prefix.
        const std::string_view source
            = std::string_view(key).substr(key.starts_with("local:") ? 6 : 0);
        bool current = false;
        {
            std::lock_guard lock(s.states_lock);
            current = s.epoch == epoch;
            if (current) {
                if (result.is_ok() && result->image) {
                    // Stored before the state says loaded, as for downloads.
                    store_still(source, *result);
                    s.states[key] = State { State::Kind::Loaded, 0, {}, result->image->width,
                        result->image->height };
                } else {
                    s.states[key]
                        = State { State::Kind::Failed, kGiveUpAttempts, image_clock::now() };
                }
            }
        }
        if (current) arrived(key);
        finish_pending();
    };
    if (!enqueue(std::move(job))) {
        std::lock_guard lock(s.states_lock);
        s.states[key] = State { State::Kind::Failed, kGiveUpAttempts, image_clock::now() };
        finish_pending();
    }
}

PeekAnswer peek(std::string_view key)
{
    Shared& s = shared();
    std::lock_guard lock(s.states_lock);
    auto it = s.states.find(std::string(key));
    if (it == s.states.end()) return {};
    const State& state = it->second;
    if (state.kind == State::Kind::Loaded) return { Peek::Loaded, state.width, state.height };
    if (state.kind == State::Kind::Failed && state.attempts >= kGiveUpAttempts)
        return { Peek::GivenUp, 0, 0 };
    return {};
}

void forget(std::string_view key)
{
    Shared& s = shared();
    std::lock_guard lock(s.states_lock);
    auto it = s.states.find(std::string(key));
    if (it != s.states.end() && it->second.kind != State::Kind::Pending) s.states.erase(it);
}

void arrived(std::string_view key)
{
    Shared& s = shared();
    {
        std::lock_guard lock(s.arrivals_lock);
        if (s.arrivals.size() < kMaxArrivals) s.arrivals.emplace_back(key);
    }
    s.dirty.store(true);
}

std::optional<std::vector<std::string>> take_arrived()
{
    Shared& s = shared();
    if (!s.dirty.exchange(false)) return std::nullopt;
    std::vector<std::string> taken;
    {
        std::lock_guard lock(s.arrivals_lock);
        taken.swap(s.arrivals);
    }
    if (taken.size() >= kMaxArrivals) taken.push_back(kOverflowMarker);
    return taken;
}

bool take_dirty()
{
    Shared& s = shared();
    const bool was = s.dirty.exchange(false);
    std::lock_guard lock(s.arrivals_lock);
    s.arrivals.clear();
    return was;
}

bool has_pending()
{
    return shared().pending.load() > 0;
}
uint32_t pending()
{
    return shared().pending.load();
}

void reset()
{
    Shared& s = shared();
    {
        std::lock_guard lock(s.states_lock);
        s.states.clear();
        ++s.epoch;
    }
    std::lock_guard lock(s.arrivals_lock);
    s.arrivals.clear();
    s.dirty.store(false);
}

void set_cache_folder_for_testing(std::optional<std::filesystem::path> folder)
{
    std::lock_guard lock(shared().settings_lock);
    shared().cache_folder = std::move(folder);
}

void set_ca_file_for_testing(std::optional<std::string> path)
{
    std::lock_guard lock(shared().settings_lock);
    shared().ca_file = std::move(path);
}

} // namespace zrv::components::image_net
