/*
 * Names the template expansion types so that pointers and references need no definitions.
 */
#pragma once

namespace zrv::tmpl {

class Cx;
class ExpansionMemo;
struct Frame;
struct Seg;
struct SlotCx;
struct ChainFrame;
struct Occurrence;
class TemplateEngine;

} // namespace zrv::tmpl
