#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/result.h"
#include "engine/parser/wxml/package_files.h"
#include "engine/parser/wxml/wxml_node.h"

namespace zrv::wxml::wxml_file {

// Resolves <import>, <include> and <wxs> of one page or component once, at load time,
// into a single self-contained WXML source. Never fails: a refused import or include
// is left empty and warned about. Each call is independent; any thread.

// The attribute that carries, on a picture element whose "src" may be relative, the folder
// (package-relative, "/"-separated, empty at the root) of the WXML file that wrote it: a
// relative source is looked up beside that file first. Set by the expansion, so it survives
// includes and templates imported from other folders.
inline constexpr std::string_view kSourceFolderAttr = "__dir";

// Deepest chain of files being expanded (the first file included).
inline constexpr std::size_t kMaxFileDepth = 16;

// Most files, and most bytes of them, one expansion run loads. Depth alone does not
// bound the work: a file that includes the next one twice, sixteen deep, would load
// 65,535 copies.
inline constexpr std::size_t kMaxFileLoads = 2048;
inline constexpr std::size_t kMaxLoadedBytes = 64u << 20;

// Called with the path and text of every file an expansion reads (the first file included),
// before it is parsed: the place for checks that report by file and line.
using FileVisitor = std::function<void(const std::filesystem::path&, std::string_view)>;

[[nodiscard]] std::string expand_source(const std::filesystem::path& root,
    const std::filesystem::path& path, std::string_view source, const FileVisitor& visit = {});

// Reads the file (UTF-8) and expands it.
[[nodiscard]] Result<std::string> read_expanded(const std::filesystem::path& root,
    const std::filesystem::path& path, const FileVisitor& visit = {});

// One expansion run: the package root and the stack of files being expanded.
class Loader {
public:
    explicit Loader(const std::filesystem::path& root, FileVisitor visit = {});

    // The file's kept nodes followed by the nodes hoisted out of it.
    [[nodiscard]] NodeVec process_file(const std::filesystem::path& path, NodeVec nodes);

    // Expands one node list of `file` in place; imports and named templates move to
    // `hoisted`.
    void process_list(const std::filesystem::path& file, NodeVec& nodes, NodeVec& hoisted);

    struct Loaded {
        std::filesystem::path path;
        NodeVec nodes;
    };
    // Resolves, reads and parses the target of an <import> or <include> (`tag`).
    [[nodiscard]] std::optional<Loaded> load(
        const std::filesystem::path& from_file, std::string_view src, std::string_view tag);

private:
    // Marks a picture element of `file` with the file's folder (kSourceFolderAttr).
    void stamp_source_folder(const std::filesystem::path& file, WxmlNode& node) const;

    std::filesystem::path m_root;
    PackageFiles m_files;
    FileVisitor m_visit;
    std::vector<std::filesystem::path> m_stack;
    std::size_t m_loads { 0 };
    std::size_t m_loaded_bytes { 0 };
    bool m_over_budget { false };
};

} // namespace zrv::wxml::wxml_file
