#include "engine/text/wxss_font_loads.h"

#include "engine/parser/wxss/font_load_queue.h"
#include "engine/text/faces.h"

#include <filesystem>

namespace zrv::text::faces {

namespace {

class FaceLoadQueue final : public wxss::FontLoadQueue {
public:
    void load(uint64_t task_id, std::string family, std::string source) override
    {
        faces::load(task_id, std::move(family), std::move(source));
    }

    void load_from_sheet(
        uint64_t task_id, std::string family, std::string source, std::string sheet_folder) override
    {
        start(task_id, std::move(family), std::move(source), std::move(sheet_folder));
    }

    static void start(
        uint64_t task_id, std::string family, std::string source, std::string sheet_folder)
    {
        // The package root is the folder of a sheet whose folder is not known.
        faces::load(task_id, std::move(family), std::move(source),
            std::filesystem::path(sheet_folder.empty() ? "." : sheet_folder));
    }
};

} // namespace

void install_wxss_font_loads()
{
    static FaceLoadQueue queue;
    for (auto& request : wxss::recording_font_load_queue().take_requests())
        FaceLoadQueue::start(request.task_id, std::move(request.family), std::move(request.source),
            std::move(request.sheet_folder));
    wxss::install_font_load_queue(&queue);
}

} // namespace zrv::text::faces
