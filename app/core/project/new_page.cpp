#include "app/core/project/new_page.h"

#include "app/core/project/workspace.h"

#include <vector>

namespace zrv::project {

namespace {

QString trim_slashes(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start) == u'/')
        ++start;
    while (end > start && text.at(end - 1) == u'/')
        --end;
    return text.mid(start, end - start);
}

std::optional<Json> parse_app(const std::optional<QString>& text)
{
    if (!text) return std::nullopt;
    const std::string utf8 = to_std(*text);
    Json doc = Json::parse(utf8, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    return doc;
}

// The key holding the subpackage list: "subPackages", else "subpackages"; null or absent
// counts as missing.
const char* subs_key(const Json& app)
{
    for (const char* key : { "subPackages", "subpackages" }) {
        auto it = app.find(key);
        if (it != app.end() && !it->is_null()) return key;
    }
    return nullptr;
}

QString root_of(const Json& sub)
{
    auto it = sub.find("root");
    return trim_slashes(it == sub.end() ? QString() : json_as_text(*it));
}

} // namespace

QString default_page_dir(
    const std::optional<QString>& current, const std::function<bool(const QString&)>& is_file)
{
    const QString pages = QStringLiteral("pages");
    if (!current || !current->contains(u'/')) return pages;
    const QString dir = current->left(current->lastIndexOf(u'/'));
    const QString last = dir.mid(dir.lastIndexOf(u'/') + 1);
    if (is_file(dir + u'/' + last + QStringLiteral(".wxml"))) {
        const qsizetype slash = dir.lastIndexOf(u'/');
        return slash < 0 ? pages : dir.left(slash);
    }
    return dir;
}

QString page_target(
    const QString& folder, const QString& typed, const std::optional<QString>& app_json)
{
    QString d = trim_slashes(folder);
    QString n = trim_slashes(typed.trimmed());
    for (const char* ext : { ".wxml", ".wxss", ".js", ".json" }) {
        if (n.endsWith(QLatin1String(ext))) {
            n.chop(static_cast<qsizetype>(qstrlen(ext)));
            break;
        }
    }
    if (n.isEmpty()) return {};
    if (n.contains(u'/')) {
        if (!d.isEmpty() && !n.startsWith(d + u'/') && !n.startsWith(QStringLiteral("pages/")))
            return d + u'/' + n;
        return n;
    }
    std::vector<QString> roots;
    if (const auto app = parse_app(app_json)) {
        if (const char* key = subs_key(*app)) {
            const Json& list = (*app)[key];
            if (list.is_array())
                for (const Json& sub : list)
                    if (sub.is_object()) roots.push_back(root_of(sub));
        }
    }
    bool own_folder = d.isEmpty() || d == u"pages" || d.endsWith(QStringLiteral("/pages"));
    for (const QString& root : roots)
        if (d == root) own_folder = true;
    if (d.isEmpty()) d = QStringLiteral("pages");
    return own_folder ? d + u'/' + n + u'/' + n : d + u'/' + n;
}

bool valid_page_path(const QString& path)
{
    if (path.isEmpty()) return false;
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || u == '_' || u == '-' || u == '/';
        if (!ok) return false;
    }
    for (const QStringView segment : QStringView(path).split(u'/'))
        if (segment.isEmpty() || segment == u"..") return false;
    return true;
}

PagePlan plan_page(const QString& path, const std::optional<QString>& app_json, PageKind kind)
{
    const QString last = path.mid(path.lastIndexOf(u'/') + 1);
    PagePlan plan;
    plan.path = path;
    if (kind == PageKind::Component) {
        Json config = Json::object();
        config["component"] = true;
        config["usingComponents"] = Json::object();
        plan.files = {
            { path + QStringLiteral(".json"), json_file_text(config) },
            { path + QStringLiteral(".wxml"),
                QStringLiteral("<view class=\"%1\">\n  <slot></slot>\n</view>\n").arg(last) },
            { path + QStringLiteral(".wxss"), QStringLiteral(".%1 {\n}\n").arg(last) },
            { path + QStringLiteral(".js"),
                QStringLiteral(
                    "Component({\n  properties: {},\n  data: {},\n  methods: {},\n})\n") },
        };
        return plan;
    }

    plan.files = page_files(path, last,
        QStringLiteral("<view class=\"page\">\n  <text>{{msg}}</text>\n</view>\n"),
        QStringLiteral(".page {\n  padding: 32rpx;\n}\n"),
        QString::fromUtf8("Page({\n  data: { msg: '这是 %1 页' },\n})\n").arg(last));

    auto app = parse_app(app_json);
    if (!app) return plan;
    // The subpackage the page falls in, if any; its own "pages" list takes the entry.
    Json* pages_owner = &*app;
    QString entry = path;
    if (const char* key = subs_key(*app)) {
        Json& list = (*app)[key];
        if (list.is_array()) {
            for (Json& sub : list) {
                if (!sub.is_object()) continue;
                const QString root = root_of(sub);
                if (path.startsWith(root + u'/')) {
                    pages_owner = &sub;
                    entry = path.mid(root.size() + 1);
                    break;
                }
            }
        }
    }
    Json& owner = *pages_owner;
    auto pages = owner.find("pages");
    if (pages != owner.end() && !pages->is_array()) return plan;
    Json updated = Json::array();
    if (pages != owner.end())
        for (const Json& item : *pages)
            if (!(item.is_string() && to_qt(item.get<std::string>()) == entry))
                updated.push_back(item);
    updated.push_back(to_std(entry));
    owner["pages"] = std::move(updated);
    plan.app_json = json_file_text(*app);
    return plan;
}

bool add_page(Workspace& workspace, const PagePlan& plan)
{
    for (const auto& [path, text] : plan.files)
        workspace.create(path, text);
    if (plan.app_json) workspace.set_text(QStringLiteral("app.json"), *plan.app_json);
    workspace.open(plan.path + QStringLiteral(".wxml"));
    if (plan.app_json) return true;
    return !plan.files.empty()
        && plan.files.front().second.contains(QStringLiteral("\"component\""));
}

} // namespace zrv::project
