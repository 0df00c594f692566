#pragma once

namespace zrv::expr {

struct Tok;
class Lexer;
struct Expr;
struct ObjEntry;
class Parser;
class WxsHost;

} // namespace zrv::expr
