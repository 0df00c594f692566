/*
 * Lets headers name the error and result types without their definitions.
 */
#pragma once

namespace zrv {
struct Error;
enum class ErrorKind;
template <typename T, typename E> class Result;
}
