/*
 * Serves a fixed extension catalogue and keeps, per user, the installed rows, custom extensions
 * and submissions. handle() picks the user's data and matches the fixed routes before it reads the
 * rest of the path as an extension id. Installing goes through install(), which also pulls in what
 * a plugin includes and records who brought each row in; DELETE uses that record to take them out
 * again. Item details are not copied into the installed rows but looked up by id when a list is
 * built.
 */
#include "tests/support/cloud_fake/ext_market.h"

#include "tests/support/cloud_fake/fake_json.h"

#include <QUrl>

namespace zrv::cloud_test {

namespace {

FakeResponse error(int status, const char* message)
{
    return FakeResponse::json({ { "error", message } }, status);
}

}

FakeExtMarket::FakeExtMarket()
    : m_items(seed())
{
}

// Items differ in shape: stdio servers carry "command" and "args", the http one a "url", and
// "tags" or "version" may be absent. The ids under "includes" must match ids further down, or
// installing the plugin creates rows that have no item to show. Placeholders such as ${workspace}
// are handed out as literal text.
std::vector<Json> FakeExtMarket::seed()
{
    return {
        Json { { "id", "plugin-dev" }, { "name", "开发工具包" }, { "kind", "plugin" },
            { "category", "语言支持" }, { "desc", "Zephyr 语言、代码片段和快捷指令" },
            { "tags", Json::array({ "语言", "zephyr" }) }, { "author", "Tobrin" },
            { "version", "1.2.0" }, { "homepage", "https://example.com/plugin-dev" },
            { "languages",
                Json::array({ Json { { "id", "zephyr" }, { "name", "Zephyr" },
                    { "extensions", Json::array({ ".zph" }) }, { "highlight", "python" },
                    { "comment", "#" }, { "tabSize", 3 }, { "run", "zephyr ${file}" } } }) },
            { "snippets",
                Json::array({ Json { { "language", "zephyr" }, { "prefix", "zfn" },
                                  { "desc", "函数" }, { "body", "fn ${name}() {\n\t${}\n}" } },
                    Json { { "language", "zephyr" }, { "prefix", "zlet" }, { "desc", "变量" },
                        { "body", "let ${x} = ${}" } } }) },
            { "prompts",
                Json::array({ Json { { "name", "解释代码" }, { "desc", "逐行讲清楚" },
                    { "text", "请逐行解释这段代码" } } }) },
            { "includes", Json::array({ "mcp-filesystem", "skill-review" }) } },
        Json { { "id", "mcp-filesystem" }, { "name", "Filesystem" }, { "kind", "mcp" },
            { "category", "文件" }, { "desc", "读写项目里的文件" },
            { "tags", Json::array({ "文件" }) }, { "author", "MCP 官方" }, { "version", "0.6.2" },
            { "transport", "stdio" }, { "command", "npx" },
            { "args",
                Json::array(
                    { "-y", "@modelcontextprotocol/server-filesystem", "${workspace}" }) } },
        Json { { "id", "mcp-github" }, { "name", "GitHub" }, { "kind", "mcp" },
            { "category", "开发" }, { "desc", "读 issue、提 PR" },
            { "tags", Json::array({ "git", "github" }) }, { "author", "GitHub" },
            { "transport", "stdio" }, { "command", "npx" },
            { "args", Json::array({ "-y", "@modelcontextprotocol/server-github" }) },
            { "env",
                Json::array(
                    { Json { { "key", "GITHUB_TOKEN" }, { "label", "GitHub 令牌" },
                          { "hint", "ghp_ 开头" }, { "secret", true }, { "required", true } },
                        Json { { "key", "GITHUB_ORG" }, { "label", "组织" }, { "hint", "" } } }) },
            { "envVars", Json { { "GITHUB_PERSONAL_ACCESS_TOKEN", "${GITHUB_TOKEN}" } } } },
        Json { { "id", "mcp-context7" }, { "name", "Context7" }, { "kind", "mcp" },
            { "category", "文档" }, { "desc", "查最新的库文档" }, { "author", "Upstash" },
            { "transport", "http" }, { "url", "https://mcp.example.com/context7" },
            { "env",
                Json::array({ Json { { "key", "API_KEY" }, { "label", "API 密钥" },
                    { "secret", true }, { "required", true } } }) } },
        Json { { "id", "skill-review" }, { "name", "代码审查" }, { "kind", "skill" },
            { "category", "开发" }, { "desc", "按清单审查改动" }, { "author", "Tobrin" },
            { "body", "# 代码审查\n\n- 先看测试\n- 再看边界" } },
        Json { { "id", "skill-pdf" }, { "name", "PDF 处理" }, { "kind", "skill" },
            { "category", "文档" }, { "desc", "拆分、合并、提取 PDF" },
            { "tags", Json::array({ "pdf" }) }, { "author", "社区" },
            { "body", "读 PDF 之前先看页数。" } },
    };
}

const Json* FakeExtMarket::item(const QString& id) const
{
    for (const Json& item : m_items) {
        if (text_of(item, "id") == id) return &item;
    }
    return nullptr;
}

// The user's own extension wins over a catalogue item with the same id, so an import can shadow
// the catalogue for that user alone.
const Json* FakeExtMarket::item_for(const UserData& data, const QString& id) const
{
    if (auto it = data.custom.find(id); it != data.custom.end()) return &it->second;
    return item(id);
}

// The pointer goes into a vector, so it must not be used after a row is added or removed.
FakeExtMarket::Installed* FakeExtMarket::find(UserData& data, const QString& id)
{
    for (Installed& row : data.installed) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

// Joins an item with the user's state for it. An empty "by" appears both for items that are not
// installed and for those the user installed directly, so "installed" is what tells them apart.
Json FakeExtMarket::row(const UserData& data, const Json& item) const
{
    const QString id = text_of(item, "id");
    for (const Installed& row : data.installed) {
        if (row.id == id)
            return Json { { "item", item }, { "installed", true }, { "enabled", row.enabled },
                { "by", row.by.toStdString() }, { "config", row.config } };
    }
    return Json { { "item", item }, { "installed", false }, { "enabled", false }, { "by", "" },
        { "config", Json::object() } };
}

// Looks the user up without creating an entry; an unknown user gets an empty list. Rows whose id
// no longer leads to an item are left out.
Json FakeExtMarket::installed_rows(const QString& user_id) const
{
    Json rows = Json::array();
    auto it = m_users.find(user_id);
    if (it == m_users.end()) return rows;
    for (const Installed& installed : it->second.installed) {
        if (const Json* item = item_for(it->second, installed.id))
            rows.push_back(row(it->second, *item));
    }
    return rows;
}

// Adds a row and then, for a plugin, one for each included id with "by" set to the plugin.
// Installing plugin-dev on an empty account gives plugin-dev with an empty "by", then
// mcp-filesystem and skill-review with "by" plugin-dev.
void FakeExtMarket::install(
    UserData& data, const QString& id, const QString& by, const Json& config)
{
    // An existing row keeps its "by" and enabled state, and only a direct install with an object
    // config replaces its settings. So an extension the user installed first stays theirs when a
    // plugin includes it. Returning here also ends the recursion when plugins include each other.
    if (Installed* existing = find(data, id)) {
        if (config.is_object() && by.isEmpty()) existing->config = config;
        return;
    }
    // The row has to be in place before the includes are walked, since the check above relies on
    // it to stop cycles.
    data.installed.push_back(
        Installed { id, true, by, config.is_object() ? config : Json::object() });
    const Json* item = item_for(data, id);
    if (!item || text_of(*item, "kind") != u"plugin" || !item->contains("includes")) return;
    for (const Json& included : (*item)["includes"]) {
        if (included.is_string())
            install(data, QString::fromStdString(included.get<std::string>()), id, Json());
    }
}

std::optional<FakeResponse> FakeExtMarket::handle(const FakeRequest& request, const Json& user)
{
    const QString& path = request.path;
    if (!path.startsWith(QLatin1String("/api/ext/"))) return std::nullopt;
    // Creates the user's data on the first request under this prefix. The reference stays valid
    // for the whole call, and all the routes below work on it.
    UserData& data = m_users[text_of(user, "id")];
    const Json body = request.json();
    // 9 is the length of "/api/ext/".
    const QString rest = path.mid(9);

    // Lists the catalogue only; the user's custom extensions show up under "installed" instead.
    if (request.method == "GET" && rest == u"market") {
        Json items = Json::array();
        for (const Json& item : m_items)
            items.push_back(row(data, item));
        return FakeResponse::json({ { "items", items } });
    }
    if (request.method == "GET" && rest == u"installed")
        return FakeResponse::json({ { "items", installed_rows(text_of(user, "id")) } });
    if (request.method == "GET" && rest == u"submissions")
        return FakeResponse::json({ { "submissions", data.submissions } });
    if (request.method == "POST" && rest == u"install") {
        // Without a "config" key a null is passed on, which gives a new row an empty object and
        // leaves the settings of an existing row alone.
        const QString id = text_of(body, "id");
        if (!item_for(data, id)) return error(404, "没有这个扩展");
        install(
            data, id, {}, body.is_object() && body.contains("config") ? body["config"] : Json());
        return FakeResponse::json({ { "ok", true } });
    }
    if (request.method == "POST" && (rest == u"custom" || rest == u"import")) {
        if (!body.is_object()) return error(400, "请求体要是对象");
        Json item = body;
        QString id = text_of(item, "id");
        // "custom" makes a new extension every time, whatever id the body carries, while "import"
        // keeps the id it was given and gets a generated one only when that is empty.
        if (rest == u"custom" || id.isEmpty()) {
            id = QStringLiteral("custom-%1").arg(m_next_custom++);
            item["id"] = id.toStdString();
        }
        // Checked before anything is stored, so a refused body leaves no extension behind, though
        // it may have used up a generated number.
        if (text_of(item, "name").isEmpty()) return error(400, "名称不能为空");
        if (rest == u"import" && !item.contains("kind")) item["kind"] = "plugin";
        item["custom"] = true;
        // Replaces any author named in the body with the account's name.
        item["author"] = text_of(user, "name").toStdString();
        // A second import of the same id upgrades the extension in place.
        data.custom[id] = item;
        install(data, id, {}, body.contains("config") ? body["config"] : Json());
        return FakeResponse::json({ { "id", id.toStdString() } });
    }
    if (request.method == "POST" && rest.endsWith(QLatin1String("/submit"))) {
        // Drops the 7 characters of "/submit", then decodes, so an id with escaped characters
        // matches its stored form.
        const QString id = QUrl::fromPercentEncoding(rest.chopped(7).toUtf8());
        auto it = data.custom.find(id);
        if (it == data.custom.end()) return error(404, "只能提交自定义扩展");
        // Submitting again replaces the earlier entry, so an id appears once, at the end and
        // pending. The entry holds a copy of the item; a later import does not change it.
        std::erase_if(
            data.submissions, [&](const Json& s) { return text_of(s["item"], "id") == id; });
        data.submissions.push_back(Json { { "item", it->second }, { "status", "pending" },
            { "reason", "" }, { "note", body.value("note", "") } });
        return FakeResponse::json({ { "ok", true }, { "status", "pending" } });
    }
    // Everything not matched above is read as an extension id, so a new fixed route has to come
    // before this point.
    const QString id = QUrl::fromPercentEncoding(rest.toUtf8());
    if (request.method == "DELETE") {
        if (!find(data, id)) return error(404, "没装这个扩展");
        // Takes out the extension and the rows it brought in. Removing plugin-dev also removes
        // skill-review if its "by" is plugin-dev, but not if the user had installed it directly.
        std::erase_if(
            data.installed, [&](const Installed& row) { return row.id == id || row.by == id; });
        // After this the id leads to the catalogue item again, if there is one.
        data.custom.erase(id);
        return FakeResponse::json({ { "ok", true } });
    }
    if (request.method == "PATCH") {
        Installed* row = find(data, id);
        if (!row) return error(404, "没装这个扩展");
        if (!body.is_object()) return error(400, "请求体要是对象");
        // Keys that are absent stay untouched. An "enabled" that is not a boolean switches the
        // extension off, while a config that is not an object is ignored; a valid one replaces the
        // old settings whole, without merging.
        if (body.contains("enabled"))
            row->enabled = body["enabled"].is_boolean() && body["enabled"].get<bool>();
        if (body.contains("config") && body["config"].is_object()) row->config = body["config"];
        return FakeResponse::json({ { "ok", true } });
    }
    return std::nullopt;
}

} // namespace zrv::cloud_test
