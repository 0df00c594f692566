#pragma once

#include <deque>
#include <vector>

namespace zrv::layout::detail {

// Reusable vectors handed out stack-wise to nested layout calls, so a pass allocates only
// while its pools grow and never per node once warm. A deque keeps earlier leases stable
// while deeper calls add levels.
template <typename T> class ScratchPool {
public:
    class Lease {
    public:
        explicit Lease(ScratchPool& pool)
            : m_pool(pool)
            , m_vec(pool.take())
        {
        }
        ~Lease() { --m_pool.m_top; }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        std::vector<T>& operator*() { return m_vec; }
        std::vector<T>* operator->() { return &m_vec; }

    private:
        ScratchPool& m_pool;
        std::vector<T>& m_vec;
    };

    Lease acquire() { return Lease(*this); }

private:
    std::vector<T>& take()
    {
        if (m_top == m_levels.size()) m_levels.emplace_back();
        auto& v = m_levels[m_top++];
        v.clear();
        return v;
    }

    std::deque<std::vector<T>> m_levels;
    size_t m_top = 0;
};

} // namespace zrv::layout::detail
