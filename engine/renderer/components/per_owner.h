#pragma once

#include "engine/renderer/components/swiper/state.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace zrv::components {

// A component family's state, one value per engine: keyed by the swiper owner its calls run
// under, so two engines on one thread showing one package keep their own. One lock guards every
// engine's values. One table per value type.
template <typename T> class PerOwner {
public:
    // Holds the lock and stands for the calling engine's value (a default one at first).
    class Locked {
    public:
        Locked()
            : m_lock(table().mutex)
            , m_value(table().values[swiper::current_owner()])
        {
        }
        T& operator*() { return m_value; }
        T* operator->() { return &m_value; }

    private:
        std::lock_guard<std::mutex> m_lock;
        T& m_value;
    };

    // The calling engine's value, taken out of the table; a default one when it had none.
    static T take()
    {
        std::lock_guard lock(table().mutex);
        auto it = table().values.find(swiper::current_owner());
        if (it == table().values.end()) return T {};
        T out = std::move(it->second);
        table().values.erase(it);
        return out;
    }

    static void put(T value)
    {
        std::lock_guard lock(table().mutex);
        table().values.insert_or_assign(swiper::current_owner(), std::move(value));
    }

    static void erase()
    {
        std::lock_guard lock(table().mutex);
        table().values.erase(swiper::current_owner());
    }

private:
    struct Table {
        std::mutex mutex;
        std::map<std::uintptr_t, T> values;
    };
    static Table& table()
    {
        static Table t;
        return t;
    }
};

} // namespace zrv::components
