#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace zrv::toolkit {
class TextureRegistry;
class TextureView;
}

namespace zrv::client {
class MiniProgramController;
}

namespace zrv::ui::preview {

// The plain surface of a running controller until the engine client's own view (with input
// forwarding, text input and native views) takes its place: attaches the controller at the
// phone's logical size, at the screen's pixel ratio times the phone's scale so frames land
// pixel for pixel, and shows the engine's texture. UI thread only.
class EngineSurface final : public QWidget {
    Q_OBJECT
public:
    EngineSurface(client::MiniProgramController& controller, toolkit::TextureRegistry* textures,
        std::function<double()> scale, std::function<void(QString)> on_error, QWidget* parent = nullptr);

    [[nodiscard]] bool attached() const { return m_attached; }

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void sync();
    void show_texture();

    QPointer<client::MiniProgramController> m_controller;
    QPointer<toolkit::TextureRegistry> m_textures;
    std::function<double()> m_scale;
    std::function<void(QString)> m_on_error;
    toolkit::TextureView* m_view { nullptr };
    bool m_attached { false };
};

// The surface factory of the engine view over EngineSurface and the window's textures.
[[nodiscard]] std::function<QWidget*(client::MiniProgramController&, std::function<double()>,
    std::function<void(QString)>, QWidget*)>
engine_surface_factory(toolkit::TextureRegistry* textures);

} // namespace zrv::ui::preview
