#include "engine/text/emoji/font_file.h"

#include <cerrno>
#include <cstring>

namespace zrv::text::emoji {

std::optional<uint16_t> be_u16(std::span<const uint8_t> b, uint64_t at)
{
    if (at > b.size() || b.size() - at < 2) return std::nullopt;
    return uint16_t(b[at] << 8 | b[at + 1]);
}

std::optional<uint32_t> be_u32(std::span<const uint8_t> b, uint64_t at)
{
    if (at > b.size() || b.size() - at < 4) return std::nullopt;
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

FontFile::~FontFile()
{
    if (m_file) std::fclose(m_file);
}

Result<std::unique_ptr<FontFile>> FontFile::open(const std::string& path)
{
    std::unique_ptr<FontFile> f(new FontFile);
    f->m_path = path;
    f->m_file = std::fopen(path.c_str(), "rb");
    if (!f->m_file) return Error::make(ErrorKind::Io, std::strerror(errno));
    if (std::fseek(f->m_file, 0, SEEK_END) != 0)
        return Error::make(ErrorKind::Io, std::strerror(errno));
    const long end = std::ftell(f->m_file);
    if (end < 0) return Error::make(ErrorKind::Io, std::strerror(errno));
    f->m_size = uint64_t(end);

    auto head = f->read_at(0, 12);
    if (!head) return head.error();
    uint64_t font_offset = 0;
    if (std::memcmp(head.value().data(), "ttcf", 4) == 0) {
        if (be_u32(head.value(), 8).value_or(0) == 0)
            return Error::make(ErrorKind::Parse, "ttcf 内没有字体");
        auto first = f->read_at(12, 4);
        if (!first) return first.error();
        font_offset = *be_u32(first.value(), 0);
    }
    auto dir = f->read_at(font_offset, 12);
    if (!dir) return dir.error();
    const uint16_t count = *be_u16(dir.value(), 4);
    auto records = f->read_at(font_offset + 12, uint64_t(count) * 16);
    if (!records) return records.error();
    for (uint16_t i = 0; i < count; ++i) {
        const auto& r = records.value();
        f->m_tables[*be_u32(r, i * 16u)] = { *be_u32(r, i * 16u + 8), *be_u32(r, i * 16u + 12) };
    }
    return f;
}

Result<std::vector<uint8_t>> FontFile::read_at(uint64_t offset, uint64_t length) const
{
    if (offset > m_size || length > m_size - offset)
        return Error::make(ErrorKind::Parse, "读取超出文件末尾");
    std::vector<uint8_t> out(length);
    if (length == 0) return out;
    std::lock_guard guard(m_lock);
    if (offset > uint64_t(INT64_MAX) || fseeko(m_file, off_t(offset), SEEK_SET) != 0)
        return Error::make(ErrorKind::Io, std::strerror(errno));
    if (std::fread(out.data(), 1, out.size(), m_file) != out.size())
        return Error::make(ErrorKind::Io, "读取字体文件失败");
    return out;
}

std::optional<TableRange> FontFile::range(uint32_t t) const
{
    auto it = m_tables.find(t);
    if (it == m_tables.end()) return std::nullopt;
    return it->second;
}

std::optional<std::vector<uint8_t>> FontFile::table(uint32_t t, uint64_t limit) const
{
    const auto r = range(t);
    if (!r || r->length > limit) return std::nullopt;
    auto bytes = read_at(r->offset, r->length);
    if (!bytes) return std::nullopt;
    return std::move(bytes.value());
}

} // namespace zrv::text::emoji
