#pragma once

#include "app/ui/theme/icons.h"

#include <QString>

#include <vector>

namespace zrv::project {
class Workspace;
}

namespace zrv::ui::workbench {

// What a project is, by its configuration files: a mini program (app.json, also with a
// game.json), a mini game (game.json alone) or a general project (neither: documents, data
// and scripts, without a preview of its own).
enum class ProjectKind { Program, Game, General };

[[nodiscard]] ProjectKind project_kind(const project::Workspace& workspace);

// A starter card of an empty agent chat: an icon, a title and the prompt it puts in the
// composer, all translated.
struct Starter {
    Icon icon;
    QString title;
    QString prompt;
};

[[nodiscard]] std::vector<Starter> starter_prompts(ProjectKind kind);

} // namespace zrv::ui::workbench
