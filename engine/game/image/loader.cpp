/*
 * Turns an image key into RGBA pixels away from the game's thread. Loader::submit queues a key, a
 * loader thread takes it, load picks the way to read the bytes from the key's prefix and decode
 * checks and unpacks them; the result returns through try_recv or recv_until. Queue, results and
 * the closed flag live in one channel under one mutex, which is released while a job is being
 * loaded. Failures travel as error values in the same result queue, so each job that finishes
 * while the Loader lives leaves one result.
 */
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "engine/base/curl_library.h"
#include "engine/base/env.h"
#include "engine/base/file.h"
#include "engine/base/thread.h"
#include "engine/base/wire_url.h"
#include "engine/canvas/codec/codec.h"
#include "engine/game/image/image_store.h"
#include "engine/wxfs/wxfile.h"

namespace zrv::game::image {

namespace {

constexpr long kTimeoutMs = 30'000;
constexpr long kMaxRedirects = 5;
// Limits the encoded file, for package and wxfile paths alike; decoded pixels have their own limit
// in decode.
constexpr uint64_t kMaxFileBytes = 256ull << 20;

// Gives -1 for anything outside the alphabet. That includes "=", so padding in the wrong place is
// refused by the caller.
int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard Base64 with canonical padding: a length that is a multiple of four, at most two
// "=" at the end, and zero spare bits.
Result<std::vector<uint8_t>> base64_decode(std::string_view text)
{
    auto bad = [](std::string_view why) {
        return Error::make(ErrorKind::InvalidArgument, std::string(why));
    };
    if (text.size() % 4 != 0) return bad("长度不是 4 的倍数");
    size_t pad = 0;
    if (text.ends_with("=="))
        pad = 2;
    else if (text.ends_with("="))
        pad = 1;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        for (size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding is accepted only in the last group and only in its final pad places: with
            // pad 2 these are k = 2 and 3. It counts as zero bits in the word.
            if (last && c == '=' && k >= 4 - pad) {
                v[k] = 0;
                continue;
            }
            v[k] = base64_value(c);
            if (v[k] < 0) return bad(fmt::format("第 {} 个字符无效", i + k));
        }
        // Four 6-bit values make 24 bits. "TWE=" gives 19, 22, 4 and 0, so the word is 0x4D6100
        // and the bytes written are 4D and 61.
        const uint32_t word
            = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
        out.push_back(uint8_t(word >> 16));
        if (!(last && pad == 2)) out.push_back(uint8_t(word >> 8));
        if (!(last && pad >= 1)) out.push_back(uint8_t(word));
        // Bits that padding leaves unused must be zero, so each byte sequence has one accepted
        // spelling. "TWF=" gives 0x4D6140, whose low byte is not zero, and is refused where "TWE="
        // passes.
        if (last && pad == 2 && (word & 0xFFFF) != 0) return bad("末尾有多余的位");
        if (last && pad == 1 && (word & 0xFF) != 0) return bad("末尾有多余的位");
    }
    return out;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "a%20b" becomes three bytes. A "%" with fewer than two characters after it is copied as it
// stands, as is one before "zz". A "+" on its own stays a plus and does not become a blank.
std::vector<uint8_t> percent_decode(std::string_view text)
{
    std::vector<uint8_t> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = text[i + 1] == '+' ? 0 : hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(uint8_t(hi << 4 | lo));
                i += 2;
                continue;
            }
        }
        out.push_back(uint8_t(text[i]));
    }
    return out;
}

// The key must begin with "data:", which load checks first; those five characters are skipped
// unseen here.
Result<std::vector<uint8_t>> data_bytes(std::string_view key)
{
    const std::string_view rest = key.substr(5);
    const size_t comma = rest.find(',');
    if (comma == std::string_view::npos)
        return Error::make(ErrorKind::InvalidArgument, "data URI 缺逗号");
    const std::string_view header = rest.substr(0, comma);
    const std::string_view payload = rest.substr(comma + 1);
    if (header.size() > 6 && header.ends_with(";base64")) {
        std::string compact;
        // Line breaks and blanks in the payload are dropped before decoding, because base64_decode
        // requires a length divisible by four and refuses characters outside the alphabet.
        for (char c : payload)
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') compact.push_back(c);
        auto bytes = base64_decode(compact);
        if (bytes.is_error())
            return Error::make(
                ErrorKind::InvalidArgument, "data URI 的 base64 无效：" + bytes.error().message);
        return bytes;
    }
    return percent_decode(payload);
}

// Returning less than was offered makes curl stop with CURLE_WRITE_ERROR. The room left is
// computed by subtraction that cannot wrap: with 33554000 bytes stored, 432 remain and a chunk of
// 500 is refused whole.
size_t write_body(char* data, size_t size, size_t count, void* user)
{
    auto* body = static_cast<std::vector<uint8_t>*>(user);
    const size_t n = size * count;
    // Counted as the body streams in, whatever the headers claimed.
    if (n > kMaxDownloadBytes - std::min<uint64_t>(kMaxDownloadBytes, body->size())) return 0;
    body->insert(body->end(), data, data + n);
    return n;
}

Result<std::vector<uint8_t>> download(std::string_view key)
{
    auto failed = [](std::string_view why) {
        return Error::make(ErrorKind::Network, fmt::format("下载失败：{}", why));
    };
    auto lib_or = curl_library();
    if (lib_or.is_error()) return failed(lib_or.error().message);
    const CurlLibrary& lib = *lib_or.value();
    CURL* curl = lib.easy_init();
    if (!curl) return failed("curl 初始化失败");
    // Releases the handle on every way out below, including the early error returns.
    struct Cleanup {
        const CurlLibrary& lib;
        CURL* c;
        ~Cleanup() { lib.easy_cleanup(c); }
    } cleanup { lib, curl };
    std::vector<uint8_t> body;
    // A game writes addresses with blanks and CJK text as a browser takes them.
    const std::string url = wire_url(key);
    lib.easy_setopt(curl, CURLOPT_URL, url.c_str());
    limit_to_web(lib, curl, kMaxRedirects);
    // ZORV_GAME_IMG_TIMEOUT_MS can only shorten the time-out (tests of a server that never
    // answers).
    const long timeout_ms
        = long(env::integer("ZORV_GAME_IMG_TIMEOUT_MS", kTimeoutMs, 1, kTimeoutMs));
    lib.easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
    lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
    lib.easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode code = lib.easy_perform(curl);
    // write_body returns short only when the body would pass the limit, so this code is reported
    // as a size error rather than in curl's words.
    if (code == CURLE_WRITE_ERROR)
        return failed(fmt::format("响应超过 {} MiB", kMaxDownloadBytes >> 20));
    if (code != CURLE_OK) return failed(lib.easy_strerror(code));
    long status = 0;
    lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // A server's error page is also a completed transfer; without this check its text would go to
    // the decoder and hide the real cause.
    if (status < 200 || status > 299) return failed(fmt::format("HTTP {}", status));
    return body;
}

// Dimensions are checked twice, against two limits. A header of 20000×100 is refused as beyond the
// decoder's reach, one of 10000×100 as out of range for a game. A header that cannot be read is no
// error yet: the decoder then decides.
Result<Decoded> decode(std::span<const uint8_t> bytes)
{
    // The size from the header first: nothing is allocated for a picture that is refused.
    if (auto size = codec::read_size(bytes); size.is_ok()) {
        const codec::Size s = size.value();
        if (s.width > kMaxDecodeSide || s.height > kMaxDecodeSide)
            return Error::make(ErrorKind::Limit,
                fmt::format(
                    "图片解码失败：{}×{} 超过解码上限 {}", s.width, s.height, kMaxDecodeSide));
        if (s.width == 0 || s.height == 0 || s.width > kMaxSide || s.height > kMaxSide)
            return Error::make(ErrorKind::Limit,
                fmt::format("图片尺寸 {}×{} 超出范围（单边 1~{}）", s.width, s.height, kMaxSide));
    }
    codec::Limits limits;
    // The largest accepted picture exactly: 8192 × 8192 × 4 = 268435456 bytes.
    limits.max_bytes = uint64_t(kMaxSide) * kMaxSide * 4;
    auto picture = codec::decode(bytes, limits);
    if (picture.is_error())
        return Error::make(
            ErrorKind::InvalidArgument, fmt::format("图片解码失败：{}", picture.error().message));
    codec::Picture p = picture.release_value();
    // Needed again after decoding, since the first check is skipped when the header could not be
    // read.
    if (p.width == 0 || p.height == 0 || p.width > kMaxSide || p.height > kMaxSide)
        return Error::make(ErrorKind::Limit,
            fmt::format("图片尺寸 {}×{} 超出范围（单边 1~{}）", p.width, p.height, kMaxSide));
    return Decoded { std::make_shared<const std::vector<uint8_t>>(std::move(p.rgba)), p.width,
        p.height };
}

} // namespace

// Works on the text alone and touches no file, so links are not followed here; read_inside deals
// with those. With an empty root the result is relative.
std::optional<std::filesystem::path> package_path(
    std::string_view source, const std::filesystem::path& root)
{
    while (!source.empty() && source.front() == '/')
        source.remove_prefix(1);
    std::filesystem::path out = root;
    size_t depth = 0;
    for (const auto& part : std::filesystem::path(std::string(source))) {
        const std::string name = part.string();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            // Depth counts the names added below the root. "a/b/../../c" goes 1, 2, 1, 0 and ends
            // as "c"; "a/../../b" meets its second ".." at depth 0 and fails, even if the root
            // itself has parents.
            if (depth == 0) return std::nullopt;
            out = out.parent_path();
            --depth;
            continue;
        }
        // System calls end a path at a NUL, so a name containing one would open something other
        // than what was checked.
        if (name == "/" || name.find('\0') != std::string::npos) return std::nullopt;
        out /= name;
        ++depth;
    }
    return out;
}

Result<std::vector<uint8_t>> read_inside(
    const std::filesystem::path& root, const std::filesystem::path& relative, uint64_t max_bytes)
{
    auto failed = [](int code) { return Error::make(ErrorKind::Io, std::strerror(code)); };
    const int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return failed(errno);
    const int fd = open_beneath(dir, relative.string(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    // Saved before close, which may overwrite errno.
    const int code = errno;
    ::close(dir);
    if (fd < 0 && code == ENOSYS) {
        // No such lookup in this kernel: the resolved path must still lie inside the root.
        std::error_code e1, e2;
        const auto inside = std::filesystem::weakly_canonical(root / relative, e1);
        const auto top = std::filesystem::canonical(root, e2);
        if (e1 || e2) return failed(ENOENT);
        // The added slash keeps a neighbour with the same beginning out: "/pkg-old/a.png" starts
        // with "/pkg" but not with "/pkg/".
        const std::string a = inside.string(), b = top.string() + "/";
        if (!a.starts_with(b)) return failed(EXDEV);
        return read_file_bytes(inside, max_bytes);
    }
    if (fd < 0) return failed(code);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    struct stat st { };
    if (::fstat(fd, &st) != 0) return failed(errno);
    // A directory can be opened read-only too. The check uses the open descriptor, so it concerns
    // the very file that is read.
    if (!S_ISREG(st.st_mode)) return Error::make(ErrorKind::Io, "不是普通文件");
    if (uint64_t(st.st_size) > max_bytes) return Error::make(ErrorKind::Limit, "文件太大");
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            // A signal interrupted the read before any data came; trying again loses nothing.
            if (errno == EINTR) continue;
            return failed(errno);
        }
        if (n == 0) break;
        // Checked again while reading, because the file may have grown since fstat.
        if (bytes.size() + size_t(n) > max_bytes) return Error::make(ErrorKind::Limit, "文件太大");
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

std::string short_text(std::string_view text)
{
    if (text.size() <= 80) return std::string(text);
    // The first 60 characters, never cutting a UTF-8 sequence.
    size_t at = 0;
    for (size_t count = 0; at < text.size() && count < 60; ++count) {
        ++at;
        // Bytes of the form 10xxxxxx continue a character. For "解", stored as E8 A7 A3, the step
        // above passes E8 and this loop the other two, so it counts as one.
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return std::string(text.substr(0, at)) + "…";
}

// Different spellings of one package path share a key, and thus one load and one cache entry:
// "/a/./b/../c.png" and "a/c.png" both give "a/c.png". Addresses and data URIs are kept literally.
// A path that resolves to nothing, such as "/", gives an empty key, which set_src treats as no
// source.
std::string key_of(std::string_view source)
{
    if (source.empty()) return {};
    if (source.find("://") != std::string_view::npos
        || (source.size() > 4 && source.starts_with("data:")))
        return std::string(source);
    auto p = package_path(source, {});
    // A path that leaves the root keeps its text, so that load can refuse it with a message naming
    // it.
    if (!p) return std::string(source);
    std::string key = p->generic_string();
    for (char& c : key)
        if (c == '\\') c = '/';
    return key;
}

// Prefixes are matched with case, and whatever matches none is taken as a path in the package.
// Each branch only gathers bytes; the size limits on the picture are applied in decode for all of
// them.
Result<Decoded> load(std::string_view key, const std::filesystem::path& root)
{
    std::vector<uint8_t> bytes;
    if (key.starts_with("data:")) {
        bytes = ZRV_TRY(data_bytes(key));
    } else if (key.starts_with("http://") || key.starts_with("https://")) {
        bytes = ZRV_TRY(download(key));
    } else {
        Result<std::vector<uint8_t>> read = std::vector<uint8_t> {};
        if (key.starts_with("wxfile://") || key.starts_with("ttfile://")) {
            auto p = wxfs::wxfile::to_path(key);
            if (!p)
                return Error::make(ErrorKind::InvalidArgument, fmt::format("无效的路径：{}", key));
            read = read_file_bytes(*p, kMaxFileBytes);
        } else {
            // Neither ".." nor a link inside the package leads out of it.
            auto p = package_path(key, {});
            if (!p)
                return Error::make(
                    ErrorKind::InvalidArgument, fmt::format("路径不能跑出包根：{}", key));
            read = read_inside(root, *p, kMaxFileBytes);
        }
        if (read.is_error())
            return Error::make(
                ErrorKind::Io, fmt::format("读不出 {}：{}", key, read.error().message));
        bytes = read.release_value();
    }
    return decode(bytes);
}

// The mutex guards every other member. jobs_ready wakes loader threads, results_ready wakes
// recv_until. Once closed is set it stays set.
struct Loader::Channel {
    std::mutex mutex;
    std::condition_variable jobs_ready;
    std::condition_variable results_ready;
    std::deque<std::pair<std::string, std::filesystem::path>> jobs;
    std::deque<Done> results;
    bool closed { false };
};

namespace {

// Holds its own reference to the channel, so the mutex and queues stay valid after the Loader is
// gone.
void run_loader(std::shared_ptr<Loader::Channel> channel, int index)
{
    set_current_thread_name(fmt::format("zorv-game-img{}", index));
    for (;;) {
        std::pair<std::string, std::filesystem::path> job;
        {
            std::unique_lock lock(channel->mutex);
            // The condition is tested before sleeping, so a job queued before this thread started
            // is not missed, and a spurious wake-up takes nothing from an empty queue.
            channel->jobs_ready.wait(
                lock, [&] { return channel->closed || !channel->jobs.empty(); });
            if (channel->closed) return;
            job = std::move(channel->jobs.front());
            channel->jobs.pop_front();
        }
        const auto started = std::chrono::steady_clock::now();
        // Runs without the lock: a slow download must not hold up submit, try_recv or the other
        // loader thread.
        Result<Decoded> result = load(job.first, job.second);
        const double ms
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                  .count();
        std::lock_guard lock(channel->mutex);
        // The Loader may have been destroyed during the load; nobody would collect the result, so
        // it is dropped.
        if (channel->closed) return;
        channel->results.push_back(Loader::Done { std::move(job.first), std::move(result), ms });
        channel->results_ready.notify_all();
    }
}

} // namespace

Loader::Loader()
    : m_channel(std::make_shared<Channel>())
{
    for (int i = 0; i < 2; ++i) {
        // If one thread fails to start, the other serves the whole queue, and recv_until still
        // runs local jobs itself.
        try {
            std::thread(run_loader, m_channel, i).detach();
        } catch (const std::system_error&) {
            // A thread that cannot be started is skipped.
        }
    }
}

// Joins nothing, so destruction does not wait for a running download. Queued jobs are discarded,
// and both idle threads must be woken to see the flag and end.
Loader::~Loader()
{
    std::lock_guard lock(m_channel->mutex);
    m_channel->closed = true;
    m_channel->jobs.clear();
    m_channel->jobs_ready.notify_all();
}

void Loader::submit(std::string key, std::filesystem::path root)
{
    std::lock_guard lock(m_channel->mutex);
    if (m_channel->closed) return;
    m_channel->jobs.emplace_back(std::move(key), std::move(root));
    // One new job needs only one thread.
    m_channel->jobs_ready.notify_one();
}

// Returns the oldest finished result, or none at once when there is none; it does not wait for a
// load.
std::optional<Loader::Done> Loader::try_recv()
{
    std::lock_guard lock(m_channel->mutex);
    if (m_channel->results.empty()) return std::nullopt;
    Done done = std::move(m_channel->results.front());
    m_channel->results.pop_front();
    return done;
}

std::optional<Loader::Done> Loader::recv_until(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_channel->mutex);
    for (;;) {
        // Finished results come first, so no further job is started while one can be handed over.
        if (!m_channel->results.empty()) {
            Done done = std::move(m_channel->results.front());
            m_channel->results.pop_front();
            return done;
        }
        // The caller waits for results anyway: a queued job that reads no network is run here
        // rather than waiting for a loader thread to wake, take it and wake us again. Downloads
        // stay on the loader threads, so this wait never outlasts its deadline by a download.
        auto& jobs = m_channel->jobs;
        // The search passes over downloads, so a local file queued behind them may be loaded
        // before them.
        const auto local = std::find_if(jobs.begin(), jobs.end(), [](const auto& job) {
            return !job.first.starts_with("http://") && !job.first.starts_with("https://");
        });
        if (local != jobs.end()) {
            auto job = std::move(*local);
            // Taken out of the queue before the lock is released; otherwise a loader thread could
            // run the same job, and the iterator could become invalid.
            jobs.erase(local);
            lock.unlock();
            const auto started = std::chrono::steady_clock::now();
            Result<Decoded> result = load(job.first, job.second);
            const double ms = std::chrono::duration<double, std::milli>(
                std::chrono::steady_clock::now() - started)
                                  .count();
            lock.lock();
            m_channel->results.push_back(Done { std::move(job.first), std::move(result), ms });
            // Goes back to take the front of the queue, which may be an older result that a loader
            // thread added meanwhile.
            continue;
        }
        // The deadline is looked at only here, once no local job is queued. A local decode begun
        // earlier is finished even if it runs past it.
        if (!m_channel->results_ready.wait_until(
                lock, deadline, [&] { return !m_channel->results.empty(); }))
            return std::nullopt;
    }
}

} // namespace zrv::game::image
