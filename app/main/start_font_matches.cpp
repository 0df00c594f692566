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
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace zrv::app {

namespace {

using MatchFn = FcPattern* (*)(FcConfig*, FcPattern*, FcResult*);

// fontconfig's own FcFontMatch, behind the program's.
MatchFn fontconfig_match()
{
    static const MatchFn s_match = [] {
        auto fn = reinterpret_cast<MatchFn>(dlsym(RTLD_NEXT, "FcFontMatch"));
        if (!fn) {
            if (void* lib = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_NOLOAD))
                fn = reinterpret_cast<MatchFn>(dlsym(lib, "FcFontMatch"));
        }
        // The program links fontconfig: without it there is nothing to answer with.
        if (!fn) std::abort();
        return fn;
    }();
    return s_match;
}

// What Qt's font engine asks about a face: the family it chose, the face's file and index
// and the pixel size, before fontconfig's substitutions.
struct Request {
    std::string family;
    std::string file;
    int index = 0;
    double pixel_size = 0;

    bool operator==(const Request&) const = default;
};

constexpr int kMaxRequests = 64;
constexpr qint64 kMaxStoreBytes = 64 * 1024;

struct Prepared {
    FcPattern* pattern;
    FcPattern* match;
    FcResult result;
};

struct State {
    std::mutex lock;
    // Answering and recording until the first frame.
    std::atomic<bool> open { true };
    std::atomic<int> answered { 0 };
    std::string store;
    FcConfig* config = nullptr;
    int app_fonts = 0;
    std::vector<Prepared> prepared;
    std::vector<Request> kept;
    std::vector<Request> asked;
};

// Never destroyed: fontconfig may be asked from any thread until the process ends.
State& state()
{
    static State* s_state = new State;
    return *s_state;
}

// The pattern Qt's font engine builds for a face, with fontconfig's substitutions done.
FcPattern* engine_pattern(const Request& r)
{
    FcPattern* p = FcPatternCreate();
    if (!p) return nullptr;
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(r.family.c_str()));
    FcPatternAddString(p, FC_FILE, reinterpret_cast<const FcChar8*>(r.file.c_str()));
    FcPatternAddInteger(p, FC_INDEX, r.index);
    if (r.pixel_size > 0.1) FcPatternAddDouble(p, FC_PIXEL_SIZE, r.pixel_size);
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    return p;
}

// Fonts the program added to the configuration itself: one added after the answers were
// worked out could be a better match.
int application_fonts()
{
    const FcFontSet* set = FcConfigGetFonts(nullptr, FcSetApplication);
    return set ? set->nfont : 0;
}

// The request a substituted engine pattern was made from; false for other matches (no file).
bool request_of(const FcPattern* p, Request& out)
{
    FcChar8* family = nullptr;
    FcChar8* file = nullptr;
    if (FcPatternGetString(p, FC_FAMILY, 0, &family) != FcResultMatch
        || FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch)
        return false;
    out.family = reinterpret_cast<const char*>(family);
    out.file = reinterpret_cast<const char*>(file);
    out.index = 0;
    FcPatternGetInteger(p, FC_INDEX, 0, &out.index);
    out.pixel_size = 0;
    FcPatternGetDouble(p, FC_PIXEL_SIZE, 0, &out.pixel_size);
    return !out.family.empty() && !out.file.empty();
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

// Equal objects with equal values in the same order and with the same bindings: what decides
// a match's answer (FcPatternEqual leaves the bindings out).
bool same_pattern(const FcPattern* a, const FcPattern* b)
{
    const int objects = FcPatternObjectCount(a);
    if (objects != FcPatternObjectCount(b)) return false;
    FcPatternIter ia;
    FcPatternIter ib;
    FcPatternIterStart(a, &ia);
    FcPatternIterStart(b, &ib);
    // An iterator stays on the last object once it has passed it: counted, not tested.
    for (int i = 0; i < objects; ++i) {
        if (i > 0 && (!FcPatternIterNext(a, &ia) || !FcPatternIterNext(b, &ib))) return false;
        if (!FcPatternIterIsValid(a, &ia) || !FcPatternIterIsValid(b, &ib)) return false;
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

// One request a line: pixel size, face index, family, file, separated by tabs.
std::vector<Request> read_store(const std::string& path)
{
    std::vector<Request> out;
    QFile file(QString::fromStdString(path));
    if (path.empty() || file.size() > kMaxStoreBytes || !file.open(QIODevice::ReadOnly)) return out;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (static_cast<int>(out.size()) == kMaxRequests) break;
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 4) continue;
        bool size_ok = false;
        bool index_ok = false;
        Request r;
        r.pixel_size = fields[0].toDouble(&size_ok);
        r.index = fields[1].toInt(&index_ok);
        r.family = fields[2].toStdString();
        r.file = fields[3].toStdString();
        if (!size_ok || !index_ok || r.family.empty() || !r.file.starts_with('/')) continue;
        out.push_back(std::move(r));
    }
    return out;
}

QByteArray store_text(const std::vector<Request>& requests)
{
    QByteArray text;
    for (const Request& r : requests) {
        // A tab or line break inside a name would break the line apart: not kept.
        if (r.family.find_first_of("\t\n") != std::string::npos
            || r.file.find_first_of("\t\n") != std::string::npos)
            continue;
        text += QByteArray::number(r.pixel_size, 'g', 17) + '\t' + QByteArray::number(r.index)
            + '\t' + QByteArray::fromStdString(r.family) + '\t' + QByteArray::fromStdString(r.file)
            + '\n';
    }
    return text;
}

// Until the first frame: notes the request and hands out its prepared answer, if any.
FcPattern* answer(State& s, FcConfig* config, FcPattern* p, FcResult* result)
{
    Request r;
    if (!request_of(p, r)) return nullptr;
    std::lock_guard guard(s.lock);
    if (!s.open.load(std::memory_order_relaxed)) return nullptr;
    if (static_cast<int>(s.asked.size()) < kMaxRequests
        && std::find(s.asked.begin(), s.asked.end(), r) == s.asked.end())
        s.asked.push_back(r);
    if (s.prepared.empty()) return nullptr;
    // Answers hold for the configuration they were worked out in.
    if ((config && config != s.config) || FcConfigGetCurrent() != s.config
        || application_fonts() != s.app_fonts)
        return nullptr;
    for (auto it = s.prepared.begin(); it != s.prepared.end(); ++it) {
        if (!same_pattern(it->pattern, p)) continue;
        FcPattern* match = it->match;
        if (result) *result = it->result;
        FcPatternDestroy(it->pattern);
        s.prepared.erase(it);
        s.answered.fetch_add(1, std::memory_order_relaxed);
        return match;
    }
    return nullptr;
}

} // namespace

void StartFontMatches::set_store(std::string path)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    s.store = std::move(path);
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
    std::vector<Request> requests = read_store(store);
    FcConfig* config = FcConfigGetCurrent();
    const int app_fonts = application_fonts();
    {
        std::lock_guard guard(s.lock);
        s.kept = requests;
        s.config = config;
        s.app_fonts = app_fonts;
    }
    for (const Request& r : requests) {
        if (!s.open.load(std::memory_order_relaxed)) return;
        FcPattern* pattern = engine_pattern(r);
        if (!pattern) continue;
        FcResult result = FcResultNoMatch;
        FcPattern* match = fontconfig_match()(nullptr, pattern, &result);
        std::unique_lock guard(s.lock);
        if (!match || !s.open.load(std::memory_order_relaxed)) {
            guard.unlock();
            FcPatternDestroy(pattern);
            if (match) FcPatternDestroy(match);
            continue;
        }
        s.prepared.push_back({ pattern, match, result });
    }
}

void StartFontMatches::finish()
{
    State& s = state();
    std::vector<Prepared> unused;
    std::vector<Request> asked;
    std::vector<Request> kept;
    std::string store;
    {
        std::lock_guard guard(s.lock);
        if (!s.open.exchange(false)) return;
        unused.swap(s.prepared);
        asked.swap(s.asked);
        kept = s.kept;
        store = s.store;
    }
    for (const Prepared& p : unused) {
        FcPatternDestroy(p.pattern);
        FcPatternDestroy(p.match);
    }
    if (store.empty() || asked.empty() || asked == kept) return;
    // Off the UI thread: a saved file is synced to disk.
    QThreadPool::globalInstance()->start([store, text = store_text(asked)] {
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

// The program's FcFontMatch: every caller in the process (Qt's font engines among them)
// reaches this one first, and fontconfig's behind it.
extern "C" __attribute__((visibility("default"))) FcPattern* FcFontMatch(
    FcConfig* config, FcPattern* p, FcResult* result)
{
    zrv::app::State& s = zrv::app::state();
    if (p && s.open.load(std::memory_order_acquire)) {
        if (FcPattern* match = zrv::app::answer(s, config, p, result)) return match;
    }
    return zrv::app::fontconfig_match()(config, p, result);
}
