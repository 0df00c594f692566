/*
 * Names the style types so that headers can refer to them without their definitions; the enums fix
 * their underlying type, so they can be held by value.
 */
#pragma once

namespace zrv::wxss {
class StyleSheet;
class StyleValue;
class Declarations;
class NameSet;
class WxssParser;
class FontLoadQueue;
class StyleElement;
struct StyleRule;
struct KeyframesRule;
struct KeyframeStep;
struct FontFace;
struct SheetId;
struct ElementDesc;
struct Compound;
struct ComplexSelector;
struct AttrSel;
struct EnvContext;
struct PositionalSubjects;
struct CascadeResult;
enum class LengthUnit : unsigned char;
enum class Combinator : unsigned char;
}
