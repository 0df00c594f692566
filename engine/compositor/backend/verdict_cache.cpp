/*
 * Remembers self-test results and device losses per adapter and engine build in a small JSON file.
 * load reads and checks the file into memory, passed and rejection answer from there, record
 * changes the entries, and save writes them back. A damaged file or one of another version costs
 * only a warning and an empty cache. Entries are kept in the order they were last recorded, which
 * decides what is dropped at the size cap. The keys include hashes of the shader and compositor
 * sources, so a changed engine does not find old verdicts.
 */
#include "engine/compositor/backend/verdict_cache.h"

#include "engine/base/file.h"
#include "engine/base/fnv1a.h"
#include "engine/compositor/backend/select.h"
#include "engine/json/json.h"
#include "engine/json/number_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace zrv::backend::verdict {

CacheMode mode_for_run(bool fault_injected)
{
    return fault_injected ? CacheMode::ReadOnly : CacheMode::ReadWrite;
}

// Serialising.

namespace {

std::string float_text(float v)
{
    // JSON has no text for infinity or NaN, and writing one would make parse_file refuse the whole
    // file next time.
    if (!std::isfinite(v)) return "0.0";
    std::string t = json::ecma_number_text_f32(v);
    // Keeps whole numbers recognisable as floats: 12 becomes "12.0", while text that already has a
    // point or an exponent stays as it is.
    if (t.find_first_of(".e") == std::string::npos) t += ".0";
    return t;
}

std::string json_string(std::string_view s)
{
    std::string out;
    json::write_string(s, out);
    return out;
}

} // namespace

// Builds the text by hand in a fixed layout, so equal entries give equal bytes. Only the key needs
// escaping; the other values are numbers and booleans. An empty list closes as "[]" on the same
// line.
std::string serialise(const std::vector<Entry>& entries)
{
    std::string out = "{\n  \"version\": 1,\n  \"entries\": [";
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        out += i ? ",\n    {\n" : "\n    {\n";
        out += "      \"key\": " + json_string(e.key) + ",\n";
        out += fmt::format("      \"selftest_mismatch\": {},\n", e.selftest_mismatch);
        out += fmt::format("      \"device_lost\": {},\n", e.device_lost);
        if (e.pass) {
            out += "      \"pass\": {\n";
            out += "        \"gpu_main_ms\": " + float_text(e.pass->gpu_main_ms) + ",\n";
            out += "        \"gpu_done_ms\": " + float_text(e.pass->gpu_done_ms) + ",\n";
            out += fmt::format("        \"shift_ok\": {},\n", e.pass->shift_ok);
            out += fmt::format("        \"xform_ok\": {}\n", e.pass->xform_ok);
            out += "      }\n";
        } else {
            out += "      \"pass\": null\n";
        }
        out += "    }";
    }
    out += entries.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

// Strict reading.

namespace {

// Walks the document once to refuse what a lenient reader would accept silently: a key given
// twice (the last would win) and nesting beyond kMaxDepth.
class StrictCheck final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::string error;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override
    {
        // One set of seen names per open container, innermost last, so the same name may appear in
        // sibling or nested objects. Arrays push a set too, though they have no keys, to keep the
        // pops in step.
        m_keys.emplace_back();
        return enter();
    }
    bool key(string_t& k) override
    {
        if (!m_keys.back().insert(k).second) {
            error = fmt::format("键 {} 重复", json_string(k));
            // Returning false stops the parser at once, leaving error as the reason that
            // parse_file passes on.
            return false;
        }
        return true;
    }
    bool end_object() override
    {
        m_keys.pop_back();
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) override
    {
        m_keys.emplace_back();
        return enter();
    }
    bool end_array() override
    {
        m_keys.pop_back();
        --m_depth;
        return true;
    }
    bool parse_error(
        std::size_t position, const std::string&, const nlohmann::detail::exception&) override
    {
        error = fmt::format("第 {} 字节处不是合法 JSON", position);
        return false;
    }

private:
    bool enter()
    {
        // The outermost container is depth 1. A normal file reaches 4: the document, entries, one
        // entry and its pass.
        if (++m_depth > kMaxDepth) {
            error = fmt::format("嵌套超过 {} 层", kMaxDepth);
            return false;
        }
        return true;
    }

    size_t m_depth { 0 };
    std::vector<std::set<std::string>> m_keys;
};

std::optional<uint32_t> as_u32(const JsonValue& v)
{
    // Fractions are refused even when whole, since 3.0 is parsed as a float, and so are -1 and
    // 4294967296. Nothing is rounded or wrapped to fit.
    if (v.is_number_unsigned() && v.get<uint64_t>() <= UINT32_MAX)
        return uint32_t(v.get<uint64_t>());
    if (v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= int64_t(UINT32_MAX))
        return uint32_t(v.get<int64_t>());
    return std::nullopt;
}

// A number that a 32-bit float holds (beyond its range it would become infinite).
std::optional<float> as_f32(const JsonValue& v)
{
    if (!v.is_number()) return std::nullopt;
    const float f = float(v.get<double>());
    if (!std::isfinite(f)) return std::nullopt;
    return f;
}

std::string missing(std::string_view key)
{
    return fmt::format("缺少键 {}", json_string(key));
}

std::string wrong_type(std::string_view key)
{
    return fmt::format("键 {} 的类型不对", json_string(key));
}

// Answers the entry or the text of the first problem. Only "key" is required; the other fields
// keep their defaults when absent, and unknown names are ignored.
std::variant<Entry, std::string> read_entry(const JsonValue& v)
{
    if (!v.is_object()) return std::string("entries 的元素不是对象");
    Entry e;
    const auto key = v.find("key");
    if (key == v.end()) return missing("key");
    if (!key->is_string()) return wrong_type("key");
    e.key = key->get<std::string>();
    if (auto it = v.find("selftest_mismatch"); it != v.end()) {
        if (!it->is_boolean()) return wrong_type("selftest_mismatch");
        e.selftest_mismatch = it->get<bool>();
    }
    if (auto it = v.find("device_lost"); it != v.end()) {
        const auto n = as_u32(*it);
        if (!n) return wrong_type("device_lost");
        e.device_lost = *n;
    }
    if (auto it = v.find("pass"); it != v.end() && !it->is_null()) {
        if (!it->is_object()) return wrong_type("pass");
        Pass p;
        // Checking presence first lets the at() calls below run without throwing and keeps
        // "missing" apart from "wrong type".
        for (const char* name : { "gpu_main_ms", "gpu_done_ms", "shift_ok" }) {
            if (!it->contains(name)) return missing(name);
        }
        const auto main_ms = as_f32(it->at("gpu_main_ms"));
        const auto done_ms = as_f32(it->at("gpu_done_ms"));
        if (!main_ms) return wrong_type("gpu_main_ms");
        if (!done_ms) return wrong_type("gpu_done_ms");
        if (!it->at("shift_ok").is_boolean()) return wrong_type("shift_ok");
        p.gpu_main_ms = *main_ms;
        p.gpu_done_ms = *done_ms;
        p.shift_ok = it->at("shift_ok").get<bool>();
        // Unlike the three names above, this one may be absent and then counts as false, so the
        // pass is still accepted.
        if (auto x = it->find("xform_ok"); x != it->end()) {
            if (!x->is_boolean()) return wrong_type("xform_ok");
            p.xform_ok = x->get<bool>();
        }
        e.pass = p;
    }
    return e;
}

} // namespace

std::variant<ParsedFile, std::string> parse_file(std::string_view text)
{
    // Comes before any parsing, so oversized text costs no parse work.
    if (text.size() > kMaxFileBytes) return fmt::format("文件超过 {} 字节", kMaxFileBytes);
    StrictCheck check;
    // The strict pass must come first: once the document is built, a repeated key has already been
    // merged and can no longer be seen.
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &check) || !check.error.empty())
        return check.error.empty() ? std::string("不是合法 JSON") : check.error;
    auto parsed = json::parse(text);
    if (parsed.is_error()) return parsed.error().message;
    const JsonValue& doc = *parsed;
    if (!doc.is_object()) return std::string("顶层不是对象");
    ParsedFile file;
    const auto version = doc.find("version");
    if (version == doc.end()) return missing("version");
    // Only the type is checked here. load compares the number, which lets it report a wrong
    // version separately from damage.
    const auto v = as_u32(*version);
    if (!v) return wrong_type("version");
    file.version = *v;
    const auto entries = doc.find("entries");
    if (entries == doc.end()) return missing("entries");
    if (!entries->is_array()) return wrong_type("entries");
    for (const JsonValue& item : *entries) {
        auto e = read_entry(item);
        // One bad entry refuses the whole file; entries read before it are discarded with it.
        if (auto* err = std::get_if<std::string>(&e)) return *err;
        file.entries.push_back(std::get<Entry>(std::move(e)));
    }
    return file;
}

// Files.

namespace {

// Reads at most kMaxFileBytes + 1 bytes without following a symlink planted at the path.
std::optional<std::string> read_file(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // fstat looks at the file already open, so the type checked is that of the very file that is
    // read, even if the path changes meanwhile.
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text;
    char buf[16384];
    // The loop runs until the text is over the limit, not just at it, so that parse_file sees an
    // oversized file as too large and not as a shortened one.
    while (text.size() <= kMaxFileBytes) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, size_t(n));
    }
    ::close(fd);
    return text;
}

} // namespace

VerdictCache::Loaded VerdictCache::load(std::string path, CacheMode mode)
{
    Loaded out;
    // Path and mode are set before any early return, so a cache that starts empty after damage can
    // still record and later save over the old file.
    out.cache.m_path = std::move(path);
    out.cache.m_mode = mode;
    if (mode == CacheMode::Off) return out;
    const auto text = read_file(out.cache.m_path);
    // A file that cannot be opened, as on a first run, is not worth a warning: the cache just
    // starts empty.
    if (!text) return out;
    auto parsed = parse_file(*text);
    if (auto* err = std::get_if<std::string>(&parsed)) {
        out.warning = fmt::format(
            "⚠️ GPU 判定缓存已损坏，按空处理：{}（{}）", out.cache.m_path, *err);
        return out;
    }
    ParsedFile& file = std::get<ParsedFile>(parsed);
    if (file.version != 1) {
        out.warning = fmt::format(
            "⚠️ GPU 判定缓存版本 {} 不对（应为 {}），按空处理：{}",
            file.version, 1, out.cache.m_path);
        return out;
    }
    if (file.entries.size() > kMaxEntries)
        file.entries.erase(file.entries.begin(), file.entries.end() - kMaxEntries);
    out.cache.m_entries = std::move(file.entries);
    return out;
}

std::optional<std::string> VerdictCache::save() const
{
    // The other modes write nothing and report no error, so callers need not check the mode first.
    if (m_mode != CacheMode::ReadWrite) return std::nullopt;
    if (auto written = write_file_private(m_path, serialise(m_entries)); written.is_error())
        return written.error().message;
    return std::nullopt;
}

// A mismatch refuses at once, a lost device only from the second loss on. The text completes the
// sentence that adapter_gate builds around cached_rejection.
std::optional<std::string> VerdictCache::rejection(std::string_view key) const
{
    for (const Entry& e : m_entries) {
        if (e.key != key) continue;
        if (e.selftest_mismatch) return std::string("自检像素不一致");
        if (e.device_lost >= 2) return fmt::format("设备丢失（累计 {} 次）", e.device_lost);
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Pass> VerdictCache::passed(std::string_view key) const
{
    // A rejection outranks a stored pass, because record can add a pass to an entry without
    // clearing its mismatch flag or loss count.
    if (m_mode == CacheMode::Off || rejection(key)) return std::nullopt;
    for (const Entry& e : m_entries) {
        if (e.key == key) return e.pass;
    }
    return std::nullopt;
}

// Changes only the entries in memory; save has to follow for the event to outlast the process.
void VerdictCache::record(std::string_view key, const VerdictEvent& event)
{
    if (m_mode != CacheMode::ReadWrite) return;
    Entry entry { std::string(key), false, 0, std::nullopt };
    if (auto it = std::find_if(
            m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.key == key; });
        it != m_entries.end()) {
        // Taking the entry out and appending it again below keeps its history and makes it the
        // newest. Lookups do not move entries.
        entry = std::move(*it);
        m_entries.erase(it);
    }
    if (const Pass* p = std::get_if<Pass>(&event)) {
        entry.pass = *p;
    } else if (std::holds_alternative<SelftestMismatch>(event)) {
        entry.selftest_mismatch = true;
        // The earlier pass goes, since this result contradicts it. A loss drops it too, so after a
        // single loss the key is neither passed nor rejected.
        entry.pass.reset();
    } else {
        // Stops at the maximum, because wrapping to 0 would lift the rejection.
        if (entry.device_lost < UINT32_MAX) entry.device_lost += 1;
        entry.pass.reset();
    }
    m_entries.push_back(std::move(entry));
    if (m_entries.size() > kMaxEntries)
        m_entries.erase(m_entries.begin(), m_entries.end() - kMaxEntries);
}

std::string default_path(std::string_view data_dir)
{
    std::string p(data_dir);
    // "/d" and "/d/" both give "/d/gpu/verdict.json". An empty folder gets no slash, which keeps
    // the path relative and not at the root.
    if (!p.empty() && p.back() != '/') p += '/';
    return p + "gpu/verdict.json";
}

std::string engine_key(std::string_view shader_source)
{
    // A change in any of the four parts gives a new key. Old entries are not deleted; they stop
    // matching and leave through the size cap.
    return fmt::format("{}+{:016x}+{}+{:016x}", kEngineVersion, fnv1a(shader_source), kSelftestRev,
        sources_hash());
}

std::string verdict_key(const AdapterFacts& f, std::string_view engine_key)
{
    // The driver texts are part of the key, so a driver update that changes them starts without a
    // verdict.
    return fmt::format("{}|{:#x}|{:#x}|{}|{}|{}|{}", debug_name(f.api), f.vendor, f.device, f.name,
        f.driver, f.driver_info, engine_key);
}

uint64_t fold_hashes(const std::vector<std::string_view>& texts)
{
    // front() needs at least one text, so an empty list answers 0.
    if (texts.empty()) return 0;
    uint64_t acc = fnv1a(texts.front());
    for (size_t i = 1; i < texts.size(); ++i)
        acc = fnv1a(texts[i]) ^ std::rotl(acc, 7);
    return acc;
}

} // namespace zrv::backend::verdict
