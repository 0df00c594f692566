// The columns of a new sheet by mode, their bounds, and how they follow a moved selection.

#include "engine/host/picker_sheet/picker_sheet.h"
#include "engine/json/json.h"
#include "engine/renderer/wxml_renderer/interactions.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <limits>

namespace zrv::host::picker_sheet {

namespace {

// Years shown by a date sheet stay within this many years of year 0: a page asking for more
// would otherwise make one label per year up to the limits of the type.
constexpr int64_t kYearLimit = 9999;

// While this holds a value, local_now returns it instead of reading the clock. Being thread-local,
// it changes the time only for the thread that set it.
thread_local std::optional<LocalNow> t_local_now;

// A fixed ASCII set, so the result doesn't depend on the locale and a negative `char` is harmless.
bool space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string_view trim_chars(std::string_view s, char c)
{
    while (!s.empty() && s.front() == c)
        s.remove_prefix(1);
    while (!s.empty() && s.back() == c)
        s.remove_suffix(1);
    return s;
}

// The result has at least one piece, even for empty text, which is why parse_ymd may read
// `pieces[0]` unchecked. Separators side by side give empty pieces: "a,,b" splits into three.
std::vector<std::string_view> split(std::string_view s, char sep)
{
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(sep, start);
        out.push_back(
            s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return out;
}

// An optional "+" and digits only, without overflow.
std::optional<uint64_t> parse_unsigned(std::string_view s)
{
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t d = uint64_t(c - '0');
        // Tested before multiplying, because unsigned overflow would wrap silently: `v * 10 + d`
        // fits exactly when `v` is at most (max - d) / 10.
        if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Reads the sign here and the digits through parse_unsigned, then checks the range. `lo` must be
// negative and `hi` must not be, or the conversions to unsigned below would not hold.
std::optional<int64_t> parse_signed(std::string_view s, int64_t lo, int64_t hi)
{
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // parse_unsigned accepts a "+" of its own, so without this test "-+5" would pass as a number.
    if (s.empty() || s.front() == '+') return std::nullopt;
    const auto magnitude = parse_unsigned(s);
    if (!magnitude) return std::nullopt;
    if (negative) {
        // The size of `lo` is computed in two steps because negating the smallest int64 directly
        // would overflow.
        if (*magnitude > uint64_t(-(lo + 1)) + 1) return std::nullopt;
        // Subtracting one before the conversion lets a magnitude of 2^63 become the smallest int64
        // without overflow. "-0" also works: the wrapped value converts to -1, and 1 - 1 gives 0.
        return -int64_t(*magnitude - 1) - 1;
    }
    if (*magnitude > uint64_t(hi)) return std::nullopt;
    return int64_t(*magnitude);
}

std::optional<uint32_t> parse_u32(std::string_view s)
{
    const auto v = parse_unsigned(s);
    if (!v || *v > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return uint32_t(*v);
}

bool leap(int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Clamping to four digits is also what makes the narrowing to 32 bits lossless.
int32_t clamp_year(int64_t y)
{
    return int32_t(std::clamp(y, -kYearLimit, kYearLimit));
}

// When the local time can't be worked out the offset stays empty, and local_seconds then counts in
// UTC.
LocalNow local_now()
{
    if (t_local_now) return *t_local_now;
    const std::time_t t = std::time(nullptr);
    LocalNow now { int64_t(t), std::nullopt };
    std::tm tm {};
    if (localtime_r(&t, &tm)) now.utc_offset = int64_t(tm.tm_gmtoff);
    return now;
}

// Seconds since 1970 shifted to local time. A clock before 1970, or the -1 of a failed `time`,
// counts as 0, but a zone west of UTC can still make the sum negative, so callers must divide and
// take remainders with that in mind.
int64_t local_seconds()
{
    const LocalNow now = local_now();
    return std::max<int64_t>(now.epoch_seconds, 0) + now.utc_offset.value_or(0);
}

// The proleptic Gregorian date of a day count from 1970-01-01.
Ymd civil(int64_t days)
{
    // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last, so month
    // lengths follow one formula. Day 0 becomes 719468: era 4, year 369 of the era, day 306 of the
    // year, which is month 10 from March, so 1970-01-01.
    days += 719468;
    // Division truncates toward zero, so negative days are shifted first to land in the era below.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, hence the added one.
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return { clamp_year(y), uint32_t(m), uint32_t(d) };
}

// Rounds down rather than toward zero: -3600 seconds over 86400 is day -1, the last day of 1969,
// where plain division would give day 0.
int64_t floor_div(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

std::string year_label(int64_t y)
{
    return fmt::format("{}年", y);
}

// Both ends are included, and `from` above `to` gives an empty column. With `pad`, 7 becomes "07"
// before the suffix. picked_number reads these labels back, so a suffix must not contain digits.
std::vector<std::string> range_labels(int64_t from, int64_t to, const char* suffix, bool pad)
{
    std::vector<std::string> out;
    for (int64_t v = from; v <= to; ++v)
        out.push_back(pad ? fmt::format("{:02}{}", v, suffix) : fmt::format("{}{}", v, suffix));
    return out;
}

// Takes 64 bits so that a huge row is limited before it is narrowed. An empty column gives 0,
// which is then not a valid row.
uint32_t clamp_row(uint64_t row, size_t rows)
{
    return rows == 0 ? 0 : uint32_t(std::min<uint64_t>(row, rows - 1));
}

// The row of the i-th name in its column. A name that is absent or not found selects row 0.
size_t index_of(
    const std::vector<std::string>& column, const std::vector<std::string>& names, size_t i)
{
    if (i >= names.size()) return 0;
    const auto it = std::find(column.begin(), column.end(), names[i]);
    return it == column.end() ? 0 : size_t(it - column.begin());
}

} // namespace

// An empty value returns this thread to the system clock.
void set_local_now_for_testing(std::optional<LocalNow> now)
{
    t_local_now = now;
}

uint32_t days_in_month(int64_t year, uint32_t month)
{
    switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
        return 31;
    case 2:
        return leap(year) ? 29 : 28;
    default:
        return 30;
    }
}

// Pieces after the second are ignored, so "08:30:15" reads as 08:30, while "24:00" and a lone "8"
// give none.
std::optional<HourMinute> parse_hh_mm(std::string_view text)
{
    const auto pieces = split(trim(text), ':');
    if (pieces.size() < 2) return std::nullopt;
    const auto h = parse_u32(trim(pieces[0]));
    const auto m = parse_u32(trim(pieces[1]));
    if (!h || !m || *h > 23 || *m > 59) return std::nullopt;
    return HourMinute { *h, *m };
}

// Missing or unreadable months and days become 1, so "2024" is 2024-01-01, but a readable month
// outside 1 to 12 rejects the whole text. The day is not checked against the month's length; the
// date columns limit it later.
std::optional<Ymd> parse_ymd(std::string_view text)
{
    const auto pieces = split(trim(text), '-');
    const auto y = parse_signed(
        trim(pieces[0]), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    if (!y) return std::nullopt;
    uint32_t month = 1, day = 1;
    if (pieces.size() > 1) month = parse_u32(trim(pieces[1])).value_or(1);
    if (pieces.size() > 2) day = parse_u32(trim(pieces[2])).value_or(1);
    if (day == 0) day = 1;
    if (month < 1 || month > 12) return std::nullopt;
    return Ymd { int32_t(*y), month, day };
}

std::optional<uint64_t> parse_index_list(std::string_view piece)
{
    piece = trim(piece);
    piece = trim_chars(piece, '\'');
    piece = trim_chars(piece, '"');
    return parse_unsigned(piece);
}

// Turns text such as "['A','B']" into plain names, matched to region columns by position. Empty
// text gives no names, and the sheet then starts on row 0 in each column.
std::vector<std::string> region_names(std::string_view value)
{
    value = trim(value);
    while (!value.empty() && value.front() == '[')
        value.remove_prefix(1);
    while (!value.empty() && value.back() == ']')
        value.remove_suffix(1);
    std::vector<std::string> out;
    for (std::string_view piece : split(value, ',')) {
        piece = trim(piece);
        piece = trim_chars(piece, '\'');
        piece = trim_chars(piece, '"');
        if (!piece.empty()) out.emplace_back(piece);
    }
    return out;
}

uint32_t PickerSheetState::rows(uint32_t column) const
{
    return column < columns.size() ? uint32_t(columns[column].size()) : 0;
}

// Copies the binding into a fresh open sheet, then fills `columns` and `selected` side by side,
// one row per column. An unknown mode becomes a plain selector.
PickerSheetState build(const wxml_renderer::PickerBinding& b)
{
    PickerSheetState s;
    s.key = b.id;
    s.header_text = b.header_text;
    s.on_change = b.on_change;
    s.on_columnchange = b.on_columnchange;
    s.on_cancel = b.on_cancel;
    s.open = true;
    s.slide_start = frame_now();
    const std::string& mode = b.mode;
    s.mode = mode == "multiSelector" ? PickerMode::MultiSelector
        : mode == "time"             ? PickerMode::Time
        : mode == "date"             ? PickerMode::Date
        : mode == "region"           ? PickerMode::Region
                                     : PickerMode::Selector;
    switch (s.mode) {
    case PickerMode::Selector: {
        s.columns = { b.range };
        // An unreadable or negative value selects row 0, and one past the end selects the last
        // row: "7" over three entries gives row 2.
        s.selected = { clamp_row(parse_unsigned(trim(b.value)).value_or(0), b.range.size()) };
        break;
    }
    case PickerMode::MultiSelector: {
        s.columns = b.columns;
        std::string_view v = trim(b.value);
        while (!v.empty() && v.front() == '[')
            v.remove_prefix(1);
        while (!v.empty() && v.back() == ']')
            v.remove_suffix(1);
        std::vector<uint64_t> numbers;
        for (std::string_view piece : split(v, ','))
            if (const auto n = parse_index_list(piece)) numbers.push_back(*n);
        // Each number is limited to its own column, and columns without a number start at row 0:
        // "[1,9]" over columns of 3, 4 and 2 entries selects rows 1, 3 and 0.
        for (size_t i = 0; i < s.columns.size(); ++i)
            s.selected.push_back(
                clamp_row(i < numbers.size() ? numbers[i] : 0, s.columns[i].size()));
        break;
    }
    case PickerMode::Time: {
        // Full columns come first so that row equals hour or minute. The picked time can then be
        // stored directly as rows, and rebuild_time_columns reads it back from the labels before
        // cutting them to the allowed window.
        s.columns = { range_labels(0, 23, "时", true), range_labels(0, 59, "分", true) };
        HourMinute picked;
        if (const auto v = parse_hh_mm(b.value)) {
            picked = *v;
        } else {
            // The second remainder brings negative local seconds into the day: -3600 becomes
            // 82800, which is 23:00.
            const int64_t sec = ((local_seconds() % 86400) + 86400) % 86400;
            picked = { uint32_t(sec / 3600), uint32_t(sec % 3600 / 60) };
        }
        s.time_start = parse_hh_mm(b.start).value_or(HourMinute { 0, 0 });
        s.time_end = parse_hh_mm(b.end).value_or(HourMinute { 23, 59 });
        // An end at or before the start leaves a single selectable minute; a window does not run
        // past midnight.
        if (s.time_end <= s.time_start) s.time_end = s.time_start;
        s.selected = { picked.hour, picked.minute };
        s.rebuild_time_columns();
        break;
    }
    case PickerMode::Date: {
        s.date_fields = b.fields == "year" ? DateFields::Year
            : b.fields == "month"          ? DateFields::Month
                                           : DateFields::Day;
        const Ymd today = civil(floor_div(local_seconds(), 86400));
        Ymd v = parse_ymd(b.value).value_or(today);
        v.year = clamp_year(v.year);
        if (auto start = parse_ymd(b.start)) {
            s.date_start = *start;
            s.date_start.year = clamp_year(start->year);
        } else {
            // Counting from the earlier of today and the value keeps both inside the default
            // range.
            s.date_start = { clamp_year(int64_t(std::min(today.year, v.year)) - 60), 1, 1 };
        }
        const std::string_view end_text = trim(b.end);
        if (auto end = parse_ymd(end_text)) {
            // A shortened end covers its whole period: "2024" ends on 2024-12-31 and "2024-02" on
            // 2024-02-29.
            const int64_t y = clamp_year(end->year);
            const size_t pieces = split(end_text, '-').size();
            if (pieces == 1)
                s.date_end = { int32_t(y), 12, 31 };
            else if (pieces == 2)
                s.date_end = { int32_t(y), end->month, days_in_month(y, end->month) };
            else
                s.date_end = { int32_t(y), end->month, end->day };
        } else {
            s.date_end = { clamp_year(int64_t(std::max(today.year, v.year)) + 60), 12, 31 };
        }
        if (s.date_end < s.date_start) s.date_end = s.date_start;
        s.columns = { {} };
        for (int64_t y = s.date_start.year; y <= s.date_end.year; ++y)
            s.columns[0].push_back(year_label(y));
        // The difference is raised to 0 before it becomes unsigned; otherwise a year before the
        // start would wrap to a huge number and select the last row.
        s.selected
            = { clamp_row(uint64_t(std::max<int64_t>(int64_t(v.year) - s.date_start.year, 0)),
                s.columns[0].size()) };
        // Months and days start unrestricted so that row plus one is the number. A day too large
        // for its month is limited here: 2023-02-31 selects the row of day 28.
        if (s.date_fields != DateFields::Year) {
            s.columns.push_back(range_labels(1, 12, "月", false));
            s.selected.push_back(v.month == 0 ? 0 : std::min<uint32_t>(v.month - 1, 11));
        }
        if (s.date_fields == DateFields::Day) {
            const uint32_t days = days_in_month(v.year, v.month);
            s.columns.push_back(range_labels(1, days, "日", false));
            s.selected.push_back(v.day == 0 ? 0 : std::min(days - 1, v.day - 1));
        }
        // Runs last because it needs the year, month and day rows in place to narrow the columns
        // around them.
        s.rebuild_date_columns();
        break;
    }
    case PickerMode::Region: {
        const std::vector<std::string> names = region_names(b.value);
        const std::string_view custom = trim(b.custom_item);
        if (!custom.empty()) s.custom_item = std::string(custom);
        const size_t count = b.level == "province" ? 1 : b.level == "city" ? 2 : 3;
        // Region columns are built left to right, since each later one depends on the rows
        // selected before it.
        s.columns = { region::column(0, false, 0, false, 0, s.custom_item) };
        s.selected = { uint32_t(index_of(s.columns[0], names, 0)) };
        const bool has_custom = s.custom_item.has_value();
        const bool chosen = !has_custom || s.selected[0] != 0;
        // With a custom item, row 0 means no region is chosen and the rest are shifted by one, so
        // row 3 is region 2. Without one, row 3 is region 3.
        const size_t p
            = has_custom ? size_t(s.selected[0]) - (s.selected[0] ? 1 : 0) : s.selected[0];
        if (count >= 2) {
            s.columns.push_back(region::column(1, chosen, p, false, 0, s.custom_item));
            s.selected.push_back(uint32_t(index_of(s.columns[1], names, 1)));
        }
        if (count >= 3) {
            const bool chosen2 = !has_custom || s.selected[1] != 0;
            const size_t c
                = has_custom ? size_t(s.selected[1]) - (s.selected[1] ? 1 : 0) : s.selected[1];
            s.columns.push_back(region::column(2, chosen, p, chosen2, c, s.custom_item));
            s.selected.push_back(uint32_t(index_of(s.columns[2], names, 2)));
        }
        break;
    }
    }
    return s;
}

// Moves by `delta` rows and stops at either end. An unknown or empty column is ignored.
void PickerSheetState::move_selection(uint32_t column, int64_t delta)
{
    if (column >= columns.size() || columns[column].empty()) return;
    if (selected.size() <= column) selected.resize(column + 1, 0);
    const int64_t last = int64_t(columns[column].size()) - 1;
    const uint32_t before = selected[column];
    // Guards the sum against overflow for a huge positive `delta`. A negative one can't underflow,
    // as the row is never below 0.
    const int64_t moved = delta > 0 && int64_t(before) > std::numeric_limits<int64_t>::max() - delta
        ? last
        : int64_t(before) + delta;
    const uint32_t now = uint32_t(std::clamp<int64_t>(moved, 0, last));
    selected[column] = now;
    // Only a row that really moved is queued, so pushing against the end of a column reports
    // nothing.
    if (mode == PickerMode::MultiSelector && now != before)
        column_changes.emplace_back(column, now);
    if (mode == PickerMode::Date) rebuild_date_columns();
    if (mode == PickerMode::Time) rebuild_time_columns();
}

// Cuts the hours to the window and the minutes to what the picked hour allows, keeping the picked
// time where it can. In a window of 08:30 to 10:15, a pick of 10:40 becomes 10:15; moving the hour
// to 08 then gives 08:30. Relies on the start not being after the end, which build ensures.
void PickerSheetState::rebuild_time_columns()
{
    if (columns.size() < 2) return;
    // For the whole day the columns from build already fit, whichever hour is picked.
    if (time_start == HourMinute { 0, 0 } && time_end == HourMinute { 23, 59 }) return;
    // Both numbers are read before the columns change, because afterwards the same rows would name
    // other labels.
    const int64_t h0 = picked_number(*this, 0).value_or(time_start.hour);
    const int64_t m = picked_number(*this, 1).value_or(0);
    const uint32_t h = uint32_t(std::clamp<int64_t>(h0, time_start.hour, time_end.hour));
    selected.resize(std::max<size_t>(selected.size(), 2), 0);
    columns[0] = range_labels(time_start.hour, time_end.hour, "时", true);
    selected[0] = h - time_start.hour;
    const uint32_t lo = h == time_start.hour ? time_start.minute : 0;
    const uint32_t hi = std::max(h == time_end.hour ? time_end.minute : 59u, lo);
    columns[1] = range_labels(lo, hi, "分", true);
    selected[1] = m < int64_t(lo) ? 0 : uint32_t(std::min<int64_t>(m, hi) - lo);
}

// Limits the months by the picked year, then the days by the picked year and month; the year
// column stays as it is. Moving from 2024-01-31 to February selects day 29, the nearest one left.
void PickerSheetState::rebuild_date_columns()
{
    if (date_fields == DateFields::Year || columns.size() < 2) return;
    const int64_t y = picked_number(*this, 0).value_or(date_start.year);
    const int64_t mo0 = picked_number(*this, 1).value_or(1);
    const int64_t d = picked_number(*this, 2).value_or(1);
    const uint32_t lo = y == date_start.year ? date_start.month : 1;
    // Never below `lo`, so the column keeps at least one row and the clamp below has a valid
    // range.
    const uint32_t hi = std::max(y == date_end.year ? date_end.month : 12u, lo);
    selected.resize(std::max<size_t>(selected.size(), columns.size()), 0);
    columns[1] = range_labels(lo, hi, "月", false);
    const uint32_t mo = uint32_t(std::clamp<int64_t>(mo0, lo, hi));
    selected[1] = mo - lo;
    if (date_fields != DateFields::Day || columns.size() < 3) return;
    const uint32_t t = days_in_month(y, mo);
    // The start day is limited to the month's length, so a start of 2023-02-31 allows day 28
    // instead of leaving no days.
    const uint32_t dlo
        = y == date_start.year && mo == date_start.month ? std::min(t, date_start.day) : 1;
    const uint32_t dhi
        = y == date_end.year && mo == date_end.month ? std::max(dlo, std::min(t, date_end.day)) : t;
    columns[2] = range_labels(dlo, dhi, "日", false);
    selected[2] = d < int64_t(dlo) ? 0 : uint32_t(std::min<int64_t>(d, dhi) - dlo);
}

// Reads the number from the selected label, not from the row, so it stays right when a column
// starts above its usual first value. Trailing bytes that aren't digits are dropped, which removes
// the suffix whatever its length in UTF-8. None when the row doesn't exist or the label has no
// number.
std::optional<int64_t> picked_number(const PickerSheetState& s, uint32_t column)
{
    if (column >= s.columns.size() || column >= s.selected.size()) return std::nullopt;
    const auto& col = s.columns[column];
    if (s.selected[column] >= col.size()) return std::nullopt;
    std::string_view label = col[s.selected[column]];
    while (!label.empty() && (label.back() < '0' || label.back() > '9'))
        label.remove_suffix(1);
    return parse_signed(
        label, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
}

// One entry per column, so positions match the columns: a missing selection counts as row 0, and a
// row out of range gives an empty string.
std::vector<std::string> picked_labels(const PickerSheetState& s)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < s.columns.size(); ++i) {
        const uint32_t row = i < s.selected.size() ? s.selected[i] : 0;
        out.push_back(row < s.columns[i].size() ? s.columns[i][row] : std::string());
    }
    return out;
}

// The value reported for the current selection: row indexes for the two selector modes, text for
// time and date, and labels for a region. A date has only the parts its fields show, such as
// "2024-02" for months.
JsonValue change_value(const PickerSheetState& s)
{
    switch (s.mode) {
    case PickerMode::Selector:
        return JsonValue(uint64_t(s.selected.empty() ? 0 : s.selected[0]));
    case PickerMode::MultiSelector: {
        JsonValue out = JsonValue::array();
        for (uint32_t v : s.selected)
            out.push_back(uint64_t(v));
        return out;
    }
    case PickerMode::Time:
        return JsonValue(fmt::format(
            "{:02}:{:02}", picked_number(s, 0).value_or(0), picked_number(s, 1).value_or(0)));
    case PickerMode::Date: {
        std::string text = fmt::format("{:04}", picked_number(s, 0).value_or(1970));
        if (s.date_fields != DateFields::Year)
            text += fmt::format("-{:02}", picked_number(s, 1).value_or(1));
        if (s.date_fields == DateFields::Day)
            text += fmt::format("-{:02}", picked_number(s, 2).value_or(1));
        return JsonValue(text);
    }
    case PickerMode::Region: {
        JsonValue out = JsonValue::array();
        for (std::string& label : picked_labels(s))
            out.push_back(std::move(label));
        return out;
    }
    }
    return JsonValue(0);
}

} // namespace zrv::host::picker_sheet
