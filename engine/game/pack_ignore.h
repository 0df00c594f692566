#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The developer's ignore rules of a game package (project.config.json "packOptions.ignore"),
// which decide what counts towards the package's size. Pure apart from reading the file; any
// thread.
namespace zrv::game {

class PackIgnore {
public:
    enum class Kind { Folder, File, Suffix, Prefix, Glob };
    struct Rule {
        Kind kind;
        std::string value;
    };

    // Never fails: a missing or broken file means no rules.
    [[nodiscard]] static PackIgnore load(const std::filesystem::path& root);
    [[nodiscard]] static PackIgnore from_json_text(std::string_view text);

    // `rel` is relative to the package root, "/"-separated, without a leading "/".
    [[nodiscard]] bool ignored(std::string_view rel) const;

    [[nodiscard]] const std::vector<Rule>& rules() const { return m_rules; }
    [[nodiscard]] const std::vector<std::string>& warnings() const { return m_warnings; }

private:
    std::vector<Rule> m_rules;
    std::vector<std::string> m_warnings;
};

namespace pack_ignore::glob {

// Whether the whole text matches the pattern: "?" one byte but "/", "*" a run without "/",
// "**" any run (with a following "/" belonging to it). Time grows with the pattern's tokens times
// the text's length and memory with the text alone, so neither "*a*a*a*b" nor a pattern of
// megabytes costs more than that.
[[nodiscard]] bool m(std::string_view pattern, std::string_view text);

} // namespace pack_ignore::glob

} // namespace zrv::game
