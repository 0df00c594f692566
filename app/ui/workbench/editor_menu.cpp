#include "app/ui/workbench/editor_menu.h"

#include "app/core/editor/key_label.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/workbench/editor_commands.h"

#include <QMenu>

namespace zrv::ui::workbench {

const QStringList& editor_menu_layout()
{
    static const QStringList layout = {
        QStringLiteral("aiExplain"),
        QStringLiteral("aiFix"),
        {},
        QStringLiteral("cut"),
        QStringLiteral("copy"),
        QStringLiteral("paste"),
        {},
        QStringLiteral("format"),
        QStringLiteral("comment"),
        {},
        QStringLiteral("find"),
        QStringLiteral("replace"),
        QStringLiteral("gotoLine"),
        {},
        QStringLiteral("foldAll"),
        QStringLiteral("unfoldAll"),
        {},
        QStringLiteral("palette"),
    };
    return layout;
}

QMenu* show_editor_menu(const EditorCtx& ctx, QPoint global)
{
    if (!ctx.mounted()) return nullptr;
    // Whether there is a selection is decided once, as the menu opens.
    const bool has_sel = ctx.has_sel();
    const bool ai = ctx.offers_ai();
    auto* menu = new QMenu(ctx.context);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setMinimumWidth(260);
    menu->setFont(ui_font(13));
    for (const QString& id : editor_menu_layout()) {
        if (id.isEmpty()) {
            // No separator heads the menu when the entries above it were left out.
            if (!menu->actions().isEmpty()) menu->addSeparator();
            continue;
        }
        if (!ai && is_ai_command(id)) continue;
        const EditorCmd& command = cmd(id);
        QString text = command.text();
        if (*command.keys) text += u'\t' + editor::key_label(QString::fromUtf8(command.keys));
        QAction* action = menu->addAction(text);
        action->setData(id);
        action->setEnabled(!command.needs_sel || has_sel);
    }
    QObject::connect(menu, &QMenu::triggered, ctx.context, [ctx](QAction* action) {
        if (ctx.mounted()) run_command(action->data().toString(), ctx);
    });
    menu->popup(global);
    return menu;
}

}
