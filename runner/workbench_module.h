#pragma once

#include "engine/base/result.h"

#include "app/ui/workbench/workbench_page.h"

#include <cstdint>
#include <functional>

namespace zrv::toolkit {
class Messenger;
class TextureRegistry;
} // namespace zrv::toolkit

namespace zrv::runner {

// What the project window needs of the runner: the engine plugin's channels and textures for
// the preview, and the engine host's tick count for the on-screen tests' probe.
struct WorkbenchHost {
    toolkit::Messenger* messenger { nullptr };
    toolkit::TextureRegistry* textures { nullptr };
    std::function<std::uint64_t()> ticks;
};

// The project window (code editor, terminals, preview) lives in its own module, loaded when
// the first project opens, so the launch maps none of the libraries behind it. The module
// shares the executable's services: the executable exports the IDE's symbols and the module
// binds to them. UI thread only.
class WorkbenchModule {
public:
    virtual ~WorkbenchModule() = default;
    [[nodiscard]] virtual ui::workbench::WorkbenchPage* make_page(
        const project::Project& project, ui::workbench::WorkbenchPage::Options options)
        = 0;
};

// Set once by main(), before the module loads.
void set_workbench_host(WorkbenchHost host);
// Loads the module on the first call and keeps it for the rest of the run; the error text
// when it cannot be loaded.
[[nodiscard]] Result<WorkbenchModule*> load_workbench();

} // namespace zrv::runner

// The module's entry point: called once, with the runner's host.
extern "C" zrv::runner::WorkbenchModule* tobrin_workbench_create(
    const zrv::runner::WorkbenchHost* host);
