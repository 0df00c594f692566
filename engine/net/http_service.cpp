#include "engine/net/http_service.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <js/ArrayBuffer.h>
#include <jsapi.h>

#include "engine/base/curl_library.h"
#include "engine/base/env.h"
#include "engine/base/siphash.h"
#include "engine/base/thread.h"
#include "engine/base/utf8.h"
#include "engine/js/bridge_services.h"
#include "engine/js/js_runtime.h"
#include "engine/json/json.h"
#include "engine/net/body_room.h"
#include "engine/net/headers.h"
#include "engine/net/socket.h"
#include "engine/net/websocket.h"
#include "engine/sys/clipboard.h"
#include "engine/text/faces.h"
#include "engine/wxfs/confine.h"
#include "engine/wxfs/extra.h"
#include "engine/wxfs/ops.h"
#include "engine/wxfs/resolve.h"
#include "engine/wxfs/wxfile.h"

namespace zrv::net {

namespace {

namespace fs = std::filesystem;
using js::Header;
using js::HttpCompletion;
using js::HttpJob;
using js::StreamEvent;
using Clock = std::chrono::steady_clock;

constexpr size_t kBlock = 65536;
// What one receive call may read. Measured on the 100 MB stream over loopback: 1 MiB took the
// network threads about a quarter less time than 64 KiB; 2 and 4 MiB took more again. A handle's
// buffer costs memory only where an answer fills it.
constexpr size_t kReceiveBuffer = size_t(1) << 20;
constexpr uint64_t kDefaultTimeoutMs = 60'000;
constexpr size_t kMaxRunning = 16;
constexpr auto kProgressInterval = std::chrono::milliseconds(50);
// A body this large is expected to grow much further (see Transfer::make_room).
constexpr size_t kLargeBody = size_t(1) << 20;

// How many of the n bytes at p, counted in steps of 32, are ASCII: the text check skips them
// four words at a time before it looks at sequences.
size_t ascii_prefix(const char* p, size_t n)
{
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        uint64_t w[4];
        std::memcpy(w, p + i, 32);
        if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) break;
    }
    return i;
}

std::mutex s_ca_lock;
std::optional<std::string> s_ca_file;

std::optional<std::string> ca_file()
{
    std::lock_guard lock(s_ca_lock);
    return s_ca_file;
}

bool log_enabled()
{
    return env::get("ZORV_NET_LOG").has_value();
}

// A URL as the log shows it: no user name or password, no query values.
std::string log_url(std::string_view url)
{
    std::string out(url);
    const size_t scheme = out.find("://");
    if (scheme != std::string::npos) {
        const size_t start = scheme + 3;
        const size_t end = out.find_first_of("/?#", start);
        const size_t at = out.rfind('@', end == std::string::npos ? out.size() : end);
        if (at != std::string::npos && at >= start) out.erase(start, at + 1 - start);
    }
    const size_t query = out.find('?');
    if (query == std::string::npos) return out;
    std::string cleaned = out.substr(0, query + 1);
    bool in_value = false;
    for (size_t i = query + 1; i < out.size(); ++i) {
        const char c = out[i];
        if (c == '#') {
            cleaned += out.substr(i);
            break;
        }
        if (c == '&') {
            in_value = false;
            cleaned.push_back(c);
        } else if (c == '=' && !in_value) {
            in_value = true;
            cleaned += "=…";
        } else if (!in_value) {
            cleaned.push_back(c);
        }
    }
    return cleaned;
}

void log_line(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
}

struct Transfer;

class HttpService final : public js::NetworkService {
public:
    ~HttpService() override = default;

    uint64_t new_owner() override
    {
        const uint64_t owner = NetworkService::new_owner();
        std::lock_guard lock(m_store);
        m_live.insert(owner);
        return owner;
    }

    void forget_owner(uint64_t owner) override
    {
        std::lock_guard lock(m_store);
        m_live.erase(owner);
        m_roots.erase(owner);
        std::erase_if(m_done, [&](const auto& e) { return e.first == owner; });
        std::erase_if(m_events, [&](const auto& e) { return e.first == owner; });
        std::erase_if(m_chunks, [&](const auto& e) { return e.first.first == owner; });
        std::erase_if(m_bodies, [&](const auto& e) { return e.first.first == owner; });
    }

    void submit(uint64_t owner, HttpJob job) override;

    std::vector<HttpCompletion> take_completed(uint64_t owner) override
    {
        return take_of(m_done, owner);
    }
    std::vector<StreamEvent> take_stream_events(uint64_t owner) override
    {
        return take_of(m_events, owner);
    }
    // Only the owner's own transfers and results count: another engine's downloads keep no
    // one else's frames going, and a forgotten owner has nothing pending.
    bool has_pending(uint64_t owner) override
    {
        std::lock_guard lock(m_store);
        if (!m_live.contains(owner)) return false;
        if (m_running.contains(owner)) return true;
        return std::any_of(m_done.begin(), m_done.end(), [&](auto& e) { return e.first == owner; })
            || std::any_of(
                m_events.begin(), m_events.end(), [&](auto& e) { return e.first == owner; });
    }

    Result<void> register_natives(js::JsRuntime& rt, uint64_t owner) override;

    // Called from the transfer thread. Each drops what arrives for a forgotten owner.
    void push_done(uint64_t owner, HttpCompletion done)
    {
        std::lock_guard lock(m_store);
        if (m_live.contains(owner)) m_done.emplace_back(owner, std::move(done));
        lower_running(owner);
    }
    // Whether the owner's engine still wants its transfers; the transfer thread ends those of
    // a forgotten owner instead of running them on (a dropped engine's download would still
    // land in its folder).
    bool live(uint64_t owner)
    {
        std::lock_guard lock(m_store);
        return m_live.contains(owner);
    }
    void count_running(uint64_t owner)
    {
        std::lock_guard lock(m_store);
        ++m_running[owner];
    }
    void push_event(uint64_t owner, StreamEvent ev)
    {
        std::lock_guard lock(m_store);
        if (m_live.contains(owner)) m_events.emplace_back(owner, std::move(ev));
    }
    void push_chunk(uint64_t owner, uint32_t id, std::string block)
    {
        std::lock_guard lock(m_store);
        if (!m_live.contains(owner)) return;
        m_chunks[{ owner, id }].push_back(std::move(block));
        StreamEvent ev;
        ev.id = id;
        ev.kind = StreamEvent::Kind::Chunk;
        m_events.emplace_back(owner, std::move(ev));
    }
    void store_body(uint64_t owner, uint32_t id, std::string body)
    {
        std::lock_guard lock(m_store);
        if (m_live.contains(owner)) m_bodies[{ owner, id }] = std::move(body);
    }
    std::optional<std::string> take_chunk(uint64_t owner, uint32_t id)
    {
        std::lock_guard lock(m_store);
        auto it = m_chunks.find({ owner, id });
        if (it == m_chunks.end()) return std::nullopt;
        std::string block = std::move(it->second.front());
        it->second.pop_front();
        if (it->second.empty()) m_chunks.erase(it);
        return block;
    }
    std::optional<std::string> take_body(uint64_t owner, uint32_t id)
    {
        std::lock_guard lock(m_store);
        auto it = m_bodies.find({ owner, id });
        if (it == m_bodies.end()) return std::nullopt;
        std::string body = std::move(it->second);
        m_bodies.erase(it);
        return body;
    }

    void fix_roots(uint64_t owner, wxfs::Roots roots)
    {
        std::lock_guard lock(m_store);
        if (m_live.contains(owner)) m_roots[owner] = std::move(roots);
    }

    // The roots the owner's engine fixed when its natives were registered; an owner that
    // registered none (a host's or a test's) resolves against the roots of the moment.
    wxfs::Roots roots_of(uint64_t owner)
    {
        {
            std::lock_guard lock(m_store);
            auto it = m_roots.find(owner);
            if (it != m_roots.end()) return it->second;
        }
        return wxfs::Roots::current();
    }

    // A job refused before it ran: its completion waits for the next frame, uncounted.
    void refuse(uint64_t owner, uint32_t id, std::string error)
    {
        HttpCompletion done;
        done.id = id;
        done.error = std::move(error);
        std::lock_guard lock(m_store);
        if (m_live.contains(owner)) m_done.emplace_back(owner, std::move(done));
    }

private:
    template <typename T>
    std::vector<T> take_of(std::vector<std::pair<uint64_t, T>>& list, uint64_t owner)
    {
        std::vector<T> out;
        std::lock_guard lock(m_store);
        if (list.empty()) return out;
        std::vector<std::pair<uint64_t, T>> rest;
        for (auto& e : list) {
            if (e.first == owner)
                out.push_back(std::move(e.second));
            else
                rest.push_back(std::move(e));
        }
        list = std::move(rest);
        return out;
    }
    // With the store's lock held.
    void lower_running(uint64_t owner)
    {
        auto it = m_running.find(owner);
        if (it != m_running.end() && --it->second == 0) m_running.erase(it);
    }

    bool start_thread();
    void run();
    void start_transfer(const CurlLibrary& curl, std::unique_ptr<Transfer> t);
    void finish_transfer(const CurlLibrary& curl, Transfer& t, CURLcode code);

    std::mutex m_store;
    std::set<uint64_t> m_live;
    std::map<uint64_t, wxfs::Roots> m_roots;
    std::vector<std::pair<uint64_t, HttpCompletion>> m_done;
    std::vector<std::pair<uint64_t, StreamEvent>> m_events;
    std::map<std::pair<uint64_t, uint32_t>, std::deque<std::string>> m_chunks;
    std::map<std::pair<uint64_t, uint32_t>, std::string> m_bodies;
    // Transfers submitted and not yet finished, per owner.
    std::map<uint64_t, uint32_t> m_running;

    // Jobs waiting for the transfer thread, and whether it runs.
    std::mutex m_queue_lock;
    std::deque<std::unique_ptr<Transfer>> m_queue;
    bool m_thread_started { false };
    bool m_thread_failed { false };
    CURLM* m_multi { nullptr };
    const CurlLibrary* m_curl { nullptr };
};

// One job as the transfer thread runs it.
struct Transfer {
    HttpService* service { nullptr };
    uint64_t owner { 0 };
    HttpJob job;
    HeaderPairs headers;
    CURL* easy { nullptr };
    curl_slist* list { nullptr };
    char error[CURL_ERROR_SIZE] {};
    Clock::time_point started { Clock::now() };

    // The answer of the current hop; reset at every status line, so only the last one stays.
    std::vector<Header> answer;
    bool headers_reported { false };
    uint64_t received { 0 };
    bool too_big { false };
    std::string block;
    std::string body;
    // Declared after the body: it stops faulting in the body's room before the body goes.
    BodyRoom body_room;
    // How much of the body check_text has found to be UTF-8, and whether all of it was.
    size_t utf8_checked { 0 };
    bool text_valid { true };

    // Download: the file is written beside its target under a private name and renamed over
    // it only when the transfer succeeded, so a failure leaves an existing file untouched.
    std::string virtual_path;
    std::string result_key;
    wxfs::Resolved target;
    std::unique_ptr<wxfs::ops::DownloadFile> file;
    std::optional<std::string> write_error;
    uint64_t expected { 0 };
    Clock::time_point last_progress { Clock::now() - std::chrono::seconds(1) };

    // Upload: the multipart head, the file's bytes from its descriptor, the closing line.
    MultipartFrame frame;
    int upload_fd { -1 };
    uint64_t upload_size { 0 };
    uint64_t upload_pos { 0 };

    ~Transfer()
    {
        if (upload_fd >= 0) ::close(upload_fd);
    }

    [[nodiscard]] const char* api() const { return js::job_api(job.kind); }

    [[nodiscard]] uint16_t status() const
    {
        long code = 0;
        m_curl->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return code > 0 && code <= 65535 ? uint16_t(code) : 0;
    }

    void report_headers()
    {
        if (headers_reported) return;
        headers_reported = true;
        StreamEvent ev;
        ev.id = job.id;
        ev.kind = StreamEvent::Kind::Headers;
        ev.status = status();
        ev.headers = answer;
        for (const auto& [name, value] : answer)
            if (name == "content-length") {
                uint64_t n = 0;
                auto text = std::string_view(value);
                if (!text.empty() && text.front() == '+') text.remove_prefix(1);
                auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
                if (ec == std::errc() && end == text.data() + text.size()) expected = n;
            }
        service->push_event(owner, std::move(ev));
    }

    void report_progress(bool last)
    {
        const auto now = Clock::now();
        if (!last && now - last_progress < kProgressInterval) return;
        last_progress = now;
        StreamEvent ev;
        ev.id = job.id;
        ev.kind = StreamEvent::Kind::Progress;
        ev.written = received;
        ev.expected = last && expected == 0 ? received : expected;
        service->push_event(owner, std::move(ev));
    }

    // The download's file, made beneath its area when the first bytes (or the end) arrive.
    bool open_file()
    {
        if (file) return true;
        auto made = wxfs::ops::DownloadFile::create(target, virtual_path);
        if (made.is_error()) {
            write_error = made.error().text;
            return false;
        }
        file = made.release_value();
        return true;
    }

    size_t write(const char* data, size_t n)
    {
        report_headers();
        if (received + n > kBodyLimit) {
            too_big = true;
            return 0;
        }
        received += n;
        if (job.kind == HttpJob::Kind::Download) {
            if (!open_file()) return 0;
            auto written = file->write(std::span(reinterpret_cast<const uint8_t*>(data), n));
            if (written.is_error()) {
                write_error = written.error().text;
                return 0;
            }
            report_progress(false);
            return n;
        }
        if (!make_room(n)) return 0;
        if (job.chunked) {
            size_t used = 0;
            while (used < n) {
                const size_t take = std::min(n - used, kBlock - block.size());
                block.append(data + used, take);
                used += take;
                if (block.size() == kBlock) flush_block();
            }
        }
        body.append(data, n);
        body_room.fill(body.size());
        if (!job.binary) (void)check_text(false);
        return n;
    }

    // Checks the body's new bytes as UTF-8 while they are still in the cache, up to the last
    // sequence that may be incomplete (which the next bytes finish); at the end, the rest.
    // The body splits only before a byte that starts a sequence, so its parts are valid
    // exactly when the whole is. Answers whether the body is UTF-8 so far.
    bool check_text(bool at_end)
    {
        if (!text_valid) return false;
        size_t end = body.size();
        if (!at_end)
            for (size_t i = end; i > utf8_checked && i + 4 > end; --i) {
                const auto b = static_cast<unsigned char>(body[i - 1]);
                if ((b & 0xC0) == 0x80) continue;
                if (b >= 0x80) end = i - 1;
                break;
            }
        const size_t from
            = utf8_checked + ascii_prefix(body.data() + utf8_checked, end - utf8_checked);
        if (!utf8::is_valid(std::string_view(body).substr(from, end - from))) text_valid = false;
        utf8_checked = end;
        return text_valid;
    }

    // Room in the body for n more bytes. A Content-Length sizes it at once; otherwise it
    // doubles, and a body past kLargeBody takes room up to the limit in one step: untouched
    // room costs address space only, and the body is never copied again. The room of a large
    // body is faulted in a few MiB ahead of the fill on a thread of its own (BodyRoom), so the
    // transfer thread mostly only copies. It stays on small pages: a huge page's allocation may
    // stall on draining and compacting the free lists, which costs the stream more than the
    // faults it saves.
    bool make_room(size_t n)
    {
        const size_t need = body.size() + n;
        if (need <= body.capacity()) return true;
        // write() refuses a body past the limit before it asks for room: the limit holds `need`.
        body_room.stop();
        size_t want = std::max(need, body.capacity() * 2);
        if (expected >= need)
            want = size_t(std::min(expected, kBodyLimit));
        else if (want > kLargeBody)
            want = kBodyLimit;
        try {
            body.reserve(want);
        } catch (const std::bad_alloc&) {
            try {
                body.reserve(need + need / 2);
            } catch (const std::bad_alloc&) {
                write_error = "out of memory";
                return false;
            }
        }
        if (body.capacity() >= kLargeBody) {
            body_room.start(body.data(), body.capacity(), body.size());
        }
        return true;
    }

    void flush_block()
    {
        if (block.empty()) return;
        service->push_chunk(owner, job.id, std::move(block));
        // The next block is filled in place, not grown from nothing.
        block = std::string();
        block.reserve(kBlock);
    }

    size_t read(char* out, size_t n)
    {
        const uint64_t head = frame.head.size();
        const uint64_t tail_start = head + upload_size;
        const uint64_t total = tail_start + frame.tail.size();
        size_t given = 0;
        while (given < n && upload_pos < total) {
            if (upload_pos < head) {
                const size_t take = std::min<uint64_t>(n - given, head - upload_pos);
                std::memcpy(out + given, frame.head.data() + upload_pos, take);
                given += take;
                upload_pos += take;
            } else if (upload_pos < tail_start) {
                const size_t want = std::min<uint64_t>(n - given, tail_start - upload_pos);
                const ssize_t r = ::pread(upload_fd, out + given, want, off_t(upload_pos - head));
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) return CURL_READFUNC_ABORT;
                given += size_t(r);
                upload_pos += uint64_t(r);
            } else {
                const size_t take = std::min<uint64_t>(n - given, total - upload_pos);
                std::memcpy(out + given, frame.tail.data() + (upload_pos - tail_start), take);
                given += take;
                upload_pos += take;
            }
        }
        return given;
    }

    const CurlLibrary* m_curl { nullptr };
};

size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        t.answer.clear();
    } else if (auto h = response_header(line)) {
        t.answer.push_back(std::move(*h));
    }
    return n;
}

size_t on_write(char* data, size_t size, size_t count, void* user)
{
    return static_cast<Transfer*>(user)->write(data, size * count);
}

size_t on_read(char* out, size_t size, size_t count, void* user)
{
    return static_cast<Transfer*>(user)->read(out, size * count);
}

int on_transfer_info(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& t = *static_cast<Transfer*>(user);
    return t.service->live(t.owner) ? 0 : 1;
}

int on_seek(void* user, curl_off_t offset, int origin)
{
    auto& t = *static_cast<Transfer*>(user);
    if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
    t.upload_pos = uint64_t(offset);
    return CURL_SEEKFUNC_OK;
}

void HttpService::submit(uint64_t owner, HttpJob job)
{
    const char* api = js::job_api(job.kind);
    const bool http = job.url.starts_with("http://") || job.url.starts_with("https://");
    if (!http) return refuse(owner, job.id, fmt::format("{}:fail 不支持的协议: {}", api, job.url));
    job.url = wire_url(job.url);

    auto t = std::make_unique<Transfer>();
    t->service = this;
    t->owner = owner;
    t->headers = parse_headers(job.header_json);
    if (job.kind == HttpJob::Kind::Request && !is_token(job.method))
        return refuse(owner, job.id, fmt::format("{}:fail invalid method {}", api, job.method));
    if (auto bad = invalid_header(t->headers))
        return refuse(owner, job.id, fmt::format("{}:fail invalid header {}", api, *bad));

    const wxfs::Roots roots = roots_of(owner);
    if (job.kind == HttpJob::Kind::Download) {
        // The path is resolved here, on the engine thread, against this engine's roots.
        if (job.file_path.empty()) {
            auto temp = wxfs::wxfile::new_temp(wxfs::wxfile::ext_of_url(job.url), roots.files);
            t->virtual_path = temp.virtual_path;
            t->target = wxfs::Resolved { .host = temp.host_path,
                .base = roots.files,
                .rel = "tmp/" + temp.host_path.filename().string() };
            t->result_key = "tempFilePath";
        } else {
            auto at = wxfs::resolve(job.file_path, roots);
            if (!at)
                return refuse(owner, job.id,
                    fmt::format("downloadFile:fail invalid filePath: {}", job.file_path));
            if (!at->writable || at->rel.empty())
                return refuse(owner, job.id,
                    fmt::format("downloadFile:fail permission denied, open {}", job.file_path));
            t->virtual_path = job.file_path;
            t->target = std::move(*at);
            t->result_key = "filePath";
        }
    } else if (job.kind == HttpJob::Kind::Upload) {
        auto at = wxfs::resolve(job.file_path, roots);
        if (!at)
            return refuse(
                owner, job.id, fmt::format("uploadFile:fail invalid filePath: {}", job.file_path));
        auto fd = wxfs::confine::open(*at, O_RDONLY | O_CLOEXEC);
        struct stat st { };
        if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return refuse(owner, job.id,
                fmt::format("uploadFile:fail no such file or directory, open {}", job.file_path));
        if (uint64_t(st.st_size) > kBodyLimit)
            return refuse(owner, job.id, "uploadFile:fail file too large");
        t->upload_size = uint64_t(st.st_size);
        t->upload_fd = fd.release();
        std::string file_name = at->host.filename().string();
        if (!utf8::is_valid(file_name) || file_name.empty()) file_name = "file";
        SipHasher13 h(0, 0);
        h.write_u64(t->upload_size);
        h.write(file_name);
        h.write_u8(0xFF);
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        h.write_u64(uint64_t(std::chrono::duration_cast<std::chrono::seconds>(now).count()));
        h.write_u32(uint32_t(
            std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() % 1'000'000'000));
        t->frame = multipart_frame(parse_headers(job.form_data_json),
            job.field_name.empty() ? "file" : job.field_name, file_name,
            fmt::format("----ZorvaneBoundary{:016x}", h.finish()));
        std::erase_if(t->headers, [](const auto& p) {
            std::string lower = p.first;
            for (char& c : lower)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            return lower == "content-type";
        });
        t->headers.emplace_back(
            "content-type", "multipart/form-data; boundary=" + t->frame.boundary);
    }

    if (log_enabled()) {
        if (job.kind == HttpJob::Kind::Download)
            log_line(
                fmt::format("🌐 → [{}] GET {} → {}", job.id, log_url(job.url), t->virtual_path));
        else if (job.kind == HttpJob::Kind::Upload)
            log_line(fmt::format("🌐 → [{}] POST {} ← {}", job.id, log_url(job.url), job.file_path));
        else
            log_line(fmt::format("🌐 → [{}] {} {}", job.id, job.method, log_url(job.url)));
    }
    t->job = std::move(job);
    count_running(owner);
    {
        std::lock_guard lock(m_queue_lock);
        if (!m_thread_failed) {
            m_queue.push_back(std::move(t));
            if (m_thread_started || start_thread()) {
                if (m_multi) m_curl->multi_wakeup(m_multi);
                return;
            }
            t = std::move(m_queue.back());
            m_queue.pop_back();
        }
    }
    {
        std::lock_guard lock(m_store);
        lower_running(owner);
    }
    refuse(owner, t->job.id, fmt::format("{}:fail 网络线程启动失败", api));
}

// Called with the queue lock held.
bool HttpService::start_thread()
{
    auto curl = curl_library();
    if (curl.is_error()) {
        m_thread_failed = true;
        return false;
    }
    m_curl = curl.value();
    m_multi = m_curl->multi_init();
    if (!m_multi) {
        m_thread_failed = true;
        return false;
    }
    const bool started = start_detached_thread(
        "zorv-http", [](void* self) { static_cast<HttpService*>(self)->run(); }, this);
    if (!started) {
        m_curl->multi_cleanup(m_multi);
        m_multi = nullptr;
        m_thread_failed = true;
        return false;
    }
    m_thread_started = true;
    return true;
}

void HttpService::start_transfer(const CurlLibrary& curl, std::unique_ptr<Transfer> owned)
{
    Transfer& t = *owned.release();
    t.m_curl = &curl;
    t.easy = curl.easy_init();
    if (!t.easy) {
        finish_transfer(curl, t, CURLE_OUT_OF_MEMORY);
        return;
    }
    CURL* e = t.easy;
    curl.easy_setopt(e, CURLOPT_URL, t.job.url.c_str());
    curl.easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl.easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
    limit_to_web(curl, e, 5L);
    const uint64_t timeout = t.job.timeout_ms == 0 ? kDefaultTimeoutMs : t.job.timeout_ms;
    curl.easy_setopt(e, CURLOPT_TIMEOUT_MS, long(std::min<uint64_t>(timeout, 0x7fffffff)));
    curl.easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
    if (auto ca = ca_file()) curl.easy_setopt(e, CURLOPT_CAINFO, ca->c_str());
    curl.easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl.easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl.easy_setopt(e, CURLOPT_WRITEFUNCTION, on_write);
    curl.easy_setopt(e, CURLOPT_WRITEDATA, &t);
    // What the receive calls read at once. Blocks are cut apart from it (see Transfer::write).
    curl.easy_setopt(e, CURLOPT_BUFFERSIZE, long(kReceiveBuffer));
    curl.easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_transfer_info);
    curl.easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    curl.easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

    bool content_type = false;
    for (const auto& [name, value] : t.headers) {
        std::string lower = name;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (lower == "content-type") content_type = true;
        // "Name;" sends a header with an empty value; "Name:" would remove curl's own.
        t.list
            = curl.slist_append(t.list, (value.empty() ? name + ";" : name + ": " + value).c_str());
    }
    switch (t.job.kind) {
    case HttpJob::Kind::Request:
        if (!t.job.body.empty() && !content_type)
            t.list = curl.slist_append(t.list, "content-type: application/json");
        curl.easy_setopt(e, CURLOPT_CUSTOMREQUEST, t.job.method.c_str());
        if (t.job.method == "HEAD") curl.easy_setopt(e, CURLOPT_NOBODY, 1L);
        if (!t.job.body.empty() || (t.job.method != "GET" && t.job.method != "HEAD")) {
            curl.easy_setopt(e, CURLOPT_POSTFIELDS, t.job.body.data());
            curl.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t.job.body.size()));
            // A body handed over this way makes curl add a form content type of its own; an
            // empty body without the program's content type goes out without any.
            if (t.job.body.empty() && !content_type)
                t.list = curl.slist_append(t.list, "Content-Type:");
        }
        break;
    case HttpJob::Kind::Download:
        curl.easy_setopt(e, CURLOPT_HTTPGET, 1L);
        break;
    case HttpJob::Kind::Upload:
        curl.easy_setopt(e, CURLOPT_POST, 1L);
        curl.easy_setopt(e, CURLOPT_READFUNCTION, on_read);
        curl.easy_setopt(e, CURLOPT_READDATA, &t);
        curl.easy_setopt(e, CURLOPT_SEEKFUNCTION, on_seek);
        curl.easy_setopt(e, CURLOPT_SEEKDATA, &t);
        curl.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
            curl_off_t(t.frame.head.size() + t.upload_size + t.frame.tail.size()));
        break;
    }
    t.list = curl.slist_append(t.list, "Accept:");
    t.list = curl.slist_append(t.list, "Expect:");
    curl.easy_setopt(e, CURLOPT_HTTPHEADER, t.list);
    if (curl.multi_add_handle(m_multi, e) != CURLM_OK) finish_transfer(curl, t, CURLE_FAILED_INIT);
}

void HttpService::finish_transfer(const CurlLibrary& curl, Transfer& t, CURLcode code)
{
    std::unique_ptr<Transfer> owned(&t);
    t.body_room.finish(t.body.size());
    const char* api = t.api();
    HttpCompletion done;
    done.id = t.job.id;
    const std::string reason = t.error[0] ? std::string(t.error) : curl.easy_strerror(code);
    if (code == CURLE_OK) {
        t.report_headers();
        done.status = t.status();
        done.headers = t.answer;
        if (t.job.kind == HttpJob::Kind::Download) {
            bool ok = t.open_file();
            if (ok) {
                auto finished = t.file->finish();
                if (finished.is_error()) {
                    t.write_error = finished.error().text;
                    ok = false;
                }
            }
            if (ok) {
                t.report_progress(true);
                JsonValue body = JsonValue::object();
                body[t.result_key] = t.virtual_path;
                done.body = json::write(body);
            } else {
                done = HttpCompletion { .id = t.job.id };
                done.error
                    = fmt::format("downloadFile:fail {}", t.write_error.value_or("write failed"));
            }
        } else if (t.job.kind == HttpJob::Kind::Request) {
            if (t.job.chunked) t.flush_block();
            if (t.job.binary)
                t.service->store_body(t.owner, t.job.id, std::move(t.body));
            else if (t.check_text(true))
                done.body = std::move(t.body);
            else
                done.body = lossy_text(t.body);
        } else {
            done.body = lossy_text(t.body);
        }
    } else {
        std::string why = reason;
        if (t.too_big) why = fmt::format("response body exceeds {} bytes", kBodyLimit);
        if (t.write_error) why = *t.write_error;
        if (code == CURLE_OPERATION_TIMEDOUT && !t.headers_reported) why = "timeout";
        done.error = fmt::format("{}:fail {}", api, why);
        if (t.job.kind == HttpJob::Kind::Request && t.headers_reported) {
            if (t.job.chunked) t.flush_block();
            done.status = t.status();
            done.headers = t.answer;
        }
    }
    if (log_enabled()) {
        const auto ms
            = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t.started)
                  .count();
        if (done.error)
            log_line(fmt::format("🌐 ✗ [{}] {} ({}ms)", t.job.id, *done.error, ms));
        else
            log_line(fmt::format("🌐 ← [{}] {} {} bytes ({}ms)", t.job.id, done.status,
                t.job.kind == HttpJob::Kind::Download ? t.received : done.body.size(), ms));
    }
    if (t.easy) {
        curl.multi_remove_handle(m_multi, t.easy);
        curl.easy_cleanup(t.easy);
    }
    if (t.list) curl.slist_free_all(t.list);
    push_done(t.owner, std::move(done));
}

void HttpService::run()
{
    const CurlLibrary& curl = *m_curl;
    size_t running = 0;
    for (;;) {
        {
            std::unique_lock lock(m_queue_lock);
            while (running < kMaxRunning && !m_queue.empty()) {
                auto t = std::move(m_queue.front());
                m_queue.pop_front();
                lock.unlock();
                ++running;
                start_transfer(curl, std::move(t));
                lock.lock();
            }
        }
        int still = 0;
        curl.multi_perform(m_multi, &still);
        int left = 0;
        while (CURLMsg* msg = curl.multi_info_read(m_multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curl.easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
            if (t) finish_transfer(curl, *t, msg->data.result);
        }
        running = size_t(still);
        curl.multi_poll(m_multi, nullptr, 0, 1000, nullptr);
    }
}

uint32_t id_argument(const JS::CallArgs& args)
{
    if (args.length() < 1 || !args[0].isNumber()) return 0;
    const double v = args[0].toNumber();
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return uint32_t(v);
}

Result<void> answer_bytes(JSContext* cx, JS::CallArgs& args, std::optional<std::string> bytes)
{
    if (!bytes) {
        args.rval().setNull();
        return {};
    }
    // The ArrayBuffer takes the bytes where they are: a 100 MB body is not copied again.
    // Bodies stop at 200 MiB, below what an ArrayBuffer may hold.
    JSObject* buffer = nullptr;
    if (bytes->empty()) {
        buffer = JS::NewArrayBuffer(cx, 0);
    } else {
        auto* owned = new std::string(std::move(*bytes));
        buffer = JS::NewExternalArrayBuffer(
            cx, owned->size(), owned->data(),
            [](void*, void* data) { delete static_cast<std::string*>(data); }, owned);
        if (!buffer) delete owned;
    }
    if (!buffer) return js::pending_exception();
    args.rval().setObject(*buffer);
    return {};
}

Result<void> HttpService::register_natives(js::JsRuntime& rt, uint64_t owner)
{
    // The roots are fixed now, as the file operations fix theirs: a download or an upload of
    // this app resolves against its own files even after another engine of the process moved
    // the data folder or the package.
    fix_roots(owner, wxfs::Roots::current());
    // Bound to the bridge's owner: a program takes only its own blocks and bodies.
    ZRV_TRY(rt.register_raw("__net_take_chunk", [this, owner](JSContext* cx, JS::CallArgs& args) {
        return answer_bytes(cx, args, take_chunk(owner, id_argument(args)));
    }));
    ZRV_TRY(rt.register_raw("__net_take_bytes", [this, owner](JSContext* cx, JS::CallArgs& args) {
        return answer_bytes(cx, args, take_body(owner, id_argument(args)));
    }));
    ZRV_TRY(websocket::register_natives(rt, owner));
    ZRV_TRY(socket::register_natives(rt, owner));
    // The clipboard is one text for the whole process, shared by every app and game in it.
    ZRV_TRY(rt.register_function("__native_clipboard_set", [](std::vector<std::string>& a) {
        sys::clipboard::set(a.empty() ? std::string_view() : std::string_view(a[0]));
        return std::string("undefined");
    }));
    ZRV_TRY(rt.register_function(
        "__native_clipboard_get", [](std::vector<std::string>&) { return sys::clipboard::get(); }));
    // wx.loadFontFace: the font loader completes through __resolveFontFace on a later frame.
    return rt.register_function("__native_load_font", [](std::vector<std::string>& a) {
        uint64_t id = 0;
        if (!a.empty()) {
            auto [end, ec] = std::from_chars(a[0].data(), a[0].data() + a[0].size(), id);
            if (ec != std::errc() || end != a[0].data() + a[0].size()) id = 0;
        }
        text::faces::load(
            id, a.size() > 1 ? a[1] : std::string(), a.size() > 2 ? a[2] : std::string());
        return std::string("undefined");
    });
}

} // namespace

void install_network_service()
{
    static std::mutex s_install;
    std::lock_guard lock(s_install);
    auto current = js::network_service();
    // The default service is private to the bridge; any other service was installed on purpose.
    // Never destroyed: the detached transfer thread keeps using it until the process ends.
    static auto* s_service = new std::shared_ptr<HttpService>(std::make_shared<HttpService>());
    if (js::is_network_stand_in(*current)) js::set_network_service(*s_service);
    websocket::install_socket_service();
}

void set_ca_file_for_testing(std::optional<std::string> path)
{
    std::lock_guard lock(s_ca_lock);
    s_ca_file = std::move(path);
}

std::optional<std::string> trusted_test_ca()
{
    return ca_file();
}

void fix_owner_roots(uint64_t owner, const wxfs::Roots& roots)
{
    const std::shared_ptr<js::NetworkService> current = js::network_service();
    if (auto* service = dynamic_cast<HttpService*>(current.get())) service->fix_roots(owner, roots);
}

std::optional<std::string> take_stream_chunk(uint64_t owner, uint32_t id)
{
    const std::shared_ptr<js::NetworkService> current = js::network_service();
    auto* service = dynamic_cast<HttpService*>(current.get());
    return service ? service->take_chunk(owner, id) : std::nullopt;
}

std::optional<std::string> take_stream_body(uint64_t owner, uint32_t id)
{
    const std::shared_ptr<js::NetworkService> current = js::network_service();
    auto* service = dynamic_cast<HttpService*>(current.get());
    return service ? service->take_body(owner, id) : std::nullopt;
}

} // namespace zrv::net
