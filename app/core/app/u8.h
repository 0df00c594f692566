#pragma once

#include <QString>

namespace zrv {

// A QString of a UTF-8 literal (the IDE's Chinese texts): one definition for every file that
// writes them, so files built together in one unity batch do not each bring their own.
inline QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace zrv
