/*
 * Turns source text into pages, data and component tables, and results back into text, so that
 * tests can compare literals. A parse error is recorded as a test failure and replaced by an empty
 * page or a default value, and the test runs on. The functions are inline because several test
 * sources include them.
 */
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "engine/json/json.h"
#include "engine/parser/template/template_engine.h"
#include "engine/parser/wxml/serialize.h"
#include "engine/parser/wxml/wxml_parser.h"

namespace zrv::tmpl::testing {

inline NodeVec parse_wxml(std::string_view source)
{
    auto nodes = wxml::parse(source);
    // EXPECT and not ASSERT, because gtest allows ASSERT only in functions that return void.
    EXPECT_TRUE(nodes.is_ok()) << source;
    return nodes.is_ok() ? nodes.release_value() : NodeVec {};
}

inline JsonValue parse_json(std::string_view text)
{
    auto v = json::parse(text);
    EXPECT_TRUE(v.is_ok()) << text;
    return v.is_ok() ? v.release_value() : JsonValue();
}

// Renders a page source against data (JSON text) and components (tag → source).
inline std::string render(
    std::string_view page, std::string_view data = "{}", const ComponentTable& components = {})
{
    return wxml::serialize::to_source(
        TemplateEngine::render_root(parse_wxml(page), parse_json(data), components));
}

inline ComponentTable table(std::initializer_list<std::pair<std::string, std::string_view>> entries)
{
    ComponentTable t;
    for (const auto& [tag, source] : entries)
        t.emplace(tag, parse_wxml(source));
    return t;
}

inline std::string collect(
    std::string_view page, std::string_view data, const ComponentTable& components)
{
    // Only collects: the page is not rendered to source here.
    return occurrences_json(
        TemplateEngine::collect_components(parse_wxml(page), parse_json(data), components));
}

} // namespace zrv::tmpl::testing
