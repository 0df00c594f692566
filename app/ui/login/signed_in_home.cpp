/*
 * Builds its widgets once in the constructor from the session's state at that moment; a later
 * change of the user's name does not reach the label.
 */
#include "app/ui/login/signed_in_home.h"

#include "app/ui/chrome/chrome.h"
#include "app/ui/kit/blocks.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/ide_colors.h"

#include "app/core/net/session.h"
#include "app/l10n/l10n.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zrv::ui {

using app::t;

SignedInHome::SignedInHome(cloud::Session& session, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("signed-in-home"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Without a user the label stays empty.
    auto* name = new QLabel(session.user() ? session.user()->name() : QString());
    name->setObjectName(QStringLiteral("user-name"));
    name->setFont(ui_font(13, 500));
    auto* sign_out = new Btn(t("退出登录"));
    sign_out->setObjectName(QStringLiteral("sign-out"));
    sign_out->set_kind(BtnKind::Ghost);
    sign_out->set_small(true);
    sign_out->set_icon(Icon::Logout);
    // The tap handler keeps a plain pointer, so the session must outlive the button.
    cloud::Session* s = &session;
    sign_out->set_tap([s, sign_out] {
        // Shown as busy before the logout starts; nothing here ends that state.
        sign_out->set_busy(true);
        s->logout();
    });
    column->addWidget(new IdeAppBar(t("Tobrin IDE"), { name, sign_out }));
    // The stretch factor of 1 gives the empty state all the height the bar leaves.
    column->addWidget(new EmptyState(Icon::Home, t("一句话做出小程序和小游戏"),
                          t("从模板开始，或导入已有的项目")),
        1);
}

void SignedInHome::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The colour is looked up at each paint, so a repaint picks up a changed theme.
    p.fillRect(rect(), IdeTheme::ide(this).bg);
}

} // namespace zrv::ui
