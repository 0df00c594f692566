/*
 * Decides how an extension is presented and paints its icon. ext_look() tries an exact id, then
 * keywords, then declared languages, then the kind, and the first hit ends the search. Each of
 * these paths ends in look_of(), which has ext_glyph() translate the mark number into a character
 * of the icon font. ExtIcon works its look out once, when it is built, and paintEvent() draws from
 * that stored copy. The kind label, the kind colour and the publisher test are separate lookups
 * that take no part in choosing a look.
 */
#include "app/ui/extensions/ext_looks.h"

#include "app/core/ext/extensions.h"
#include "app/l10n/l10n.h"
#include "app/ui/theme/icons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <array>

namespace zrv::ui::extensions {

namespace {

// A row of either table: `key` is a whole id in kById, but a lowercase fragment of text in
// kByKeyword. A new `code` also needs an entry in ext_glyph(), or it is drawn with the fallback
// glyph.
struct Fixed {
    const char* key;
    unsigned code;
    QRgb color;
};

// Keys are compared whole and none repeats, so row order does not affect the result here. Rows may
// share a code: "mcp-playwright" and "skill-webbot" both use 0xE120.
constexpr std::array kById {
    Fixed { "mcp-playwright", 0xE120, kGreen },
    Fixed { "mcp-chrome-devtools", 0xE1B1, kBlue },
    Fixed { "mcp-markitdown", 0xE329, kSlate },
    Fixed { "mcp-filesystem", 0xE0ED, kAmber },
    Fixed { "mcp-sqlite", 0xE0AD, kTeal },
    Fixed { "mcp-git", 0xE0E2, kRed },
    Fixed { "mcp-github", 0xE0E5, kSlate },
    Fixed { "mcp-context7", 0xE05F, kTeal },
    Fixed { "mcp-deepwiki", 0xE100, kBlue },
    Fixed { "mcp-fetch", 0xE0E8, kBlue },
    Fixed { "mcp-memory", 0xE3C7, kAmber },
    Fixed { "mcp-thinking", 0xE1D0, kSlate },
    Fixed { "mcp-time", 0xE250, kTeal },
    Fixed { "plugin-office", 0xE529, kBlue },
    Fixed { "plugin-webauto", 0xE426, kGreen },
    Fixed { "plugin-data", 0xE2A3, kTeal },
    Fixed { "plugin-dev", 0xE206, kBlue },
    Fixed { "plugin-research", 0xE5C5, kAmber },
    Fixed { "plugin-files", 0xE0CB, kSlate },
    Fixed { "skill-docx", 0xE0CC, kBlue },
    Fixed { "skill-pdf", 0xE30D, kRed },
    Fixed { "skill-xlsx", 0xE157, kGreen },
    Fixed { "skill-pptx", 0xE4AE, kAmber },
    Fixed { "skill-data", 0xE06B, kTeal },
    Fixed { "skill-webbot", 0xE120, kGreen },
    Fixed { "skill-research", 0xE45F, kAmber },
    Fixed { "skill-files", 0xE0CB, kSlate },
    Fixed { "skill-writing", 0xE31F, kBlue },
    Fixed { "skill-review", 0xE4AB, kTeal },
    Fixed { "skill-tests", 0xE50E, kRed },
    Fixed { "skill-git", 0xE0E4, kRed },
    Fixed { "skill-backend", 0xE153, kSlate },
    Fixed { "skill-miniapp-review", 0xE241, kGreen },
};

// In order: "github" must be tried before "git", "数据库" before "数据".
constexpr std::array kByKeyword {
    Fixed { "github", 0xE0E5, kSlate },
    Fixed { "git", 0xE0E2, kRed },
    Fixed { "浏览器", 0xE426, kGreen },
    Fixed { "browser", 0xE426, kGreen },
    Fixed { "数据库", 0xE0AD, kTeal },
    Fixed { "sql", 0xE0AD, kTeal },
    Fixed { "pdf", 0xE30D, kRed },
    Fixed { "excel", 0xE157, kGreen },
    Fixed { "表格", 0xE157, kGreen },
    Fixed { "ppt", 0xE4AE, kAmber },
    Fixed { "word", 0xE0CC, kBlue },
    Fixed { "文档", 0xE0CC, kBlue },
    Fixed { "数据", 0xE2A3, kTeal },
    Fixed { "文件", 0xE0CB, kSlate },
    Fixed { "网页", 0xE0E8, kBlue },
    Fixed { "调研", 0xE5C5, kAmber },
    Fixed { "记忆", 0xE3C7, kAmber },
    Fixed { "时间", 0xE250, kTeal },
    Fixed { "测试", 0xE50E, kRed },
    Fixed { "审查", 0xE4AB, kTeal },
    Fixed { "后端", 0xE153, kSlate },
    Fixed { "语言", 0xE206, kTeal },
};

// QColor::fromRgb() ignores the alpha byte and gives an opaque colour. The palette relies on that:
// 0x1F9D55 has a zero top byte, which would mean fully transparent if alpha were read.
ExtLook look_of(unsigned code, QRgb color)
{
    return ExtLook { code, ext_glyph(code), QColor::fromRgb(color) };
}

}

QChar ext_glyph(unsigned code)
{
    // The marks drawn with the IDE's icon font (Material Icons): the closest symbol to each.
    static const QHash<unsigned, ushort> glyphs {
        { 0xE120, 0xe051 }, // browser automation: web
        { 0xE1B1, 0xe868 }, // developer tools: bug report
        { 0xE329, 0xe873 }, // document conversion: description
        { 0xE0ED, 0xe2c7 }, // files: folder
        { 0xE0AD, 0xe1db }, // database: storage
        { 0xE0E2, 0xe0b6 }, // git: branch
        { 0xE0E4, 0xe0b6 }, { 0xE0E5, 0xe86f }, // GitHub: code
        { 0xE05F, 0xe865 }, // library docs: book
        { 0xE100, 0xe80b }, // wiki: public
        { 0xE0E8, 0xe2c4 }, // fetch: download
        { 0xE3C7, 0xe322 }, // memory
        { 0xE1D0, 0xe90f }, // thinking: lightbulb
        { 0xE250, 0xe8b5 }, // time: schedule
        { 0xE529, 0xe8f9 }, // office: work
        { 0xE426, 0xe051 }, // web: web
        { 0xE2A3, 0xe24b }, // data: chart
        { 0xE206, 0xe86f }, // languages: code
        { 0xE5C5, 0xe8b6 }, // research: search
        { 0xE45F, 0xe8b6 }, { 0xE0CB, 0xe2c8 }, // files: open folder
        { 0xE0CC, 0xe873 }, // word documents: description
        { 0xE30D, 0xe415 }, // pdf
        { 0xE157, 0xe3ec }, // spreadsheet: grid
        { 0xE4AE, 0xe41b }, // slides: slideshow
        { 0xE06B, 0xe6e1 }, // data analysis: show chart
        { 0xE31F, 0xe3c9 }, // writing: edit
        { 0xE4AB, 0xe8e8 }, // review: verified user
        { 0xE50E, 0xe868 }, // tests: bug report
        { 0xE153, 0xe875 }, // back end: dns
        { 0xE241, 0xe8e8 }, // official / mini program review: verified
        { 0xE129, 0xe87b }, // plugin: extension
        { 0xE37F, 0xe335 }, // MCP server: device hub
        { 0xE357, 0xe90f }, // skill: lightbulb
    };
    // An unlisted code gets 0xe87b, the glyph that 0xE129 also maps to, so callers never receive a
    // null character.
    return QChar(glyphs.value(code, 0xe87b));
}

// The match is exact and case-sensitive: an empty kind, or "MCP" in capitals, falls through to the
// skill label.
QString ext_kind(const QString& kind)
{
    if (kind == u"plugin") return app::t("插件");
    if (kind == u"mcp") return QStringLiteral("MCP");
    return app::t("技能");
}

QColor ext_kind_color(const QString& kind)
{
    if (kind == u"plugin") return QColor::fromRgb(kBlue);
    if (kind == u"mcp") return QColor::fromRgb(kTeal);
    return QColor::fromRgb(kAmber);
}

bool ext_official(const ext::ExtItem& item)
{
    // A custom extension names its own author: it cannot borrow a publisher's badge.
    if (item.custom()) return false;
    static const QStringList names { QStringLiteral("Tobrin"), QStringLiteral("MCP 官方"),
        QStringLiteral("Microsoft"), QStringLiteral("GitHub"), QStringLiteral("Upstash"),
        QStringLiteral("Cognition") };
    // Whole, case-sensitive comparison: an author "GitHub" passes, "github" or "GitHub Inc" does
    // not.
    return names.contains(item.author());
}

ExtLook ext_look(const ext::ExtItem& item)
{
    const QString id = item.id();
    for (const Fixed& row : kById) {
        if (id == QLatin1String(row.key)) return look_of(row.code, row.color);
    }
    // The fields are joined with spaces and no keyword contains one, so a match cannot straddle
    // two fields. Lowercasing is why the table's keys must be lowercase.
    const QString words
        = (QStringList { item.name(), item.category() } + item.tags()).join(u' ').toLower();
    // Table order decides, not position in the text: for "SQL 浏览器" the 浏览器 row is reached before
    // "sql", so the result is 0xE426 in green. Keys are decoded as UTF-8 because some are Chinese.
    for (const Fixed& row : kByKeyword) {
        if (words.contains(QString::fromUtf8(row.key))) return look_of(row.code, row.color);
    }
    // Tested before the kind, so a plugin that declares languages and hit no keyword gets 0xE206
    // in teal instead of the plugin mark in blue.
    if (!item.languages().empty()) return look_of(0xE206, kTeal);
    if (item.kind() == u"plugin") return look_of(0xE129, kBlue);
    if (item.kind() == u"mcp") return look_of(0xE37F, kTeal);
    return look_of(0xE357, kAmber);
}

// The item is read only here and not kept. If its name, tags or kind change later, a new ExtIcon
// is needed to show it.
ExtIcon::ExtIcon(const ext::ExtItem& item, int size, QWidget* parent)
    : QWidget(parent)
    , m_look(ext_look(item))
{
    setFixedSize(size, size);
}

// m_look keeps its defaults, a zero code and an invalid colour, so paintEvent() has to return on
// m_empty before it uses them. The fixed size still holds the icon's place in a layout.
ExtIcon::ExtIcon(int size, QWidget* parent)
    : QWidget(parent)
    , m_empty(true)
{
    setFixedSize(size, size);
}

void ExtIcon::paintEvent(QPaintEvent*)
{
    if (m_empty) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double size = width();
    // The half-pixel inset centres the 1 px outline inside the widget, so no side is clipped. At
    // size 40 the box runs from 0.5 to 39.5, its corner radius is 9.6 and the glyph font is asked
    // for at 20.
    const QRectF box(0.5, 0.5, size - 1, size - 1);
    // Moves each channel from `base` towards `over` by the share `alpha`. For kGreen, red is 31:
    // the top of the gradient gets 31 + 224 * 0.16, about 67, and the bottom 31 * 0.88, about 27.
    auto mix = [](QColor base, QColor over, double alpha) {
        return QColor::fromRgbF(base.redF() + (over.redF() - base.redF()) * alpha,
            base.greenF() + (over.greenF() - base.greenF()) * alpha,
            base.blueF() + (over.blueF() - base.blueF()) * alpha);
    };
    QLinearGradient fill(0, 0, 0, size);
    fill.setColorAt(0, mix(m_look.color, Qt::white, 0.16));
    fill.setColorAt(1, mix(m_look.color, Qt::black, 0.12));
    QPainterPath path;
    path.addRoundedRect(box, 0.24 * size, 0.24 * size);
    p.fillPath(path, fill);
    p.setPen(QPen(QColor(255, 255, 255, 36), 1));
    p.drawPath(path);
    p.setFont(icon_font(0.5 * size));
    // Text is drawn with the current pen, so the faint outline pen must be replaced before the
    // glyph is drawn.
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, QString(m_look.glyph));
}

}
