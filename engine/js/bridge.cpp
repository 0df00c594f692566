#include "engine/js/bridge.h"

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <limits>
#include <thread>
#include <unicode/utf8.h>

#include "engine/base/ascii.h"
#include "engine/base/log.h"
#include "engine/js/bridge_bin.h"
#include "engine/js/bridge_ext.h"
#include "engine/js/bridge_services.h"
#include "engine/js/js_runtime.h"

namespace zrv::js {

// ---- The runtime lock ---------------------------------------------------------------------

RuntimeLock::RuntimeLock(SharedRuntime& shared)
    : m_shared(shared)
{
    // A second lock of the same mutex on this thread would block forever: natives and
    // callbacks must never come back here while their caller holds the runtime.
    ZRV_VERIFY(shared.owner.load(std::memory_order_relaxed) != std::this_thread::get_id());
    shared.lock.lock();
    note_taken(shared);
}

RuntimeLock::RuntimeLock(SharedRuntime& shared, Adopt)
    : m_shared(shared)
{
    note_taken(shared);
}

// Relaxed is enough for both fields: the owner is compared only with the asking thread's own
// id, which no other thread ever stores; the count is changed only under the lock (a plain
// increment, not an atomic read-modify-write) and read as a hint.
void RuntimeLock::note_taken(SharedRuntime& shared)
{
    shared.owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    shared.entries.store(
        shared.entries.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

RuntimeLock::~RuntimeLock()
{
    m_shared.owner.store(std::thread::id {}, std::memory_order_relaxed);
    m_shared.lock.unlock();
}

std::unique_ptr<RuntimeLock> RuntimeLock::try_lock(SharedRuntime& shared)
{
    if (shared.owner.load(std::memory_order_relaxed) == std::this_thread::get_id()) return nullptr;
    if (!shared.lock.try_lock()) return nullptr;
    return std::unique_ptr<RuntimeLock>(new RuntimeLock(shared, Adopt {}));
}

// ---- Argument readers ---------------------------------------------------------------------

namespace bridge_args {

namespace {

template <typename T> std::optional<T> read_unsigned(std::string_view text)
{
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    T value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        T digit = static_cast<T>(c - '0');
        if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

std::optional<uint32_t> read_u32(std::string_view text)
{
    return read_unsigned<uint32_t>(text);
}
std::optional<uint64_t> read_u64(std::string_view text)
{
    return read_unsigned<uint64_t>(text);
}

uint32_t read_delay(std::string_view text)
{
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    if (dot != std::string_view::npos) {
        std::string_view fraction = text.substr(dot + 1);
        if (fraction.empty() || fraction.find_first_not_of("0123456789") != std::string_view::npos)
            return 0;
    }
    if (whole.empty() || whole.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    uint64_t value = 0;
    for (char c : whole) {
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > std::numeric_limits<uint32_t>::max())
            return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(value);
}

} // namespace bridge_args

// ---- The fixed clock ----------------------------------------------------------------------

namespace {

bool valid_utf8(std::string_view text)
{
    int32_t i = 0;
    int32_t n = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
    while (i < n) {
        UChar32 c;
        U8_NEXT(text.data(), i, n, c);
        if (c < 0) return false;
    }
    return true;
}

std::optional<int64_t> read_i64(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    auto magnitude = bridge_args::read_u64(text);
    // read_u64 would accept a second sign.
    if (!magnitude || (!text.empty() && text.front() == '+')) return std::nullopt;
    uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
    if (*magnitude > limit) return std::nullopt;
    return negative ? static_cast<int64_t>(0 - *magnitude) : static_cast<int64_t>(*magnitude);
}

void warn_fake_now(std::string_view text, std::string_view hint)
{
    std::string line = fmt::format("⚠️ ZORV_FAKE_NOW 认不出：{}{}\n", text, hint);
    std::fputs(line.c_str(), stderr);
}

} // namespace

uint64_t fake_now_ms_from(std::optional<std::string_view> value)
{
    if (!value || !valid_utf8(*value)) return 0;
    std::string_view text = ascii::trim(*value);
    if (text.empty()) return 0;
    if (auto ms = bridge_args::read_u64(text)) return *ms;
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        size_t dash = text.find('-', start);
        parts.push_back(text.substr(
            start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    if (parts.size() != 3) {
        warn_fake_now(text, "（要 epoch 毫秒或 YYYY-MM-DD）");
        return 0;
    }
    auto y = read_i64(parts[0]);
    auto m = read_i64(parts[1]);
    auto d = read_i64(parts[2]);
    if (!y || !m || !d) {
        warn_fake_now(text, "");
        return 0;
    }
    // Days from the civil date. Computed in 128 bits: with 64-bit inputs no step overflows
    // there, and the result is then checked against what milliseconds can hold.
    using Wide = __int128;
    Wide yy = *m < 3 ? Wide(*y) - 1 : Wide(*y);
    Wide era = (yy >= 0 ? yy : yy - 399) / 400;
    Wide yoe = yy - 400 * era;
    Wide mp = (Wide(*m) + 9) % 12;
    Wide doy = (153 * mp + 2) / 5 + Wide(*d) - 1;
    Wide days = 146097 * era + 365 * yoe + yoe / 4 - yoe / 100 + doy - 719468;
    if (days <= 0) return 0;
    constexpr Wide kDayMs = 86'400'000;
    if (days > Wide(std::numeric_limits<int64_t>::max())
        || days * kDayMs > Wide(std::numeric_limits<uint64_t>::max())) {
        warn_fake_now(text, "（日期超出范围）");
        return 0;
    }
    return static_cast<uint64_t>(days * kDayMs);
}

uint64_t fake_now_ms()
{
    // Read at every call, not through env::get: the variable may change between app starts.
    const char* value = std::getenv("ZORV_FAKE_NOW");
    return fake_now_ms_from(value ? std::optional<std::string_view>(value) : std::nullopt);
}

// ---- Host events --------------------------------------------------------------------------

bool is_host_call_text(std::string_view text)
{
    return text.size() > 17 && text.starts_with(R"({"type":"hostCall")");
}

std::string push_host_event(HostEventQueue& queue, std::string text)
{
    std::lock_guard lock(queue.lock);
    if (queue.texts.size() >= HostEventQueue::kLimit) {
        // A host call is answered by the host; dropping one would leave its caller waiting
        // forever, so only other events make room.
        auto victim = queue.texts.begin();
        while (victim != queue.texts.end() && is_host_call_text(*victim))
            ++victim;
        if (victim == queue.texts.end()) return "full";
        std::fprintf(stderr,
            "⚠️  宿主事件队列已满（%zu 条），丢掉最早的一条非 hostCall "
            "事件\n",
            HostEventQueue::kLimit);
        queue.texts.erase(victim);
    }
    queue.texts.push_back(std::move(text));
    return "undefined";
}

// ---- The bridge ---------------------------------------------------------------------------

namespace {

using Args = std::vector<std::string>;

constexpr const char* kPrintScript
    = "var __print_buffer = [];\n"
      "function __native_print(msg) { __print_buffer.push(String(msg)); }\n"
      // What the host reads around a script it runs, called rather than compiled each time.
      "function __printCount() { return __print_buffer.length; }\n"
      "function __printSince(n) { return __print_buffer.slice(Number(n)).join('\\n'); }\n";

void push(EventQueue& queue, BridgeEvent event)
{
    std::lock_guard lock(queue.lock);
    queue.events.push_back(std::move(event));
}

Result<void> register_print_group(JsRuntime& rt, std::shared_ptr<std::atomic<bool>> page_dirty)
{
    ZRV_TRY(rt.eval(kPrintScript));
    ZRV_TRY(rt.register_function(
        "__native_fake_now", [](Args&) { return std::to_string(fake_now_ms()); }));
    // Called after every setData: a fast native, answering the text "undefined" as the text
    // natives do, from a string interned once and pinned for the life of the process.
    JSString* undefined_text = nullptr;
    {
        JSAutoRealm realm(rt.context(), rt.global());
        undefined_text = JS_AtomizeAndPinString(rt.context(), "undefined");
        if (!undefined_text) {
            JS_ClearPendingException(rt.context());
            return Error::make(ErrorKind::OutOfMemory, "JS_AtomizeAndPinString 失败");
        }
    }
    ZRV_TRY(rt.register_fast("__native_page_update",
        [page_dirty, undefined_text](
            JSContext*, std::span<const JS::Value>, JS::MutableHandleValue rval) -> Result<void> {
            // Stored only when not already set: called after every setData, and a plain store
            // costs far less than the full barrier of a sequentially consistent one.
            if (!page_dirty->load(std::memory_order_relaxed))
                page_dirty->store(true, std::memory_order_release);
            rval.setString(undefined_text);
            return {};
        }));
    return {};
}

Result<void> register_timer_group(JsRuntime& rt, std::shared_ptr<EventQueue> events)
{
    ZRV_TRY(rt.register_function("__native_set_timer", [events](Args& args) {
        if (args.size() >= 3)
            push(*events,
                bridge_event::SetTimer { bridge_args::u32(args, 0),
                    bridge_args::read_delay(args[1]), args[2] == "true" });
        return std::string("undefined");
    }));
    ZRV_TRY(rt.register_function("__native_clear_timer", [events](Args& args) {
        if (!args.empty()) push(*events, bridge_event::ClearTimer { bridge_args::u32(args, 0) });
        return std::string("undefined");
    }));
    return {};
}

// Changes the table and writes it back while still holding its lock, so two changes never
// interleave their writes.
template <typename Change> void change_storage(StorageTable& storage, Change&& change)
{
    std::lock_guard lock(storage.lock);
    change(storage.table);
    (void)storage_file::save(storage.path, storage.table);
}

Result<void> register_storage_group(JsRuntime& rt, std::shared_ptr<StorageTable> storage)
{
    ZRV_TRY(rt.register_function("__native_storage_set", [storage](Args& args) {
        if (args.size() >= 2)
            change_storage(*storage, [&](storage_file::Table& t) {
                t.insert_or_assign(std::move(args[0]), std::move(args[1]));
            });
        return std::string("undefined");
    }));
    ZRV_TRY(rt.register_function("__native_storage_get", [storage](Args& args) {
        if (args.empty()) return std::string();
        std::lock_guard lock(storage->lock);
        auto it = storage->table.find(args[0]);
        return it == storage->table.end() ? std::string() : it->second;
    }));
    ZRV_TRY(rt.register_function("__native_storage_remove", [storage](Args& args) {
        if (!args.empty())
            change_storage(*storage, [&](storage_file::Table& t) {
                if (auto it = t.find(args[0]); it != t.end()) t.erase(it);
            });
        return std::string("undefined");
    }));
    ZRV_TRY(rt.register_function("__native_storage_clear", [storage](Args&) {
        change_storage(*storage, [](storage_file::Table& t) { t.clear(); });
        return std::string("undefined");
    }));
    return {};
}

Result<void> register_ui_group(JsRuntime& rt, std::shared_ptr<EventQueue> events)
{
    using namespace bridge_args;
    auto queue = [&](const char* name, std::function<BridgeEvent(Args&)> make) {
        return rt.register_function(name, [events, make = std::move(make)](Args& args) {
            push(*events, make(args));
            return std::string("undefined");
        });
    };
    ZRV_TRY(queue("__native_show_toast", [](Args& a) {
        return bridge_event::ShowToast { text(a, 0), text(a, 1, "success"), text(a, 4),
            u32(a, 2, 1500), flag(a, 3) };
    }));
    ZRV_TRY(queue(
        "__native_hide_toast", [](Args& a) { return bridge_event::HideToast { flag(a, 0) }; }));
    ZRV_TRY(queue("__native_show_loading", [](Args& a) {
        return bridge_event::ShowLoading { text(a, 0), flag(a, 1) };
    }));
    ZRV_TRY(queue(
        "__native_hide_loading", [](Args& a) { return bridge_event::HideLoading { flag(a, 0) }; }));
    ZRV_TRY(queue("__native_start_pull_down_refresh",
        [](Args&) { return bridge_event::StartPullDownRefresh {}; }));
    ZRV_TRY(queue("__native_stop_pull_down_refresh",
        [](Args&) { return bridge_event::StopPullDownRefresh {}; }));
    ZRV_TRY(queue("__native_page_scroll_to",
        [](Args& a) { return bridge_event::PageScrollTo { text(a, 0) }; }));
    ZRV_TRY(queue("__native_host_request", [](Args& a) {
        return bridge_event::HostRequest { text(a, 0), text(a, 1) };
    }));
    ZRV_TRY(queue("__native_show_modal", [](Args& a) {
        return bridge_event::ShowModal { text(a, 0), text(a, 1), a.size() < 3 || flag(a, 2),
            text(a, 3, "取消"), text(a, 4, "确定"), text(a, 5, "#000000"), text(a, 6, "#576B95") };
    }));
    ZRV_TRY(queue("__native_canvas_draw", [](Args& a) {
        return bridge_event::CanvasDraw { text(a, 0), text(a, 1, "[]") };
    }));
    return {};
}

std::string upper_ascii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

uint64_t u64(const std::vector<std::string>& args, size_t i)
{
    return i < args.size() ? bridge_args::read_u64(args[i]).value_or(0) : 0;
}

// The HTTP natives only hand the job to the network service, tagged with the app's owner id;
// the result comes back on a later frame through __resolveRequest.
Result<void> register_network_group(JsRuntime& rt, uint64_t owner)
{
    using namespace bridge_args;
    ZRV_TRY(rt.register_function("__native_request", [owner](Args& a) {
        if (a.size() < 5) return std::string("undefined");
        const uint32_t flags = u32(a, 6);
        std::string body = a[4];
        // A body of bytes arrives as base64 (flag 4): the bytes themselves are sent.
        if ((flags & 4) != 0) {
            const std::u16string text(a[4].begin(), a[4].end());
            auto bytes = bridge_bin::base64_decode(text);
            body = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
        }
        network_service()->submit(owner,
            HttpJob { .kind = HttpJob::Kind::Request,
                .id = u32(a, 0),
                .method = upper_ascii(a[1]),
                .url = a[2],
                .header_json = a[3],
                .body = std::move(body),
                .timeout_ms = u64(a, 5),
                .binary = (flags & 1) != 0,
                .chunked = (flags & 2) != 0 });
        return std::string("undefined");
    }));
    ZRV_TRY(rt.register_function("__native_download", [owner](Args& a) {
        network_service()->submit(owner,
            HttpJob { .kind = HttpJob::Kind::Download,
                .id = u32(a, 0),
                .url = text(a, 1),
                .header_json = text(a, 2),
                .file_path = text(a, 3),
                .timeout_ms = u64(a, 4) });
        return std::string("undefined");
    }));
    ZRV_TRY(network_service()->register_natives(rt, owner));
    return rt.register_function("__native_upload", [owner](Args& a) {
        network_service()->submit(owner,
            HttpJob { .kind = HttpJob::Kind::Upload,
                .id = u32(a, 0),
                .url = text(a, 1),
                .header_json = text(a, 4),
                .file_path = text(a, 2),
                .field_name = text(a, 3),
                .form_data_json = text(a, 5),
                .timeout_ms = u64(a, 6) });
        return std::string("undefined");
    });
}

Result<void> register_host_group(JsRuntime& rt, std::shared_ptr<HostEventQueue> host_events)
{
    return rt.register_function("__native_host_event", [host_events](Args& args) {
        if (args.empty()) return std::string("undefined");
        return push_host_event(*host_events, std::move(args[0]));
    });
}

} // namespace

JsBridge::JsBridge(std::shared_ptr<SharedRuntime> runtime)
    : m_runtime(std::move(runtime))
    , m_storage(std::make_shared<StorageTable>())
    , m_events(std::make_shared<EventQueue>())
    , m_page_dirty(std::make_shared<std::atomic<bool>>(false))
    , m_host_events(std::make_shared<HostEventQueue>())
    , m_net_owner(network_service()->new_owner())
{
}

JsBridge::~JsBridge()
{
    network_service()->forget_owner(m_net_owner);
    socket_service()->forget_websockets(m_net_owner);
    socket_service()->forget_sockets(m_net_owner);
    file_service()->close_owner_fds(m_net_owner);
}

Result<void> JsBridge::register_group(std::string_view group, const char* progress_line,
    const std::function<Result<void>(JsRuntime&)>& body)
{
    if (progress_line) ZRV_CHATTER("js", "    {}...", progress_line);
    RuntimeLock lock(*m_runtime);
    auto r = body(lock.runtime());
    if (r.is_error())
        return Error::make(r.error().kind, fmt::format("{}: {}", group, r.error().message));
    return {};
}

Result<void> JsBridge::init()
{
    ZRV_TRY(register_group("print", "register_print_function",
        [&](JsRuntime& rt) { return register_print_group(rt, m_page_dirty); }));
    ZRV_TRY(register_group("timer", "register_timer_functions",
        [&](JsRuntime& rt) { return register_timer_group(rt, m_events); }));
    ZRV_TRY(register_group("storage", "register_storage_functions", [&](JsRuntime& rt) {
        auto path = storage_file::storage_path();
        auto loaded = storage_file::load(path);
        {
            std::lock_guard lock(m_storage->lock);
            m_storage->path = std::move(path);
            for (auto& [key, value] : loaded)
                m_storage->table.insert_or_assign(key, std::move(value));
        }
        return register_storage_group(rt, m_storage);
    }));
    ZRV_TRY(register_group("ui", "register_ui_functions",
        [&](JsRuntime& rt) { return register_ui_group(rt, m_events); }));
    // The network service adds its own natives when it registers (streamed bodies, WebSocket,
    // TCP/UDP, the clipboard and font loads).
    ZRV_TRY(register_group("network", "register_network_functions",
        [owner = m_net_owner](JsRuntime& rt) { return register_network_group(rt, owner); }));
    ZRV_TRY(register_group(
        "host", nullptr, [&](JsRuntime& rt) { return register_host_group(rt, m_host_events); }));
    ZRV_TRY(register_group(
        "audio", nullptr, [](JsRuntime& rt) { return audio_service()->register_natives(rt); }));
    ZRV_TRY(register_group("ext", nullptr,
        [&](JsRuntime& rt) { return bridge_ext::register_natives(rt, m_storage); }));
    ZRV_TRY(register_group(
        "bin", nullptr, [](JsRuntime& rt) { return bridge_bin::register_natives(rt); }));
    ZRV_TRY(register_group("fs", nullptr, [owner = m_net_owner](JsRuntime& rt) {
        return file_service()->register_natives(rt, owner);
    }));
    ZRV_TRY(register_group("canvas", nullptr, [events = m_events](JsRuntime& rt) {
        return canvas_service()->register_natives(rt, events);
    }));
    return {};
}

std::vector<BridgeEvent> JsBridge::drain_events()
{
    std::vector<BridgeEvent> out;
    std::lock_guard lock(m_events->lock);
    out.swap(m_events->events);
    return out;
}

bool JsBridge::has_pending_events() const
{
    std::lock_guard lock(m_events->lock);
    return !m_events->events.empty();
}

bool JsBridge::has_host_events() const
{
    std::lock_guard lock(m_host_events->lock);
    return !m_host_events->texts.empty();
}

std::vector<std::string> JsBridge::take_host_events()
{
    std::lock_guard lock(m_host_events->lock);
    std::vector<std::string> out(std::make_move_iterator(m_host_events->texts.begin()),
        std::make_move_iterator(m_host_events->texts.end()));
    m_host_events->texts.clear();
    return out;
}

Result<void> JsBridge::trigger_timer(uint32_t id)
{
    Result<void> out;
    const uint32_t ids[] = { id };
    trigger_timers(ids, [&](uint32_t, Result<void> r) { out = std::move(r); });
    return out;
}

void JsBridge::trigger_timers(
    std::span<const uint32_t> ids, const std::function<void(uint32_t, Result<void>)>& done)
{
    RuntimeLock lock(*m_runtime);
    JsRuntime& rt = lock.runtime();
    auto name = rt.global_name("__trigger_timer");
    if (name.is_error()) {
        for (uint32_t id : ids)
            done(id, name.error());
        return;
    }
    JsBatch batch(rt);
    batch.call_each(name.value(), ids, done);
}

Result<void> JsBridge::dispatch_event(AppEvent event)
{
    RuntimeLock lock(*m_runtime);
    const std::string args[] = { event == AppEvent::Show ? "onShow" : "onHide" };
    auto r = lock.runtime().call_function("__dispatchApp", args);
    // NotFound: the global is not a function (the framework has none); nothing to dispatch.
    if (r.is_error() && r.error().kind != ErrorKind::NotFound) return r.release_error();
    return {};
}

} // namespace zrv::js
