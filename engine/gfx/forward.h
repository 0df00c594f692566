/*
 * Declares graphics types for headers that need only their names.
 */
#pragma once

namespace zrv {
struct Color;
struct Point;
struct Rect;
struct IRect;
struct PathCommand;
class Path;
} // namespace zrv
