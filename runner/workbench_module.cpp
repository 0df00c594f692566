// The workbench module's entry: the project window with the preview wired to the runner's
// engine host.
#include "runner/workbench_module.h"

#include "app/ui/workbench/agent/agent_install.h"
#include "app/ui/workbench/preview/preview_host.h"
#include "app/ui/workbench/preview/preview_probe.h"

namespace zrv::runner {
namespace {

// Holds no data, so one instance serves every project window.
class Workbench final : public WorkbenchModule {
public:
    ui::workbench::WorkbenchPage* make_page(
        const project::Project& project, ui::workbench::WorkbenchPage::Options options) override
    {
        // The options are completed before they are moved into the page.
        ui::workbench::add_dialog_targets(options.targets);
        prepare_agents(options);
        return new ui::workbench::WorkbenchPage(project, std::move(options));
    }
};

} // namespace
} // namespace zrv::runner

// C linkage and default visibility let the loader find this by its plain name.
extern "C" __attribute__((visibility("default"))) zrv::runner::WorkbenchModule*
tobrin_workbench_create(const zrv::runner::WorkbenchHost* host)
{
    // Without a host the page still works as an object, but no preview wiring is done.
    if (host) {
        zrv::ui::preview::set_engine_host(host->messenger, host->textures);
        zrv::ui::preview::PreviewProbe::start_if_asked(host->ticks);
    }
    // Static, so the returned pointer stays valid and the caller must not delete it.
    static zrv::runner::Workbench workbench;
    return &workbench;
}
