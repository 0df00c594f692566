/*
 * Checks how key_label prints a dash-separated shortcut, as symbols for Mac and as names joined by
 * plus signs for other platforms.
 */
#include "app/core/editor/key_label.h"

#include <gtest/gtest.h>

namespace zrv::editor {
namespace {

TEST(KeyLabel, PrintsShortcutsPerPlatform)
{
    struct Case {
        const char* keys;
        const char* mac;
        const char* other;
    };
    // Mac symbols come in the fixed order ⌃⌥⇧⌘ whatever the input order, so Shift-Alt-F prints
    // ⌥⇧F. The other style keeps the order written, so Alt-Mod-F prints Alt+Ctrl+F.
    Case const cases[] = {
        { "", "", "" },
        { "Shift-Alt-F", "⌥⇧F", "Shift+Alt+F" },
        { "Mod-Shift-P", "⇧⌘P", "Ctrl+Shift+P" },
        { "Ctrl-Alt-[", "⌃⌥[", "Ctrl+Alt+[" },
        { "Alt-Mod-F", "⌥⌘F", "Alt+Ctrl+F" },
        { "Mod-Shift-Z", "⇧⌘Z", "Ctrl+Shift+Z" },
        { "Ctrl-G", "⌃G", "Ctrl+G" },
        // Mod and Ctrl print as one Ctrl elsewhere.
        { "Mod-Ctrl-K", "⌃⌘K", "Ctrl+K" },
        { "Mod-W", "⌘W", "Ctrl+W" },
        { "Alt-↑", "⌥↑", "Alt+↑" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(key_label(QString::fromUtf8(c.keys), KeyStyle::Mac), QString::fromUtf8(c.mac));
        EXPECT_EQ(
            key_label(QString::fromUtf8(c.keys), KeyStyle::Other), QString::fromUtf8(c.other));
    }
}

}
}
