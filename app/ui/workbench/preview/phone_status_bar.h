#pragma once

#include <QPointer>
#include <QWidget>

namespace zrv::client {
class MiniProgramController;
}

namespace zrv::ui::preview {

// The simulated phone status bar over the top of the preview: the time "9:41", signal,
// Wi-Fi and battery marks, white over a page whose navigation bar text is white. Drawn in the
// phone's logical pixels at the screen's scale, like the page under it. Ignores input. UI
// thread only.
class PhoneStatusBar final : public QWidget {
    Q_OBJECT
public:
    // `height` is in the phone's logical pixels.
    PhoneStatusBar(client::MiniProgramController& controller, int height, double scale = 1.0,
        QWidget* parent = nullptr);

    [[nodiscard]] bool white() const;
    void set_scale(double scale);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPointer<client::MiniProgramController> m_controller;
    int m_height;
    double m_scale { 1.0 };
};

} // namespace zrv::ui::preview
