// Alone in its object file: the IDE's executable brings its own make_page, and the linker
// then takes nothing of the workbench library from here.
#include "app/ui/workbench/workbench_entry.h"

#include "app/ui/workbench/agent/agent_install.h"

namespace zrv::ui::workbench {

WorkbenchPage* make_page(const project::Project& project, WorkbenchPage::Options options)
{
    add_dialog_targets(options.targets);
    prepare_agents(options);
    return new WorkbenchPage(project, std::move(options));
}

} // namespace zrv::ui::workbench
