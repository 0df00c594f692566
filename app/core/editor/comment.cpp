#include "app/core/editor/comment.h"

#include "app/core/ext/languages.h"
#include "app/core/project/project_paths.h"

#include <QHash>

#include <algorithm>

namespace zrv::editor {

namespace {

struct Marks {
    CommentSyntax line;
    CommentSyntax block;
};

const QHash<QString, Marks>& marks_by_ext()
{
    static const QHash<QString, Marks> table = [] {
        QHash<QString, Marks> out;
        auto add = [&out](const char* exts, CommentSyntax line, CommentSyntax block) {
            for (const QString& ext : QString::fromLatin1(exts).split(u' '))
                out.insert(ext, { line, block });
        };
        CommentSyntax const slashes { QStringLiteral("//"), {} };
        CommentSyntax const stars { QStringLiteral("/*"), QStringLiteral("*/") };
        CommentSyntax const markup { QStringLiteral("<!--"), QStringLiteral("-->") };
        CommentSyntax const hash { QStringLiteral("#"), {} };
        CommentSyntax const dashes { QStringLiteral("--"), {} };
        add("js wxs ts mjs cjs jsx tsx java kt kts groovy gradle scala go rs c h cc cpp cxx hpp "
            "hh cs php swift dart proto scss less jsonc json5 m mm",
            slashes, stars);
        add("wxss css", stars, stars);
        add("wxml html htm xml vue svg md markdown", markup, markup);
        add("py pyi rb sh bash zsh fish yaml yml toml ini cfg conf properties env r pl ex exs "
            "ps1 graphql gql editorconfig gitignore",
            hash, hash);
        add("sql lua hs", dashes, dashes);
        out["py"].block = { QStringLiteral("\"\"\""), QStringLiteral("\"\"\"") };
        out["sql"].block = stars;
        return out;
    }();
    return table;
}

qsizetype leading_space(const QString& line)
{
    qsizetype i = 0;
    while (i < line.size() && line[i].isSpace())
        ++i;
    return i;
}

QString trim_end(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace())
        --end;
    return text.left(end);
}

bool is_commented(const QString& line, const CommentSyntax& syntax)
{
    if (!QStringView(line).mid(leading_space(line)).startsWith(syntax.open)) return false;
    return syntax.close.isEmpty() || trim_end(line).endsWith(syntax.close);
}

}

std::optional<CommentSyntax> comment_of(const QString& path, CommentKind kind)
{
    // An extension language that names any marks decides alone; a request for the kind it
    // lacks takes the other kind.
    if (std::optional<ext::LangDef> def = ext::Languages::instance().of(path)) {
        const QString line = def->comment();
        const auto block = def->block_comment();
        if (!line.isEmpty() || block) {
            if ((kind == CommentKind::Line || !block) && !line.isEmpty())
                return CommentSyntax { line, {} };
            return CommentSyntax { block->first, block->second };
        }
    }
    const QString name = project::base_name(path).toLower();
    if (name == u"dockerfile" || name == u"makefile" || name == u".gitignore"
        || name.startsWith(u".env"))
        return CommentSyntax { QStringLiteral("#"), {} };
    auto it = marks_by_ext().constFind(project::ext_of(path));
    if (it == marks_by_ext().constEnd()) return std::nullopt;
    return kind == CommentKind::Line ? it->line : it->block;
}

QStringList toggle_comment(const QStringList& lines, const CommentSyntax& syntax)
{
    bool any = false;
    bool all = true;
    for (const QString& line : lines) {
        if (line.trimmed().isEmpty()) continue;
        any = true;
        all = all && is_commented(line, syntax);
    }
    const bool uncomment = any && all;

    QStringList out;
    out.reserve(lines.size());
    for (const QString& line : lines) {
        const QString body = line.trimmed();
        if (body.isEmpty()) {
            out.append(line);
            continue;
        }
        const QString indent = line.left(leading_space(line));
        QString result;
        if (uncomment) {
            // The marks may overlap on a short line (a lone `"""` under Python's block
            // marks): the closing cut takes only what the opening cut left.
            QString rest = body.mid(std::min(syntax.open.size(), body.size()));
            rest.chop(std::min(syntax.close.size(), rest.size()));
            result = indent + rest.trimmed();
        } else {
            result = indent + syntax.open + u' ' + body;
            if (!syntax.close.isEmpty()) result += u' ' + syntax.close;
        }
        out.append(trim_end(result));
    }
    return out;
}

}
