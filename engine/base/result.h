#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "engine/base/assert.h"

namespace zrv {

enum class ErrorKind {
    InvalidArgument,
    NotFound,
    Io,
    Parse,
    OutOfMemory,
    Unsupported,
    Limit,
    Network,
    Internal,
};

// A failure as data: what kind it is and a message for whoever reports it.
struct Error {
    ErrorKind kind { ErrorKind::Internal };
    std::string message;

    static Error make(ErrorKind kind, std::string message)
    {
        return Error { kind, std::move(message) };
    }
};

// Holds either a T or an error, by default an Error; an area with richer failures (the IDE's
// cloud client) names its own error type. Errors are values: no exception ever carries them.
template <typename T, typename E = Error> class [[nodiscard]] Result {
public:
    Result(T value)
        : m_storage(std::in_place_index<0>, std::move(value))
    {
    }
    Result(E error)
        : m_storage(std::in_place_index<1>, std::move(error))
    {
    }

    [[nodiscard]] bool is_ok() const { return m_storage.index() == 0; }
    [[nodiscard]] bool is_error() const { return m_storage.index() == 1; }
    explicit operator bool() const { return is_ok(); }

    T& value() &
    {
        ZRV_VERIFY(is_ok());
        return std::get<0>(m_storage);
    }
    const T& value() const&
    {
        ZRV_VERIFY(is_ok());
        return std::get<0>(m_storage);
    }
    T&& value() &&
    {
        ZRV_VERIFY(is_ok());
        return std::get<0>(std::move(m_storage));
    }
    T release_value() { return std::move(*this).value(); }

    const E& error() const
    {
        ZRV_VERIFY(is_error());
        return std::get<1>(m_storage);
    }
    E release_error()
    {
        ZRV_VERIFY(is_error());
        return std::get<1>(std::move(m_storage));
    }

    T value_or(T fallback) const& { return is_ok() ? std::get<0>(m_storage) : std::move(fallback); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, E> m_storage;
};

template <typename E> class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error)
        : m_error(std::move(error))
    {
    }

    [[nodiscard]] bool is_ok() const { return !m_error.has_value(); }
    [[nodiscard]] bool is_error() const { return m_error.has_value(); }
    explicit operator bool() const { return is_ok(); }

    void value() const { ZRV_VERIFY(is_ok()); }
    void release_value() const { ZRV_VERIFY(is_ok()); }
    const E& error() const
    {
        ZRV_VERIFY(is_error());
        return *m_error;
    }
    E release_error()
    {
        ZRV_VERIFY(is_error());
        return std::move(*m_error);
    }

private:
    std::optional<E> m_error;
};

} // namespace zrv

// Evaluates a Result expression; returns its error from the enclosing function, or
// yields its value (GNU statement expression, as g++ and clang both accept).
#define ZRV_TRY(expr)                                                                              \
    ({                                                                                             \
        auto&& _zrv_result = (expr);                                                               \
        if (_zrv_result.is_error()) return _zrv_result.release_error();                            \
        std::move(_zrv_result).release_value();                                                    \
    })

// Evaluates a Result expression whose failure would be our bug.
#define ZRV_MUST(expr)                                                                             \
    ({                                                                                             \
        auto&& _zrv_result = (expr);                                                               \
        ZRV_VERIFY(_zrv_result.is_ok());                                                           \
        std::move(_zrv_result).release_value();                                                    \
    })
