#pragma once

#include "app/core/net/cloud_replies.h"
#include "app/core/net/json_reader.h"
#include "app/core/net/user.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zrv::cloud::fuzz {

// Walks every value of a decoded answer the way the screens that list records do: objects
// and arrays all the way down, each record read through the text accessor.
inline size_t walk(const Json& value)
{
    size_t seen = 1;
    if (value.is_object()) {
        (void)json_text(value, "id");
        (void)json_text(value, "name");
        for (const auto& [key, item] : value.items())
            seen += walk(item);
    } else if (value.is_array()) {
        for (const Json& item : value)
            seen += walk(item);
    }
    return seen;
}

// One fuzz input as an answer of the service, read as the client reads each of the sign-in
// answers (/api/auth/me, a QR ticket, its status and its code) and as a project list: first
// through the capped JSON reader, then copied (the copy is what once ran the stack out) and
// read by every reader. Shared by the libFuzzer target and the replay test.
inline void run_input(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto read = read_json(text, QString());
    if (read.is_error()) return;
    const Json answer = read.release_value();
    const Json copy = answer;
    if (auto user = user_of_me_answer(copy)) (void)User(std::move(*user)).initial();
    (void)qr_ticket_id(copy);
    const QrStatusAnswer status = read_qr_status(copy);
    if (status.user.is_object()) (void)User(status.user).name();
    (void)read_qr_code(copy);
    if (copy.is_object() && copy.contains("projects")) (void)walk(copy["projects"]);
    (void)walk(copy);
}

} // namespace zrv::cloud::fuzz
