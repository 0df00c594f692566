#pragma once

#include "app/core/net/api_error.h"

#include <nlohmann/json.hpp>

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace zrv::cloud {
class Api;
class Session;
}

namespace zrv::ext {

using Json = nlohmann::ordered_json;
// Configured values of one installation, by the key the extension declares.
using ExtConfig = QMap<QString, QString>;

// A JSON value as text: "" for null or a missing value, a text as it is, anything else in its
// compact JSON form.
[[nodiscard]] QString json_text(const Json& value);

// One declared configuration value of an extension.
struct ExtEnv {
    QString key;
    QString label;
    QString hint;
    bool secret { false };
    bool required { false };

    [[nodiscard]] static ExtEnv of(const Json& entry);
};

// One quick prompt a plugin offers to the AI composer.
struct ExtPrompt {
    QString name;
    QString desc;
    QString text;

    [[nodiscard]] static ExtPrompt of(const Json& entry);
};

// One extension as the service describes it. Keeps the object as received and reads it on
// every use, so keys this build does not know travel along into the cache untouched.
class ExtItem {
public:
    ExtItem() = default;
    explicit ExtItem(Json object);

    [[nodiscard]] const Json& json() const { return m_json; }

    // The value under key as text ("" when missing or null).
    [[nodiscard]] QString s(const char* key) const;
    // The list under key, each element as text; empty when missing or not a list.
    [[nodiscard]] QStringList l(const char* key) const;
    // The object elements of the list under key, in order.
    [[nodiscard]] std::vector<Json> objects(const char* key) const;
    // True only for the JSON value true.
    [[nodiscard]] bool flag(const char* key) const;

    [[nodiscard]] QString id() const { return s("id"); }
    [[nodiscard]] QString name() const { return s("name"); }
    [[nodiscard]] QString kind() const { return s("kind"); }
    [[nodiscard]] QString category() const { return s("category"); }
    [[nodiscard]] QString desc() const { return s("desc"); }
    [[nodiscard]] QString author() const { return s("author"); }
    [[nodiscard]] QString version() const { return s("version"); }
    [[nodiscard]] QString homepage() const { return s("homepage"); }
    [[nodiscard]] QString transport() const { return s("transport"); }
    [[nodiscard]] QString command() const { return s("command"); }
    [[nodiscard]] QString url() const { return s("url"); }
    [[nodiscard]] QString body() const { return s("body"); }
    [[nodiscard]] QStringList tags() const { return l("tags"); }
    [[nodiscard]] QStringList args() const { return l("args"); }
    [[nodiscard]] QStringList includes() const { return l("includes"); }
    [[nodiscard]] bool custom() const { return flag("custom"); }
    [[nodiscard]] std::vector<ExtEnv> env() const;
    [[nodiscard]] std::vector<ExtPrompt> prompts() const;
    [[nodiscard]] std::vector<Json> snippets() const { return objects("snippets"); }
    [[nodiscard]] std::vector<Json> languages() const { return objects("languages"); }
    // The environment a local server is started with; keys and values as text, in order.
    [[nodiscard]] std::vector<std::pair<QString, QString>> env_vars() const;
    // Whether any declared value with this key is secret.
    [[nodiscard]] bool is_secret(const QString& key) const;
    // A local MCP server: spoken to over its standard input and output.
    [[nodiscard]] bool local_only() const;

private:
    Json m_json = Json::object();
};

// One extension as the signed-in user has it (or a market entry carrying that state).
struct ExtRow {
    ExtItem item;
    bool installed { false };
    bool enabled { false };
    QString by;
    ExtConfig config;

    // None when the object is not a row: not an object, or an item or config present but not
    // an object.
    [[nodiscard]] static std::optional<ExtRow> of(const Json& row);
    // The label of the first required declared value left blank; none when all are filled.
    [[nodiscard]] std::optional<QString> missing() const;
    // The row object; without the secret values unless asked for.
    enum class Secrets { Keep, Drop };
    [[nodiscard]] Json plain(Secrets secrets = Secrets::Keep) const;
};

// The extension market and the signed-in user's installed extensions, fetched from the cloud
// service and kept per user in the preference store so the next start has them at once.
// Feeds the editor's languages and snippets from the enabled plugins. One shared instance
// made by the application object; UI thread only.
class Extensions final : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(cloud::ApiVoid)>;

    Extensions(cloud::Api& api, cloud::Session& session, QObject* parent = nullptr);
    ~Extensions() override;

    // The shared instance, or null before the application made it.
    [[nodiscard]] static Extensions* instance();

    [[nodiscard]] const std::vector<ExtRow>& market() const { return m_market; }
    [[nodiscard]] const std::vector<ExtRow>& installed() const { return m_installed; }
    [[nodiscard]] bool loaded() const { return m_loaded; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] bool loading() const { return m_loading; }

    // Shows the signed-in user's cached lists, then fetches both lists; concurrent calls
    // share one fetch. Never fails; done (may be empty) runs when the fetch has ended.
    void load(std::function<void()> done = {});

    // Each changes the user's installation and completes after the lists were fetched again.
    // A refused request reaches done and skips the fetch. done is skipped when context is
    // gone by then.
    void install(const QString& id, std::optional<ExtConfig> config, QObject* context, Done done);
    void uninstall(const QString& id, QObject* context, Done done);
    // Shows the new state at once and keeps it even when the request fails.
    void set_enabled(const QString& id, bool on, QObject* context, Done done);
    void set_config(const QString& id, const ExtConfig& config, QObject* context, Done done);
    void add_custom(Json fields, QObject* context, Done done);
    // Sends a plugin manifest; completes with the id the service gave it.
    void import_manifest(
        const QString& text, QObject* context, std::function<void(cloud::ApiResult<QString>)> done);
    void submit(const QString& id, const QString& note, QObject* context,
        std::function<void(cloud::ApiResult<Json>)> done);
    void submissions(
        QObject* context, std::function<void(cloud::ApiResult<std::vector<Json>>)> done);

    [[nodiscard]] bool is_installed(const QString& id) const;
    // The installed row of that id, else the market row, else none.
    [[nodiscard]] std::optional<ExtRow> row_of(const QString& id) const;
    // The local MCP servers to run: installed, enabled, stdio and fully configured.
    [[nodiscard]] std::vector<ExtRow> local_mcp() const;
    // The quick prompts of the enabled plugins, in list order.
    [[nodiscard]] std::vector<ExtPrompt> prompts() const;

    // The preference key of a user's cached lists ("ext:" alone for nobody).
    [[nodiscard]] static QString cache_key(const QString& uid);

Q_SIGNALS:
    void changed();

private:
    void check_user();
    [[nodiscard]] QString current_uid() const;
    // Fetches both lists; done gets nothing, the outcome lands in the fields.
    void fetch(std::function<void()> done);
    // A change request's callback: on success the lists are fetched before done runs.
    [[nodiscard]] std::function<void(cloud::ApiResult<Json>)> mutation(QObject* context, Done done);
    void then_fetch(Done done, cloud::ApiVoid result);
    void notify();

    cloud::Api& m_api;
    cloud::Session& m_session;
    std::vector<ExtRow> m_market;
    std::vector<ExtRow> m_installed;
    bool m_loaded { false };
    std::optional<QString> m_error;
    bool m_loading { false };
    std::vector<std::function<void()>> m_load_waiters;
    std::optional<QString> m_uid;
};

}
