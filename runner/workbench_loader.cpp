// The executable's side of the workbench module. Built into the executable itself rather than
// the runner library: its make_page stands in for the workbench library's, so the linker
// takes nothing of the workbench into the launch.
#include "runner/workbench_module.h"

#include "app/ui/workbench/workbench_entry.h"
#include "engine/base/log.h"
#include "runner/module_entry.h"

namespace zrv::runner {
namespace {

WorkbenchHost& host()
{
    static WorkbenchHost h;
    return h;
}

} // namespace

void set_workbench_host(WorkbenchHost h)
{
    host() = std::move(h);
}

Result<WorkbenchModule*> load_workbench()
{
    static WorkbenchModule* loaded = nullptr;
    if (loaded) return loaded;
    QFunctionPointer entry = ZRV_TRY(open_module_entry(QStringLiteral("libtobrin-workbench.so"),
        QStringLiteral(TOBRIN_WORKBENCH_MODULE_PATH), "tobrin_workbench_create", "项目窗口模块"));
    using Create = WorkbenchModule* (*)(const WorkbenchHost*);
    loaded = reinterpret_cast<Create>(entry)(&host());
    return loaded;
}

} // namespace zrv::runner

namespace zrv::ui::workbench {

WorkbenchPage* make_page(const project::Project& project, WorkbenchPage::Options options)
{
    auto module = runner::load_workbench();
    if (!module) {
        ZRV_LOG("runner", "{}", module.error().message);
        return nullptr;
    }
    return (*module)->make_page(project, std::move(options));
}

} // namespace zrv::ui::workbench
