// The fixture pages (tests/fixtures/pages): golden dumps under both profiles, the page dump's
// errors, and random data edits whose incremental relayout must match a fresh build.

#include "engine/renderer/components/layout_profile.h"
#include "engine/renderer/wxml_renderer/query/selector_query.h"
#include "engine/renderer/wxml_renderer/relayout/relayout.h"
#include "engine/renderer/wxml_renderer/relayout/snapshot.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "tests/engine/renderer/wxml_renderer/page_support.h"
#include "tests/support/page_dump/page_dump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace zrv::wxml_renderer {
namespace {

namespace fs = std::filesystem;

const fs::path kPageFixtures = fs::path(ZRV_FIXTURES_DIR) / "pages";

// A folder counts as a fixture only when it holds a page.wxml, so other folders beside the pages
// are passed over.
std::vector<std::string> fixture_names()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kPageFixtures))
        if (entry.is_directory() && fs::exists(entry.path() / "page.wxml"))
            names.push_back(entry.path().filename().string());
    // The directory iterator gives entries in no set order; sorting makes each run visit and
    // report the fixtures alike.
    std::sort(names.begin(), names.end());
    return names;
}

// Reads in binary so that the comparison is byte for byte. A file that cannot be opened reads as
// an empty string, so a missing golden shows up as a mismatch with the dump and not as an error
// here.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Each name also picks the golden's file name, as in expected.skyline.json. The order matters to
// the relayout test, which gives the profiles successive seeds.
const char* const kProfiles[] = { "skyline", "webview" };

TEST(PageFixtures, GoldenDumps)
{
    // ZRV_UPDATE_GOLDENS=1 rewrites the files; check every change by hand before committing.
    const bool update = std::getenv("ZRV_UPDATE_GOLDENS") != nullptr;
    const auto names = fixture_names();
    // Without a lower bound, a wrong or empty fixture folder would let the loop below run zero
    // times and the test pass. Adding fixtures needs no change here.
    ASSERT_GE(names.size(), 7u);
    for (const std::string& name : names) {
        for (const char* profile : kProfiles) {
            SCOPED_TRACE(name + " " + profile);
            page_dump::Options options;
            options.folder = kPageFixtures / name;
            options.profile = profile;
            auto dump = page_dump::dump_folder(options);
            // Comes before the assertion, which leaves the test on failure: the tests that follow
            // start from skyline whichever profile was dumped last.
            components::layout_profile::set_active("skyline");
            ASSERT_FALSE(dump.is_error()) << dump.error().message;
            const fs::path golden
                = kPageFixtures / name / (std::string("expected.") + profile + ".json");
            // Only the presence of the variable is tested, so any value, even 0, turns on
            // rewriting. In that mode nothing is compared, and the test can fail only when a dump
            // itself fails.
            if (update) {
                std::ofstream(golden, std::ios::binary) << dump.value();
                continue;
            }
            EXPECT_EQ(dump.value(), read_file(golden));
        }
    }
}

// The dump without the relayout counts, which say how the layout was reached.
std::string without_counts(const std::string& dump)
{
    // Works on whole lines, so it relies on each count standing on a line of its own; anything
    // sharing that line would go too. Each kept line gets its newline back, so whether the input
    // ended in one makes no difference.
    std::istringstream in(dump);
    std::string out, line;
    while (std::getline(in, line))
        if (line.find("\"kept\":") == std::string::npos
            && line.find("\"rebuilt\":") == std::string::npos)
            out += line + "\n";
    return out;
}

// The page dump binary under the environment switches of incremental layout and the style
// memo, each read once per process: the dump is the golden one either way.
TEST(PageFixtures, DumpsDoNotDependOnTheSwitches)
{
    // The trailing space in an entry separates its assignments from the binary's path when the
    // command is put together.
    const char* const switches[] = { "", "ZORV_NO_INCREMENTAL_LAYOUT=1 ", "ZORV_NO_STYLE_MEMO= ",
        "ZORV_NO_INCREMENTAL_LAYOUT=1 ZORV_NO_STYLE_MEMO=1 ZORV_LAYOUT_VERIFY=1 " };
    for (const char* name : { "settings", "feeds" }) {
        const std::string golden = read_file(kPageFixtures / name / "expected.skyline.json");
        for (const char* env : switches) {
            SCOPED_TRACE(std::string(name) + " " + env);
            // A new process per entry is what lets the switches take effect, since this process
            // may have read them already. Messages on stderr are dropped so that only the dump
            // itself is compared.
            const std::string command = std::string("env ") + env + ZRV_PAGE_DUMP + " "
                + (kPageFixtures / name).string() + " --profile skyline 2>/dev/null";
            FILE* pipe = popen(command.c_str(), "r");
            ASSERT_NE(pipe, nullptr);
            std::string out;
            char buffer[4096];
            size_t n = 0;
            // The pipe is read to its end before pclose, because a child still writing to a closed
            // pipe would be killed and give a non-zero status.
            while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
                out.append(buffer, n);
            EXPECT_EQ(pclose(pipe), 0);
            // The counts are taken out of both sides: with incremental layout switched off the
            // numbers of kept and rebuilt nodes may differ from the golden's while the boxes must
            // not.
            EXPECT_EQ(without_counts(out), without_counts(golden));
        }
    }
}

TEST(PageDump, BadInputNamesTheFileAndLine)
{
    const fs::path dir = fs::temp_directory_path() / "zrv_page_dump_bad";
    // A failed assertion below returns before the clean-up at the end, so files of an earlier run
    // may remain. The first case needs a folder without a template.
    fs::remove_all(dir);
    fs::create_directories(dir / "page");
    auto write
        = [&](const char* file, const char* text) { std::ofstream(dir / "page" / file) << text; };
    struct Case {
        const char* name;
        std::function<void()> setup;
        const char* message_start;
    };
    // The cases share one folder and run in this order, each adding to or overwriting what the one
    // before left. "broken data", for instance, writes only data.json and counts on the valid
    // template and style sheet from "missing data", so cases cannot be reordered or dropped
    // singly.
    const Case cases[] = {
        { "missing template", [] {}, "page.wxml:0:" },
        { "broken template", [&] { write("page.wxml", "<view>\n<text>\n</view>"); },
            "page.wxml:3:" },
        { "missing data",
            [&] {
                // Replaces the broken template of the case before, so that loading gets past it
                // and reaches the missing data.json.
                write("page.wxml", "<view/>");
                write("page.wxss", "");
            },
            "data.json:0:" },
        { "broken data", [&] { write("data.json", "{\n \"a\": 1,\n}"); }, "data.json:3:" },
        { "component outside",
            [&] {
                // Mends data.json first, or its error would be reported again. The component path
                // that climbs out of the page folder stands on the third line of page.json, which
                // is the line expected.
                write("data.json", "{}");
                write("page.json", "{\n\"usingComponents\": {\n\"x\": \"../../outside/x\"}}");
            },
            "page.json:3:" },
        { "import outside",
            [&] {
                // Takes the outside component away again, leaving the import on the template's
                // first line as the only error.
                write("page.json", "{}");
                write("page.wxml", "<import src=\"../../secret.wxml\"/>\n<view/>");
            },
            "page.wxml:1:" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        auto loaded = page_dump::load_page(dir / "page");
        ASSERT_TRUE(loaded.is_error());
        const std::string expected = (dir / "page" / c.message_start).string();
        EXPECT_TRUE(loaded.error().message.starts_with(expected)) << loaded.error().message;
    }
    fs::remove_all(dir);
}

// The HTML the browser oracles are recorded from: attributes go out as written, so that
// attribute selectors match there too, and text without a line height of its own, a text
// element's or the bare text a view holds, gets the engine's normal one.
TEST(PageDump, HtmlExportKeepsAttributesAndTextLineHeights)
{
    const fs::path dir = fs::temp_directory_path() / "zrv_page_dump_html";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "page.wxml")
        << "<view class=\"note\" data-kind=\"{{kind}}\" aria-label=\"a b\">\u4f60\u597d</view>"
           "<view><text>Hi</text></view><view class=\"tall\">\u4f60\u597d</view>";
    std::ofstream(dir / "page.wxss") << ".tall { line-height: 30px; }";
    std::ofstream(dir / "data.json") << "{ \"kind\": \"refund\" }";
    test::ScopedProfile skyline("skyline");
    page_dump::Page page = page_dump::load_page(dir).value();
    auto renderer = WxmlRenderer::create(page.sheet, 375, 667);
    (void)renderer->update_layout_if_needed(page.templ, page.data, Viewport { 0, 667 });
    const std::string html = page_dump::html_of(page, *renderer);
    // The first view holds bare text, so its own div carries the line height; the second holds
    // only a text element, so the span carries it and the div has no style. The third has a line
    // height from the style sheet and gets none added. The data-zrv numbers run in document order
    // over elements, 0 to 3, and bare text takes no number.
    const char* const expected[] = {
        "<div data-tag=\"view\" data-zrv=\"0\" style=\"line-height: 1.375;\"",
        " class=\"note\"",
        " data-kind=\"refund\"",
        " aria-label=\"a b\"",
        "<div data-tag=\"view\" data-zrv=\"1\">",
        "<span data-tag=\"text\" data-zrv=\"2\" style=\"line-height: 1.1777;\">Hi</span>",
        "<div data-tag=\"view\" data-zrv=\"3\" class=\"tall\">",
    };
    for (const char* part : expected)
        EXPECT_NE(html.find(part), std::string::npos) << part << "\n" << html;
    fs::remove_all(dir);
}

// Random edits of page data: text, inserts, removals and moves anywhere in lists, flags
// that switch wx:if, classes and inline styles, nested lists, generated content.
class DataEditor {
public:
    // The edits follow wholly from the seed and the data passed in, so a failing run can be
    // repeated. That holds for one standard library: uniform_int_distribution may give other
    // numbers in another.
    explicit DataEditor(std::uint32_t seed)
        : m_random(seed)
    {
    }

    // Makes at most one change, to a value picked evenly from the whole document, containers and
    // the root included. Some calls change nothing: a null is left alone, and so is an object
    // three times in four. The collected pointers serve for this one change only, since inserting
    // or erasing can leave them dangling.
    void edit(JsonValue& data)
    {
        std::vector<JsonValue*> values;
        collect(data, values);
        if (values.empty()) return;
        JsonValue& target = *values[pick(values.size())];
        switch (target.type()) {
        case JsonValue::value_t::string:
            target = kTexts[pick(std::size(kTexts))];
            break;
        case JsonValue::value_t::boolean:
            target = !target.get<bool>();
            break;
        case JsonValue::value_t::number_integer:
        case JsonValue::value_t::number_unsigned:
        case JsonValue::value_t::number_float:
            // One time in three the number becomes a double, otherwise an int, from 0 to 299
            // either way, so a value can change its JSON type as well as its size.
            target = pick(3) == 0 ? JsonValue(static_cast<double>(pick(300)))
                                  : JsonValue(static_cast<int>(pick(300)));
            break;
        case JsonValue::value_t::array:
            edit_list(target);
            break;
        case JsonValue::value_t::object:
            if (!target.empty() && pick(4) == 0) {
                auto it = target.begin();
                std::advance(it, static_cast<long>(pick(target.size())));
                // Keys that begin with "$" are never erased directly; when one is picked, the call
                // ends without an edit.
                if (!it.key().starts_with("$")) target.erase(it);
            }
            break;
        default:
            break;
        }
    }

private:
    static constexpr const char* kTexts[]
        = { "", "短", "A much longer line of text that has to wrap across the card",
              "一段比较长的中文文字，用来检查换行之后高度是否一致。", "1", "on", "item active",
              "👍 emoji" };

    // Gives an index from 0 to n - 1. For n of 0 it returns 0 without drawing, as n - 1 would wrap
    // round to the largest size_t.
    size_t pick(size_t n)
    {
        return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(m_random);
    }

    // Two of the four draws lead to a move, which makes moves twice as likely as inserts or
    // removals. Empty lists stay empty, since each branch checks the length first.
    void edit_list(JsonValue& list)
    {
        const size_t n = list.size();
        switch (pick(4)) {
        case 0: // insert a copy anywhere
            // There are n + 1 places for n elements, the end included. Copying an existing element
            // also produces lists in which two items are equal, keys and all.
            if (n > 0) list.insert(list.begin() + static_cast<long>(pick(n + 1)), list[pick(n)]);
            break;
        case 1: // remove anywhere
            if (n > 0) list.erase(list.begin() + static_cast<long>(pick(n)));
            break;
        default: { // move one element
            if (n < 2) break;
            JsonValue moved = list[pick(n)];
            const size_t from = pick(n);
            moved = list[from];
            list.erase(list.begin() + static_cast<long>(from));
            // After the erase the list has n - 1 elements and so n places, which pick(n) covers
            // exactly. With three elements the index is 0, 1 or 2, where 2 appends; the element
            // may also land where it was.
            list.insert(list.begin() + static_cast<long>(pick(n)), std::move(moved));
            break;
        }
        }
    }

    // Lists a value before its children, and containers as well as leaves, so that whole lists and
    // objects can be picked. What lies under "$copt" is not walked and is never picked as a
    // target.
    void collect(JsonValue& v, std::vector<JsonValue*>& out)
    {
        out.push_back(&v);
        if (v.is_array())
            for (auto& c : v)
                collect(c, out);
        else if (v.is_object())
            for (auto it = v.begin(); it != v.end(); ++it)
                if (it.key() != "$copt") collect(it.value(), out);
    }

    std::mt19937 m_random;
};

std::string dump_text(const WxmlRenderer& renderer)
{
    return page_dump::to_text(page_dump::dump_layout(renderer, false));
}

// One live renderer carries its layout through all the edits of a fixture and profile, while a
// second renderer is built from nothing after each step with the same sheet, components and data.
// Their dumps must be the same text. The engine's own layout check runs alongside.
TEST(PageFixtures, IncrementalRelayoutMatchesAFreshBuild)
{
    layout_verify::set_enabled_for_testing(true);
    // Earlier tests in the process may have raised the counter, so the end of the test compares
    // against this value and not against zero.
    const std::uint64_t failures = layout_verify_failures();
    for (const std::string& name : fixture_names()) {
        // Each fixture's edits follow from its own name, so adding a fixture leaves the
        // edits of the others as they were.
        std::uint32_t seed = 2166136261u;
        for (const char c : name)
            seed = (seed ^ static_cast<unsigned char>(c)) * 16777619u;
        for (const char* profile : kProfiles) {
            SCOPED_TRACE(name + " " + profile);
            test::ScopedProfile scoped(profile);
            auto loaded = page_dump::load_page(kPageFixtures / name);
            ASSERT_FALSE(loaded.is_error()) << loaded.error().message;
            page_dump::Page page = loaded.release_value();
            auto live = WxmlRenderer::create(page.sheet, 375, 667);
            live->set_component_templates(page.components);
            const Viewport viewport { 0, 667 };
            JsonValue data = page.data;
            (void)live->update_layout_if_needed(page.templ, data, viewport);
            // The increment gives the second profile the next seed, so the two profiles go through
            // different series of edits.
            DataEditor editor(seed++);
            for (int step = 0; step < 24; ++step) {
                SCOPED_TRACE(step);
                const JsonValue before = data;
                editor.edit(data);
                // Steps 0, 3, 6 and so on up to 21 make two edits before a single relayout, so one
                // pass also has to take in two changes at once. That is 32 calls to edit over the
                // 24 steps.
                if (step % 3 == 0) editor.edit(data);
                (void)live->update_layout_if_needed(page.templ, data, viewport);

                auto fresh = WxmlRenderer::create(page.sheet, 375, 667);
                fresh->set_component_templates(page.components);
                (void)fresh->update_layout_if_needed(page.templ, data, viewport);
                const std::string expected = dump_text(*fresh);
                const std::string actual = dump_text(*live);
                // Stops at the first mismatch, because the live renderer would carry a wrong
                // layout into the later steps. The data on both sides of the edit is printed so
                // that the step can be replayed alone.
                ASSERT_EQ(actual, expected)
                    << "data before: " << before.dump() << "\ndata after: " << data.dump();
                const auto counts = live->layout_node_counts();
                ASSERT_EQ(counts.first, counts.second);
            }
        }
    }
    EXPECT_EQ(layout_verify_failures(), failures);
    layout_verify::set_enabled_for_testing(std::nullopt);
}

// Under the web-view profile the page is a block like any other: a first child's top margin
// collapses through a top-level element as it does one level deeper, so both sit 20 px
// down (a browser gives the same boxes; under skyline's flex column it stays inside).
TEST(PageFixtures, TopMarginCollapsesThroughATopLevelElement)
{
    page_dump::Page page = page_dump::load_page(kPageFixtures / "box_faults").value();
    // The fixture asks for webview itself; the loop still sets each profile in turn on the same
    // loaded page.
    ASSERT_EQ(page.profile, "webview");
    struct Case {
        const char* profile;
        float first_y, first_h, child_y;
    };
    // With the 20 px margin collapsed, the webview parent starts at 20 and is just the child's 30
    // px high. Under skyline it starts at 0 and is 50 high, 20 of margin plus 30 of child. The
    // child is at 20 in both, so only the parent's box tells the profiles apart.
    const Case cases[] = { { "webview", 20, 30, 20 }, { "skyline", 0, 50, 20 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        test::ScopedProfile profile(c.profile);
        auto renderer = WxmlRenderer::create(page.sheet, 375, 667);
        (void)renderer->update_layout_if_needed(page.templ, page.data, Viewport { 0, 667 });
        const auto rects = page_dump::element_rects(*renderer);
        ASSERT_GE(rects.size(), 2u);
        EXPECT_EQ(rects[0].y, c.first_y);
        EXPECT_EQ(rects[0].height, c.first_h);
        EXPECT_EQ(rects[1].y, c.child_y);
    }
}

// A footer fixed to the bottom of a window shorter than the page reads where the window shows
// it, in the first layout and after a step, as the selector query and the pixels have it.
TEST(PageFixtures, FixedFooterReadsWhereTheWindowShowsIt)
{
    auto renderer = WxmlRenderer::create(
        test::sheet(".f{position:fixed;left:0;right:0;bottom:0;height:56px}"), 375, 667);
    const wxml::NodeVec templ = test::wxml(R"(<view style="height:{{h}}px"/><view class="f"/>)");
    // Both heights exceed the 667 px window. The renderer is kept between them, so the second is
    // an update of an existing layout and not a first one.
    for (const char* data : { R"({"h":793})", R"({"h":900})" }) {
        SCOPED_TRACE(data);
        page_dump::lay_out(*renderer, templ, test::data(data), 667);
        const auto rects = page_dump::element_rects(*renderer);
        ASSERT_EQ(rects.size(), 2u);
        // The window's bottom less the footer's height, 667 - 56 = 611, for both page heights.
        // Measured from the bottom of the 793 px page it would be 737.
        EXPECT_EQ(rects[1].y, 611);
        const auto hits = query::query_selector(*renderer, ".f", true, nullptr);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].rect.y, rects[1].y);
        const page_dump::Ordered dump = page_dump::dump_layout(*renderer, false);
        // The second entry of the dumped rect is its y, which has to agree with the element rects
        // and the query above.
        EXPECT_EQ(dump["nodes"][1]["rect"][1].get<float>(), 611);
    }
}

} // namespace
} // namespace zrv::wxml_renderer
