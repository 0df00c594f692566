#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/json/json.h"
#include "engine/parser/expr/ast.h"
#include "engine/parser/expr/scope.h"
#include "engine/parser/expr/wxs.h"
#include "engine/parser/template/component.h"
#include "engine/parser/template/forward.h"
#include "engine/parser/wxml/wxml_node.h"

namespace zrv::tmpl {

using NodeList = std::span<const wxml::WxmlNode>;
using NodeVec = wxml::NodeVec;

// Component tag → its expanded template nodes.
using ComponentTable = std::map<std::string, NodeVec, std::less<>>;

// Upper bounds of one render. Templates and components that use themselves would
// otherwise expand without end (a component used twice in its own template doubles at
// each level), so both kinds of expansion are counted per render.
inline constexpr std::uint32_t kTemplateBudget = 50000;
inline constexpr std::uint32_t kInstanceBudget = 50000;
inline constexpr std::uint32_t kMaxTemplateDepth = 16;
inline constexpr std::uint32_t kMaxComponentDepth = 32;
inline constexpr std::size_t kMaxWarnings = 256;
// Deepest nesting of elements being emitted at once (templates, includes, blocks and
// component templates included). Each level takes stack, and a component that nests
// itself 32 deep inside deep templates would otherwise run the thread's stack out.
inline constexpr std::uint32_t kMaxNesting = 1024;

// One step of a site path.
struct Seg {
    enum class Kind : std::uint8_t { Index, ListIndex, Key, Slot };
    Kind kind { Kind::Index };
    std::uint32_t index { 0 };
    // For Key: the key text already escaped (see escape_key), so it cannot mimic another
    // step or the separators of instance keys.
    std::string key;

    static Seg at(std::uint32_t i) { return { Kind::Index, i, {} }; }
    static Seg list_index(std::uint32_t i) { return { Kind::ListIndex, i, {} }; }
    static Seg keyed(std::string escaped) { return { Kind::Key, 0, std::move(escaped) }; }
    static Seg slot() { return { Kind::Slot, 0, {} }; }

    bool operator==(const Seg&) const = default;
};

// A wx:key text as it goes into a site: "%", "/", "@", "[", "]", "#", ".", "|" and "~"
// are written as "%XX", so a key can never close its brackets early, look like a list
// position, split an instance key for style isolation, or collide with the "~N"
// suffix that tells duplicates apart.
[[nodiscard]] std::string escape_key(std::string_view key);

void append_site(std::span<const Seg> path, std::string& out);

// One named template: its body and the node list it was defined in (a file's top
// level or an <import>'s children), whose definitions and WXS modules the body sees.
struct Def {
    const NodeVec* body { nullptr };
    const NodeVec* scope { nullptr };
};
using DefTable = std::map<std::string, Def, std::less<>>;

struct SlotCx;

// The context of one template scope (page, include, template use, component instance).
struct Frame {
    std::shared_ptr<const DefTable> table;
    const JsonValue* data { nullptr };
    // Borrowed from the instance expansion that made the frame (or ""), which outlives it.
    std::string_view owner;
    SlotCx* slot { nullptr };
    std::shared_ptr<const expr::WxsScope> wxs;
    std::uint32_t template_depth { 0 };
    std::uint32_t component_depth { 0 };
    // The data's non-empty "__nodeStyles" object, looked up once per frame rather than per
    // element; null when there is none.
    const JsonValue* node_styles { nullptr };
};

// The non-empty "__nodeStyles" object of a frame's data, or null.
[[nodiscard]] const JsonValue* node_styles_of(const JsonValue& data);

// Parsed binding expressions of one render, keyed by their trimmed text. Every text
// parsed during a render comes from the templates being rendered, so the cache is
// bounded by their size. Installed on the thread by Cx for the render's duration.
class ExprCache {
public:
    [[nodiscard]] const expr::Expr* get(std::string_view trimmed);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const
        {
            return std::hash<std::string_view> {}(s);
        }
    };
    std::unordered_map<std::string, std::optional<expr::Expr>, Hash, std::equal_to<>> m_map;
};

// The parsed form of a trimmed expression text from the current render's cache, or null
// when no render runs on this thread or the text does not parse.
[[nodiscard]] const expr::Expr* cached_expr(std::string_view trimmed);

// Evaluates a binding expression: trimmed; empty or unparsable text gives null. Uses the
// current render's cache when one is running on this thread.
[[nodiscard]] JsonValue eval_expr(std::string_view text, const expr::Scope& scope);

// eval_expr's result appended to `out` as a template shows it, without copying a value
// read from the scope.
void append_binding(std::string_view text, const expr::Scope& scope, std::string& out);

// The context of one render_root or collect_components call: definition and WXS memos,
// the site path, the event-chain stack, budgets and the component data of the page.
// Made per call, used by one thread, dropped at the end.
class Cx {
public:
    Cx(const ComponentTable& components, const JsonValue& data);
    ~Cx();
    Cx(const Cx&) = delete;
    Cx& operator=(const Cx&) = delete;

    class [[nodiscard]] PathGuard {
    public:
        explicit PathGuard(Cx* cx)
            : m_cx(cx)
        {
        }
        PathGuard(PathGuard&& o) noexcept
            : m_cx(std::exchange(o.m_cx, nullptr))
        {
        }
        PathGuard(const PathGuard&) = delete;
        PathGuard& operator=(const PathGuard&) = delete;
        PathGuard& operator=(PathGuard&&) = delete;
        ~PathGuard()
        {
            if (m_cx) m_cx->pop_seg();
        }

    private:
        Cx* m_cx;
    };

    void track_keys_in(NodeList nodes);
    PathGuard enter(Seg seg);
    [[nodiscard]] std::string site() const { return m_site; }
    [[nodiscard]] std::string_view site_view() const { return m_site; }
    [[nodiscard]] std::optional<std::string> site_identity(std::string_view prefix) const;
    [[nodiscard]] std::optional<std::string> keyed_identity(std::string_view prefix) const;
    [[nodiscard]] std::vector<Seg> path_snapshot() const { return m_path; }
    std::vector<Seg> swap_path(std::vector<Seg> path);

    [[nodiscard]] std::shared_ptr<const DefTable> table_of(const NodeVec& nodes);
    [[nodiscard]] std::shared_ptr<const DefTable> include_table(
        const Frame& frame, const NodeVec& nodes);
    [[nodiscard]] std::shared_ptr<const expr::WxsScope> wxs_of(const NodeVec& nodes);

    [[nodiscard]] const JsonValue* instance_data(std::string_view key, std::string_view tag) const;
    [[nodiscard]] bool comp_option(std::string_view tag, std::string_view option) const;
    [[nodiscard]] bool multiple_slots(std::string_view tag) const
    {
        return comp_option(tag, "multipleSlots");
    }

    // `owner` is borrowed until the matching pop_chain.
    bool push_chain(std::string_view owner, ChainFramePtr frame);
    void pop_chain(bool pushed);
    [[nodiscard]] std::vector<ChainFramePtr> chain_for(
        std::string_view owner, std::vector<ChainFramePtr> initial) const;

    [[nodiscard]] const ComponentTable& components() const { return m_components; }
    [[nodiscard]] bool track_keys() const { return m_track_keys; }
    [[nodiscard]] bool has_wxs() const { return m_has_wxs; }
    [[nodiscard]] bool collecting() const { return m_collected.has_value(); }
    void start_collecting() { m_collected.emplace(); }
    std::vector<Occurrence>& collected() { return *m_collected; }

    // One more level of element nesting until the guard goes away; none at kMaxNesting.
    class [[nodiscard]] NestingGuard {
    public:
        explicit NestingGuard(std::uint32_t* depth)
            : m_depth(depth)
        {
        }
        NestingGuard(NestingGuard&& o) noexcept
            : m_depth(std::exchange(o.m_depth, nullptr))
        {
        }
        NestingGuard(const NestingGuard&) = delete;
        NestingGuard& operator=(const NestingGuard&) = delete;
        NestingGuard& operator=(NestingGuard&&) = delete;
        ~NestingGuard()
        {
            if (m_depth) --*m_depth;
        }
        [[nodiscard]] explicit operator bool() const { return m_depth != nullptr; }

    private:
        std::uint32_t* m_depth;
    };
    NestingGuard nest()
    {
        if (m_nesting >= kMaxNesting) return NestingGuard(nullptr);
        ++m_nesting;
        return NestingGuard(&m_nesting);
    }

    // The memo of the render, where lists here may record into it and take from it: not
    // inside a component's template (whose top nodes are edited after they are made), rich
    // text (whose children are replaced), an item being recorded, or a collecting walk.
    [[nodiscard]] ExpansionMemo* memo_here() const
    {
        return m_memo && m_opaque == 0 && !m_recording && !collecting() ? m_memo : nullptr;
    }
    void set_memo(ExpansionMemo* memo) { m_memo = memo; }
    [[nodiscard]] std::uint32_t nesting() const { return m_nesting; }

    // Where the element being made sits in the rendered tree: its index in each list from the
    // root's down. Exact wherever memo_here() is.
    [[nodiscard]] std::span<const std::uint32_t> out_path() const { return m_out_path; }
    void push_out(std::size_t index) { m_out_path.push_back(static_cast<std::uint32_t>(index)); }
    void pop_out() { m_out_path.pop_back(); }

    // Content made until the guard goes away is edited or replaced after it is made.
    class [[nodiscard]] OpaqueGuard {
    public:
        explicit OpaqueGuard(Cx& cx)
            : m_cx(cx)
        {
            ++m_cx.m_opaque;
        }
        OpaqueGuard(const OpaqueGuard&) = delete;
        OpaqueGuard& operator=(const OpaqueGuard&) = delete;
        ~OpaqueGuard() { --m_cx.m_opaque; }

    private:
        Cx& m_cx;
    };
    // An item being expanded for the memo until the guard goes away: lists inside it record
    // nothing of their own.
    class [[nodiscard]] RecordingGuard {
    public:
        explicit RecordingGuard(Cx& cx)
            : m_cx(cx)
        {
            m_cx.m_recording = true;
        }
        RecordingGuard(const RecordingGuard&) = delete;
        RecordingGuard& operator=(const RecordingGuard&) = delete;
        ~RecordingGuard() { m_cx.m_recording = false; }

    private:
        Cx& m_cx;
    };

    // Takes one unit of the budget; false when it is used up.
    bool take_template_budget();
    bool take_instance_budget();

private:
    void pop_seg();

    struct KeyHash {
        std::size_t operator()(const std::array<std::uintptr_t, 3>& k) const
        {
            return std::hash<std::uintptr_t> {}(k[0] * 31u + k[1])
                ^ std::hash<std::uintptr_t> {}(k[2] * 1000003u);
        }
    };

    // Memos keyed on node-list addresses. Every list they see is a child list of the
    // caller's page nodes or component table, which are borrowed for the whole render and
    // never change, so no address can be freed and reused while the memo exists. Tables
    // that key the include memo are themselves held by these memos.
    std::unordered_map<std::array<std::uintptr_t, 3>, std::shared_ptr<const DefTable>, KeyHash>
        m_tables;
    std::vector<Seg> m_path;
    // The site text of m_path, kept as steps come and go, and its length before each step:
    // every element of a keyed list asks for it.
    std::string m_site;
    std::vector<std::uint32_t> m_site_marks;
    std::uint32_t m_key_steps { 0 };
    std::optional<std::vector<Occurrence>> m_collected;
    std::unordered_map<std::array<std::uintptr_t, 3>, std::shared_ptr<const expr::WxsScope>,
        KeyHash>
        m_wxs;
    std::vector<std::pair<std::string_view, ChainFramePtr>> m_chains;
    const ComponentTable& m_components;
    const JsonValue* m_comp_data { nullptr };
    const JsonValue* m_comp_opts { nullptr };
    ExprCache m_exprs;
    ExprCache* m_previous_exprs { nullptr };
    std::uint32_t m_template_budget { kTemplateBudget };
    std::uint32_t m_instance_budget { kInstanceBudget };
    std::uint32_t m_nesting { 0 };
    ExpansionMemo* m_memo { nullptr };
    std::vector<std::uint32_t> m_out_path;
    std::uint32_t m_opaque { 0 };
    bool m_recording { false };
    bool m_track_keys { false };
    bool m_has_wxs { false };
};

// Prints "⚠️ " + message once per process; at most kMaxWarnings distinct texts are ever
// printed. Any thread.
void warn_once(std::string_view message);
// Forgets the printed texts (tests).
void reset_warnings_for_testing();

} // namespace zrv::tmpl
