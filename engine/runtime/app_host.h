#pragma once

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "engine/json/json.h"
#include "engine/wxfs/wxfile.h"

// Host calls and their files: the engine annotates the framework's "hostCall" events with the
// host paths of the "wxfile://" files they name, and imports into the temporary area the host
// files a reply hands over. Engine thread; plain functions over the file system's mapping.
namespace zrv::runtime::app_host {

// `file_root` is the "wxfile://" root of the app the call belongs to; without it, the root the
// process's settings give now.

// A "hostCall" event: "tempDir" (always) and "files" (when any named file exists) are set.
void annotate_host_call(
    JsonValue& event, const std::filesystem::path& file_root = wxfs::wxfile::root());

// Every "wxfile://" or "ttfile://" text in `value` naming an existing regular file, with its
// host path, into `files`.
void collect_wxfiles(const JsonValue& value, std::map<std::string, JsonValue>& files,
    const std::filesystem::path& file_root = wxfs::wxfile::root());

// The files the host handed over with a reply. A "file://" text in the reply is imported only
// when it names one of them: replies carry outside text (a scanned code, a chosen contact), and
// copying whatever file such a text names would put any readable file within the program's
// reach. Paths compare after lexical normalisation.
class HandedFiles {
public:
    explicit HandedFiles(std::span<const std::filesystem::path> files);
    [[nodiscard]] bool contains(const std::filesystem::path& path) const;
    [[nodiscard]] bool empty() const { return m_files.empty(); }

private:
    std::vector<std::filesystem::path> m_files;
};

// A reply URL already imported during this reply -> its "wxfile://" path.
using ReplyFileCache = std::map<std::string, std::string>;

// The reply with handed-over files replaced by their "wxfile://" copies; a reply without the
// text "file:", or that is not JSON, comes back byte for byte.
[[nodiscard]] std::string import_reply_files(std::string_view reply, const HandedFiles& handed,
    const std::filesystem::path& file_root = wxfs::wxfile::root());

void import_in(JsonValue& value, ReplyFileCache& cache, const HandedFiles& handed,
    const std::filesystem::path& file_root);

} // namespace zrv::runtime::app_host
