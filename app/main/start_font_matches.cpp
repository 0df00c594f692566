#include "app/main/start_font_matches.h"

#include <fontconfig/fontconfig.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThreadPool>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace zrv::app {

namespace {

using SubstituteFn = FcBool (*)(FcConfig*, FcPattern*, FcMatchKind);
using MatchFn = FcPattern* (*)(FcConfig*, FcPattern*, FcResult*);
using SortFn = FcFontSet* (*)(FcConfig*, FcPattern*, FcBool, FcCharSet**, FcResult*);

// fontconfig's own function behind the program's of the same name.
template <typename Fn> Fn fontconfig_fn(const char* name)
{
    auto fn = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
    if (!fn) {
        if (void* lib = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_NOLOAD))
            fn = reinterpret_cast<Fn>(dlsym(lib, name));
    }
    // The program links fontconfig: without it there is nothing to answer with.
    if (!fn) std::abort();
    return fn;
}

SubstituteFn fontconfig_substitute()
{
    static const SubstituteFn s_fn = fontconfig_fn<SubstituteFn>("FcConfigSubstitute");
    return s_fn;
}

MatchFn fontconfig_match()
{
    static const MatchFn s_fn = fontconfig_fn<MatchFn>("FcFontMatch");
    return s_fn;
}

SortFn fontconfig_sort()
{
    static const SortFn s_fn = fontconfig_fn<SortFn>("FcFontSort");
    return s_fn;
}

enum class Op { Match, Sort };

constexpr int kMaxRequests = 64;
constexpr int kMaxPending = 16;
constexpr qint64 kMaxStoreBytes = 64 * 1024;

void destroy(FcPattern* p)
{
    if (p) FcPatternDestroy(p);
}

// One value of a pattern with its object and binding.
struct PatternValue {
    const char* object;
    FcValue value;
    FcValueBinding binding;
};

// A request as it reached fontconfig: the pattern before the configuration's substitutions,
// and whether a match or a sorted list was asked of it.
struct Request {
    Op op = Op::Match;
    FcPattern* raw = nullptr;

    Request() = default;
    Request(Op o, FcPattern* p)
        : op(o)
        , raw(p)
    {
    }
    Request(Request&& other) noexcept
        : op(other.op)
        , raw(std::exchange(other.raw, nullptr))
    {
    }
    Request(const Request& other)
        : op(other.op)
        , raw(other.raw ? FcPatternDuplicate(other.raw) : nullptr)
    {
    }
    Request& operator=(Request other)
    {
        std::swap(op, other.op);
        std::swap(raw, other.raw);
        return *this;
    }
    ~Request() { destroy(raw); }
};

// Its answers, worked out ahead: the substituted pattern (handed over in place of the
// substitution while `substitute` holds), the pattern the match or sort is asked with, and
// that answer. Each is handed out once.
struct Prepared {
    Op op = Op::Match;
    FcPattern* raw = nullptr;
    FcPattern* substituted = nullptr;
    FcPattern* key = nullptr;
    // The values of `substituted` and `key` in order, read on the preparing thread: fontconfig
    // hands a pattern's values out by position only, walking the list from its head each time,
    // so reading a long family list value by value on the UI thread took a quadratic walk.
    // Their strings point into those patterns.
    std::vector<PatternValue> substituted_values;
    std::vector<PatternValue> key_values;
    FcPattern* match = nullptr;
    FcFontSet* sorted = nullptr;
    FcResult result = FcResultNoMatch;
    bool substitute = false;
    // fontconfig's hashes of the values: most patterns asked about differ in them.
    FcChar32 raw_hash = 0;
    FcChar32 key_hash = 0;

    void release()
    {
        destroy(raw);
        destroy(substituted);
        destroy(key);
        destroy(match);
        if (sorted) FcFontSetDestroy(sorted);
        *this = {};
    }
    bool empty() const { return !substitute && !match && !sorted; }
};

struct State {
    std::mutex lock;
    // The thread whose requests are noted: the UI thread, which builds the first screen.
    std::thread::id ui;
    // Answering and recording until the first frame.
    std::atomic<bool> open { true };
    std::atomic<int> answered { 0 };
    std::string store;
    FcConfig* config = nullptr;
    int app_fonts = 0;
    std::vector<Prepared> prepared;
    QByteArray kept;
    // Patterns as they were when their substitution was asked, until their match or sort.
    std::vector<std::pair<const FcPattern*, FcPattern*>> pending;
    std::vector<Request> asked;
};

// Never destroyed: fontconfig may be asked from any thread until the process ends.
State& state()
{
    static State* s_state = new State;
    return *s_state;
}

// Fonts the program added to the configuration itself: one added after the answers were
// worked out could be a better match.
int application_fonts()
{
    const FcFontSet* set = FcConfigGetFonts(nullptr, FcSetApplication);
    return set ? set->nfont : 0;
}

bool same_value(const FcValue& a, const FcValue& b)
{
    if (a.type != b.type) return false;
    // fontconfig's own comparison ignores case in strings; file names do not.
    if (a.type == FcTypeString)
        return std::strcmp(
                   reinterpret_cast<const char*>(a.u.s), reinterpret_cast<const char*>(b.u.s))
            == 0;
    return FcValueEqual(a, b);
}

// Calls `each(object, value, binding)` for every value in order; false as soon as it does.
template <typename Each> bool for_each_value(const FcPattern* p, Each&& each)
{
    const int objects = FcPatternObjectCount(p);
    FcPatternIter it;
    FcPatternIterStart(p, &it);
    // An iterator stays on the last object once it has passed it: counted, not tested.
    for (int i = 0; i < objects; ++i) {
        if (i > 0 && !FcPatternIterNext(p, &it)) return false;
        if (!FcPatternIterIsValid(p, &it)) return false;
        const char* object = FcPatternIterGetObject(p, &it);
        const int count = FcPatternIterValueCount(p, &it);
        for (int k = 0; k < count; ++k) {
            FcValue v;
            FcValueBinding b;
            if (FcPatternIterGetValue(p, &it, k, &v, &b) != FcResultMatch) return false;
            if (!each(object, v, b)) return false;
        }
    }
    return true;
}

// Every value of `p` in order; empty when one cannot be read.
std::vector<PatternValue> values_of(const FcPattern* p)
{
    std::vector<PatternValue> out;
    const bool ok = for_each_value(p, [&](const char* o, const FcValue& v, FcValueBinding b) {
        out.push_back({ o, v, b });
        return true;
    });
    if (!ok) out.clear();
    return out;
}

// Equal objects with equal values in the same order and with the same bindings: what decides
// a substitution's, a match's or a sort's answer (FcPatternEqual leaves the bindings out).
// `a` is a pattern's values as values_of reads them.
bool same_pattern(const std::vector<PatternValue>& a, const FcPattern* b)
{
    size_t next = 0;
    const bool ok = for_each_value(b, [&](const char* o, const FcValue& v, FcValueBinding binding) {
        if (next == a.size()) return false;
        const PatternValue& mine = a[next++];
        // Object names come from fontconfig's one table.
        return std::strcmp(mine.object, o) == 0 && mine.binding == binding
            && same_value(mine.value, v);
    });
    return ok && next == a.size();
}

bool same_pattern(const FcPattern* a, const FcPattern* b)
{
    const int objects = FcPatternObjectCount(a);
    if (objects != FcPatternObjectCount(b)) return false;
    FcPatternIter ia;
    FcPatternIter ib;
    FcPatternIterStart(a, &ia);
    FcPatternIterStart(b, &ib);
    for (int i = 0; i < objects; ++i) {
        if (i > 0 && (!FcPatternIterNext(a, &ia) || !FcPatternIterNext(b, &ib))) return false;
        if (!FcPatternIterIsValid(a, &ia) || !FcPatternIterIsValid(b, &ib)) return false;
        // Object names come from fontconfig's one table.
        if (std::strcmp(FcPatternIterGetObject(a, &ia), FcPatternIterGetObject(b, &ib)) != 0)
            return false;
        const int count = FcPatternIterValueCount(a, &ia);
        if (count != FcPatternIterValueCount(b, &ib)) return false;
        for (int k = 0; k < count; ++k) {
            FcValue va;
            FcValue vb;
            FcValueBinding ba;
            FcValueBinding bb;
            if (FcPatternIterGetValue(a, &ia, k, &va, &ba) != FcResultMatch
                || FcPatternIterGetValue(b, &ib, k, &vb, &bb) != FcResultMatch)
                return false;
            if (ba != bb || !same_value(va, vb)) return false;
        }
    }
    return true;
}

// `p` made to hold the values `with` lists (as values_of reads them). False where a binding
// cannot be set from outside fontconfig (`p` is then left as it was).
bool overwrite(FcPattern* p, const std::vector<PatternValue>& with)
{
    if (with.empty()) return false;
    for (const PatternValue& v : with) {
        if (v.binding != FcValueBindingStrong && v.binding != FcValueBindingWeak) return false;
    }
    while (FcPatternObjectCount(p) > 0) {
        FcPatternIter it;
        FcPatternIterStart(p, &it);
        if (!FcPatternDel(p, FcPatternIterGetObject(p, &it))) return false;
    }
    // Each object's values are put in front, last first: appending walks the whole list for
    // every value.
    for (size_t end = with.size(); end > 0;) {
        size_t begin = end - 1;
        while (begin > 0 && std::strcmp(with[begin - 1].object, with[end - 1].object) == 0)
            --begin;
        for (size_t i = end; i-- > begin;) {
            const PatternValue& v = with[i];
            const FcBool added = v.binding == FcValueBindingStrong
                ? FcPatternAdd(p, v.object, v.value, FcFalse)
                : FcPatternAddWeak(p, v.object, v.value, FcFalse);
            if (!added) return false;
        }
        end = begin;
    }
    return true;
}

bool overwrite(FcPattern* p, const FcPattern* with)
{
    return overwrite(p, values_of(with));
}

// A request a line: "match" or "sort", then each value as object:type:binding:text, all
// separated by tabs. Only patterns of strings, numbers and truth values, with no tab or line
// break inside a string, are kept.
QByteArray request_line(const Request& r)
{
    QByteArray line = r.op == Op::Match ? "match" : "sort";
    const bool ok = for_each_value(r.raw, [&](const char* o, const FcValue& v, FcValueBinding b) {
        if (b != FcValueBindingStrong && b != FcValueBindingWeak) return false;
        QByteArray text;
        char type = 0;
        switch (v.type) {
        case FcTypeString:
            type = 's';
            text = reinterpret_cast<const char*>(v.u.s);
            if (text.contains('\t') || text.contains('\n')) return false;
            break;
        case FcTypeInteger:
            type = 'i';
            text = QByteArray::number(v.u.i);
            break;
        case FcTypeDouble:
            type = 'd';
            text = QByteArray::number(v.u.d, 'g', 17);
            break;
        case FcTypeBool:
            type = 'b';
            text = QByteArray::number(v.u.b);
            break;
        default:
            return false;
        }
        line += '\t' + QByteArray(o) + ':' + type + ':' + (b == FcValueBindingStrong ? 's' : 'w')
            + ':' + text;
        return true;
    });
    return ok ? line + '\n' : QByteArray();
}

bool parse_request(const QByteArray& line, Request& out)
{
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() < 2 || (fields[0] != "match" && fields[0] != "sort")) return false;
    FcPattern* p = FcPatternCreate();
    if (!p) return false;
    Request r(fields[0] == "match" ? Op::Match : Op::Sort, p);
    for (qsizetype i = 1; i < fields.size(); ++i) {
        const QByteArray& field = fields[i];
        const qsizetype a = field.indexOf(':');
        if (a <= 0 || field.size() < a + 5 || field[a + 2] != ':' || field[a + 4] != ':')
            return false;
        const QByteArray object = field.left(a);
        const char type = field[a + 1];
        const char binding = field[a + 3];
        const QByteArray text = field.mid(a + 5);
        FcValue v {};
        bool ok = true;
        switch (type) {
        case 's':
            v.type = FcTypeString;
            v.u.s = reinterpret_cast<const FcChar8*>(text.constData());
            break;
        case 'i':
            v.type = FcTypeInteger;
            v.u.i = text.toInt(&ok);
            break;
        case 'd':
            v.type = FcTypeDouble;
            v.u.d = text.toDouble(&ok);
            ok = ok && std::isfinite(v.u.d);
            break;
        case 'b':
            v.type = FcTypeBool;
            v.u.b = text.toInt(&ok);
            break;
        default:
            ok = false;
        }
        if (!ok || (binding != 's' && binding != 'w')) return false;
        const FcBool added = binding == 's' ? FcPatternAdd(p, object.constData(), v, FcTrue)
                                            : FcPatternAddWeak(p, object.constData(), v, FcTrue);
        if (!added) return false;
    }
    out = std::move(r);
    return true;
}

std::vector<Request> read_store(const std::string& path, QByteArray& text)
{
    std::vector<Request> out;
    QFile file(QString::fromStdString(path));
    if (path.empty() || file.size() > kMaxStoreBytes || !file.open(QIODevice::ReadOnly)) return out;
    text = file.readAll();
    for (const QByteArray& line : text.split('\n')) {
        if (static_cast<int>(out.size()) == kMaxRequests) break;
        Request r;
        if (parse_request(line, r)) out.push_back(std::move(r));
    }
    return out;
}

// Answers hold for the configuration they were worked out in. Under the lock.
bool answers_hold(const State& s, FcConfig* config)
{
    return !s.prepared.empty() && (!config || config == s.config)
        && FcConfigGetCurrent() == s.config && application_fonts() == s.app_fonts;
}

// Notes the request `p` ends in, made from the pattern its substitution began with.
void note(State& s, Op op, const FcPattern* p)
{
    auto it = std::find_if(
        s.pending.begin(), s.pending.end(), [p](const auto& e) { return e.first == p; });
    if (it == s.pending.end()) return;
    FcPattern* raw = it->second;
    s.pending.erase(it);
    const bool seen = std::any_of(s.asked.begin(), s.asked.end(),
        [&](const Request& r) { return r.op == op && same_pattern(r.raw, raw); });
    if (seen || static_cast<int>(s.asked.size()) == kMaxRequests)
        destroy(raw);
    else
        s.asked.emplace_back(op, raw);
}

} // namespace

void StartFontMatches::set_store(std::string path)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    s.store = std::move(path);
    s.ui = std::this_thread::get_id();
}

void StartFontMatches::prepare()
{
    State& s = state();
    std::string store;
    {
        std::lock_guard guard(s.lock);
        if (!s.open.load(std::memory_order_relaxed)) return;
        store = s.store;
    }
    QByteArray text;
    const std::vector<Request> requests = read_store(store, text);
    FcConfig* config = FcConfigGetCurrent();
    const int app_fonts = application_fonts();
    {
        std::lock_guard guard(s.lock);
        s.kept = text;
        s.config = config;
        s.app_fonts = app_fonts;
    }
    for (const Request& r : requests) {
        if (!s.open.load(std::memory_order_relaxed)) return;
        Prepared p;
        p.op = r.op;
        p.raw = FcPatternDuplicate(r.raw);
        p.substituted = FcPatternDuplicate(r.raw);
        if (!p.raw || !p.substituted) {
            p.release();
            continue;
        }
        fontconfig_substitute()(nullptr, p.substituted, FcMatchPattern);
        p.substituted_values = values_of(p.substituted);
        // Handed over only where the copy comes out exactly as fontconfig's substitution.
        if (FcPattern* copy = FcPatternDuplicate(r.raw)) {
            p.substitute
                = overwrite(copy, p.substituted_values) && same_pattern(copy, p.substituted);
            FcPatternDestroy(copy);
        }
        p.raw_hash = FcPatternHash(p.raw);
        p.key = FcPatternDuplicate(p.substituted);
        if (p.key) {
            FcDefaultSubstitute(p.key);
            p.key_values = values_of(p.key);
            p.key_hash = FcPatternHash(p.key);
            if (r.op == Op::Match)
                p.match = fontconfig_match()(nullptr, p.key, &p.result);
            else
                p.sorted = fontconfig_sort()(nullptr, p.key, FcFalse, nullptr, &p.result);
        }
        std::unique_lock guard(s.lock);
        if (p.empty() || !s.open.load(std::memory_order_relaxed)) {
            guard.unlock();
            p.release();
            continue;
        }
        s.prepared.push_back(p);
    }
}

void StartFontMatches::finish()
{
    State& s = state();
    std::vector<Prepared> unused;
    std::vector<Request> asked;
    std::vector<std::pair<const FcPattern*, FcPattern*>> pending;
    QByteArray kept;
    std::string store;
    {
        std::lock_guard guard(s.lock);
        if (!s.open.exchange(false)) return;
        unused.swap(s.prepared);
        asked.swap(s.asked);
        pending.swap(s.pending);
        kept = s.kept;
        store = s.store;
    }
    for (Prepared& p : unused)
        p.release();
    for (auto& [key, raw] : pending)
        destroy(raw);
    QByteArray text;
    for (const Request& r : asked)
        text += request_line(r);
    if (store.empty() || text.isEmpty() || text == kept) return;
    // Off the UI thread: a saved file is synced to disk.
    QThreadPool::globalInstance()->start([store, text] {
        const QString path = QString::fromStdString(store);
        QDir().mkpath(QFileInfo(path).path());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(text);
        file.commit();
    });
}

int StartFontMatches::answered()
{
    return state().answered.load(std::memory_order_relaxed);
}

} // namespace zrv::app

// The program's own FcConfigSubstitute, FcFontMatch and FcFontSort: every caller in the
// process (Qt's font engines among them) reaches these first, and fontconfig's behind them.
// Until the first frame they note what is asked and hand out what was prepared for it.

extern "C" __attribute__((visibility("default"))) FcBool FcConfigSubstitute(
    FcConfig* config, FcPattern* p, FcMatchKind kind)
{
    using namespace zrv::app;
    State& s = state();
    if (p && kind == FcMatchPattern && s.open.load(std::memory_order_acquire)) {
        std::lock_guard guard(s.lock);
        if (s.open.load(std::memory_order_relaxed) && !config
            && std::this_thread::get_id() == s.ui) {
            if (static_cast<int>(s.pending.size()) == kMaxPending) {
                destroy(s.pending.front().second);
                s.pending.erase(s.pending.begin());
            }
            std::erase_if(s.pending, [&](auto& e) {
                if (e.first != p) return false;
                destroy(e.second);
                return true;
            });
            if (FcPattern* raw = FcPatternDuplicate(p)) s.pending.emplace_back(p, raw);
            if (answers_hold(s, config)) {
                const FcChar32 hash = FcPatternHash(p);
                for (Prepared& prepared : s.prepared) {
                    if (!prepared.substitute || prepared.raw_hash != hash
                        || !same_pattern(prepared.raw, p))
                        continue;
                    prepared.substitute = false;
                    if (!overwrite(p, prepared.substituted_values)) {
                        // Out of memory half-way: the pattern as it came, for fontconfig.
                        overwrite(p, prepared.raw);
                        break;
                    }
                    s.answered.fetch_add(1, std::memory_order_relaxed);
                    return FcTrue;
                }
            }
        }
    }
    return fontconfig_substitute()(config, p, kind);
}

extern "C" __attribute__((visibility("default"))) FcPattern* FcFontMatch(
    FcConfig* config, FcPattern* p, FcResult* result)
{
    using namespace zrv::app;
    State& s = state();
    if (p && s.open.load(std::memory_order_acquire)) {
        std::lock_guard guard(s.lock);
        if (s.open.load(std::memory_order_relaxed)) {
            note(s, Op::Match, p);
            if (answers_hold(s, config)) {
                const FcChar32 hash = FcPatternHash(p);
                for (Prepared& prepared : s.prepared) {
                    if (!prepared.match || prepared.key_hash != hash
                        || !same_pattern(prepared.key_values, p))
                        continue;
                    FcPattern* match = std::exchange(prepared.match, nullptr);
                    if (result) *result = prepared.result;
                    s.answered.fetch_add(1, std::memory_order_relaxed);
                    return match;
                }
            }
        }
    }
    return fontconfig_match()(config, p, result);
}

extern "C" __attribute__((visibility("default"))) FcFontSet* FcFontSort(
    FcConfig* config, FcPattern* p, FcBool trim, FcCharSet** csp, FcResult* result)
{
    using namespace zrv::app;
    State& s = state();
    if (p && !trim && !csp && s.open.load(std::memory_order_acquire)) {
        std::lock_guard guard(s.lock);
        if (s.open.load(std::memory_order_relaxed)) {
            note(s, Op::Sort, p);
            if (answers_hold(s, config)) {
                const FcChar32 hash = FcPatternHash(p);
                for (Prepared& prepared : s.prepared) {
                    if (!prepared.sorted || prepared.key_hash != hash
                        || !same_pattern(prepared.key_values, p))
                        continue;
                    FcFontSet* sorted = std::exchange(prepared.sorted, nullptr);
                    if (result) *result = prepared.result;
                    s.answered.fetch_add(1, std::memory_order_relaxed);
                    return sorted;
                }
            }
        }
    }
    return fontconfig_sort()(config, p, trim, csp, result);
}
