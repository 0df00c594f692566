#include "app/ui/workbench/workbench_bars.h"

#include "app/l10n/l10n.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/seg.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/workbench_actions.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

namespace zrv::ui::workbench {

using app::t;

std::vector<TitleControl> title_controls(const TitleSpec& spec)
{
    const bool general = spec.kind == ProjectKind::General;
    std::vector<TitleControl> out { TitleControl::Back, TitleControl::Switcher };
    if (!spec.compact) out.push_back(TitleControl::SaveBadge);
    out.push_back(TitleControl::Mode);
    if (spec.compact) {
        out.push_back(TitleControl::PaneSwitch);
        out.push_back(TitleControl::Record);
        out.push_back(TitleControl::Share);
        if (!general) out.push_back(TitleControl::Publish);
    } else {
        out.push_back(TitleControl::PaneToggle);
        if (!spec.agent && spec.assistant) out.push_back(TitleControl::AiToggle);
        out.push_back(TitleControl::Separator);
        out.push_back(TitleControl::Record);
        out.push_back(TitleControl::Share);
        if (!general) out.push_back(TitleControl::Publish);
    }
    if (spec.native_preview && spec.kind == ProjectKind::Program)
        out.push_back(TitleControl::CompileMode);
    if (!general) out.push_back(TitleControl::Run);
    return out;
}

PillToggle::PillToggle(Icon icon, const QString& label, const QString& tip, QWidget* parent)
    : Hover(parent)
    , m_icon(icon)
    , m_label(label)
{
    setToolTip(tip);
}

void PillToggle::set_on(bool on)
{
    if (m_on == on) return;
    m_on = on;
    update();
}

void PillToggle::set_label_shown(bool shown)
{
    if (m_label_shown == shown) return;
    m_label_shown = shown;
    updateGeometry();
    update();
}

namespace {

// The toggles' label font; measured as drawn (semibold when on, the wider of the two).
QFont toggle_label_font(const QWidget& widget, bool bold)
{
    QFont font = widget.font();
    font.setPixelSize(13);
    font.setWeight(bold ? QFont::DemiBold : QFont::Medium);
    return font;
}

} // namespace

QSize PillToggle::sizeHint() const
{
    const bool labelled = m_label_shown && !m_label.isEmpty();
    const int label_w = labelled
        ? 6 + QFontMetrics(toggle_label_font(*this, true)).horizontalAdvance(m_label) + 1
        : 0;
    return { 9 + 15 + label_w + 9, 28 };
}

void PillToggle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const IdeColors& colors = IdeTheme::ide(this);
    const double alpha = (m_on || pressed()) ? 0.09 : hovered() ? 0.055 : 0;
    if (alpha > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(with_alpha(colors.text, alpha));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    p.setFont(icon_font(15));
    p.setPen(m_on ? colors.accent : colors.text_muted);
    p.drawText(QRect(9, 0, 15, height()), Qt::AlignCenter, icon_text(m_icon));
    if (m_label.isEmpty() || !m_label_shown) return;
    p.setFont(toggle_label_font(*this, m_on));
    p.setPen(m_on || hovered() ? colors.text : colors.text_muted);
    p.drawText(
        QRect(9 + 15 + 6, 0, width() - 30, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

RecordToggle::RecordToggle(
    Recorder& recorder, bool compact, std::function<void()> on_tap, QWidget* parent)
    : Hover(parent)
    , m_recorder(recorder)
    , m_compact(compact)
{
    setToolTip(compact ? t("录屏") : t("录下Tobrin IDE 的画面：做教学、分享视频"));
    set_on_tap([this, on_tap] {
        // A start or stop under way takes no second tap.
        if (!m_recorder.recording() && m_recorder.busy()) return;
        if (on_tap) on_tap();
    });
    connect(&m_recorder, &Recorder::changed, this, [this] {
        updateGeometry();
        update();
    });
}

QString RecordToggle::text() const
{
    if (m_recorder.recording()) {
        const QString time = record_elapsed(m_recorder.elapsed_ms());
        return compact() ? time : time + u' ' + t("停止");
    }
    return compact() ? QString() : t("录屏");
}

void RecordToggle::set_label_shown(bool shown)
{
    if (m_label_shown == shown) return;
    m_label_shown = shown;
    updateGeometry();
    update();
}

QSize RecordToggle::sizeHint() const
{
    if (!m_recorder.recording() && compact()) return { 28, 28 };
    QFont font = this->font();
    font.setPixelSize(13);
    const int text_w = QFontMetrics(font).horizontalAdvance(text());
    return { 8 + (m_recorder.recording() ? 8 : 15) + 6 + text_w + 8, 28 };
}

void RecordToggle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const IdeColors& colors = IdeTheme::ide(this);
    QFont font = this->font();
    font.setPixelSize(13);
    if (m_recorder.recording()) {
        const QColor red(0xD6, 0x45, 0x45);
        p.setPen(Qt::NoPen);
        p.setBrush(with_alpha(red, hovered() ? 0.18 : 0.12));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        p.setBrush(red);
        p.drawEllipse(QRectF(8, height() / 2.0 - 4, 8, 8));
        font.setWeight(QFont::DemiBold);
        font.setStyleHint(QFont::Monospace);
        p.setFont(font);
        p.setPen(red);
        p.drawText(QRect(22, 0, width() - 22, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        return;
    }
    if (hovered() || pressed()) {
        p.setPen(Qt::NoPen);
        p.setBrush(with_alpha(colors.text, pressed() ? 0.09 : 0.055));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    p.setFont(icon_font(15));
    p.setPen(colors.text_muted);
    const int icon_x = compact() ? (width() - 15) / 2 : 8;
    p.drawText(QRect(icon_x, 0, 15, height()), Qt::AlignCenter, icon_text(Icon::Record));
    if (compact()) return;
    p.setFont(font);
    p.setPen(hovered() ? colors.text : colors.text_muted);
    p.drawText(
        QRect(8 + 15 + 6, 0, width() - 29, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

TitleBar::TitleBar(Recorder& recorder, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_recorder(recorder)
    , m_actions(std::move(actions))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(2);
    setAutoFillBackground(false);
}

void TitleBar::set_switcher(QWidget* switcher)
{
    m_switcher = switcher;
    m_built = false;
    rebuild();
}

void TitleBar::set_save_badge(QWidget* badge)
{
    m_badge = badge;
    m_built = false;
    rebuild();
}

void TitleBar::set_state(const TitleSpec& spec, int pane, bool ai_open, bool preview_open)
{
    const bool changed = !m_built || spec.kind != m_spec.kind || spec.agent != m_spec.agent
        || spec.compact != m_spec.compact || spec.native_preview != m_spec.native_preview
        || spec.assistant != m_spec.assistant;
    m_spec = spec;
    m_pane = pane;
    m_ai_open = ai_open;
    m_preview_open = preview_open;
    if (changed) {
        rebuild();
        return;
    }
    if (auto* mode = qobject_cast<Seg*>(control(TitleControl::Mode)))
        mode->set_value(m_spec.agent ? QStringLiteral("agent") : QStringLiteral("ide"));
    if (auto* panes = qobject_cast<Seg*>(control(TitleControl::PaneSwitch)))
        panes->set_value(m_spec.agent ? (m_pane == 1 ? 1 : 0) : m_pane);
    const bool general = m_spec.kind == ProjectKind::General;
    if (auto* toggle = qobject_cast<PillToggle*>(control(TitleControl::PaneToggle))) {
        toggle->set_on(m_preview_open);
        toggle->setToolTip(general ? (m_preview_open ? t("收起产物") : t("打开产物"))
                                   : (m_preview_open ? t("收起预览") : t("打开预览")));
    }
    if (auto* ai = qobject_cast<PillToggle*>(control(TitleControl::AiToggle))) {
        ai->set_on(m_ai_open);
        ai->setToolTip(m_ai_open ? t("收起 AI 助手") : t("打开 AI 助手"));
    }
}

QWidget* TitleBar::control(TitleControl which) const
{
    auto it = m_controls.find(which);
    return it == m_controls.end() ? nullptr : it->second.data();
}

void TitleBar::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange && m_built) rebuild();
}

void TitleBar::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    fit_labels();
}

// A wide bar just above the compact width has no room for every label: rather than squeeze
// the controls until their labels are cut and the save badge lies under the mode switch, the
// toggles drop their labels (their tooltips stay) while the labelled row would not fit.
void TitleBar::fit_labels()
{
    auto* row = static_cast<QHBoxLayout*>(layout());
    if (!row || m_spec.compact) return;
    std::vector<PillToggle*> pills;
    RecordToggle* record = nullptr;
    for (const auto& [which, widget] : m_controls) {
        if (auto* pill = qobject_cast<PillToggle*>(widget.data())) pills.push_back(pill);
        if (auto* r = qobject_cast<RecordToggle*>(widget.data())) record = r;
    }
    auto set_shown = [&](bool shown) {
        for (PillToggle* pill : pills)
            pill->set_label_shown(shown);
        if (record) record->set_label_shown(shown);
    };
    set_shown(true);
    const QMargins margins = row->contentsMargins();
    int needed = margins.left() + margins.right();
    int widgets = 0;
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem* item = row->itemAt(i);
        QWidget* widget = item->widget();
        if (!widget) {
            needed += item->sizeHint().width();
            continue;
        }
        if (widget->isHidden()) continue;
        ++widgets;
        // The switcher may shrink to its least width; the rest keep what they ask for.
        const int least = std::max(widget->minimumWidth(), widget->minimumSizeHint().width());
        needed += std::max(
            0, widget == m_switcher ? least : std::max(least, widget->sizeHint().width()));
    }
    needed += row->spacing() * std::max(0, widgets - 1);
    set_shown(needed <= width());
}

void TitleBar::rebuild()
{
    auto* row = static_cast<QHBoxLayout*>(layout());
    // The switcher and the badge belong to the workbench and are only re-placed. The rest,
    // and a switcher or badge the workbench replaced, leave the bar's tree at once, so only
    // the current ones are found in it while the old ones wait for deletion.
    for (auto& [which, widget] : m_controls) {
        if (!widget || widget == m_switcher || widget == m_badge) continue;
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
    }
    m_controls.clear();
    while (QLayoutItem* item = row->takeAt(0))
        delete item;
    // The compact bar has no save badge: out of the row, it would stay where the wide bar
    // left it, drawn over the project switcher.
    if (m_badge) m_badge->hide();
    m_built = true;
    const bool general = m_spec.kind == ProjectKind::General;
    auto add = [&](TitleControl which, QWidget* widget, int space_after = 0) {
        widget->setParent(this);
        row->addWidget(widget);
        if (space_after) row->addSpacing(space_after);
        widget->show();
        m_controls[which] = widget;
    };
    for (TitleControl which : title_controls(m_spec)) {
        switch (which) {
        case TitleControl::Back: {
            auto* back = new IconBtn(Icon::Back, t("返回项目列表"));
            back->setObjectName(QStringLiteral("bench-back"));
            back->set_tap(m_actions.back);
            add(which, back);
            break;
        }
        case TitleControl::Switcher:
            if (m_switcher) {
                add(which, m_switcher);
            } else {
                auto* gap = new QWidget;
                add(which, gap);
            }
            row->setStretch(row->count() - 1, 1);
            break;
        case TitleControl::SaveBadge:
            if (m_badge) add(which, m_badge);
            break;
        case TitleControl::Mode: {
            auto* mode = new Seg;
            mode->set_small(true);
            mode->set_segments({
                { QStringLiteral("agent"), m_spec.compact ? QString() : QStringLiteral("Agent"),
                    Icon::Extension },
                { QStringLiteral("ide"), m_spec.compact ? QString() : QStringLiteral("IDE"),
                    Icon::Code },
            });
            mode->set_value(m_spec.agent ? QStringLiteral("agent") : QStringLiteral("ide"));
            mode->set_on_changed([this](const QVariant& value) {
                if (m_actions.mode) m_actions.mode(value.toString() == u"agent");
            });
            add(which, mode, m_spec.compact ? 6 : 2);
            break;
        }
        case TitleControl::PaneToggle: {
            auto* toggle = new PillToggle(Icon::Smartphone, general ? t("产物") : t("预览"), {});
            toggle->set_on_tap([this] {
                if (m_actions.preview) m_actions.preview(!m_preview_open);
            });
            add(which, toggle);
            break;
        }
        case TitleControl::AiToggle: {
            auto* ai = new PillToggle(Icon::Extension, QStringLiteral("AI"), {});
            ai->setObjectName(QStringLiteral("title-ai"));
            ai->set_on_tap([this] {
                if (m_actions.ai) m_actions.ai();
            });
            add(which, ai);
            break;
        }
        case TitleControl::Separator: {
            auto* line = new QWidget;
            line->setFixedSize(17, 18);
            line->setObjectName(QStringLiteral("separator"));
            add(which, line);
            break;
        }
        case TitleControl::Record:
            add(which, new RecordToggle(m_recorder, m_spec.compact, m_actions.record));
            break;
        case TitleControl::Share:
            // No share dialog in this build: no button.
            if (!m_actions.share) break;
            if (m_spec.compact) {
                auto* share = new IconBtn(Icon::OpenInNew, t("分享"));
                share->set_tap(m_actions.share);
                share->setObjectName(QStringLiteral("title-share"));
                add(which, share);
            } else {
                auto* share = new PillToggle(
                    Icon::OpenInNew, t("分享"), t("生成分享链接：对方不用登录就能看、能点"));
                share->set_on_tap(m_actions.share);
                share->setObjectName(QStringLiteral("title-share"));
                add(which, share);
            }
            break;
        case TitleControl::Publish:
            if (!m_actions.publish) break;
            if (m_spec.compact) {
                auto* publish = new IconBtn(Icon::Success, t("发布"));
                publish->set_tap(m_actions.publish);
                publish->setObjectName(QStringLiteral("title-publish"));
                add(which, publish);
            } else {
                auto* publish
                    = new PillToggle(Icon::Success, t("发布"), t("提交到市场：平台审核通过后上架"));
                publish->set_on_tap(m_actions.publish);
                publish->setObjectName(QStringLiteral("title-publish"));
                add(which, publish);
            }
            break;
        case TitleControl::PaneSwitch: {
            auto* panes = new Seg;
            panes->set_small(true);
            if (m_spec.agent)
                panes->set_segments(
                    { { 0, t("对话"), std::nullopt }, { 1, t("预览"), std::nullopt } });
            else if (m_spec.assistant)
                panes->set_segments({ { 0, t("代码"), std::nullopt },
                    { 1, t("预览"), std::nullopt }, { 2, QStringLiteral("AI"), std::nullopt } });
            else
                panes->set_segments(
                    { { 0, t("代码"), std::nullopt }, { 1, t("预览"), std::nullopt } });
            panes->set_on_changed([this](const QVariant& value) {
                if (m_actions.pane) m_actions.pane(value.toInt());
            });
            add(which, panes);
            break;
        }
        case TitleControl::CompileMode:
            if (m_actions.compile_mode) {
                if (QWidget* chip = m_actions.compile_mode(m_spec.compact)) add(which, chip);
            }
            break;
        case TitleControl::Run: {
            auto* run = new Btn(m_spec.compact ? QString() : t("运行"));
            run->setObjectName(QStringLiteral("title-run"));
            run->set_kind(BtnKind::Primary);
            run->set_small(true);
            run->set_icon(Icon::Play);
            run->setToolTip(m_spec.compact ? t("运行") : t("重新编译并运行（存好再跑）"));
            run->set_tap(m_actions.run);
            add(which, run, 8);
            break;
        }
        }
    }
    set_state(m_spec, m_pane, m_ai_open, m_preview_open);
    fit_labels();
}

namespace {

constexpr int kItemHeight = 44;

struct ItemInfo {
    ActivityBar::Item item;
    Icon icon;
    const char* tip;
};

const ItemInfo kTop[] = {
    { ActivityBar::Item::Files, Icon::Folder, "文件" },
    { ActivityBar::Item::Search, Icon::Search, "搜索" },
    { ActivityBar::Item::Versions, Icon::Refresh, "版本" },
    { ActivityBar::Item::Extensions, Icon::Extension, "扩展：插件、MCP、技能" },
};
const ItemInfo kBottom[] = {
    { ActivityBar::Item::Feedback, Icon::Info, "意见反馈" },
    { ActivityBar::Item::Settings, Icon::Settings, "设置" },
};

} // namespace

ActivityBar::ActivityBar(Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("activity-bar"));
    setMouseTracking(true);
    setFixedWidth(kActivityWidth);
}

void ActivityBar::set_state(SideView view, bool open)
{
    if (view == m_view && open == m_open) return;
    m_view = view;
    m_open = open;
    update();
}

std::optional<ActivityBar::Item> ActivityBar::selected() const
{
    if (!m_open) return std::nullopt;
    switch (m_view) {
    case SideView::Files:
        return Item::Files;
    case SideView::Search:
        return Item::Search;
    case SideView::Versions:
        return Item::Versions;
    }
    return std::nullopt;
}

bool ActivityBar::offers(Item item) const
{
    // An item whose page this build lacks is left out rather than shown dead.
    switch (item) {
    case Item::Extensions:
        return bool(m_actions.extensions);
    case Item::Feedback:
        return bool(m_actions.feedback);
    case Item::Settings:
        return bool(m_actions.settings);
    default:
        return true;
    }
}

QRect ActivityBar::item_rect(Item item) const
{
    if (!offers(item)) return {};
    int row = 0;
    for (const ItemInfo& info : kTop) {
        if (!offers(info.item)) continue;
        if (info.item == item) return QRect(0, row * kItemHeight, kActivityWidth, kItemHeight);
        ++row;
    }
    const int bottom = height() - 8;
    if (item == Item::Settings) return QRect(0, bottom - kItemHeight, kActivityWidth, kItemHeight);
    return QRect(0, bottom - 2 * kItemHeight, kActivityWidth, kItemHeight);
}

std::optional<ActivityBar::Item> ActivityBar::item_at(QPoint point) const
{
    for (Item item : { Item::Files, Item::Search, Item::Versions, Item::Extensions, Item::Feedback,
             Item::Settings })
        if (item_rect(item).contains(point)) return item;
    return std::nullopt;
}

void ActivityBar::click(Item item)
{
    switch (item) {
    case Item::Files:
        if (m_actions.side) m_actions.side(SideView::Files);
        break;
    case Item::Search:
        if (m_actions.side) m_actions.side(SideView::Search);
        break;
    case Item::Versions:
        if (m_actions.side) m_actions.side(SideView::Versions);
        break;
    case Item::Extensions:
        if (m_actions.extensions) m_actions.extensions();
        break;
    case Item::Feedback:
        if (m_actions.feedback) m_actions.feedback();
        break;
    case Item::Settings:
        if (m_actions.settings) m_actions.settings();
        break;
    }
}

void ActivityBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const IdeColors& colors = IdeTheme::ide(this);
    p.fillRect(rect(), colors.panel);
    p.fillRect(QRect(width() - 1, 0, 1, height()), colors.border);
    p.setFont(icon_font(21));
    const std::optional<Item> chosen = selected();
    auto draw = [&](const ItemInfo& info) {
        if (!offers(info.item)) return;
        const QRect r = item_rect(info.item);
        const bool on = chosen == info.item;
        if (on) p.fillRect(QRect(r.left(), r.top(), 2, r.height()), colors.accent);
        p.setPen(on || m_hover == info.item ? colors.text : colors.text_muted);
        p.drawText(r, Qt::AlignCenter, icon_text(info.icon));
    };
    for (const ItemInfo& info : kTop)
        draw(info);
    for (const ItemInfo& info : kBottom)
        draw(info);
}

void ActivityBar::mouseMoveEvent(QMouseEvent* event)
{
    const auto hover = item_at(event->position().toPoint());
    if (hover == m_hover) return;
    m_hover = hover;
    setCursor(hover ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void ActivityBar::leaveEvent(QEvent*)
{
    m_hover.reset();
    update();
}

void ActivityBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    if (const auto item = item_at(event->position().toPoint())) click(*item);
}

bool ActivityBar::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto item = item_at(help->pos())) {
            for (const ItemInfo& info : kTop)
                if (info.item == *item) QToolTip::showText(help->globalPos(), t(info.tip), this);
            for (const ItemInfo& info : kBottom)
                if (info.item == *item) QToolTip::showText(help->globalPos(), t(info.tip), this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

} // namespace zrv::ui::workbench
