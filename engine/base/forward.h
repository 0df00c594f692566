#pragma once

namespace zrv {
struct Error;
enum class ErrorKind;
template<typename T>
class Result;
}
