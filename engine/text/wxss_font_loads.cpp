#include "engine/text/wxss_font_loads.h"

#include "engine/parser/wxss/font_load_queue.h"
#include "engine/text/faces.h"

namespace zrv::text::faces {

namespace {

class FaceLoadQueue final : public wxss::FontLoadQueue {
public:
    void load(uint64_t task_id, std::string family, std::string source) override
    {
        faces::load(task_id, std::move(family), std::move(source));
    }
};

} // namespace

void install_wxss_font_loads()
{
    static FaceLoadQueue queue;
    for (auto& request : wxss::recording_font_load_queue().take_requests())
        faces::load(request.task_id, std::move(request.family), std::move(request.source));
    wxss::install_font_load_queue(&queue);
}

} // namespace zrv::text::faces
