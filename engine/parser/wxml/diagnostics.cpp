/*
 * Sends each warning to the newest capture alive on the calling thread, or to standard error when
 * that thread has none.
 */
#include "engine/parser/wxml/diagnostics.h"

#include <cstdio>

namespace zrv::wxml {

namespace {

thread_local ScopedWarningCapture* t_capture = nullptr;

} // namespace

ScopedWarningCapture::ScopedWarningCapture()
    : m_previous(t_capture)
{
    t_capture = this;
}

ScopedWarningCapture::~ScopedWarningCapture()
{
    // Captures on a thread must end in reverse order of creation.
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

} // namespace zrv::wxml
