#pragma once

#include "app/core/ext/stdio_mcp.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace zrv::ext {

class Extensions;
struct ExtRow;

// The local MCP servers of the enabled extensions: one server per extension, brought in line
// with the extension list and the project folder, their tools offered to the model under
// unique names and their calls routed. One shared instance; UI thread only.
class McpHost final : public QObject {
    Q_OBJECT
public:
    // The shared host, made on first use.
    [[nodiscard]] static McpHost& instance();

    // Where the enabled local servers come from; the shared extension list unless set.
    void set_rows(std::function<void(std::function<void(std::vector<ExtRow>)>)> rows);

    // Matches the servers to the enabled extensions for this folder (none: the temporary
    // folder); done once the new ones have started, or after `wait`, whichever comes first.
    void ensure(
        const std::optional<QString>& folder, std::function<void()> done = {}, int wait_ms = 4000);
    // The tool specs of the ready servers; the names they give are the ones call takes.
    [[nodiscard]] McpJson specs();
    [[nodiscard]] QString rule() const;
    // The answer text of a tool call, or the failure of the server's request.
    void call(
        const QString& name, const McpJson& arguments, std::function<void(Result<QString>)> done);
    // Whether the tool behind a name says it only reads.
    [[nodiscard]] bool read_only(const QString& name) const;
    void restart(const QString& id, const std::optional<QString>& folder);
    // Ends every server (and every process a server ever started) and forgets them.
    void stop_all();
    [[nodiscard]] StdioMcp* server_of(const QString& id) const;
    [[nodiscard]] std::vector<StdioMcp*> servers() const;

    [[nodiscard]] static QString tool_name(const QString& server_id, const QString& tool);
    // A value of an extension's argument or environment template, filled for the folder.
    [[nodiscard]] static QString fill(
        const QString& text, const QMap<QString, QString>& config, const QString& folder);

Q_SIGNALS:
    void changed();

private:
    McpHost();
    void ensure_rows(const std::vector<ExtRow>& rows, const QString& folder,
        std::function<void()> done, int wait_ms);

    std::vector<std::pair<QString, QPointer<StdioMcp>>> m_servers;
    std::map<QString, std::pair<QPointer<StdioMcp>, QString>> m_exposed;
    std::function<void(std::function<void(std::vector<ExtRow>)>)> m_rows;
};

} // namespace zrv::ext
