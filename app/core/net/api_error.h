#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>
#include <utility>
#include <variant>

#include "engine/base/assert.h"

namespace zrv::cloud {

using Json = nlohmann::ordered_json;

// The failure of a service call: the HTTP status (0 for a network failure), the text to
// show the user and, for an HTTP failure, the decoded JSON error object of the answer.
struct ApiError {
    int status { 0 };
    QString message;
    std::optional<Json> body;
};

// Either the value of a completed service call or its ApiError.
template <typename T> class [[nodiscard]] ApiResult {
public:
    ApiResult(T value)
        : m_storage(std::in_place_index<0>, std::move(value))
    {
    }
    ApiResult(ApiError error)
        : m_storage(std::in_place_index<1>, std::move(error))
    {
    }

    [[nodiscard]] bool is_ok() const { return m_storage.index() == 0; }
    [[nodiscard]] bool is_error() const { return m_storage.index() == 1; }
    explicit operator bool() const { return is_ok(); }

    const T& value() const&
    {
        ZRV_VERIFY(is_ok());
        return std::get<0>(m_storage);
    }
    T& value() &
    {
        ZRV_VERIFY(is_ok());
        return std::get<0>(m_storage);
    }
    T release_value()
    {
        ZRV_VERIFY(is_ok());
        return std::get<0>(std::move(m_storage));
    }
    const ApiError& error() const
    {
        ZRV_VERIFY(is_error());
        return std::get<1>(m_storage);
    }

private:
    std::variant<T, ApiError> m_storage;
};

struct Nothing { };
using ApiVoid = ApiResult<Nothing>;

} // namespace zrv::cloud
