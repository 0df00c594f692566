#pragma once

#include "app/ui/workbench/workbench_page.h"

namespace zrv::ui::workbench {

// Makes the project window for `project`. Programs that link the workbench library get the
// page made here directly. The IDE's executable defines this function itself, to load the
// workbench module on first use, so its launch maps neither the editor's nor the terminal's
// libraries (runner/workbench_loader.cpp). Null when the workbench cannot be loaded; the
// reason is on standard error. UI thread only.
[[nodiscard]] WorkbenchPage* make_page(
    const project::Project& project, WorkbenchPage::Options options);

} // namespace zrv::ui::workbench
