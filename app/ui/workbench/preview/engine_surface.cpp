#include "app/ui/workbench/preview/engine_surface.h"

#include "toolkit/texture_view.h"
#include "zorvane/src/mini_program_controller.h"

#include <QLocale>
#include <QVBoxLayout>

namespace zrv::ui::preview {

EngineSurface::EngineSurface(client::MiniProgramController& controller,
    toolkit::TextureRegistry* textures, std::function<double()> scale, std::function<void(QString)> on_error,
    QWidget* parent)
    : QWidget(parent)
    , m_controller(&controller)
    , m_textures(textures)
    , m_scale(std::move(scale))
    , m_on_error(std::move(on_error))
{
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&controller, &client::MiniProgramController::texture_id_changed, this, &EngineSurface::show_texture);
}

void EngineSurface::showEvent(QShowEvent*) { sync(); }
void EngineSurface::resizeEvent(QResizeEvent*) { sync(); }

void EngineSurface::sync()
{
    if (!m_controller || !isVisible() || width() <= 0 || height() <= 0) return;
    const double scale = m_scale && m_scale() > 0 ? m_scale() : 1.0;
    const QSizeF logical(width() / scale, std::max(1.0, height() / scale));
    const double dpr = devicePixelRatioF() * scale;
    auto fail = [on_error = m_on_error](client::EngineResult<void> r) {
        if (r.is_error() && on_error) on_error(r.error().text());
    };
    if (!m_attached) {
        m_attached = true;
        const QLocale locale;
        const QVariantMap info { { QStringLiteral("language"), locale.name() },
            { QStringLiteral("theme"), QStringLiteral("light") },
            { QStringLiteral("fontSizeSetting"), 16 }, { QStringLiteral("statusBarHeight"), 0 } };
        m_controller->attach(info, logical, client::MiniInsets {}, dpr, fail);
    } else {
        m_controller->resize(logical, dpr, fail);
    }
}

void EngineSurface::show_texture()
{
    if (m_view || !m_controller || !m_controller->texture_id() || !m_textures) return;
    m_view = new toolkit::TextureView(*m_textures, *m_controller->texture_id(), this);
    layout()->addWidget(m_view);
}

std::function<QWidget*(client::MiniProgramController&, std::function<double()>,
    std::function<void(QString)>, QWidget*)>
engine_surface_factory(toolkit::TextureRegistry* textures)
{
    QPointer<toolkit::TextureRegistry> registry(textures);
    return [registry](client::MiniProgramController& controller, std::function<double()> scale,
               std::function<void(QString)> on_error, QWidget* parent) -> QWidget* {
        return new EngineSurface(controller, registry, std::move(scale), std::move(on_error), parent);
    };
}

} // namespace zrv::ui::preview
