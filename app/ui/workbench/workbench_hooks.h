#pragma once

namespace zrv::ui::workbench {

// Installs what the project window tells the rest of the IDE, once per process: the storage
// card's keep rule (clearing never touches the folders of a project shown in a window), the
// feedback diagnostics' preview state (open project, preview state, last console lines) and
// the landscape setting's route to an open preview. Every project window calls it; tests
// call it too, so they run the hooks production runs. UI thread only.
void install_workbench_hooks();

} // namespace zrv::ui::workbench
