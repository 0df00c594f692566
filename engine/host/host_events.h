#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "engine/json/json.h"

// The queue of JSON event texts for the embedding host: first in, first out, at most 512;
// adding to a full queue evicts the oldest text, which the caller gets back so that it can
// settle what the text promised. Owned by the engine; engine thread.
namespace zrv::host {

class HostEvents {
public:
    static constexpr size_t kCapacity = 512;

    // Compact text, members in byte order, floats always with a fraction.
    std::optional<std::string> push(const JsonValue& value) { return push_raw(json::write(value)); }
    std::optional<std::string> push_raw(std::string text)
    {
        std::optional<std::string> evicted;
        if (m_texts.size() >= kCapacity) {
            evicted = std::move(m_texts.front());
            m_texts.pop_front();
        }
        m_texts.push_back(std::move(text));
        return evicted;
    }
    std::optional<std::string> pop()
    {
        if (m_texts.empty()) return std::nullopt;
        std::string text = std::move(m_texts.front());
        m_texts.pop_front();
        return text;
    }
    [[nodiscard]] size_t size() const { return m_texts.size(); }
    [[nodiscard]] bool empty() const { return m_texts.empty(); }

private:
    std::deque<std::string> m_texts;
};

} // namespace zrv::host
