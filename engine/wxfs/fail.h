#pragma once

#include <string>

#include "engine/base/result.h"

namespace zrv::wxfs {

// A failure of a file operation, as the text JavaScript sees after "<api>:fail ".
struct Fail {
    std::string text;
};

template <typename T> using Outcome = Result<T, Fail>;

inline Fail fail(std::string text)
{
    return Fail { std::move(text) };
}

} // namespace zrv::wxfs
