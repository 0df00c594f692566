#pragma once

#include "app/core/project/project_import.h"

#include <QObject>

#include <functional>

namespace zrv::cloud {
class Api;
}

namespace zrv::project {

// What an upload needs besides the plan. The clock and the random factor of the retry waits
// are injectable so tests need not sleep.
struct UploadOptions {
    Cancelled cancelled;
    Progress progress;
    // Uniform in [0, 1); the secure generator when empty.
    std::function<double()> random;
    // Runs then after ms milliseconds; a single-shot timer when empty.
    std::function<void(int ms, std::function<void()> then)> wait;
    // Called with the new project and the plan's files once the import is done (the disk
    // cache write); its failure is the callee's.
    std::function<void(const Project&, const FileMap&)> created;
};

// Creates the project on the service from a plan and uploads its files: the create request
// carries the first batch, three workers send the rest, import-done ends it. Any failure after
// the create step deletes the half-made project. UI thread only; done runs once.
void upload_import(cloud::Api& api, ImportPlan plan, UploadOptions options,
    std::function<void(ImportResult<Project>)> done);

} // namespace zrv::project
