#pragma once

#include "app/core/app/updater.h"
#include "app/core/ext/extensions.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zrv::ext::fuzz {

// One fuzz input read the ways the service's extension and release answers are read: as a row
// (and as each element of an "items" list), every accessor of its item and the cache form with
// and without secrets; and as a release answer with its file name. Shared by the libFuzzer
// target and the replay test.
inline void run_catalogue_input(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Answers reach the catalogue through the client's reader, which caps nesting.
    const Json value = Json::parse(
        text, [](int depth, Json::parse_event_t, Json&) { return depth <= 64; }, false);
    if (value.is_discarded()) return;
    std::vector<Json> rows { value };
    if (value.is_object() && value.contains("items") && value["items"].is_array()) {
        for (const Json& element : value["items"])
            rows.push_back(element);
    }
    for (const Json& candidate : rows) {
        const std::optional<ExtRow> row = ExtRow::of(candidate);
        if (!row) continue;
        const ExtItem& it = row->item;
        for (const char* key : { "id", "name", "kind", "desc", "tags", "args", "includes" }) {
            (void)it.s(key);
            (void)it.l(key);
            (void)it.objects(key);
            (void)it.flag(key);
        }
        (void)it.env();
        (void)it.prompts();
        (void)it.env_vars();
        (void)it.local_only();
        (void)row->missing();
        const Json kept = row->plain(ExtRow::Secrets::Drop);
        // The cache form reads back as the same row, without the secret values.
        const std::optional<ExtRow> again = ExtRow::of(kept);
        if (!again) __builtin_trap();
        for (auto config = again->config.cbegin(); config != again->config.cend(); ++config) {
            if (it.is_secret(config.key())) __builtin_trap();
        }
    }
    if (const std::optional<app::UpdateInfo> info = app::UpdateInfo::of(value)) {
        const QString name = info->file_name();
        if (name.isEmpty() || name.contains(u'/') || name == u"." || name == u"..")
            __builtin_trap();
    }
}

} // namespace zrv::ext::fuzz
