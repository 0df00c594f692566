#include "engine/js/bytecode_cache.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <set>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/base/data_dir.h"
#include "engine/base/env.h"
#include "engine/base/log.h"
#include "engine/base/siphash.h"
#include "engine/js/js_runtime.h"
#include "engine/js/thread_engine.h"

namespace zrv::js::bytecode_cache {

namespace fs = std::filesystem;

namespace {

constexpr const char* kArea = "js";
constexpr char kMagic[8] = { 'Z', 'V', 'S', 'M', 'B', 'C', '0', '1' };
constexpr size_t kMacSize = 32;
constexpr size_t kHeaderSize = 8 + 8 + 8 + kMacSize;
constexpr size_t kKeySize = 32;
constexpr uint64_t kPruneAbove = 100663296;
constexpr uint64_t kPruneTo = 50331648;
constexpr auto kPrecompileWait = std::chrono::seconds(15);

void put_u64(std::string& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint64_t get_u64(const char* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<uint64_t>(static_cast<uint8_t>(p[i])) << (8 * i);
    return v;
}

// Writes pass the folder's size on to a running tally instead of listing the folder after
// each one (a cold start of a large package writes hundreds of files): the folder is listed
// again when the tally would pass the pruning mark, and after every 64 writes, so that files
// other processes put there are counted too.
constexpr unsigned kWritesBetweenScans = 64;

struct FolderTally {
    uint64_t bytes = 0;
    unsigned writes = 0;
    bool known = false;
};

struct Tallies {
    std::mutex lock;
    std::map<std::string, FolderTally> folders;
};

Tallies& tallies()
{
    static Tallies* t = new Tallies; // engines on any thread write until the process ends
    return *t;
}

void note_write(const fs::path& cache_folder, uint64_t size)
{
    Tallies& t = tallies();
    {
        std::lock_guard lock(t.lock);
        FolderTally& f = t.folders[cache_folder.string()];
        if (f.known && f.writes < kWritesBetweenScans && f.bytes + size <= kPruneAbove) {
            f.bytes += size;
            ++f.writes;
            return;
        }
    }
    const uint64_t left = prune(cache_folder);
    std::lock_guard lock(t.lock);
    t.folders[cache_folder.string()] = FolderTally { left, 0, true };
}

// Keys being precompiled right now, process-wide.
struct InFlight {
    std::mutex lock;
    std::condition_variable done;
    std::set<uint64_t> keys;
};

InFlight& in_flight()
{
    static InFlight* set = new InFlight();
    return *set;
}

// A claim on one key of the in-flight set; releasing it wakes every waiter.
class Claim {
public:
    explicit Claim(uint64_t key)
        : m_key(key)
    {
    }
    Claim(Claim&& other) noexcept
        : m_key(other.m_key)
        , m_held(std::exchange(other.m_held, false))
    {
    }
    ~Claim() { release(); }
    void release()
    {
        if (!m_held) return;
        m_held = false;
        auto& f = in_flight();
        std::lock_guard lock(f.lock);
        f.keys.erase(m_key);
        f.done.notify_all();
    }

private:
    uint64_t m_key;
    bool m_held { true };
};

std::string file_name(uint64_t key)
{
    return fmt::format("{:016x}.qbc", key);
}

// Folders we create hold code the engine will run: only the owner may enter them.
bool make_private_dirs(const fs::path& dir)
{
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
    if (dir.has_parent_path() && dir.parent_path() != dir && !make_private_dirs(dir.parent_path()))
        return false;
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return fs::is_directory(dir, ec);
}

// The per-install MAC key, beside the cache folder (pruning only walks inside it), 0600.
std::optional<std::string> mac_key(const fs::path& cache_folder)
{
    static std::mutex lock;
    static std::map<fs::path, std::string> keys;
    std::lock_guard guard(lock);
    if (auto it = keys.find(cache_folder); it != keys.end()) return it->second;
    fs::path parent = cache_folder.parent_path();
    fs::path path = parent / (cache_folder.filename().string() + ".key");
    auto read_key = [&]() -> std::optional<std::string> {
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        struct stat st { };
        std::string key(kKeySize, '\0');
        bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
            && (st.st_mode & 077) == 0
            && ::read(fd, key.data(), kKeySize) == static_cast<ssize_t>(kKeySize);
        ::close(fd);
        if (!ok) return std::nullopt;
        return key;
    };
    auto key = read_key();
    if (!key) {
        if (!make_private_dirs(parent)) return std::nullopt;
        std::string fresh(kKeySize, '\0');
        if (::getrandom(fresh.data(), kKeySize, 0) != static_cast<ssize_t>(kKeySize))
            return std::nullopt;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            bool ok = ::write(fd, fresh.data(), kKeySize) == static_cast<ssize_t>(kKeySize);
            ::close(fd);
            if (!ok) {
                ::unlink(path.c_str());
                return std::nullopt;
            }
            key = fresh;
        } else {
            // Another thread or process made it first, or a bad file is in the way.
            key = read_key();
            if (!key) {
                ZRV_LOG(kArea, "字节码缓存密钥 {} 不可用，缓存停用", path.string());
                return std::nullopt;
            }
        }
    }
    keys[cache_folder] = *key;
    return key;
}

std::string mac_of(const std::string& key, std::string_view header_fields, std::string_view payload)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    std::string data;
    data.reserve(header_fields.size() + payload.size());
    data.append(header_fields);
    data.append(payload);
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
        reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len);
    return std::string(reinterpret_cast<char*>(out), len);
}

std::optional<std::string> read_file(const fs::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string data;
    struct stat st { };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        data.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < data.size()) {
            ssize_t n = ::read(fd, data.data() + got, data.size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        data.resize(got);
    } else {
        ::close(fd);
        return std::nullopt;
    }
    ::close(fd);
    return data;
}

JS::CompileOptions& script_options(JS::CompileOptions& options)
{
    // Same strictness as a plain eval: a program must not change meaning with its size.
    options.setFileAndLine("eval_script", 1).setForceStrictMode().setForceFullParse();
    return options;
}

RefPtr<JS::Stencil> compile(JSContext* cx, std::string_view source)
{
    JS::CompileOptions options(cx);
    script_options(options);
    JS::SourceText<mozilla::Utf8Unit> text;
    if (!text.init(cx, source.data(), source.size(), JS::SourceOwnership::Borrowed)) return nullptr;
    return JS::CompileGlobalScriptToStencil(cx, options, text);
}

bool run(JSContext* cx, JS::Stencil* stencil, JS::MutableHandleValue rval)
{
    JS::CompileOptions options(cx);
    script_options(options);
    JS::InstantiateOptions inst(options);
    JS::RootedScript script(cx, JS::InstantiateGlobalStencil(cx, inst, stencil));
    if (!script) return false;
    return JS_ExecuteScript(cx, script, rval);
}

// Writes one file: header, MAC and the encoded stencil, through a private temporary file
// renamed over the final name, then counts it towards pruning the folder.
void write_to(JSContext* cx, const fs::path& path, uint64_t key, uint64_t source_length,
    JS::Stencil* stencil, const fs::path& cache_folder)
{
    JS::TranscodeBuffer buffer;
    if (JS::EncodeStencil(cx, stencil, buffer) != JS::TranscodeResult::Ok) {
        JS_ClearPendingException(cx);
        return;
    }
    if (!make_private_dirs(cache_folder)) return;
    auto secret = mac_key(cache_folder);
    if (!secret) return;
    std::string fields(kMagic, sizeof kMagic);
    put_u64(fields, key);
    put_u64(fields, source_length);
    std::string_view payload(reinterpret_cast<const char*>(buffer.begin()), buffer.length());
    std::string file = fields + mac_of(*secret, fields, payload);
    file.append(payload);

    std::string tmp = path.string() + ".tmp.XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return;
    size_t put = 0;
    while (put < file.size()) {
        ssize_t n = ::write(fd, file.data() + put, file.size() - put);
        if (n <= 0) break;
        put += static_cast<size_t>(n);
    }
    bool ok = ::close(fd) == 0 && put == file.size();
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return;
    }
    note_write(cache_folder, file.size());
}

void wait_for_precompile(uint64_t key)
{
    auto& f = in_flight();
    auto until = std::chrono::steady_clock::now() + kPrecompileWait;
    std::unique_lock lock(f.lock);
    while (f.keys.count(key) && std::chrono::steady_clock::now() < until)
        f.done.wait_until(lock, until);
}

} // namespace

bool enabled()
{
    const char* v = std::getenv("ZORV_NO_JS_CACHE");
    return !(v && std::strcmp(v, "1") == 0);
}

std::string fingerprint()
{
    static const std::string text = engine_version() + "/0.1.0/8";
    return text;
}

uint64_t key_of(std::string_view source, std::string_view domain)
{
    // SipHash-1-3 with both keys 0 over the fingerprint, the domain and the source, each
    // followed by a 0xFF byte (which UTF-8 text never holds).
    constexpr uint8_t kSep = 0xFF;
    SipHasher13 h;
    h.write(fingerprint());
    h.write_u8(kSep);
    if (!domain.empty()) {
        h.write(domain);
        h.write_u8(kSep);
    }
    h.write(source);
    h.write_u8(kSep);
    return h.finish();
}

fs::path folder()
{
    return data_dir() / "jscache";
}

bool eval(JSContext* cx, std::string_view source, JS::MutableHandleValue rval, bool& from_cache,
    const EvalOptions& options)
{
    from_cache = false;
    if (source.size() < kThreshold || !enabled()) {
        if (options.before_compile && !options.before_compile()) return false;
        JS::CompileOptions opts(cx);
        opts.setFileAndLine("eval_script", 1).setForceStrictMode();
        JS::SourceText<mozilla::Utf8Unit> text;
        return text.init(cx, source.data(), source.size(), JS::SourceOwnership::Borrowed)
            && JS::Evaluate(cx, opts, text, rval);
    }

    uint64_t key = key_of(source, options.domain);
    fs::path dir = folder();
    fs::path path = dir / file_name(key);
    wait_for_precompile(key);

    if (auto data = read_file(path)) {
        auto secret = mac_key(dir);
        bool valid = secret && data->size() > kHeaderSize
            && std::memcmp(data->data(), kMagic, 8) == 0 && get_u64(data->data() + 8) == key
            && get_u64(data->data() + 16) == source.size();
        if (valid) {
            std::string_view fields(data->data(), 24);
            std::string_view payload(data->data() + kHeaderSize, data->size() - kHeaderSize);
            std::string expected = mac_of(*secret, fields, payload);
            valid = CRYPTO_memcmp(expected.data(), data->data() + 24, kMacSize) == 0;
        }
        if (valid) {
            JS::DecodeOptions decode;
            JS::TranscodeRange range(reinterpret_cast<const uint8_t*>(data->data() + kHeaderSize),
                data->size() - kHeaderSize);
            JS::Stencil* decoded = nullptr;
            if (JS::DecodeStencil(cx, decode, range, &decoded) == JS::TranscodeResult::Ok
                && decoded) {
                RefPtr<JS::Stencil> stencil = already_AddRefed<JS::Stencil>(decoded);
                from_cache = true;
                return run(cx, stencil, rval);
            }
            JS_ClearPendingException(cx);
        }
        std::error_code ec;
        fs::remove(path, ec);
    }

    if (options.before_compile && !options.before_compile()) return false;
    RefPtr<JS::Stencil> stencil = compile(cx, source);
    if (!stencil) return false;
    write_to(cx, path, key, source.size(), stencil, dir);
    return run(cx, stencil, rval);
}

PrecompileCounts precompile(
    std::span<const std::string> sources, const fs::path& cache_folder, std::string_view domain)
{
    PrecompileCounts counts;
    if (!enabled()) return counts;
    struct Todo {
        const std::string* source;
        uint64_t key;
        fs::path path;
    };
    std::vector<Todo> todo;
    for (const std::string& s : sources) {
        if (s.size() < kThreshold) continue;
        ++counts.candidates;
        uint64_t key = key_of(s, domain);
        fs::path path = cache_folder / file_name(key);
        std::error_code ec;
        if (!fs::exists(path, ec)) todo.push_back(Todo { &s, key, path });
    }
    if (todo.empty()) return counts;

    std::vector<std::pair<Todo, Claim>> claimed;
    {
        auto& f = in_flight();
        std::lock_guard lock(f.lock);
        for (Todo& t : todo) {
            if (f.keys.insert(t.key).second) claimed.emplace_back(std::move(t), Claim(t.key));
        }
    }
    auto runtime = JsRuntime::create();
    if (runtime.is_error()) return counts;
    JSContext* cx = (*runtime)->context();
    JSAutoRealm realm(cx, (*runtime)->global());
    for (auto& [t, claim] : claimed) {
        RefPtr<JS::Stencil> stencil = compile(cx, *t.source);
        if (stencil) {
            write_to(cx, t.path, t.key, t.source->size(), stencil, cache_folder);
            ++counts.compiled;
        } else {
            JS_ClearPendingException(cx);
        }
        claim.release();
    }
    return counts;
}

uint64_t prune(const fs::path& cache_folder)
{
    struct Entry {
        fs::file_time_type time;
        uint64_t size;
        fs::path path;
    };
    std::vector<Entry> entries;
    uint64_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(cache_folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e1, e2;
        auto time = it->last_write_time(e1);
        uint64_t size = it->is_regular_file(e2) ? it->file_size(e2) : 0;
        if (e1 || e2) continue;
        entries.push_back(Entry { time, size, it->path() });
        total += size;
    }
    if (total <= kPruneAbove) return total;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.time != b.time) return a.time < b.time;
        if (a.size != b.size) return a.size < b.size;
        return a.path < b.path;
    });
    for (const Entry& e : entries) {
        if (total <= kPruneTo) break;
        std::error_code re;
        if (!fs::is_directory(e.path, re) && fs::remove(e.path, re) && !re) total -= e.size;
    }
    return total;
}

} // namespace zrv::js::bytecode_cache
