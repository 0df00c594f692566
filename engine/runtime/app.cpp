#include "engine/runtime/app.h"

#include "engine/inner_audio/inner.h"
#include "engine/renderer/components/canvas/lifecycle.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "engine/base/ascii.h"
#include "engine/base/file.h"
#include "engine/base/log.h"
#include "engine/base/siphash.h"
#include "engine/js/bridge_services.h"
#include "engine/js/esm.h"
#include "engine/net/http_service.h"
#include "engine/runtime/app_host.h"
#include "engine/runtime/wxs_host.h"
#include "engine/wxfs/file_service.h"
#include "engine/wxfs/wxfile.h"

namespace zrv::runtime {

namespace {

// Start-up chatter and the lines a script printed while it loaded: through the log sink, and
// only when asked for. The printed lines also reach the host as console events.
void print_line(std::string_view line)
{
    log::chatter("runtime", line);
}

Result<std::string> read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Error::make(
            ErrorKind::Io, fmt::format("无法读取 {}：{}", path.string(), std::strerror(errno)));
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) return Error::make(ErrorKind::Io, fmt::format("无法读取 {}", path.string()));
    return buf.str();
}

struct TimerKey {
    uint64_t k0;
    uint64_t k1;
};

const TimerKey& timer_key()
{
    static const TimerKey key = [] {
        std::random_device rd;
        auto word = [&] { return (uint64_t(rd()) << 32) | rd(); };
        return TimerKey { word(), word() };
    }();
    return key;
}

} // namespace

size_t TimerIdHash::operator()(uint32_t id) const
{
    SipHasher13 h(timer_key().k0, timer_key().k1);
    h.write_u32(id);
    return static_cast<size_t>(h.finish());
}

Result<std::unique_ptr<MiniApp>> MiniApp::create(uint32_t viewport_width, uint32_t viewport_height)
{
    // Before the bridge takes its network owner, so the owner is the real network's.
    net::install_network_service();
    auto runtime = ZRV_TRY(js::JsRuntime::create());
    auto shared = std::make_shared<js::SharedRuntime>();
    shared->runtime = std::move(runtime);
    return std::unique_ptr<MiniApp>(
        new MiniApp(std::move(shared), viewport_width, viewport_height));
}

MiniApp::MiniApp(std::shared_ptr<js::SharedRuntime> runtime, uint32_t width, uint32_t height)
    : m_runtime(std::move(runtime))
    , m_bridge(std::make_shared<js::JsBridge>(m_runtime))
    , m_api(std::make_unique<js::MiniAppApi>(m_runtime, "wx"))
    , m_viewport_width(width)
    , m_viewport_height(height)
{
}

MiniApp::~MiniApp()
{
    js::audio_service()->reset();
    if (m_wxs_host) {
        uninstall_wxs_host(m_wxs_host.get());
        m_wxs_host.reset();
    }
    // The bridge's teardown (network owner, sockets, files) runs as its last handle goes; the
    // natives hold only its queues, so that is here.
    m_bridge.reset();
    m_api.reset();
    m_runtime.reset();
}

void MiniApp::set_api_namespace(std::string ns)
{
    m_api->set_namespace(std::move(ns));
}

Result<void> MiniApp::init_profile(int profile)
{
    // Fixed now, like the storage file: an engine created later in this process may change the
    // data folder or scope, and must not move this app's files.
    m_file_root = wxfs::wxfile::root();
    wxfs::wxfile::install_virtual_files();
    wxfs::install_file_service();
    inner_audio::install_audio_service();
    components::canvas::install_canvas_service();
    print_line("  Initializing Bridge...");
    if (auto r = m_bridge->init(); r.is_error())
        return Error::make(r.error().kind, "Bridge init failed: " + r.error().message);
    // The frame clock of script animations: whole milliseconds on this app's clock, which a
    // host's virtual clock or a test's pinned frames move (Date may be frozen by ZORV_FAKE_NOW).
    {
        js::RuntimeLock lock(*m_runtime);
        const Instant origin = Clock::now();
        ZRV_TRY(lock.runtime().register_function(
            "__native_frame_ms", [this, origin](std::vector<std::string>&) {
                // Whole milliseconds: frames 16 ms apart stay exactly 16 apart.
                const auto ms
                    = std::chrono::floor<std::chrono::milliseconds>(now() - origin).count();
                return fmt::format("{}", ms);
            }));
    }
    print_line("  Initializing API...");
    if (auto r = m_api->init_profile(profile); r.is_error())
        return Error::make(r.error().kind, "API init failed: " + r.error().message);
    // A second init replaces this app's own host; other programs' hosts stay installed.
    if (m_wxs_host) uninstall_wxs_host(m_wxs_host.get());
    m_wxs_host = std::make_shared<AppWxsHost>(m_runtime);
    install_wxs_host(m_wxs_host);
    print_line("Mini App Engine initialized");
    return {};
}

Result<std::string> MiniApp::eval(std::string_view source)
{
    js::RuntimeLock lock(*m_runtime);
    return lock.runtime().eval_host(source);
}

js::EvalCachedResult MiniApp::eval_cached(std::string_view source)
{
    js::RuntimeLock lock(*m_runtime);
    return lock.runtime().eval_cached(source);
}

void MiniApp::print_console_block(const Result<std::string>& text)
{
    if (text.is_error() || text.value().empty() || text.value() == "undefined") return;
    std::string block = "\n--- JS Output ---\n" + text.value() + "\n-----------------\n";
    print_line(block);
}

Result<void> MiniApp::load_script(std::string_view source)
{
    print_line("  Loading script...");
    {
        js::RuntimeLock lock(*m_runtime);
        js::JsRuntime& rt = lock.runtime();
        rt.guess_api_alias(source);
        if (auto r = rt.eval(source); r.is_error())
            return Error::make(r.error().kind, "Script error: " + r.error().message);
        print_console_block(rt.eval("__print_buffer.join('\\n')"));
    }
    print_line("  Script loaded successfully");
    return {};
}

Result<void> MiniApp::load_file(const std::filesystem::path& path)
{
    std::string text = ZRV_TRY(read_text(path));
    return load_script(text);
}

Result<void> MiniApp::load_module_script(std::string_view path, std::string_view source)
{
    js::RuntimeLock lock(*m_runtime);
    js::JsRuntime& rt = lock.runtime();
    // The lines the script printed are shown after it; most scripts print none.
    auto printed = [&rt]() -> std::optional<double> {
        auto n = rt.call_num("__printCount", {});
        return n.is_ok() ? std::optional(n.value()) : std::nullopt;
    };
    const std::optional<double> before = printed();
    if (auto r = rt.run_as_module(path, js::esm::prepare(source)); r.is_error())
        return Error::make(
            r.error().kind, fmt::format("Script error ({}): {}", path, r.error().message));
    const std::optional<double> after = printed();
    if (!before || !after || *after != *before) {
        const std::string from[] = { before ? fmt::format("{}", *before) : std::string("0") };
        print_console_block(rt.call_function("__printSince", from));
    }
    return {};
}

Result<void> MiniApp::define_module(std::string_view path, std::string_view source)
{
    // Package files are registered before anything requires them: a helper written with
    // import/export is turned into a CommonJS body here, as a page script is when it runs.
    js::RuntimeLock lock(*m_runtime);
    return lock.runtime().define_module(path, js::esm::prepare(source));
}

Result<void> MiniApp::require_module(std::string_view path)
{
    js::RuntimeLock lock(*m_runtime);
    return lock.runtime().require_module(path);
}

Result<size_t> MiniApp::register_all_modules(const std::filesystem::path& package_dir)
{
    size_t count = 0;
    ZRV_TRY(register_modules_recursive(package_dir, package_dir, count));
    return count;
}

namespace {

// Folders are opened once and read by descriptor: the entries' types come with the listing,
// so only links and file systems that give no type cost a stat of their own.
struct Walk {
    std::filesystem::path root;
    // Resolved when the first link is met.
    std::optional<std::filesystem::path> canonical_root;
    // Folders entered so far, by device and inode: a link back to an ancestor would
    // otherwise recurse forever.
    std::vector<std::pair<uintmax_t, uintmax_t>> seen;
    // The first file that could not be defined. The walk goes on past it, so one broken file
    // does not leave every file after it undefined.
    std::optional<Error> first_failure;
};

struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0) ::close(fd);
    }
};

Error io_failure(const std::filesystem::path& path, int error)
{
    return Error::make(ErrorKind::Io,
        fmt::format(
            "{}: {}", path.string(), std::error_code(error, std::generic_category()).message()));
}

// The regular file `name` in the folder `dir`.
Result<std::string> read_text_at(int dir, const char* name, const std::filesystem::path& path)
{
    int fd;
    do
        fd = ::openat(dir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Error::make(
            ErrorKind::Io, fmt::format("无法读取 {}：{}", path.string(), std::strerror(errno)));
    Fd closer { fd };
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error::make(ErrorKind::Io, fmt::format("无法读取 {}", path.string()));
        if (n == 0) break;
        text.append(buffer, size_t(n));
    }
    return text;
}

// Walks the folder opened as `dir_fd` (which this closes), named `dir`; `via_link` when a link
// led to it.
Result<void> walk_modules(MiniApp& app, Walk& walk, int dir_fd, const std::filesystem::path& dir,
    bool via_link, size_t& count)
{
    namespace fs = std::filesystem;
    Fd folder { dir_fd };
    // On the heap: one listing stays alive per level of the package's folders.
    constexpr size_t kListingBytes = 32768;
    std::unique_ptr<dirent64[]> buffer(new dirent64[kListingBytes / sizeof(dirent64)]);
    char* listing = reinterpret_cast<char*>(buffer.get());
    for (;;) {
        const ssize_t got = ::getdents64(dir_fd, listing, kListingBytes);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return io_failure(dir, errno);
        if (got == 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* d = reinterpret_cast<const dirent64*>(listing + at);
            at += d->d_reclen;
            const char* name = d->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            const fs::path entry = dir / name;
            unsigned char type = d->d_type;
            struct stat st { };
            if (type == DT_UNKNOWN) {
                if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    return io_failure(entry, errno);
                type = S_ISLNK(st.st_mode) ? DT_LNK
                    : S_ISDIR(st.st_mode)  ? DT_DIR
                    : S_ISREG(st.st_mode)  ? DT_REG
                                           : DT_UNKNOWN;
            }
            bool link = type == DT_LNK;
            if (link) {
                // A dangling link is passed over: ending the walk there would leave every
                // script after it undefined.
                if (::fstatat(dir_fd, name, &st, 0) != 0) continue;
                // A link is followed only while it stays inside the package: one leading out
                // would read files the package does not own.
                std::error_code ec;
                if (!walk.canonical_root) walk.canonical_root = fs::weakly_canonical(walk.root, ec);
                fs::path target = fs::weakly_canonical(entry, ec);
                if (ec) continue;
                auto rel = target.lexically_relative(*walk.canonical_root);
                if (rel.empty() || *rel.begin() == "..") continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                const int sub = ::openat(
                    dir_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
                if (sub < 0) return io_failure(entry, errno);
                if (::fstat(sub, &st) != 0) {
                    ::close(sub);
                    continue;
                }
                std::pair<uintmax_t, uintmax_t> id { st.st_dev, st.st_ino };
                if (std::find(walk.seen.begin(), walk.seen.end(), id) != walk.seen.end()) {
                    ::close(sub);
                    continue;
                }
                walk.seen.push_back(id);
                ZRV_TRY(walk_modules(app, walk, sub, entry, via_link || link, count));
                continue;
            }
            if (type != DT_REG || entry.extension() != ".js") continue;
            fs::path relative = entry.lexically_relative(walk.root);
            if (relative.empty())
                return Error::make(ErrorKind::InvalidArgument,
                    fmt::format("prefix not found: {}", entry.string()));
            std::string module_path = relative.generic_string();
            for (char& c : module_path)
                if (c == '\\') c = '/';
            while (module_path.ends_with(".js"))
                module_path.resize(module_path.size() - 3);
            std::string source = ZRV_TRY(read_text_at(dir_fd, name, entry));
            if (auto defined = app.define_module(module_path, source); defined.is_error()) {
                std::fprintf(stderr, "⚠️ 脚本 %s.js 无法加载: %s\n", module_path.c_str(),
                    defined.error().message.c_str());
                if (!walk.first_failure)
                    walk.first_failure = Error::make(defined.error().kind,
                        fmt::format("{}.js: {}", module_path, defined.error().message));
            } else {
                ++count;
            }
            // The page loader reads the page scripts again: a file reached through no link
            // is the one its path names, and is handed over instead.
            if (!via_link && !link) handed_texts::keep(entry.native(), std::move(source));
        }
    }
    return {};
}

} // namespace

Result<void> MiniApp::register_modules_recursive(
    const std::filesystem::path& root, const std::filesystem::path& dir, size_t& count)
{
    Walk walk { root, std::nullopt, {}, std::nullopt };
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return io_failure(dir, errno);
    struct stat st { };
    if (::fstat(fd, &st) == 0) walk.seen.emplace_back(st.st_dev, st.st_ino);
    ZRV_TRY(walk_modules(*this, walk, fd, dir, false, count));
    if (walk.first_failure) return std::move(*walk.first_failure);
    return {};
}

bool MiniApp::collect_idle()
{
    js::RuntimeLock lock(*m_runtime);
    return lock.runtime().collect_idle();
}

void MiniApp::collect_garbage()
{
    js::RuntimeLock lock(*m_runtime);
    lock.runtime().collect_garbage();
}

js::MemoryUsage MiniApp::js_memory()
{
    js::RuntimeLock lock(*m_runtime);
    return lock.runtime().memory_used();
}

Result<void> MiniApp::start()
{
    m_running = true;
    return m_bridge->dispatch_event(js::AppEvent::Show);
}

void MiniApp::stop()
{
    m_running = false;
    (void)m_bridge->dispatch_event(js::AppEvent::Hide);
}

void MiniApp::pump_jobs()
{
    js::RuntimeLock lock(*m_runtime);
    lock.runtime().pump_jobs();
}

Result<double> MiniApp::call_num(std::string_view name, std::span<const double> args)
{
    js::RuntimeLock lock(*m_runtime);
    return lock.runtime().call_num(name, args);
}

MiniApp::CallAndRead MiniApp::call_and_read(const js::GlobalName& function,
    std::span<const double> args, const js::GlobalName& data, std::string& text)
{
    js::RuntimeLock lock(*m_runtime);
    js::JsBatch entry(lock.runtime());
    Result<double> result = entry.call_num(function, args);
    if (!m_bridge->take_page_dirty_in_runtime())
        return CallAndRead { std::move(result), std::nullopt };
    return CallAndRead { std::move(result), entry.read_global(data, text) };
}

Result<js::GlobalName> MiniApp::global_name(std::string_view name)
{
    js::RuntimeLock lock(*m_runtime);
    return lock.runtime().global_name(name);
}

Result<double> MiniApp::call_str2(std::string_view name, std::string_view a, std::string_view b)
{
    js::RuntimeLock lock(*m_runtime);
    return lock.runtime().call_str2(name, a, b);
}

Result<std::string> MiniApp::call_function(std::string_view name, std::span<const std::string> args)
{
    js::RuntimeLock lock(*m_runtime);
    return lock.runtime().call_function(name, args);
}

void MiniApp::push_host_request(std::string kind, JsonValue value)
{
    size_t same = 0;
    auto oldest = m_host_requests.end();
    for (auto it = m_host_requests.begin(); it != m_host_requests.end(); ++it)
        if (it->kind == kind && same++ == 0) oldest = it;
    if (same >= kMaxQueuedRequests) {
        m_host_requests.erase(oldest);
        if (std::find(m_overflowed_kinds.begin(), m_overflowed_kinds.end(), kind)
            == m_overflowed_kinds.end()) {
            std::fprintf(stderr,
                "⚠️ 宿主请求「%s」无人处理，超过 %zu 条，丢掉最早的\n",
                kind.c_str(), kMaxQueuedRequests);
            m_overflowed_kinds.push_back(kind);
        }
    }
    m_host_requests.push_back(HostRequest { std::move(kind), std::move(value) });
}

std::vector<JsonValue> MiniApp::take_host_requests(std::string_view kind)
{
    std::vector<JsonValue> taken;
    if (std::none_of(m_host_requests.begin(), m_host_requests.end(),
            [&](const HostRequest& r) { return r.kind == kind; }))
        return taken;
    std::vector<HostRequest> rest;
    for (auto& r : m_host_requests) {
        if (r.kind == kind)
            taken.push_back(std::move(r.value));
        else
            rest.push_back(std::move(r));
    }
    m_host_requests = std::move(rest);
    return taken;
}

std::vector<std::string> MiniApp::take_host_events()
{
    constexpr std::string_view kHostCallPrefix = R"({"type":"hostCall")";
    std::vector<std::string> texts = m_bridge->take_host_events();
    for (auto& text : texts) {
        if (text.size() <= 17 || !std::string_view(text).starts_with(kHostCallPrefix)) continue;
        auto parsed = json::parse(text);
        if (parsed.is_error()) continue;
        JsonValue event = parsed.release_value();
        app_host::annotate_host_call(event, m_file_root);
        text = json::write(event);
    }
    return texts;
}

void MiniApp::install_host_apis(const std::vector<std::string>& names)
{
    if (names.empty()) return;
    JsonValue list = JsonValue::array();
    for (const auto& n : names)
        list.push_back(n);
    std::string array = json::write(list);
    if (array.empty()) array = "[]";
    if (auto r = eval("__installHostApis(" + array + ")"); r.is_error())
        std::fprintf(stderr, "⚠️  安装宿主 API 失败: %s\n", r.error().message.c_str());
}

bool MiniApp::resolve_host_call(uint32_t id, bool ok, std::string_view result,
    std::span<const std::filesystem::path> host_files)
{
    std::string reply
        = app_host::import_reply_files(result, app_host::HandedFiles(host_files), m_file_root);
    std::string literal;
    json::write_string(reply, literal);
    auto r = eval(fmt::format("__resolveHostCall({}, {}, {})", id, ok ? "true" : "false", literal));
    pump_jobs();
    return r.is_ok() && r.value() == "true";
}

} // namespace zrv::runtime
