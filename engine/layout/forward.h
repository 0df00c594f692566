/*
 * Names layout types for code needing only pointers or references to them.
 */
#pragma once

namespace zrv::layout {

struct AvailableSpace;
struct CalcExpr;
class Dimension;
struct Layout;
struct LayoutStyle;
struct NodeContext;
struct NodeId;
class LayoutTree;

} // namespace zrv::layout
