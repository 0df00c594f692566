#include "engine/base/thread.h"
#include "engine/renderer/wxml_renderer/paint/fixed_layer.h"
#include "tests/engine/renderer/wxml_renderer/paint/paint_support.h"

#include <gtest/gtest.h>

#include <pthread.h>

namespace zrv::wxml_renderer {
namespace {

constexpr size_t kDepth = 100'000;

// A sixteenth of an engine thread's stack: 1 MiB, and four times that under AddressSanitizer,
// whose redzones grow every frame the same way the engine threads' stacks are grown for it.
// Capped walks must fit with room to spare; uncapped ones must not recurse at all.
constexpr size_t kSmallStack = kEngineThreadStackSize / 16;

// Runs `body` on a thread with a small stack.
void on_small_stack(const std::function<void()>& body)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kSmallStack);
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// Views nested kDepth deep, built directly (templates stop far earlier); the innermost one
// is sticky, one level above it is fixed, and every level listens to taps.
struct DeepPage {
    layout::LayoutTree tree;
    std::vector<RenderNode> roots;

    // With `transformed`, every level is also turned and boxed: each would paint through a
    // walk nested in its parent's.
    explicit DeepPage(bool transformed = false)
    {
        RenderNode node;
        node.tag = "view";
        node.style.sticky = true;
        node.style.inset_top = 0;
        node.layout = tree.new_leaf({});
        for (size_t i = 1; i < kDepth; ++i) {
            RenderNode parent;
            parent.tag = "view";
            parent.events = { { "tap", "onTap", false, false } };
            parent.style.fixed = i == 2 && !transformed;
            layout::LayoutStyle box;
            if (transformed) {
                components::Transform turn;
                turn.rotate = 1;
                parent.style.transform = turn;
                box.size.width = layout::Dimension::length(8);
                box.size.height = layout::Dimension::length(8);
            }
            const layout::NodeId child = node.layout;
            parent.layout = tree.new_with_children(box, std::span(&child, 1));
            parent.children.push_back(std::move(node));
            node = std::move(parent);
        }
        roots.push_back(std::move(node));
    }
    ~DeepPage()
    {
        // Taken apart level by level: the nested destructors would recurse kDepth deep.
        for (RenderNode& root : roots) {
            RenderNode at = std::move(root);
            while (!at.children.empty()) {
                RenderNode next = std::move(at.children.front());
                at.children.clear();
                at = std::move(next);
            }
        }
    }
};

TEST(PaintDeepTree, EveryWalkRunsOnASmallStack)
{
    DeepPage deep;
    auto renderer = WxmlRenderer::create(test::sheet(""), 375, 667, 2);
    WxmlPainter& painter = static_cast<WxmlPainter&>(renderer->painter());
    on_small_stack([&] {
        Canvas canvas = Canvas::create(16, 16).value();
        painter.draw(canvas, deep.tree, deep.roots[0], 0, 0);
        painter.draw_with_interaction(canvas, deep.tree, deep.roots[0], nullptr, 0, 0, 0, 1334);
        painter.update_overflow_bottoms(deep.tree, deep.roots);
        EXPECT_EQ(painter.find_snapshot(deep.roots[0], deep.tree, "nobody", 0, 0), nullptr);
        StickyIndex index;
        index.ensure(deep.tree, deep.roots, 1);
        index.resolve(deep.roots);
        EXPECT_TRUE(index.entries().empty()) << "below the nesting cap nothing is indexed";
        (void)fixed_layer::classified_fixed_roots(deep.tree, deep.roots, fixed_layer::Layer::Above);
        (void)fixed_layer::any_underlay(&deep.tree, deep.roots);
        const RenderNode* leaf = &deep.roots[0];
        while (!leaf->children.empty())
            leaf = &leaf->children.front();
        EXPECT_EQ(fixed_layer::find_node(deep.roots, leaf->layout), leaf)
            << "searches reach below the cap";
    });
    // The fixed level is skipped by the plain walk, so the bindings stop above it.
    EXPECT_GT(renderer->paint_state().reg.event_bindings.size(), 0u);
}

// Transformed levels nest walks: past a fixed depth they paint untransformed instead.
TEST(PaintDeepTree, NestedTransformsRunOnASmallStack)
{
    DeepPage deep(true);
    auto renderer = WxmlRenderer::create(test::sheet(""), 375, 667, 2);
    WxmlPainter& painter = static_cast<WxmlPainter&>(renderer->painter());
    on_small_stack([&] {
        Canvas canvas = Canvas::create(16, 16).value();
        painter.draw(canvas, deep.tree, deep.roots[0], 0, 0);
        painter.draw_with_interaction(canvas, deep.tree, deep.roots[0], nullptr, 0, 0, 0, 1334);
    });
    EXPECT_GT(renderer->paint_state().reg.event_bindings.size(), 0u);
}

} // namespace
} // namespace zrv::wxml_renderer
