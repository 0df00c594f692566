#include "engine/js/bin_channel.h"

#include <map>
#include <utility>

namespace zrv::js::bin_channel {

namespace {

std::map<std::pair<uint32_t, uint32_t>, std::string>& store()
{
    thread_local std::map<std::pair<uint32_t, uint32_t>, std::string> s_store;
    return s_store;
}

} // namespace

void put(uint32_t kind, uint32_t id, std::string bytes)
{
    store()[{ kind, id }] = std::move(bytes);
}

std::optional<std::string> take(uint32_t kind, uint32_t id)
{
    auto& s = store();
    auto it = s.find({ kind, id });
    if (it == s.end()) return std::nullopt;
    std::string bytes = std::move(it->second);
    s.erase(it);
    return bytes;
}

void clear()
{
    store().clear();
}

} // namespace zrv::js::bin_channel
