/*
 * Builds the home page over the project services and returns it without a parent, so the caller
 * has to take ownership.
 */
#include "app/ui/home/home_screen.h"

#include "app/ui/home/home_page.h"
#include "app/ui/home/qt_file_pickers.h"

#include "app/core/project/project_services.h"

namespace zrv::ui::home {

QWidget* make_home_screen(cloud::Api& api, cloud::Session& session)
{
    auto& services = project::ProjectServices::ensure(api, session);
    // Starts with a null parent because the page, whose constructor takes the pickers, does not
    // exist yet.
    auto pickers = std::make_shared<QtFilePickers>(nullptr);
    auto* page = new HomePage(services, pickers);
    // The pickers open their dialogs over the page.
    pickers->set_parent(page);
    return page;
}

} // namespace zrv::ui::home
