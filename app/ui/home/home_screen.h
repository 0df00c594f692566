#pragma once

class QWidget;

namespace zrv::cloud {
class Api;
class Session;
} // namespace zrv::cloud

namespace zrv::ui::home {

// The gate's signed-in screen: the home page over the shared project services, with the
// desktop's file pickers.
[[nodiscard]] QWidget* make_home_screen(cloud::Api& api, cloud::Session& session);

} // namespace zrv::ui::home
