/*
 * Fits the phone into the docked pane by its tighter dimension.
 */
#include "app/ui/workbench/preview/preview_fit.h"

#include <algorithm>

namespace zrv::ui::preview {

double phone_scale(QSizeF available, QSize phone)
{
    if (phone.isEmpty()) return 1.0;
    // A 375x812 phone in 344x640 gives min(1, 0.8, 0.739), so height decides.
    const double fit = std::min({ 1.0, (available.width() - 44) / phone.width(),
        (available.height() - 40) / phone.height() });
    return std::clamp(fit, 0.2, 1.0);
}

} // namespace zrv::ui::preview
