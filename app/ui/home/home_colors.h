#pragma once

#include <QColor>

namespace zrv::ui::home {

// The kind colours of the home page and the amber of a project waiting for approval.
inline const QColor kGameColor { 0x1F, 0x9D, 0x55 };
inline const QColor kAppColor { 0x2F, 0x7D, 0xEB };
inline const QColor kGeneralColor { 0x0E, 0x8F, 0x8F };
inline const QColor kWaitingColor { 0xD0, 0x8A, 0x0E };
inline const QColor kZipColor { 0x5B, 0x6B, 0x7F };

} // namespace zrv::ui::home
