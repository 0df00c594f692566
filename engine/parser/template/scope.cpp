/*
 * Holds the state and helpers that one template expansion runs on: parsed expressions, the path to
 * the current node, template and WXS tables, component data and budgets. While a Cx lives, its
 * constructor has made its expression cache the thread's current one, and the evaluation functions
 * here pick it up from there. Steps entered on the path are mirrored in a text, from which node
 * identities are made. Warnings are apart from this: they are shared by the whole process and
 * guarded by a lock.
 */
#include "engine/parser/template/scope.h"

#include <charconv>
#include <cstdio>
#include <mutex>
#include <set>

#include "engine/parser/expr/eval.h"
#include "engine/parser/expr/js_value.h"
#include "engine/parser/expr/wxs_scope.h"
#include "engine/parser/template/for_loop.h"
#include "engine/parser/template/text_util.h"

namespace zrv::tmpl {

namespace {

// The cache of the innermost living Cx on this thread; null outside any, in which case expressions
// are parsed on every evaluation.
thread_local ExprCache* t_exprs = nullptr;

// Identifies a node list by address and length, not content, so a list must stay in place and
// unchanged while results are cached for it. The first number separates tables made from the same
// list.
std::array<std::uintptr_t, 3> key_of(std::uintptr_t a, const NodeVec& nodes)
{
    return { a, reinterpret_cast<std::uintptr_t>(nodes.data()), nodes.size() };
}

struct Warnings {
    std::mutex lock;
    std::set<std::string, std::less<>> seen;
};

Warnings& warnings()
{
    // Allocated once and never freed, so that code still running during process exit can warn.
    static Warnings* w = new Warnings;
    return *w;
}

} // namespace

const JsonValue* node_styles_of(const JsonValue& data)
{
    if (!data.is_object()) return nullptr;
    auto styles = data.find("__nodeStyles");
    if (styles == data.end() || !styles->is_object() || styles->empty()) return nullptr;
    return &*styles;
}

// Encodes the characters that structure an identity, so a key cannot imitate a path step: "a/b"
// becomes "a%2Fb". The repeat mark that render_for adds after escaping stays distinct too, since a
// key "a~2" becomes "a%7E2".
std::string escape_key(std::string_view key)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(key.size());
    for (char c : key) {
        switch (c) {
        case '%':
        case '/':
        case '@':
        case '[':
        case ']':
        case '#':
        case '.':
        case '|':
        case '~': {
            const auto b = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
            break;
        }
        default:
            out += c;
        }
    }
    return out;
}

namespace {

void append_number(std::uint32_t n, std::string& out)
{
    // Ten digits hold the largest value, 4294967295, so the conversion cannot run out of room.
    char buf[10];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    (void)ec;
    out.append(buf, end);
}

// Index 0, key "a", index 2 and a slot give "0[a].2.s". A list position 3 is "[#3]", while a key
// "#3" arrives escaped and gives "[%233]".
void append_seg(const Seg& s, bool first, std::string& out)
{
    switch (s.kind) {
    case Seg::Kind::Index:
        if (!first) out += '.';
        append_number(s.index, out);
        break;
    case Seg::Kind::ListIndex:
        out += "[#";
        append_number(s.index, out);
        out += ']';
        break;
    case Seg::Kind::Key:
        out += '[';
        out += s.key;
        out += ']';
        break;
    case Seg::Kind::Slot:
        out += ".s";
        break;
    }
}

} // namespace

void append_site(std::span<const Seg> path, std::string& out)
{
    bool first = true;
    for (const Seg& s : path) {
        append_seg(s, first, out);
        first = false;
    }
}

const expr::Expr* ExprCache::get(std::string_view trimmed)
{
    auto it = m_map.find(trimmed);
    if (it == m_map.end()) {
        auto parsed = expr::parse(trimmed);
        // A failed parse is stored as an empty entry, so a bad text is parsed only once.
        std::optional<expr::Expr> e;
        if (parsed.is_ok()) e.emplace(parsed.release_value());
        it = m_map.emplace(std::string(trimmed), std::move(e)).first;
    }
    return it->second ? &*it->second : nullptr;
}

// Null means either no cache or a text that does not parse; callers must be ready to fall back to
// eval_expr.
const expr::Expr* cached_expr(std::string_view trimmed)
{
    return t_exprs ? t_exprs->get(trimmed) : nullptr;
}

// Empty and unparsable texts both give null rather than an error.
JsonValue eval_expr(std::string_view text, const expr::Scope& scope)
{
    const std::string_view t = text::trim(text);
    if (t.empty()) return JsonValue();
    if (t_exprs) {
        const expr::Expr* e = t_exprs->get(t);
        return e ? expr::eval::eval(*e, scope) : JsonValue();
    }
    auto parsed = expr::parse(t);
    return parsed.is_ok() ? expr::eval::eval(parsed.value(), scope) : JsonValue();
}

void append_binding(std::string_view text, const expr::Scope& scope, std::string& out)
{
    const std::string_view t = text::trim(text);
    if (t.empty()) return;
    if (t_exprs) {
        // The borrowed result lives until the end of this statement, which keeps the value behind
        // get() valid while it is rendered.
        if (const expr::Expr* e = t_exprs->get(t))
            expr::js_value::append_rendered(expr::eval::eval_borrowed(*e, scope).get(), out);
        return;
    }
    auto parsed = expr::parse(t);
    if (parsed.is_ok())
        expr::js_value::append_rendered(
            expr::eval::eval_borrowed(parsed.value(), scope).get(), out);
}

// Keeps pointers into data, which must therefore outlive this object.
Cx::Cx(const ComponentTable& components, const JsonValue& data)
    : m_components(components)
    , m_track_keys(!components.empty())
{
    if (data.is_object()) {
        if (auto it = data.find("$comp"); it != data.end() && it->is_object()) m_comp_data = &*it;
        if (auto it = data.find("$copt"); it != data.end() && it->is_object()) m_comp_opts = &*it;
    }
    // Saved so that a nested Cx can hand the cache back. Nested objects must end in reverse order,
    // on the thread that made them.
    m_previous_exprs = std::exchange(t_exprs, &m_exprs);
}

Cx::~Cx()
{
    t_exprs = m_previous_exprs;
}

// Only ever switches tracking on. Call it before entering steps, as enter() records nothing while
// tracking is off.
void Cx::track_keys_in(NodeList nodes)
{
    if (m_track_keys) return;
    for (const auto& n : nodes) {
        if (for_loop::has_wx_key(n)) {
            m_track_keys = true;
            return;
        }
    }
}

Cx::PathGuard Cx::enter(Seg seg)
{
    if (!m_track_keys) return PathGuard(nullptr);
    if (seg.kind == Seg::Kind::Key) ++m_key_steps;
    // The length before the step is what pop_seg() cuts back to: from "0[a]" the mark is 4, and
    // leaving ".2" restores those four characters.
    m_site_marks.push_back(static_cast<std::uint32_t>(m_site.size()));
    // Must precede the push: it needs to know whether the path is still empty, and seg is moved
    // away afterwards.
    append_seg(seg, m_path.empty(), m_site);
    m_path.push_back(std::move(seg));
    return PathGuard(this);
}

void Cx::pop_seg()
{
    if (m_path.back().kind == Seg::Kind::Key) --m_key_steps;
    m_path.pop_back();
    m_site.resize(m_site_marks.back());
    m_site_marks.pop_back();
}

std::optional<std::string> Cx::site_identity(std::string_view prefix) const
{
    if (!m_track_keys) return std::nullopt;
    // Made at its final size: a short identity stays in the string's own buffer and a long
    // one takes no more than it needs (growing from that buffer would double it).
    std::string out(prefix.size() + 1 + m_site.size(), '|');
    prefix.copy(out.data(), prefix.size());
    m_site.copy(out.data() + prefix.size() + 1, m_site.size());
    return out;
}

std::optional<std::string> Cx::keyed_identity(std::string_view prefix) const
{
    if (!m_track_keys) return std::nullopt;
    // Some keyed step or list position must be involved. Keys have '[' and '#' escaped, so they
    // cannot bring "[#" into a prefix built from path text.
    if (m_key_steps == 0 && prefix.find("[#") == std::string_view::npos) return std::nullopt;
    return site_identity(prefix);
}

// Returns the former path, so that a second call with it restores the state. The text, marks and
// key count are rebuilt to fit the new path, which keeps pop_seg() working on it.
std::vector<Seg> Cx::swap_path(std::vector<Seg> path)
{
    std::swap(m_path, path);
    m_key_steps = 0;
    m_site.clear();
    m_site_marks.clear();
    for (const Seg& s : m_path) {
        m_key_steps += s.kind == Seg::Kind::Key;
        m_site_marks.push_back(static_cast<std::uint32_t>(m_site.size()));
        append_seg(s, m_site_marks.size() == 1, m_site);
    }
    return path;
}

std::shared_ptr<const DefTable> Cx::table_of(const NodeVec& nodes)
{
    const auto key = key_of(0, nodes);
    if (auto it = m_tables.find(key); it != m_tables.end()) return it->second;
    auto table = std::make_shared<DefTable>();
    // Imported definitions first, so the file's own templates replace them.
    for (const auto& n : nodes) {
        if (n.is_text || n.tag != "import") continue;
        for (const auto& c : n.children) {
            if (c.is_text || c.tag != "template") continue;
            if (const std::string* name = c.get_attr("name"))
                (*table)[std::string(text::trim(*name))] = Def { &c.children, &n.children };
        }
    }
    for (const auto& n : nodes) {
        if (n.is_text || n.tag != "template") continue;
        if (const std::string* name = n.get_attr("name"))
            (*table)[std::string(text::trim(*name))] = Def { &n.children, &nodes };
    }
    std::shared_ptr<const DefTable> shared = std::move(table);
    m_tables.emplace(key, shared);
    return shared;
}

std::shared_ptr<const DefTable> Cx::include_table(const Frame& frame, const NodeVec& nodes)
{
    auto own = table_of(nodes);
    // Nothing to add, so the inherited table is shared instead of copied.
    if (own->empty()) return frame.table;
    const auto key = key_of(reinterpret_cast<std::uintptr_t>(frame.table.get()), nodes);
    // With no inherited table this is the very key table_of() used, and its result is found here,
    // which is already the right answer.
    if (auto it = m_tables.find(key); it != m_tables.end()) return it->second;
    // The inherited table is copied, not changed, as other frames may hold it; the included file's
    // templates then replace those of the same name.
    auto merged = std::make_shared<DefTable>(frame.table ? *frame.table : DefTable {});
    for (const auto& [name, def] : *own)
        (*merged)[name] = def;
    std::shared_ptr<const DefTable> shared = std::move(merged);
    m_tables.emplace(key, shared);
    return shared;
}

std::shared_ptr<const expr::WxsScope> Cx::wxs_of(const NodeVec& nodes)
{
    const auto key = key_of(0, nodes);
    auto it = m_wxs.find(key);
    // A null scan result is stored as well, so a list without modules is scanned once.
    if (it == m_wxs.end()) it = m_wxs.emplace(key, expr::wxs_scope::scan(nodes)).first;
    if (it->second) m_has_wxs = true;
    return it->second;
}

const JsonValue* Cx::instance_data(std::string_view key, std::string_view tag) const
{
    if (!m_comp_data) return nullptr;
    // Data for the one instance wins over data given for its tag.
    if (auto it = m_comp_data->find(key); it != m_comp_data->end()) return &*it;
    if (auto it = m_comp_data->find(tag); it != m_comp_data->end()) return &*it;
    return nullptr;
}

bool Cx::comp_option(std::string_view tag, std::string_view option) const
{
    if (!m_comp_opts) return false;
    auto t = m_comp_opts->find(tag);
    if (t == m_comp_opts->end() || !t->is_object()) return false;
    auto o = t->find(option);
    return o != t->end() && expr::eval::truthy(*o);
}

// The result must be passed to pop_chain(), so that a null frame, which was not pushed, removes
// nothing. Pairs must nest.
bool Cx::push_chain(std::string_view owner, ChainFramePtr frame)
{
    if (!frame) return false;
    m_chains.emplace_back(owner, std::move(frame));
    return true;
}

void Cx::pop_chain(bool pushed)
{
    if (pushed) m_chains.pop_back();
}

std::vector<ChainFramePtr> Cx::chain_for(
    std::string_view owner, std::vector<ChainFramePtr> initial) const
{
    // Newest first, behind the frames already in initial; frames of other owners are skipped.
    for (auto it = m_chains.rbegin(); it != m_chains.rend(); ++it) {
        if (it->first == owner) initial.push_back(it->second);
    }
    return initial;
}

// Counts down and is not given back on return, so it limits the total number of uses and not just
// their depth.
bool Cx::take_template_budget()
{
    if (m_template_budget == 0) return false;
    --m_template_budget;
    return true;
}

bool Cx::take_instance_budget()
{
    if (m_instance_budget == 0) return false;
    --m_instance_budget;
    return true;
}

void warn_once(std::string_view message)
{
    Warnings& w = warnings();
    std::lock_guard lock(w.lock);
    // Once the limit of distinct messages is reached, new ones are dropped silently.
    if (w.seen.size() >= kMaxWarnings) return;
    if (!w.seen.emplace(message).second) return;
    std::string line = "⚠️ ";
    line += message;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void reset_warnings_for_testing()
{
    Warnings& w = warnings();
    std::lock_guard lock(w.lock);
    w.seen.clear();
}

} // namespace zrv::tmpl
