// The built-in tap targets and form lookups over a laid-out fixture page: choice groups,
// labels, navigators and the fields a submit or reset button collects.

#include "engine/canvas/canvas.h"
#include "engine/interaction/interaction_manager.h"
#include "engine/json/json.h"
#include "engine/renderer/components/slider.h"
#include "engine/renderer/wxml_renderer/form_lookup.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "fuzz/picker_view_attrs/picker_view_attrs_fuzz.h"
#include "tests/support/page_dump/page_dump.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace zrv::wxml_renderer::form_lookup {
namespace {

namespace fs = std::filesystem;

// The fixture page after one layout and one paint. Tests need both: the lookups read the cached
// layout, while centre() reads the bindings and element bounds that painting records. The renderer
// is created from page.sheet, so page must stay declared before it.
struct FormsPage {
    page_dump::Page page;
    std::unique_ptr<WxmlRenderer> renderer;
    interaction::InteractionManager manager;

    FormsPage()
        : page(page_dump::load_page(fs::path(ZRV_FIXTURES_DIR) / "events" / "forms").value())
        , renderer(WxmlRenderer::create(page.sheet, 375, 667, 2))
    {
        (void)renderer->update_layout_if_needed(page.templ, page.data, Viewport { 0, 667 });
        // The canvas is as tall as the whole content, or one viewport if that is taller, so a
        // single paint at scroll 0 reaches nodes below the fold. Sizes are doubled for scale 2:
        // content 1000 high gives a 750 by 2000 canvas. The height is known only after the layout
        // above.
        const float content = renderer->cached_layout()->content_height;
        Canvas layer
            = Canvas::create(750, static_cast<std::uint32_t>(std::max(content, 667.0f) * 2))
                  .value();
        (void)renderer->render_with_scroll_and_viewport(
            layer, page.templ, page.data, &manager, 0, 0);
    }

    // The centre of the node with this "id" attribute, from its painted binding or element.
    std::pair<float, float> centre(std::string_view id) const
    {
        // The first binding with the id wins; nodes without an event handler fall through to the
        // bounds the manager holds. A rect at x 10 with width 50 gives 35.
        for (const EventBinding& b : renderer->paint_state().reg.event_bindings)
            if (b.id == id) return { b.rect.x + b.rect.width / 2, b.rect.y + b.rect.height / 2 };
        const auto bounds = manager.element_bounds(id);
        EXPECT_TRUE(bounds) << id;
        // An ASSERT cannot be used in a function that returns a value, so an unknown id is
        // reported above and the caller gets a point outside the page.
        if (!bounds) return { -1, -1 };
        return { bounds->first.x + bounds->first.width / 2,
            bounds->first.y + bounds->first.height / 2 };
    }
};

std::vector<std::string> values(const std::vector<ChoiceMember>& members)
{
    std::vector<std::string> out;
    // A star marks a checked member, so one string shows both value and state: a checked "a"
    // becomes "a*".
    for (const ChoiceMember& m : members)
        out.push_back(m.value + (m.checked ? "*" : ""));
    return out;
}

TEST(FormLookup, NothingBeforeLayout)
{
    const page_dump::Page page
        = page_dump::load_page(fs::path(ZRV_FIXTURES_DIR) / "events" / "forms").value();
    const auto renderer = WxmlRenderer::create(page.sheet, 375, 667, 2);
    // The renderer exists but has no cached layout yet; each lookup has to come back empty, here
    // also with no interaction manager.
    EXPECT_FALSE(choice_group(*renderer, "tags"));
    EXPECT_FALSE(label_target(*renderer, Layer::Flow, nullptr, 10, 10));
    EXPECT_FALSE(find_navigator(*renderer, Layer::Flow, nullptr, 10, 10));
    EXPECT_FALSE(form_button_at(*renderer, Layer::Flow, nullptr, 10, 10));
}

TEST(FormLookup, ChoiceGroups)
{
    const FormsPage p;
    const auto tags = choice_group(*p.renderer, "tags");
    ASSERT_TRUE(tags);
    EXPECT_FALSE(tags->is_radio);
    // The radio inside the checkbox group is no member of it.
    EXPECT_EQ(values(tags->members), (std::vector<std::string> { "a*", "b" }));
    // The id may name the group itself or one of its members; the member "ca" leads back to its
    // group "tags".
    const auto by_member = choice_group(*p.renderer, "ca");
    ASSERT_TRUE(by_member);
    EXPECT_EQ(by_member->id, "tags");
    const auto radios = choice_group(*p.renderer, "rx");
    ASSERT_TRUE(radios);
    EXPECT_TRUE(radios->is_radio);
    EXPECT_EQ(values(radios->members), (std::vector<std::string> { "x", "y*" }));
    EXPECT_FALSE(choice_group(*p.renderer, "lonely"));
}

TEST(FormLookup, LabelsAndNavigators)
{
    const FormsPage p;
    // A label's "for" names a control anywhere on the page, compared after trimming.
    const auto [fx, fy] = p.centre("forlabel");
    const auto named = label_target(*p.renderer, Layer::Flow, &p.manager, fx, fy);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->id, "rx");
    EXPECT_EQ(named->tag, "radio");
    // The same point asked for on the fixed layer finds nothing, since this label is in the page
    // flow.
    EXPECT_FALSE(label_target(*p.renderer, Layer::Fixed, &p.manager, fx, fy));

    // Without "for" the first control inside; a tap on that control itself is its own.
    const auto [lx, ly] = p.centre("l1");
    const auto [cx, cy] = p.centre("ca");
    // The point takes its height from the label and lies 100 to the right of the checkbox's
    // centre, so it is on the label but off the control.
    const auto inner = label_target(*p.renderer, Layer::Flow, &p.manager, cx + 100, ly);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->id, "ca");
    EXPECT_FALSE(label_target(*p.renderer, Layer::Flow, &p.manager, cx, cy));
    (void)lx;

    const auto [gx, gy] = p.centre("go");
    const auto nav = find_navigator(*p.renderer, Layer::Flow, &p.manager, gx, gy);
    ASSERT_TRUE(nav);
    EXPECT_EQ(nav->url, "/a");
    EXPECT_EQ(nav->open_type, "navigate");
    EXPECT_EQ(nav->delta, 3u);
    EXPECT_FALSE(nav->target_app);
    const auto [sx, sy] = p.centre("stay");
    EXPECT_FALSE(find_navigator(*p.renderer, Layer::Flow, &p.manager, sx, sy));
    // A point on the label, with no navigator under it, gives no hit either.
    EXPECT_FALSE(find_navigator(*p.renderer, Layer::Flow, &p.manager, fx, fy));
}

TEST(FormLookup, NavigatorAttributes)
{
    const struct {
        components::AttrMap attrs;
        // The default is 1 and stands in for whatever is not a positive number that fits: an
        // absent value, "0", "-2", and "99999999999", which is beyond 32 bits. A leading plus is
        // accepted, so "+4" gives 4.
        std::uint32_t delta;
        // Blanks around the attribute are trimmed, and "navigate" is the value when it is absent.
        const char* open_type;
        bool app;
    } cases[] = {
        { {}, 1, "navigate", false },
        { { { "delta", "0" } }, 1, "navigate", false },
        { { { "delta", "+4" }, { "open-type", " navigateBack " } }, 4, "navigateBack", false },
        { { { "delta", "-2" }, { "target", "miniProgram" }, { "app-id", "wx1" } }, 1, "navigate",
            true },
        { { { "delta", "99999999999" } }, 1, "navigate", false },
    };
    for (const auto& c : cases) {
        // navigator_hit reads only the tag and attributes here, so a bare node without layout is
        // enough.
        components::RenderNode node;
        node.tag = "navigator";
        node.attrs = c.attrs;
        const NavigatorHit hit = navigator_hit(node);
        EXPECT_EQ(hit.delta, c.delta);
        EXPECT_EQ(hit.open_type, c.open_type);
        EXPECT_EQ(hit.target_app.has_value(), c.app);
    }
}

// A readable line per field: name, kind and what it carries.
std::string describe(const FormField& f)
{
    // A field without a name shows as "-", which keeps it visible in the expected lists.
    std::string out = f.name.value_or("-") + ":";
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            // The branches are chosen at compile time for each control type. The last one takes
            // whatever is left and reads its instance, so a new control type without that member
            // stops the build until it gets a branch of its own.
            if constexpr (std::is_same_v<T, TextControl>)
                out += "text=" + c.value;
            else if constexpr (std::is_same_v<T, SwitchControl>)
                out += std::string("switch=") + (c.checked ? "on" : "off");
            else if constexpr (std::is_same_v<T, SliderControl>)
                out += "slider=" + components::SliderAttrs::format(c.value);
            else if constexpr (std::is_same_v<T, PickerControl>)
                out += "picker=" + c.mode + "/" + c.value;
            else if constexpr (std::is_same_v<T, GroupControl>) {
                // Each member is followed by a comma, the last one too:
                // "tags:checkboxes=a*,b,stray,".
                out += c.is_checkbox ? "checkboxes=" : "radios=";
                for (const std::string& v : values(c.members))
                    out += v + ",";
            } else
                out += "custom=" + c.instance;
        },
        f.control);
    return out;
}

TEST(FormLookup, SubmitAndResetButtons)
{
    const FormsPage p;
    // Taps the centre of a node and returns the button's kind followed by its fields. No button
    // gives nullopt, which stays distinct from a button whose form has no fields, a list of one
    // entry.
    auto fields_at = [&](std::string_view id) -> std::optional<std::vector<std::string>> {
        const auto [x, y] = p.centre(id);
        const auto hit = form_button_at(*p.renderer, Layer::Flow, &p.manager, x, y);
        if (!hit) return std::nullopt;
        std::vector<std::string> out { hit->reset ? "reset" : "submit" };
        for (const FormField& f : hit->fields)
            out.push_back(describe(f));
        return out;
    };
    // The innermost form only.
    EXPECT_EQ(fields_at("innerSubmit"), (std::vector<std::string> { "submit", "on:switch=on" }));
    // Every field of the outer form; a group after its members, a stray radio in the
    // checkbox group among them.
    EXPECT_EQ(fields_at("reset"),
        (std::vector<std::string> { "reset", "nick:text=Li", "note:text=多行", "on:switch=on",
            "tags:checkboxes=a*,b,stray,", "ship:radios=x,y*,", "count:slider=3.3",
            "p:picker=selector/2", "d:picker=date/2024-01-02" }));
    // Neither point may yield a button, not even one with an empty field list.
    EXPECT_EQ(fields_at("off"), std::nullopt);
    EXPECT_EQ(fields_at("outside"), std::nullopt);

    // Each control's id is the one its paint registered, so submit and reset reach the
    // state the user gave it.
    const auto [x, y] = p.centre("reset");
    const auto hit = form_button_at(*p.renderer, Layer::Flow, &p.manager, x, y);
    ASSERT_TRUE(hit);
    std::vector<std::string> ids;
    for (const FormField& f : hit->fields)
        std::visit(
            [&](const auto& c) {
                using T = std::decay_t<decltype(c)>;
                // Controls with an id of their own add it; a group adds its members' ids instead,
                // because the state belongs to the members. Other controls add nothing.
                if constexpr (requires { c.id; })
                    ids.push_back(c.id);
                else if constexpr (std::is_same_v<T, GroupControl>)
                    for (const ChoiceMember& m : c.members)
                        ids.push_back(m.id);
            },
            f.control);
    // The three members of tags and the two of ship make five; the other four are controls with
    // their own id. The exact count keeps the loop below from passing on a list that lost some.
    EXPECT_EQ(ids.size(), 9u);
    for (const std::string& id : ids)
        EXPECT_TRUE(p.manager.element_bounds(id)) << id;
}

TEST(FormLookup, PickerValuesByMode)
{
    // Selector values are trimmed whole numbers with at most one sign; anything else, overflow
    // included, becomes 0. An empty mode behaves like selector. The list modes need an array and
    // otherwise give [], and region also reads single quotes. Date and time keep the trimmed text
    // without checking it, so "9:5" stays. Modes are case-sensitive: "Date" is treated as a
    // number.
    struct Case {
        const char* mode;
        const char* value;
        const char* json;
    } cases[] = {
        { "selector", "2", "2" },
        { "selector", " +2 ", "2" },
        { "selector", "-3", "-3" },
        { "selector", "x", "0" },
        { "selector", "", "0" },
        { "selector", "2.5", "0" },
        { "selector", "++2", "0" },
        { "selector", "[1,2]", "0" },
        { "selector", "99999999999999999999", "0" },
        { "", "7", "7" },
        { "multiSelector", "[1, 0]", "[1,0]" },
        { "multiSelector", "1", "[]" },
        { "multiSelector", "", "[]" },
        { "region", "['广东省','广州市']", R"(["广东省","广州市"])" },
        { "region", "{\"a\":1}", "[]" },
        { "date", " 2024-02-29 ", R"("2024-02-29")" },
        { "time", "9:5", R"("9:5")" },
        { "Date", "2024", "2024" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.value);
        // Comparing written JSON shows the type as well as the value: 2024 is a number, while a
        // date comes out in quotes.
        EXPECT_EQ(json::write(picker_value(c.mode, c.value)), c.json);
    }
}

// The lookups over 10^5 nested views, built directly (templates stop far earlier), on a
// 1 MiB stack: a form at the top, and at the bottom a label around a checkbox group, a
// navigator around the submit button, and an input. Nothing is laid out, so every box sits
// at the origin and a tap there is inside all of them.
TEST(FormLookup, WalksHoldAHundredThousandNestedViews)
{
    constexpr int kDepth = 100'000;
    // The whole test body is a lambda so that building, walking and taking apart the tree all
    // happen on the small stack of the thread below.
    const auto body = [] {
        auto layout_tree = std::make_unique<layout::LayoutTree>();
        // The reference stays valid when layout_tree is moved into the cached layout, since only
        // the pointer changes hands.
        layout::LayoutTree& tree = *layout_tree;
        const auto make = [&](const char* tag, components::AttrMap attrs,
                              std::vector<RenderNode> children = {}) {
            RenderNode node;
            node.tag = tag;
            node.attrs = std::move(attrs);
            std::vector<layout::NodeId> ids;
            // Layout ids are collected before the children are moved into the node. The tree needs
            // existing child ids, which is why the page is built from the bottom up.
            for (const RenderNode& c : children)
                ids.push_back(c.layout);
            node.layout = tree.new_with_children({}, ids);
            node.children = std::move(children);
            return node;
        };
        std::vector<RenderNode> bottom;
        {
            std::vector<RenderNode> members;
            // Nodes are pushed and moved one by one because an initializer list would copy its
            // elements.
            members.push_back(
                make("checkbox", { { "id", "deep" }, { "value", "v" }, { "checked", "true" } }));
            members.back().style.control_value = 1; // as the build reads checked="true"
            std::vector<RenderNode> group;
            group.push_back(make(
                "checkbox-group", { { "id", "tags" }, { "name", "tags" } }, std::move(members)));
            bottom.push_back(make("label", {}, std::move(group)));
            std::vector<RenderNode> button;
            button.push_back(make("button", { { "id", "go" }, { "form-type", "submit" } }));
            bottom.push_back(make("navigator", { { "url", "/deep" } }, std::move(button)));
            bottom.push_back(
                make("input", { { "id", "n" }, { "name", "n" }, { "value", "typed" } }));
        }
        RenderNode node = make("view", {}, std::move(bottom));
        // The innermost view is the first level and the loop adds 99,999 more, which makes
        // 100,000; the last one, at i 99,999, is the form. Moving the node at each step avoids
        // copying everything nested in it.
        for (int i = 1; i < kDepth; ++i) {
            std::vector<RenderNode> child;
            child.push_back(std::move(node));
            node = make(i == kDepth - 1 ? "form" : "view", {}, std::move(child));
        }
        CachedLayout cached;
        // The root's layout id has to be read before the node is moved away on the next line.
        cached.root = node.layout;
        cached.roots.push_back(std::move(node));
        cached.tree = std::move(layout_tree);

        const page_dump::Page page
            = page_dump::load_page(fs::path(ZRV_FIXTURES_DIR) / "events" / "forms").value();
        const auto renderer = WxmlRenderer::create(page.sheet, 375, 667, 1);
        // The hand-made layout stands in for a layout pass, so the fixture page only supplies the
        // style sheet.
        renderer->put_cached_layout(std::move(cached));
        const interaction::InteractionManager manager;

        const auto group = choice_group(*renderer, "deep");
        ASSERT_TRUE(group);
        EXPECT_EQ(group->id, "tags");
        EXPECT_EQ(values(group->members), (std::vector<std::string> { "v*" }));
        // The label's first control lies under the tap too: the control takes it itself.
        EXPECT_FALSE(label_target(*renderer, Layer::Flow, &manager, 0, 0));
        const auto nav = find_navigator(*renderer, Layer::Flow, &manager, 0, 0);
        ASSERT_TRUE(nav);
        EXPECT_EQ(nav->url, "/deep");
        // The button sits at the bottom and its form at the very top, so this lookup spans the
        // full depth. It then collects the group and the input, which lie outside the navigator
        // that holds the button.
        const auto submit = form_button_at(*renderer, Layer::Flow, &manager, 0, 0);
        ASSERT_TRUE(submit);
        EXPECT_FALSE(submit->reset);
        std::vector<std::string> fields;
        for (const FormField& f : submit->fields)
            fields.push_back(describe(f));
        EXPECT_EQ(fields, (std::vector<std::string> { "tags:checkboxes=v*,", "n:text=typed" }));

        // Taken apart a level at a time: the nested vectors would destroy recursively.
        std::optional<CachedLayout> back = renderer->take_cached_layout();
        ASSERT_TRUE(back);
        RenderNode at = std::move(back->roots.front());
        back->roots.clear();
        // Each level is reached through its first child; the other children at the bottom are
        // shallow enough to be destroyed normally.
        while (!at.children.empty()) {
            // The child is moved out into its own variable before the vector is cleared. Assigning
            // it straight to its parent would overwrite the vector that still holds it.
            RenderNode next = std::move(at.children.front());
            at.children.clear();
            at = std::move(next);
        }
    };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 1 << 20 bytes over 100,000 levels leaves about 10 bytes a level, far less than a call frame,
    // so a walk that recursed once per level would overflow. A roomier main stack could hide that.
    pthread_attr_setstacksize(&attr, size_t { 1 } << 20);
    pthread_t thread;
    const std::function<void()> run = body;
    // pthread_create takes a plain function pointer, so the entry captures nothing and receives
    // the body through its argument.
    auto entry = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&run)), 0);
    // The thread uses run, which lives on this stack, so the join must come before the test
    // returns.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// The corpus, then its seeds with bytes flipped, inserted and cut, as a fuzzer would start.
template <typename Holds>
void replay_picker_view_corpus(
    const char* folder, Holds&& holds, std::string_view alphabet, unsigned seed)
{
    std::vector<std::string> seeds;
    for (const auto& entry :
        std::filesystem::directory_iterator(std::filesystem::path(ZRV_SOURCE_DIR) / folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        // Each corpus file has to hold unchanged before mutations of it are tried.
        EXPECT_TRUE(
            holds(reinterpret_cast<const std::uint8_t*>(seeds.back().data()), seeds.back().size()));
    }
    // Too few files means the corpus was not read properly, and with none at all the modulo below
    // would divide by zero.
    ASSERT_GE(seeds.size(), 6u);
    // The engine's sequence is fixed by the standard, so the same seed and the same order of seeds
    // give the same inputs again.
    std::mt19937 rng(seed);
    for (int i = 0; i < 20'000; ++i) {
        std::string s = seeds[rng() % seeds.size()];
        // k starts between 0 and 3 and counts down through 0, so each input gets one to four
        // edits.
        for (int k = int(rng() % 4); k >= 0; --k) {
            // For a text of 5 bytes the position runs from 1 to 5, so the first byte is neither
            // erased nor overwritten. Position 5 is the end: an insert appends there, while the
            // other two edits do nothing. An empty text can only grow.
            const size_t at = s.empty() ? 0 : 1 + rng() % s.size();
            switch (rng() % 3) {
            case 0:
                s.insert(std::min(at, s.size()), 1, alphabet[rng() % alphabet.size()]);
                break;
            case 1:
                if (at < s.size()) s.erase(at, 1);
                break;
            default:
                // An overwrite can put in any byte value, including ones that break UTF-8, while
                // inserts stay within the alphabet.
                if (at < s.size()) s[at] = char(rng());
                break;
            }
        }
        // The first failure ends the run and prints the input with unprintable bytes escaped,
        // ready to be kept as a new corpus file.
        ASSERT_TRUE(holds(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()))
            << testing::PrintToString(s);
    }
}

TEST(PickerViewAttrsFuzzReplay, CorpusAndMutationsHold)
{
    // The alphabet is mostly digits, signs, separators and brackets, so inserted bytes often land
    // in the middle of something a parser would read as a number or a list.
    replay_picker_view_corpus("fuzz/picker_view_attrs/corpus", fuzz::picker_view_attrs_input_holds,
        "0123456789.-+e#:;\n pxrpv[]',heigt", 52);
}

} // namespace
} // namespace zrv::wxml_renderer::form_lookup
