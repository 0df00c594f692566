// The region table and the region sheet's columns and codes.

#include "engine/host/picker_sheet/picker_sheet.h"

#include <algorithm>

namespace zrv::host::region_data {

namespace {

// The included file supplies the initializer itself, so it must hold just that expression; the
// semicolon follows on the line after it.
constexpr std::string_view kTable =
#include "engine/host/picker_sheet/region_table.inc"
    ;

} // namespace

std::string_view table()
{
    return kTable;
}

// Cuts at the first byte that is not an ASCII digit, so "1101ab" gives "1101" and "ab", and either
// half may be empty. Both halves are views into the token and are valid only as long as its text
// is.
std::pair<std::string_view, std::string_view> split_code(std::string_view token)
{
    size_t n = 0;
    while (n < token.size() && token[n] >= '0' && token[n] <= '9')
        ++n;
    return { token.substr(0, n), token.substr(n) };
}

// Pads on the right, so "11" becomes "110000" and "1101" becomes "110100"; codes of six or more
// characters are returned unchanged.
std::string six(std::string_view code)
{
    std::string out(code);
    if (out.size() < 6) out.append(6 - out.size(), '0');
    return out;
}

// A line starting with '#' opens a province; any other line is one city followed by its districts,
// separated by spaces. "#11A" and then "1101B 110101C" give province 110000 A holding city 110100
// B with district 110101 C.
std::vector<Province> parse(std::string_view text)
{
    std::vector<Province> out;
    out.reserve(34);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Without a final newline, end is text.size(), so this steps past it and ends the loop.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line.front() == '#') {
            // The whole rest of the line is split once, so a province name may contain spaces
            // while city and district names cannot.
            const auto [code, name] = split_code(line.substr(1));
            out.push_back({ six(code), std::string(name), {} });
            continue;
        }
        std::vector<std::string_view> tokens;
        size_t p = 0;
        while (p < line.size()) {
            size_t q = line.find(' ', p);
            if (q == std::string_view::npos) q = line.size();
            if (q > p) tokens.push_back(line.substr(p, q - p));
            p = q + 1;
        }
        // Blank lines are skipped, and so is a city line before the first province, since
        // out.back() needs an element.
        if (tokens.empty() || out.empty()) continue;
        const auto [code, name] = split_code(tokens[0]);
        City city { six(code), std::string(name), {} };
        for (size_t i = 1; i < tokens.size(); ++i) {
            const auto [dc, dn] = split_code(tokens[i]);
            city.districts.emplace_back(six(dc), std::string(dn));
        }
        out.back().cities.push_back(std::move(city));
    }
    return out;
}

// The first call parses the table and later calls return the same tree. Positions in it serve as
// the province, city and district indices elsewhere, so the table's order is the order of the
// wheel rows.
const std::vector<Province>& provinces()
{
    static const std::vector<Province> tree = parse(kTable);
    return tree;
}

std::vector<std::string> cities_of(size_t province)
{
    std::vector<std::string> out;
    const auto& all = provinces();
    if (province >= all.size()) return out;
    for (const City& c : all[province].cities)
        out.push_back(c.name);
    return out;
}

std::vector<std::string> districts_of(size_t province, size_t city)
{
    std::vector<std::string> out;
    const auto& all = provinces();
    if (province >= all.size() || city >= all[province].cities.size()) return out;
    for (const auto& d : all[province].cities[city].districts)
        out.push_back(d.second);
    return out;
}

} // namespace zrv::host::region_data

namespace zrv::host::picker_sheet {

namespace region {

// The custom item, if any, takes row 0 and shifts the table's rows down by one. A column whose
// parent is not chosen holds the custom item alone, or nothing.
std::vector<std::string> column(uint32_t n, bool province_chosen, size_t province, bool city_chosen,
    size_t city, const std::optional<std::string>& custom_item)
{
    std::vector<std::string> out;
    if (custom_item) out.push_back(*custom_item);
    std::vector<std::string> rest;
    if (n == 0) {
        for (const auto& p : region_data::provinces())
            rest.push_back(p.name);
    } else if (n == 1 && province_chosen) {
        rest = region_data::cities_of(province);
    } else if (n == 2 && province_chosen && city_chosen) {
        rest = region_data::districts_of(province, city);
    }
    out.insert(
        out.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return out;
}

} // namespace region

namespace {

// The table index behind a selected row, or none for the custom item.
std::optional<size_t> table_index(const PickerSheetState& s, uint32_t column)
{
    if (column >= s.selected.size()) return std::nullopt;
    const uint32_t row = s.selected[column];
    // Undoes the shift made by region::column: with a custom item, row 3 is table index 2.
    if (s.custom_item) {
        if (row == 0) return std::nullopt;
        return size_t(row - 1);
    }
    return size_t(row);
}

} // namespace

// Rebuilds the columns below column a, the one that changed, and puts them back on row 0. A change
// in column 0 rebuilds both lower columns, column 1 only the third, and a later column nothing.
void relink_region(PickerSheetState& s, uint32_t a)
{
    if (s.mode != PickerMode::Region || s.columns.size() < 2 || s.selected.size() < 2) return;
    const auto p = table_index(s, 0);
    if (a == 0) {
        s.columns[1] = region::column(1, p.has_value(), p.value_or(0), false, 0, s.custom_item);
        s.selected[1] = 0;
        if (s.columns.size() < 3) return;
    }
    if (s.columns.size() < 3 || s.selected.size() < 3 || a > 1) return;
    const size_t rows1 = s.columns[1].size();
    // The row is clamped before table_index reads it; an empty column keeps row 0, for which
    // districts_of finds no city and returns nothing.
    s.selected[1] = rows1 == 0 ? 0 : std::min<uint32_t>(s.selected[1], uint32_t(rows1 - 1));
    const auto c = table_index(s, 1);
    s.columns[2] = region::column(
        2, p.has_value(), p.value_or(0), c.has_value(), c.value_or(0), s.custom_item);
    s.selected[2] = 0;
}

// Returns one entry per column, at most three. From the first level without a table entry down,
// the entries stay empty strings: a chosen province with the custom item as city gives its code
// and then blanks.
std::vector<std::string> region_codes(const PickerSheetState& s)
{
    const size_t n = std::min<size_t>(s.columns.size(), 3);
    std::vector<std::string> out(n);
    const auto& all = region_data::provinces();
    const auto p = table_index(s, 0);
    if (n == 0 || !p || *p >= all.size()) return out;
    const region_data::Province& province = all[*p];
    out[0] = province.code;
    const auto c = n > 1 ? table_index(s, 1) : std::nullopt;
    if (!c || *c >= province.cities.size()) return out;
    const region_data::City& city = province.cities[*c];
    out[1] = city.code;
    const auto d = n > 2 ? table_index(s, 2) : std::nullopt;
    if (!d || *d >= city.districts.size()) return out;
    out[2] = city.districts[*d].first;
    return out;
}

} // namespace zrv::host::picker_sheet
