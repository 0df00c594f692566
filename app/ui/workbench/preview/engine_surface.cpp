#include "app/ui/workbench/preview/engine_surface.h"

#include "app/engine_client/mini_program_view.h"
#include "toolkit/texture_registry.h"

#include <QPointer>

namespace zrv::ui::preview {

EngineViewDeps::SurfaceFactory engine_surface_factory(toolkit::TextureRegistry& textures)
{
    QPointer<toolkit::TextureRegistry> registry(&textures);
    return [registry](client::MiniProgramController& controller, QSizeF phone,
               std::function<double()> scale, std::function<void(QString)> on_error,
               QWidget* parent) -> QWidget* {
        if (!registry) return nullptr;
        auto* view = new client::MiniProgramView(
            controller, *registry, client::ide_native_view_builder(),
            [on_error](const client::EngineError& error) {
                if (on_error) on_error(error.text());
            },
            parent);
        view->set_phone(phone, scale ? scale() : 1.0);
        return view;
    };
}

} // namespace zrv::ui::preview
