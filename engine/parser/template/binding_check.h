#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zrv::tmpl {

// Reports, once each, the bindings of a WXML file that do not parse, with the file and the
// line: when rendered such a binding quietly gives null (a number written `.5`, a stray
// quote), which is hard to trace from the page. Script bodies and comments are skipped, and
// an object body without braces (`data="{{a: 1}}"` of a template use) counts as parsing.
// Meant as the visitor of a WXML expansion (wxml_file::FileVisitor); the texts go through
// warn_once, so each is printed once per process. Any thread.
void warn_unparsable_bindings(const std::filesystem::path& file, std::string_view source);

// The same check for callers that print on their own terms: hands `report` the warning text of
// each binding that does not parse, in source order, without the leading sign, until it
// returns false. Any thread.
using BindingReport = std::function<bool(std::string text)>;
void find_unparsable_bindings(
    const std::filesystem::path& file, std::string_view source, const BindingReport& report);

} // namespace zrv::tmpl
