#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

#include "engine/base/result.h"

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
template <typename T> using ApiResult = Result<T, ApiError>;
using ApiVoid = Result<void, ApiError>;

} // namespace zrv::cloud
