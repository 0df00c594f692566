/*
 * Holds the two fixed colour sets and decides which of them a widget is drawn with. install()
 * records a root widget and its brightness in one process-wide table, and ide() reads that table
 * while walking up from a widget, so a view that asks again on its next paint follows a new
 * install. The syntax tables, the default code colour and the pop-up shadows are then derived from
 * one set. The table has no lock, so the code that touches it has to stay on one thread.
 */
#include "app/ui/theme/ide_colors.h"

#include <QHash>
#include <QWidget>

#include <algorithm>

namespace zrv::ui {

namespace {

// The widgets a theme was installed on, with whether it is the dark set. Every widget looks
// its set up on each paint: a hash probe per ancestor is far cheaper than reading a dynamic
// property, which searches the meta-object's properties by name first. A root leaves the
// table when it is destroyed.
QHash<const QWidget*, bool>& theme_roots()
{
    // Built on the first call, so installing a root does not depend on the order in which static
    // objects of different files are initialised.
    static QHash<const QWidget*, bool> roots;
    return roots;
}

// Text that QColor cannot parse gives an invalid colour, which CodeStyle reads as "the view's
// default": a typo shows up as a missing colour, not as an error.
QColor hex(const char* text)
{
    return QColor(QString::fromLatin1(text));
}

using Style = IdeColors::CodeStyle;

Style fg(const char* color, bool italic = false)
{
    return Style { hex(color), {}, italic, false };
}

QList<std::pair<QString, Style>> dark_code_table()
{
    QList<std::pair<QString, Style>> t;
    auto add = [&](std::initializer_list<const char*> classes, Style s) {
        for (const char* c : classes)
            t.append({ QString::fromLatin1(c), s });
    };
    // This pair does not reach the views: code_theme() replaces the root entry with the set's own
    // text and bg, here #CCCCCC on #1F1F1F.
    add({ "root" }, Style { hex("#DCDCDC"), hex("#1E1E1E") });
    add({ "keyword", "literal", "symbol", "name", "link" }, fg("#569CD6"));
    add({ "built_in", "type" }, fg("#4EC9B0"));
    add({ "number", "class" }, fg("#B8D7A3"));
    add({ "string", "meta-string" }, fg("#D69D85"));
    add({ "regexp", "template-tag" }, fg("#9A5334"));
    add({ "subst", "function", "title", "params", "formula" }, fg("#DCDCDC"));
    add({ "comment", "quote" }, fg("#57A64A", true));
    add({ "doctag" }, fg("#608B4E"));
    add({ "meta", "meta-keyword", "tag" }, fg("#9B9B9B"));
    add({ "variable", "template-variable" }, fg("#BD63C5"));
    add({ "attr", "attribute" }, fg("#9CDCFE"));
    add({ "section" }, fg("#FFD700"));
    // Both colours stay invalid, so emphasised text changes its slant and nothing else.
    add({ "emphasis" }, Style { {}, {}, true, false });
    add({ "strong" }, Style { {}, {}, false, true });
    add({ "bullet", "selector-tag", "selector-id", "selector-class", "selector-attr",
            "selector-pseudo" },
        fg("#D7BA7D"));
    // Added and deleted lines are marked by their background here and keep their text colour; the
    // light table colours their text instead.
    add({ "addition" }, Style { {}, hex("#144212") });
    add({ "deletion" }, Style { {}, hex("#660000") });
    return t;
}

// The two tables do not cover the same names: "function" and "params", for example, have a style
// in the dark table and no entry here.
QList<std::pair<QString, Style>> light_code_table()
{
    QList<std::pair<QString, Style>> t;
    auto add = [&](std::initializer_list<const char*> classes, Style s) {
        for (const char* c : classes)
            t.append({ QString::fromLatin1(c), s });
    };
    add({ "root" }, Style { hex("#383A42"), hex("#FAFAFA") });
    add({ "comment", "quote" }, fg("#A0A1A7", true));
    add({ "doctag", "keyword", "formula" }, fg("#A626A4"));
    add({ "section", "name", "selector-tag", "deletion", "subst" }, fg("#E45649"));
    add({ "literal" }, fg("#0184BB"));
    add({ "string", "regexp", "addition", "attribute", "meta-string" }, fg("#50A14F"));
    add({ "attr", "variable", "template-variable", "type", "selector-class", "selector-attr",
            "selector-pseudo", "number" },
        fg("#986801"));
    add({ "symbol", "bullet", "link", "meta", "selector-id", "title" }, fg("#4078F2"));
    add({ "built_in", "title.class_", "class-title" }, fg("#C18401"));
    add({ "emphasis" }, Style { {}, {}, true, false });
    add({ "strong" }, Style { {}, {}, false, true });
    return t;
}

} // namespace

const IdeColors& IdeColors::dark()
{
    // The values match the fields of IdeColors by position. All but the last are QColor, so
    // swapping two fields in the struct alone still compiles and swaps their colours on screen;
    // keep the struct, this list and the one in light() in step.
    static const IdeColors set {
        hex("#1F1F1F"),
        hex("#181818"),
        hex("#181818"),
        hex("#2B2B2B"),
        hex("#CCCCCC"),
        hex("#9D9D9D"),
        hex("#0078D4"),
        hex("#313131"),
        hex("#264F78"),
        hex("#2A2D2E"),
        hex("#F85149"),
        hex("#CCA700"),
        hex("#2EA043"),
        hex("#252526"),
        hex("#3C3C3C"),
        true,
    };
    return set;
}

const IdeColors& IdeColors::light()
{
    static const IdeColors set {
        hex("#FFFFFF"),
        hex("#F8F8F8"),
        hex("#F8F8F8"),
        hex("#E5E5E5"),
        hex("#3B3B3B"),
        hex("#767676"),
        hex("#005FB8"),
        hex("#FFFFFF"),
        hex("#ADD6FF"),
        hex("#EDEDED"),
        hex("#D1242F"),
        hex("#BF8803"),
        hex("#2EA043"),
        hex("#FFFFFF"),
        hex("#D4D4D4"),
        false,
    };
    return set;
}

QList<std::pair<QString, IdeColors::CodeStyle>> IdeColors::code_theme() const
{
    // The table is built anew on each call, so the loop can edit it in place through its reference
    // bindings without touching what another caller holds.
    auto table = is_dark ? dark_code_table() : light_code_table();
    for (auto& [name, style] : table) {
        if (name == QLatin1String("root")) style = CodeStyle { text, bg };
    }
    return table;
}

QColor with_alpha(const QColor& color, double alpha)
{
    QColor c = color;
    // The factor multiplies the alpha the colour already has: 0.5 on a half transparent colour
    // gives 0.25. Values out of range are clamped, so 1.7 acts as 1.
    c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0) * color.alphaF()));
    return c;
}

QColor blend(const QColor& base, const QColor& over)
{
    // Each channel is weighted by its alpha and divided by the resulting alpha. Black at 0.5 over
    // opaque white gives out_a = 0.5 + 1 * 0.5 = 1 and channels of (0 * 0.5 + 1 * 1 * 0.5) / 1 =
    // 0.5, an opaque mid grey.
    const double a = over.alphaF();
    const double b = base.alphaF();
    const double out_a = a + b * (1 - a);
    // Two fully transparent colours would make mix() divide by zero.
    if (out_a <= 0) return QColor(0, 0, 0, 0);
    auto mix = [&](double o, double s) { return (o * a + s * b * (1 - a)) / out_a; };
    QColor c;
    c.setRgbF(static_cast<float>(mix(over.redF(), base.redF())),
        static_cast<float>(mix(over.greenF(), base.greenF())),
        static_cast<float>(mix(over.blueF(), base.blueF())), static_cast<float>(out_a));
    return c;
}

const IdeColors& IdeTheme::ide(const QWidget* widget)
{
    const auto& roots = theme_roots();
    if (!roots.isEmpty()) {
        // After the walk this is the outermost ancestor, since parentWidget() also leads from a
        // dialog to the widget it belongs to. For a null widget it stays null, which skips the
        // second loop and ends at the dark set.
        const QWidget* top = nullptr;
        for (const QWidget* w = widget; w; w = w->parentWidget()) {
            // The first hit wins, so a themed root nested inside another one keeps its own set.
            if (auto it = roots.constFind(w); it != roots.constEnd())
                return *it ? IdeColors::dark() : IdeColors::light();
            top = w;
        }
        // Modal overlays and dialogs hang from the window that holds the themed root, beside
        // the root rather than inside it: they take the theme of the root in that window.
        for (auto it = roots.constBegin(); top && it != roots.constEnd(); ++it) {
            // QHash has no fixed order, so two themed roots in one window give a determined answer
            // only while both carry the same set.
            if (it.key()->window() == top) return *it ? IdeColors::dark() : IdeColors::light();
        }
    }
    return IdeColors::dark();
}

void IdeTheme::install(QWidget& root, const IdeColors& colors)
{
    auto& roots = theme_roots();
    // Installing again on a known root only swaps its set through insert() below; connecting each
    // time would pile up one handler per change of theme.
    if (!roots.contains(&root)) {
        const QWidget* key = &root;
        // The pointer is used as a key and not dereferenced, because the QWidget part is already
        // gone when destroyed is emitted. Without the removal, a later widget at the same address
        // would inherit this entry.
        QObject::connect(&root, &QObject::destroyed, [key] { theme_roots().remove(key); });
    }
    roots.insert(&root, colors.is_dark);
}

MonoStyle mono_style(const QWidget* context, double size, QColor color)
{
    MonoStyle style;
    // Families are tried in this order and Qt falls back glyph by glyph, so Chinese characters in
    // code can come from the families at the end.
    style.font.setFamilies(
        { QStringLiteral("Menlo"), QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"),
            QStringLiteral("Roboto Mono"), QStringLiteral("Droid Sans Mono"),
            QStringLiteral("monospace"), QStringLiteral("PingFang SC"),
            QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC") });
    style.font.setStyleHint(QFont::Monospace);
    style.font.setPointSizeF(size * 0.75); // sizes are logical pixels; Qt's points are 4/3 px
    // The context matters only when no valid colour is passed.
    style.color = color.isValid() ? color : IdeTheme::ide(context).text;
    return style;
}

QList<BoxShadow> pop_shadow(const IdeColors& c)
{
    // Alpha runs to 255: the wide shadow is about 45 % black in the dark set and 12 % in the light
    // one, the tight one about 30 % and 6 %, since black shows less on a dark ground.
    return {
        BoxShadow { QColor(0, 0, 0, c.is_dark ? 115 : 31), QPointF(0, 8), 24, 0 },
        BoxShadow { QColor(0, 0, 0, c.is_dark ? 77 : 15), QPointF(0, 1), 3, 0 },
    };
}

QStringList ui_font_fallbacks()
{
    return { QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Microsoft YaHei"),
        QStringLiteral("PingFang SC"), QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("Noto Sans SC"), QStringLiteral("Source Han Sans SC"),
        QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Droid Sans Fallback") };
}

} // namespace zrv::ui
