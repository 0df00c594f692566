#pragma once

#include <memory>

namespace zrv::components {

// An optional value kept on the heap (for recursive or rarely set members) that copies deeply.
template <typename T> class DeepBox {
public:
    DeepBox() = default;
    explicit DeepBox(T value)
        : m_ptr(std::make_unique<T>(std::move(value)))
    {
    }
    DeepBox(const DeepBox& o)
        : m_ptr(o.m_ptr ? std::make_unique<T>(*o.m_ptr) : nullptr)
    {
    }
    DeepBox(DeepBox&&) noexcept = default;
    DeepBox& operator=(const DeepBox& o)
    {
        if (this != &o) m_ptr = o.m_ptr ? std::make_unique<T>(*o.m_ptr) : nullptr;
        return *this;
    }
    DeepBox& operator=(DeepBox&&) noexcept = default;

    [[nodiscard]] bool has_value() const { return m_ptr != nullptr; }
    explicit operator bool() const { return has_value(); }
    [[nodiscard]] const T& operator*() const { return *m_ptr; }
    [[nodiscard]] T& operator*() { return *m_ptr; }
    [[nodiscard]] const T* operator->() const { return m_ptr.get(); }
    [[nodiscard]] T* operator->() { return m_ptr.get(); }
    void reset() { m_ptr.reset(); }

    bool operator==(const DeepBox& o) const
    {
        if (!m_ptr || !o.m_ptr) return !m_ptr && !o.m_ptr;
        return *m_ptr == *o.m_ptr;
    }

private:
    std::unique_ptr<T> m_ptr;
};

} // namespace zrv::components
