/*
 * Translates each feedback request of the logic runtime into the matching overlay event by
 * visiting the variant, copying fields across and keeping no state.
 */
#include "engine/host/feedback_event.h"

#include <type_traits>
#include <variant>

namespace zrv::host {

overlay::UiEvent to_overlay_event(const runtime::UiEvent& event)
{
    namespace be = js::bridge_event;
    namespace oe = overlay::ui_event;
    // The branch is picked at compile time for each alternative. The final else takes whatever is
    // not named above it, so a new alternative in runtime::UiEvent still compiles and becomes
    // "stopPullDownRefresh" until it gets its own branch. Fields are passed by position, so their
    // order must match the overlay structs.
    return std::visit(
        [](const auto& e) -> overlay::UiEvent {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, be::ShowToast>)
                return oe::ShowToast { e.title, e.icon, e.image, e.duration_ms, e.mask };
            else if constexpr (std::is_same_v<T, be::HideToast>)
                return oe::HideToast { e.no_conflict };
            else if constexpr (std::is_same_v<T, be::ShowLoading>)
                return oe::ShowLoading { e.title, e.mask };
            else if constexpr (std::is_same_v<T, be::HideLoading>)
                return oe::HideLoading { e.no_conflict };
            else if constexpr (std::is_same_v<T, be::ShowModal>)
                return oe::ShowModal { e.title, e.content, e.show_cancel, e.cancel_text,
                    e.confirm_text, e.cancel_color, e.confirm_color };
            else if constexpr (std::is_same_v<T, runtime::HideModal>)
                return oe::HideModal {};
            else if constexpr (std::is_same_v<T, be::StartPullDownRefresh>)
                return oe::Other { "startPullDownRefresh" };
            else
                return oe::Other { "stopPullDownRefresh" };
        },
        event);
}

} // namespace zrv::host
