#pragma once

#include "app/core/net/api_error.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace zrv::settings {

// One keyboard shortcut as the page lists it: the keys in the design's notation and the
// description's Chinese source text.
struct Shortcut {
    const char* keys;
    const char* description;
};

// The 13 shortcuts, in page order.
[[nodiscard]] const std::vector<Shortcut>& shortcut_list();

// The keys as a Linux keyboard labels them: ⌘ reads Ctrl, ⇧ Shift, ⌥ Alt, ↩ Enter; the
// modifiers come first, joined with "+" ("⇧⌘P / F1" → "Ctrl+Shift+P / F1").
[[nodiscard]] QString linux_keys(const QString& keys);

// The shortcuts shown for a trimmed search text: all when it is empty, else those whose keys
// (as designed or as shown), a blank and the description contain the whole text, ignoring case.
[[nodiscard]] std::vector<Shortcut> shortcut_rows(const QString& search);

// Whether a fixed row's search words hold every blank-separated piece of the search text.
[[nodiscard]] bool words_match(const QString& search, const QString& words);

// The local project folder row's text, or the empty text while local tools are off.
[[nodiscard]] QString local_folder_hint();

// The cloud tools row: its subtitle for an answer of "/api/ai/tools", and whether the row
// shows the green check.
[[nodiscard]] QString cloud_tools_subtitle(const cloud::Json& info);
[[nodiscard]] bool cloud_tools_ok(const cloud::Json& info);
// The subtitle when the request failed.
[[nodiscard]] QString cloud_tools_error(const cloud::ApiError& error);

} // namespace zrv::settings
