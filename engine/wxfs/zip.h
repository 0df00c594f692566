#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/wxfs/fail.h"

// Our reader of classic ZIP archives (stored and DEFLATE entries; no ZIP64, no encryption).
// The archive is read through a positioned reader, so a file is never held whole: the
// central directory is indexed first, then entries are inflated one at a time into a sink.
// Pure functions of their input; any thread.
namespace zrv::wxfs::zip {

// The most bytes one entry may inflate to, and the most all entries of one archive may
// inflate to together.
inline constexpr uint64_t kEntryCap = 209'715'200;
inline constexpr uint64_t kArchiveBudget = 209'715'200;

struct Entry {
    // Stored name as UTF-8 (invalid bytes replaced), "\" turned into "/".
    std::string name;
    bool folder { false };
    uint16_t method { 0 };
    uint64_t data_offset { 0 };
    uint64_t compressed { 0 };
    uint64_t size_hint { 0 };
    // Filled by `measure`: the size the entry inflates to, and the inflated bytes while the
    // archive's kept total stays within the budget it was given.
    uint64_t size { 0 };
    std::optional<std::vector<uint8_t>> kept;
};

// Reads `out.size()` bytes at `offset`; false when they are not all there.
using ReadAt = std::function<bool(uint64_t offset, std::span<uint8_t> out)>;
// Takes the next piece of an entry's content; a failure text stops the inflation.
using Sink = std::function<Outcome<void>(std::span<const uint8_t>)>;

// The entries of the archive in central-directory order. Refuses, with the texts the file
// APIs show: no end record ("not a zip file"), fields or names past the end, names holding
// NUL, entries whose data overlap another's or lie outside the file ("bad zip"), a bad
// directory or local header signature, truncated data, encrypted entries and methods other
// than stored and DEFLATE.
[[nodiscard]] Outcome<std::vector<Entry>> index(const ReadAt& read, uint64_t length);

// Inflates one entry into `sink`, refusing more than `cap` bytes ("unzip entry too large:
// <name>"); the DEFLATE decoder's own text when its data are damaged.
[[nodiscard]] Outcome<uint64_t> extract(
    const ReadAt& read, const Entry& entry, const Sink& sink, uint64_t cap = kEntryCap);

// Inflates every file entry once, filling `size`; refuses an entry past kEntryCap and an
// archive past kArchiveBudget in total. Compressed entries keep their bytes in `kept` while
// the kept total stays within `keep_budget` (an archive of small files is then inflated only
// once). After this, extraction of the same entries cannot fail for their data.
[[nodiscard]] Outcome<void> measure(
    const ReadAt& read, std::vector<Entry>& entries, uint64_t keep_budget = 0);

// A whole archive in memory: every entry with its content (none for folders).
struct Item {
    std::string name;
    std::optional<std::vector<uint8_t>> content;
};
[[nodiscard]] Outcome<std::vector<Item>> entries(std::span<const uint8_t> bytes);

// Not empty, no leading "/", no ".." segment, not beginning with a "." segment.
[[nodiscard]] bool safe_rel(std::string_view name);

// A reader over bytes in memory.
[[nodiscard]] ReadAt memory_reader(std::span<const uint8_t> bytes);
// A reader over an open file descriptor (pread).
[[nodiscard]] ReadAt file_reader(int fd);

} // namespace zrv::wxfs::zip
