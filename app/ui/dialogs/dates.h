#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace zrv::ui {

// A relative time: "" for none, then "刚刚", "{n} 分钟前", "{n} 小时前", "{n} 天前" (under 30
// days), else ymd(). Units are whole and truncated; a future time reads "刚刚". Translated.
[[nodiscard]] QString ago(
    const std::optional<QDateTime>& time, const QDateTime& now = QDateTime::currentDateTime());

// Year-month-day in the time's own zone, month and day in two digits, the year unpadded.
[[nodiscard]] QString ymd(const QDateTime& time);

// Shows a file selected in the desktop's file manager (over D-Bus), else opens its folder.
// Returns at once; never fails.
void reveal_file(const QString& path);

} // namespace zrv::ui
