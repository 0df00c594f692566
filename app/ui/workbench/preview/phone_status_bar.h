#pragma once

#include <QPointer>
#include <QWidget>

namespace zrv::client {
class MiniProgramController;
}

namespace zrv::ui::preview {

// The simulated phone status bar over the top of the preview: the time "9:41", signal,
// Wi-Fi and battery marks, white over a page whose navigation bar text is white. Ignores
// input. UI thread only.
class PhoneStatusBar final : public QWidget {
    Q_OBJECT
public:
    PhoneStatusBar(
        client::MiniProgramController& controller, int height, QWidget* parent = nullptr);

    [[nodiscard]] bool white() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPointer<client::MiniProgramController> m_controller;
    int m_height;
};

} // namespace zrv::ui::preview
