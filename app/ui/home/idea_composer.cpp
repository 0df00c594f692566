/*
 * Builds the column that turns a typed idea into a call of the start action. Edits to the field,
 * kind choices and busy changes all end in refresh(), which redraws the kind button and rearms the
 * start button from the current state. The start button and the keyboard shortcuts meet in go(),
 * which checks the state again before it calls out. The kind and mode live in members as short
 * string ids, while the idea lives only in the text field and is read from there each time.
 */
#include "app/ui/home/idea_composer.h"

#include "app/ui/dialogs/dialogs.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/ime_safe_shortcuts.h"
#include "app/ui/kit/seg.h"
#include "app/ui/kit/wrap_row.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/ide_colors.h"

#include "app/core/app/prefs.h"
#include "app/core/project/templates.h"
#include "app/l10n/l10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <map>

namespace zrv::ui::home {

using app::t;

namespace {

// A word-wrapped label that remembers its height for each width it was asked about: layouts
// ask a wrapped label for its height many times over while the page is first laid out, and
// each answer lays the whole text out again.
class WrappedLabel : public QLabel {
public:
    explicit WrappedLabel(const QString& text)
        : QLabel(text)
    {
        setWordWrap(true);
    }

    // Heights are kept per width for one text and one font. Asked for widths 400, 300 and 400
    // again, it lays the text out twice and answers the third from the map.
    int heightForWidth(int width) const override
    {
        // Changes are noticed here, on the next question, because QLabel::setText is not virtual
        // and cannot be overridden to empty the map.
        if (text() != m_text || font() != m_font) {
            m_heights.clear();
            m_text = text();
            m_font = font();
        }
        if (auto it = m_heights.find(width); it != m_heights.end()) return it->second;
        const int height = QLabel::heightForWidth(width);
        m_heights.emplace(width, height);
        return height;
    }

private:
    // Mutable because heightForWidth() is const in QLabel and still has to fill the cache.
    mutable QString m_text;
    mutable QFont m_font;
    mutable std::map<int, int> m_heights;
};

} // namespace

// The field's textChanged is connected to refresh() before the buttons exist, and refresh() uses
// both of them, so nothing in here may change the text until the start button is made.
IdeaComposer::IdeaComposer(Start start, bool compact, QWidget* parent)
    : QWidget(parent)
    , m_start(std::move(start))
{
    setObjectName(QStringLiteral("idea-composer"));
    // Any stored value other than "plan" counts as "agent".
    m_mode = app::Prefs::instance().ai_mode() == QStringLiteral("plan") ? QStringLiteral("plan")
                                                                        : QStringLiteral("agent");
    const IdeColors& c = IdeTheme::ide(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* tag = new QLabel(t("一句话做出小程序和小游戏"));
    tag->setAlignment(Qt::AlignCenter);
    tag->setFont(ui_font(12, 600));
    QPalette accent = tag->palette();
    accent.setColor(QPalette::WindowText, c.accent);
    tag->setPalette(accent);
    column->addWidget(tag);
    m_headline = new QLabel(t("想做个什么？"));
    m_headline->setAlignment(Qt::AlignCenter);
    column->addWidget(m_headline);
    auto* line = new WrappedLabel(t("说一句话：建好项目，AI 接着按你的想法做，右边实时预览。"));
    line->setObjectName(QStringLiteral("idea-note"));
    line->setAlignment(Qt::AlignCenter);
    line->setFont(ui_font(13));
    QPalette muted = line->palette();
    muted.setColor(QPalette::WindowText, c.text_muted);
    line->setPalette(muted);
    column->addWidget(line);

    m_field = new QPlainTextEdit;
    m_field->setObjectName(QStringLiteral("idea-field"));
    m_field->setPlaceholderText(
        t("例如：做一个记账本，能记收入支出、按月统计，分类用图标，数据存在本地"));
    m_field->setFrameShape(QFrame::StyledPanel);
    m_field->setFont(ui_font(14));
    // Tab moves on to the next control as in every other field of the page.
    m_field->setTabChangesFocus(true);
    // Eight lines at most: with a line spacing of 20 that is 8 * 20 + 12 = 172 pixels. The minimum
    // comes from set_compact().
    m_field->setMaximumHeight(QFontMetrics(m_field->font()).lineSpacing() * 8 + 12);
    column->addWidget(m_field);
    connect(m_field, &QPlainTextEdit::textChanged, this, &IdeaComposer::refresh);
    // Qt swaps Control and Meta on macOS, so binding both lets either key start there.
    QList<ImeSafeShortcuts::Shortcut> keys {
        { QKeyCombination(Qt::ControlModifier, Qt::Key_Return), [this] { go(); } },
        { QKeyCombination(Qt::MetaModifier, Qt::Key_Return), [this] { go(); } },
    };
    // Plain Return starts too, unless the preference is "mod"; then only the two combinations
    // above are registered.
    if (app::Prefs::instance().send_key() != QStringLiteral("mod"))
        keys.append({ QKeyCombination(Qt::NoModifier, Qt::Key_Return), [this] { go(); } });
    new ImeSafeShortcuts(*m_field, keys);

    auto* controls = new QHBoxLayout;
    m_kind_button = new Btn;
    m_kind_button->setObjectName(QStringLiteral("idea-kind"));
    m_kind_button->set_kind(BtnKind::Ghost);
    m_kind_button->set_small(true);
    m_kind_button->setToolTip(t("项目类型"));
    m_kind_button->set_tap([this] {
        // The entry ids are the very values m_kind takes, so they must match those tested in
        // chip_label() and refresh().
        const QList<std::optional<MenuEntry>> entries {
            MenuEntry { QStringLiteral("auto"), std::nullopt, t("自动判断") },
            MenuEntry { QStringLiteral("app"), Icon::Smartphone, t("小程序") },
            MenuEntry { QStringLiteral("game"), Icon::Play, t("小游戏") },
            MenuEntry {
                QStringLiteral("general"), Icon::Edit, t("通用（文档、分析、网站自动化）") },
        };
        pop_menu(this, m_kind_button->mapToGlobal(QPoint(0, m_kind_button->height())), entries,
            [this](std::optional<QString> chosen) {
                // Without a choice the kind stays as it was.
                if (chosen) set_kind_choice(*chosen);
            });
    });
    controls->addWidget(m_kind_button);
    m_mode_seg = new Seg;
    m_mode_seg->setObjectName(QStringLiteral("idea-mode"));
    m_mode_seg->set_small(true);
    m_mode_seg->set_segments({ { QStringLiteral("agent"), t("直接做"), std::nullopt },
        { QStringLiteral("plan"), t("先出方案"), std::nullopt } });
    m_mode_seg->set_value(m_mode);
    m_mode_seg->set_on_changed([this](const QVariant& value) { m_mode = value.toString(); });
    controls->addWidget(m_mode_seg);
    controls->addStretch(1);
    m_go = new Btn(t("开始"));
    m_go->setObjectName(QStringLiteral("idea-go"));
    m_go->set_icon(Icon::Play);
    m_go->set_kind(BtnKind::Primary);
    m_go->set_tap([this] { go(); });
    controls->addWidget(m_go);
    column->addLayout(controls);

    // Centred, and wrapping in a narrow window instead of widening the page past it.
    auto* chips = new WrapRow(WrapRow::Rows::Centred, 12);
    m_chips = chips;
    chips->setObjectName(QStringLiteral("idea-examples"));
    for (const auto& [title, prompt] : examples()) {
        auto* chip = new Btn(title);
        chip->set_kind(BtnKind::Secondary);
        chip->set_small(true);
        // The handler outlives the loop and the list it walks, so it captures its own copy of the
        // prompt.
        const QString text = prompt;
        chip->set_tap([this, text] {
            set_text(text);
            m_field->setFocus();
        });
        chips->add(chip);
    }
    column->addWidget(chips);
    // Set to the opposite first, or set_compact() could return early and leave the spacing,
    // headline font and minimum height unset.
    m_compact = !compact;
    set_compact(compact);
    refresh();
    m_field->setFocus();
}

void IdeaComposer::set_compact(bool compact)
{
    if (compact == m_compact) return;
    m_compact = compact;
    // The cast holds because the constructor installs a QVBoxLayout on this widget.
    static_cast<QVBoxLayout*>(layout())->setSpacing(compact ? 8 : 12);
    m_chips->set_gap(compact ? 8 : 12);
    m_headline->setFont(ui_font(compact ? 24 : 30, 700));
    const int line_height = QFontMetrics(m_field->font()).lineSpacing();
    // Four or six lines, both under the eight-line maximum: with a line spacing of 20, 92 or 132
    // pixels against 172.
    m_field->setMinimumHeight(line_height * (compact ? 4 : 6) + 12);
}

QList<std::pair<QString, QString>> IdeaComposer::examples()
{
    // The prompts stay whole, as the translation table has them.
    // clang-format off
    return {
        { t("番茄钟"),
            t("做一个番茄钟专注小程序：25 分钟倒计时、开始 / 暂停 / 重置，记录今天完成了几个番茄，界面简洁好看") },
        { t("记账本"),
            t("做一个记账本：记一笔收入或支出（金额、分类、备注），首页按月汇总，分类用图标，数据存在本地") },
        { t("打砖块"),
            t("做一个打砖块小游戏：拖动挡板接球，砖块有三种颜色，打完一关进下一关，显示分数和剩余生命") },
        { t("待办清单"),
            t("做一个待办清单：添加、勾选完成、左滑删除，分「全部 / 未完成 / 已完成」三个 tab，数据存在本地") },
        { t("抽奖转盘"),
            t("做一个抽奖大转盘：可以编辑奖项，点开始转盘旋转后停在随机奖项上，有动画和中奖弹窗") },
        { t("天气卡片"),
            t("做一个天气小程序：城市列表 + 详情页，用示例数据展示温度、天气图标、未来 7 天预报，配色随天气变") },
    };
    // clang-format on
}

QString IdeaComposer::text() const
{
    return m_field->toPlainText();
}

// Replaces whatever was typed. setPlainText() emits textChanged, so refresh() runs without a call
// here, and it leaves the cursor at the start, hence the move to the end.
void IdeaComposer::set_text(const QString& text)
{
    m_field->setPlainText(text);
    QTextCursor cursor = m_field->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_field->setTextCursor(cursor);
}

void IdeaComposer::set_busy(bool busy)
{
    m_busy = busy;
    refresh();
}

void IdeaComposer::set_kind_choice(const QString& kind)
{
    m_kind = kind;
    refresh();
}

// Needs no refresh(), since neither button depends on the mode.
void IdeaComposer::set_mode(const QString& mode)
{
    m_mode = mode;
    m_mode_seg->set_value(mode);
}

// An explicit kind wins over the text. Otherwise a blank field reads as plain automatic, and a
// filled one adds the guess, with anything but "game" or "general" shown as an app.
QString IdeaComposer::chip_label() const
{
    if (m_kind == u"app") return t("小程序");
    if (m_kind == u"game") return t("小游戏");
    if (m_kind == u"general") return t("通用");
    const QString idea = text().trimmed();
    if (idea.isEmpty()) return t("自动");
    const QString guessed = project::guess_kind(text());
    if (guessed == u"game") return t("自动 · 小游戏");
    if (guessed == u"general") return t("自动 · 通用");
    return t("自动 · 小程序");
}

bool IdeaComposer::can_start() const
{
    return !m_busy && !text().trimmed().isEmpty();
}

void IdeaComposer::refresh()
{
    m_kind_button->set_label(chip_label());
    // Only "auto" asks for a guess, so the icon follows the text while typing and stays fixed once
    // a kind is picked.
    const QString kind = m_kind == u"auto" ? project::guess_kind(text()) : m_kind;
    m_kind_button->set_icon(kind == u"game" ? Icon::Play
            : kind == u"general"            ? Icon::Edit
                                            : Icon::Smartphone);
    m_go->set_busy(m_busy);
    // While busy or blank the button gets an empty handler; each later refresh() decides afresh.
    m_go->set_tap(can_start() ? std::function<void()>([this] { go(); }) : std::function<void()>());
}

// The shortcuts come here directly, past the button's handler, so the conditions of can_start()
// are tested again. Neither the text nor the busy state is changed here; the owner reports
// progress through set_busy().
void IdeaComposer::go()
{
    const QString idea = text().trimmed();
    if (idea.isEmpty() || m_busy) {
        m_field->setFocus();
        return;
    }
    // The kind goes out as chosen: "auto" is passed on as "auto", not as the guess shown on the
    // button.
    if (m_start) m_start(idea, m_kind, m_mode);
}

} // namespace zrv::ui::home
