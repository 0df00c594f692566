#include "engine/renderer/wxml_renderer/wxml_renderer.h"

#include "engine/renderer/components/base_style.h"
#include "engine/renderer/components/rich_text/rich_text.h"
#include "engine/renderer/wxml_renderer/draw.h"
#include "engine/renderer/wxml_renderer/relayout/tree_walks.h"
#include "engine/text/text_renderer.h"

#include <atomic>

namespace zrv::wxml_renderer {

namespace {

std::atomic<std::uint64_t> s_next_serial { 1 };

} // namespace

std::unique_ptr<WxmlRenderer> WxmlRenderer::create(
    wxss::StyleSheet sheet, float width, float height, float scale)
{
    return std::unique_ptr<WxmlRenderer>(new WxmlRenderer(std::move(sheet), width, height, scale));
}

WxmlRenderer::WxmlRenderer(wxss::StyleSheet sheet, float width, float height, float scale)
    : m_text_renderer(text::shared_fonts())
    , m_viewport_width(width)
    , m_viewport_height(height)
    , m_scale(scale)
    , m_serial(s_next_serial.fetch_add(1))
    , m_painter(std::make_shared<WxmlPainter>(*this))
{
    m_plain_builder = [this](layout::LayoutTree& t, const wxml::WxmlNode& n, const Ancestors& a,
                          const InheritedText& i, size_t index, size_t count, bool positioned,
                          std::vector<RenderNode>& out) {
        if (auto built = build_tree(t, n, a, i, index, count, positioned))
            out.push_back(std::move(*built));
    };
    // Pages expand their rich text while templates render; the expansion is ours.
    components::rich_text::install_expander();
    set_style_sheet(std::move(sheet));
}

WxmlRenderer::~WxmlRenderer() = default;

void WxmlRenderer::inputs_changed()
{
    ++m_inputs_serial;
}

void WxmlRenderer::set_component_templates(tmpl::ComponentTable templates)
{
    m_component_templates = std::move(templates);
    inputs_changed();
}

void WxmlRenderer::set_style_sheet(wxss::StyleSheet sheet)
{
    sheet.ensure_button_hover();
    m_attr_selectors = sheet.has_attr_selectors();
    m_generated_content = sheet.has_generated_content();
    m_style_sheet = std::make_shared<const wxss::StyleSheet>(std::move(sheet));
    inputs_changed();
}

void WxmlRenderer::set_viewport_size(float width, float height)
{
    m_viewport_width = width;
    m_viewport_height = height;
    inputs_changed();
}

void WxmlRenderer::set_scale(float scale)
{
    m_scale = scale;
    inputs_changed();
}

void WxmlRenderer::set_text_renderer(std::shared_ptr<text::TextRenderer> renderer)
{
    m_text_renderer = std::move(renderer);
    inputs_changed();
}

void WxmlRenderer::set_painter(std::shared_ptr<PagePainter> painter)
{
    m_painter = painter ? std::move(painter) : std::make_shared<NullPainter>();
}

std::pair<std::uint64_t, std::uint64_t> WxmlRenderer::layout_node_counts() const
{
    if (!m_cached_layout) return { 0, 0 };
    const layout::LayoutTree& tree = *m_cached_layout->tree;
    std::uint64_t reachable = 0;
    std::vector<layout::NodeId> pending { m_cached_layout->root };
    while (!pending.empty()) {
        const layout::NodeId n = pending.back();
        pending.pop_back();
        ++reachable;
        for (layout::NodeId child : tree.children(n))
            pending.push_back(child);
    }
    return { tree.node_count(), reachable };
}

bool same_data(const JsonValue& a, const JsonValue& b)
{
    using T = JsonValue::value_t;
    // Iterative: page data may nest as deep as the JSON reader allows.
    std::vector<std::pair<const JsonValue*, const JsonValue*>> pending { { &a, &b } };
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        if (x->type() != y->type()) return false;
        switch (x->type()) {
        case T::null:
        case T::discarded:
            break;
        case T::boolean:
            if (x->get<bool>() != y->get<bool>()) return false;
            break;
        case T::string:
            if (x->get_ref<const std::string&>() != y->get_ref<const std::string&>()) return false;
            break;
        case T::number_integer:
            if (x->get<std::int64_t>() != y->get<std::int64_t>()) return false;
            break;
        case T::number_unsigned:
            if (x->get<std::uint64_t>() != y->get<std::uint64_t>()) return false;
            break;
        case T::number_float:
            if (!(x->get<double>() == y->get<double>())) return false;
            break;
        case T::binary:
            if (*x != *y) return false;
            break;
        case T::array:
            if (x->size() != y->size()) return false;
            for (size_t i = 0; i < x->size(); ++i)
                pending.emplace_back(&(*x)[i], &(*y)[i]);
            break;
        case T::object: {
            if (x->size() != y->size()) return false;
            auto yi = y->begin();
            for (auto xi = x->begin(); xi != x->end(); ++xi, ++yi) {
                if (xi.key() != yi.key()) return false;
                pending.emplace_back(&xi.value(), &yi.value());
            }
            break;
        }
        }
    }
    return true;
}

void sync_data(JsonValue& into, const JsonValue& from)
{
    using T = JsonValue::value_t;
    // Iterative, like same_data. Containers of the same shape are walked; anything else is
    // assigned whole.
    std::vector<std::pair<JsonValue*, const JsonValue*>> pending { { &into, &from } };
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        if (x->type() == y->type()) {
            switch (y->type()) {
            case T::string: {
                std::string& s = x->get_ref<std::string&>();
                const std::string& t = y->get_ref<const std::string&>();
                if (s != t) s = t;
                continue;
            }
            case T::array:
                if (x->size() != y->size()) break;
                for (size_t i = 0; i < y->size(); ++i)
                    pending.emplace_back(&(*x)[i], &(*y)[i]);
                continue;
            case T::object: {
                if (x->size() != y->size()) break;
                bool same_keys = true;
                auto yi = y->begin();
                for (auto xi = x->begin(); same_keys && xi != x->end(); ++xi, ++yi)
                    same_keys = xi.key() == yi.key();
                if (!same_keys) break;
                yi = y->begin();
                for (auto xi = x->begin(); xi != x->end(); ++xi, ++yi)
                    pending.emplace_back(&xi.value(), &yi.value());
                continue;
            }
            default:
                break;
            }
        }
        *x = *y;
    }
}

} // namespace zrv::wxml_renderer
