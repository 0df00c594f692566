#pragma once

#include <QWidget>

namespace zrv::cloud {
class Session;
}

namespace zrv::ui {

// The home area while the home page proper does not exist: the app bar with the signed-in
// user's name and a sign-out action over an empty state. UI thread only.
class SignedInHome : public QWidget {
    Q_OBJECT
public:
    explicit SignedInHome(cloud::Session& session, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace zrv::ui
