#include "engine/parser/wxml/diagnostics.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "engine/app/using_components_paths.h"
#include "engine/parser/wxml/unicode_chars.h"

namespace zrv::wxml {

namespace {

thread_local ScopedWarningCapture* t_capture = nullptr;

bool valid_utf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        auto d = unicode::decode(s, i);
        if (d.cp == 0xFFFD && !(i + 3 <= s.size() && s.substr(i, 3) == "\xEF\xBF\xBD"))
            return false;
        i += d.length;
    }
    return true;
}

} // namespace

ScopedWarningCapture::ScopedWarningCapture()
    : m_previous(t_capture)
{
    t_capture = this;
}

ScopedWarningCapture::~ScopedWarningCapture()
{
    t_capture = m_previous;
}

void warn(std::string_view line)
{
    if (t_capture) {
        t_capture->m_lines.emplace_back(line);
        return;
    }
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

Result<std::string> read_utf8_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Error::make(ErrorKind::Io, "无法打开文件 " + path_text(path));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return Error::make(ErrorKind::Io, "读取失败 " + path_text(path));
    if (!valid_utf8(text))
        return Error::make(ErrorKind::Io, "不是有效的 UTF-8 文本 " + path_text(path));
    return text;
}

bool is_file_inside(const std::filesystem::path& root, const std::filesystem::path& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    const auto real_root = std::filesystem::canonical(root, ec);
    if (ec)
        return false;
    const auto real_path = std::filesystem::canonical(path, ec);
    if (ec)
        return false;
    return app::using_components::is_within(real_root, real_path);
}

std::string path_text(const std::filesystem::path& path)
{
    return path.string();
}

} // namespace zrv::wxml
