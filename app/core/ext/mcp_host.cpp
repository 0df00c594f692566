/*
 * Keeps a set of local MCP servers in step with the extension rows and a folder, and routes tool
 * calls to them. ensure() obtains the rows, perhaps later through a callback, and ensure_rows()
 * drops servers that no longer match and starts the ones that are lacking. specs() lists the tools
 * of the ready servers and records each name it gives in m_exposed, where call() and read_only()
 * look it up, so a name works only after the specs() that gave it. Servers are held through
 * QPointer because a deleted one can leave a null entry behind.
 */
#include "app/core/ext/mcp_host.h"

#include "app/core/ext/extensions.h"

#include <QDir>
#include <QRegularExpression>
#include <QTimer>

#include <memory>

namespace zrv::ext {

McpHost::McpHost() = default;

McpHost& McpHost::instance()
{
    // Never deleted, so neither the host nor its child servers are destroyed during static
    // destruction at exit.
    static McpHost* host = new McpHost;
    return *host;
}

void McpHost::set_rows(std::function<void(std::function<void(std::vector<ExtRow>)>)> rows)
{
    m_rows = std::move(rows);
}

// Builds the name from cleaned parts: "mcp-My-Files" with "Read.File!" becomes "myfiles" and
// "read_file_", and the result is "local_mcp_myfiles_read_file". Different tools can end up with
// one name; specs() settles that.
QString McpHost::tool_name(const QString& server_id, const QString& tool)
{
    QString sid = server_id.toLower();
    if (sid.startsWith(QLatin1String("mcp-"))) sid = sid.mid(4);
    static const QRegularExpression not_word(QStringLiteral("[^a-z0-9]"));
    static const QRegularExpression bad(QStringLiteral("[^a-z0-9]+"));
    sid.remove(not_word);
    sid = sid.left(12);
    QString part = tool.toLower();
    part.replace(bad, QStringLiteral("_"));
    QString name = QStringLiteral("local_mcp_") + sid + u'_' + part;
    // A tool name without a Latin letter or digit shrinks to "_", which leaves only the server
    // part here.
    while (name.endsWith(u'_'))
        name.chop(1);
    // The fixed prefix, the id and its underscore take at most 10 + 12 + 1 = 23 characters, so at
    // least 41 remain for the tool.
    return name.left(64);
}

// Replaces placeholders in passes whose order matters: the workspace, the configured values, the
// folder for a DIR still open, then removal of the rest. With DB set to "data.db" and folder "/p",
// "${DB}${KEY}" becomes "/p/data.db".
QString McpHost::fill(
    const QString& text, const QMap<QString, QString>& config, const QString& folder)
{
    QString out = text;
    out.replace(QStringLiteral("${workspace}"), folder);
    for (auto it = config.begin(); it != config.end(); ++it) {
        QString value = it.value().trimmed();
        // A blank setting leaves its placeholder standing, so ${DIR} can still fall back to the
        // folder below.
        if (value.isEmpty()) continue;
        // Only these two keys are taken as paths. A relative value is placed under the folder; one
        // starting with "/" or containing ":\" is kept.
        if ((it.key() == QLatin1String("DB") || it.key() == QLatin1String("DIR"))
            && !value.startsWith(u'/') && !value.contains(QStringLiteral(":\\")))
            value = folder + u'/' + value;
        out.replace(QStringLiteral("${") + it.key() + u'}', value);
    }
    out.replace(QStringLiteral("${DIR}"), folder);
    static const QRegularExpression rest(QStringLiteral(R"(\$\{[A-Z_]+\})"));
    // Matches only capitals and underscores, so a placeholder with a digit or a small letter stays
    // in the text.
    out.remove(rest);
    return out;
}

void McpHost::ensure(const std::optional<QString>& folder, std::function<void()> done, int wait_ms)
{
    const QString where = folder.value_or(QDir::tempPath());
    // The servers run in the folder: a project's local folder that was never made would
    // fail every start.
    QDir().mkpath(where);
    // The rows may arrive after the host is gone; in that case nothing is started and `done` is
    // not called.
    QPointer<McpHost> self(this);
    auto with_rows = [self, where, done, wait_ms](std::vector<ExtRow> rows) {
        if (self) self->ensure_rows(rows, where, done, wait_ms);
    };
    if (m_rows) return m_rows(with_rows);
    Extensions* extensions = Extensions::instance();
    // Empty rows mean no server is wanted, so this path stops the ones the host still holds.
    if (!extensions) return with_rows({});
    // With the list loaded everything runs inside this call, and `done` may be called before
    // ensure() returns.
    if (extensions->loaded()) return with_rows(extensions->local_mcp());
    QPointer<Extensions> list(extensions);
    extensions->load(
        [list, with_rows] { with_rows(list ? list->local_mcp() : std::vector<ExtRow>()); });
}

void McpHost::ensure_rows(
    const std::vector<ExtRow>& rows, const QString& folder, std::function<void()> done, int wait_ms)
{
    // The servers wanted now, in the list's order.
    std::vector<std::unique_ptr<StdioMcp>> wanted;
    // These objects are built without being started, so that their config keys can be compared
    // with the running ones. Those not released further down are destroyed with `wanted`.
    for (const ExtRow& row : rows) {
        const ExtItem& item = row.item;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : item.env_vars())
            env.insert(name, fill(value, row.config, folder));
        for (const ExtEnv& def : item.env()) {
            // Later inserts replace earlier ones, so a configured secret wins over the system
            // environment and the manifest's own variable. Settings that are not secret reach the
            // server only through placeholders.
            const QString value = row.config.value(def.key);
            if (def.secret && !value.isEmpty()) env.insert(def.key, value);
        }
        QStringList args;
        for (const QString& arg : item.args())
            args.push_back(fill(arg, row.config, folder));
        wanted.push_back(
            std::make_unique<StdioMcp>(item.id(), item.name(), item.command(), args, env, folder));
    }
    bool changed_any = false;
    // Servers no longer wanted, or wanted differently, go.
    for (auto it = m_servers.begin(); it != m_servers.end();) {
        StdioMcp* server = it->second;
        const auto match = std::find_if(wanted.begin(), wanted.end(), [&](const auto& w) {
            // A null entry matches nothing, so it is erased here and its server can be made afresh
            // below.
            return w->id() == it->first && server && w->config_key() == server->config_key();
        });
        if (match == wanted.end()) {
            if (server) {
                server->stop();
                // Deletion waits for the event loop, so a server whose own callback led here is
                // not destroyed while that callback runs.
                server->deleteLater();
            }
            it = m_servers.erase(it);
            changed_any = true;
        } else {
            ++it;
        }
    }
    // Shared because the start callbacks and the timer use these after this function has returned.
    auto starting = std::make_shared<int>(0);
    auto finished = std::make_shared<bool>(false);
    auto finish = [finished, done] {
        // The last start and the timer can both get here; the first one calls `done`, the other
        // does nothing.
        if (*finished) return;
        *finished = true;
        if (done) done();
    };
    QPointer<McpHost> self(this);
    for (auto& server : wanted) {
        const bool present = std::any_of(m_servers.begin(), m_servers.end(),
            [&](const auto& entry) { return entry.first == server->id(); });
        // Survivors of the loop above already have the wanted configuration. This also skips a
        // second row with the same id.
        if (present) continue;
        StdioMcp* raw = server.release();
        raw->setParent(this);
        m_servers.emplace_back(raw->id(), raw);
        changed_any = true;
        ++*starting;
        raw->start([self, starting, finish] {
            if (self) Q_EMIT self->changed();
            if (--*starting == 0) finish();
        });
    }
    if (changed_any) Q_EMIT changed();
    if (*starting == 0) return finish();
    // Running out of time only releases the caller: servers still starting go on, and each emits
    // changed() when its start answers.
    QTimer::singleShot(wait_ms, this, finish);
}

McpJson McpHost::specs()
{
    // Names given by an earlier call stop working unless this run gives them again.
    m_exposed.clear();
    McpJson list = McpJson::array();
    for (const auto& [id, server] : m_servers) {
        if (!server || server->state() != StdioMcp::State::Ready) continue;
        int offered = 0;
        for (const McpTool& tool : server->tools()) {
            // Counts the tools looked at, including those skipped below, so the 41st tool of a
            // server and later ones are not considered.
            if (offered++ == 40) break;
            McpJson params = tool.input_schema.is_object() ? tool.input_schema : McpJson::object();
            // A missing or null "type" and "properties" are filled in, so a tool without a usable
            // schema is offered as an object with no properties.
            if (!params.contains("type") || params["type"].is_null()) params["type"] = "object";
            if (!params.contains("properties") || params["properties"].is_null())
                params["properties"] = McpJson::object();
            // Measured in bytes after the defaults are added; a schema over the limit drops the
            // whole tool, since a cut one would not be valid JSON.
            if (params.dump().size() > 8000) continue;
            const QString name = tool_name(id, tool.name);
            // "a.b" and "a-b" on one server both become "a_b"; the first keeps the name, so a name
            // never changes its target within one list.
            if (m_exposed.count(name)) continue;
            m_exposed[name] = { server, tool.name };
            const QString description
                = (QStringLiteral("［") + server->name() + QStringLiteral("］") + tool.description)
                      .left(1500);
            list.push_back(McpJson { { "name", name.toStdString() },
                { "description", description.toStdString() }, { "timeout", 300 },
                { "parameters", std::move(params) } });
            // The limit spans all servers, so those later in the list may offer nothing.
            if (list.size() == 70) return list;
        }
    }
    return list;
}

// Each state with servers in it adds one sentence on its own line; servers that are off are not
// mentioned, and with nothing to report the text is empty.
QString McpHost::rule() const
{
    QStringList ready, starting, failed;
    for (const auto& [id, server] : m_servers) {
        if (!server) continue;
        switch (server->state()) {
        case StdioMcp::State::Ready:
            ready.push_back(server->name());
            break;
        case StdioMcp::State::Starting:
            starting.push_back(server->name());
            break;
        case StdioMcp::State::Error:
            failed.push_back(server->name());
            break;
        case StdioMcp::State::Off:
            break;
        }
    }
    QString text;
    if (!ready.isEmpty())
        text += QStringLiteral("\n用户电脑上开着这些 MCP 服务：") + ready.join(QStringLiteral("、"))
            + QStringLiteral("（工具名以 local_mcp_ 开头，在用户电脑上执行）。");
    if (!starting.isEmpty())
        text += u'\n' + starting.join(QStringLiteral("、"))
            + QStringLiteral(" 还在启动（第一次要下载），下一轮对话起可用。");
    if (!failed.isEmpty())
        text += u'\n' + failed.join(QStringLiteral("、"))
            + QStringLiteral(
                " 没起来（多半是没装 Node.js 或 uv）：需要时告诉用户去「扩展」里看原因。");
    return text;
}

void McpHost::call(
    const QString& name, const McpJson& arguments, std::function<void(Result<QString>)> done)
{
    const auto it = m_exposed.find(name);
    // An unknown name and a deleted server are answered alike, before call() returns.
    if (it == m_exposed.end() || !it->second.first)
        return done(QStringLiteral("没有这个本机 MCP 工具（服务可能刚停了）：") + name);
    // The server gets the tool's own name as it reported it, not the cleaned one the caller used.
    it->second.first->call(it->second.second, arguments, std::move(done));
}

bool McpHost::read_only(const QString& name) const
{
    const auto it = m_exposed.find(name);
    // Whatever can't be looked up counts as not read-only, including a tool the server no longer
    // lists.
    if (it == m_exposed.end() || !it->second.first) return false;
    for (const McpTool& tool : it->second.first->tools())
        if (tool.name == it->second.second) return tool.read_only();
    return false;
}

void McpHost::restart(const QString& id, const std::optional<QString>& folder)
{
    for (auto it = m_servers.begin(); it != m_servers.end(); ++it) {
        if (it->first != id) continue;
        if (it->second) {
            it->second->stop();
            it->second->deleteLater();
        }
        // Erasing invalidates the iterator, so the loop must end here.
        m_servers.erase(it);
        break;
    }
    Q_EMIT changed();
    // The erased server is now lacking, so ensure() makes it anew if its extension is still among
    // the rows; otherwise it stays gone.
    ensure(folder, {}, 1000);
}

void McpHost::stop_all()
{
    for (auto& [id, server] : m_servers) {
        if (!server) continue;
        server->stop();
        server->deleteLater();
    }
    m_servers.clear();
    // Servers that left the host but were started again by a late call end too.
    end_all_mcp_processes();
    Q_EMIT changed();
}

// Null means either an unknown id or an entry whose server has been deleted.
StdioMcp* McpHost::server_of(const QString& id) const
{
    for (const auto& [key, server] : m_servers)
        if (key == id) return server;
    return nullptr;
}

// The host keeps ownership, and ensure(), restart() or stop_all() may delete these servers later,
// so callers should not store the pointers.
std::vector<StdioMcp*> McpHost::servers() const
{
    std::vector<StdioMcp*> out;
    for (const auto& [key, server] : m_servers)
        if (server) out.push_back(server);
    return out;
}

} // namespace zrv::ext
