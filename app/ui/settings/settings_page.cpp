/*
 * Shows the settings as a side list of sections next to a scrolled column of cards, with rows
 * taken from the settings registry plus some built by hand. rebuild() recreates the cards and the
 * section list from the search text, the current section, the width and the fetched tool
 * information, while refresh_values() only pushes stored values into the controls already there.
 * Signals from preferences, language and session go through schedule_rebuild(), which compares
 * signature() with the one last built to choose between the two. Because a rebuild can replace
 * widgets while an action is still running, callbacks that finish later hold QPointer guards.
 */
#include "app/ui/settings/settings_page.h"

#include "app/core/app/prefs.h"
#include "app/core/app/settings_registry.h"
#include "app/core/app/updater.h"
#include "app/core/net/api.h"
#include "app/core/net/session.h"
#include "app/core/net/user.h"
#include "app/l10n/l10n.h"
#include "app/ui/chrome/chrome.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/hover.h"
#include "app/ui/kit/panel.h"
#include "app/ui/kit/seg.h"
#include "app/ui/settings/feedback.h"
#include "app/ui/settings/keyboard.h"
#include "app/ui/settings/settings_rows.h"
#include "app/ui/settings/storage_card.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/update/update_views.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace zrv::settings {

using app::setting_sections;
using app::settings;
using app::SKind;
using app::t;
using ui::IdeTheme;

namespace {

// Without a valid colour the palette is left alone and the label inherits its parent's text
// colour. A valid one is fixed here, which is why a theme change needs the rows built again.
QLabel* text_label(const QString& text, const QFont& font, QColor color = {})
{
    auto* l = new QLabel(text);
    l->setFont(font);
    l->setWordWrap(true);
    if (color.isValid()) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, color);
        l->setPalette(pal);
    }
    return l;
}

// The keys must match those of setting_sections(); an unknown key falls back to the Settings icon.
ui::Icon section_icon(const QString& key)
{
    static const QHash<QString, ui::Icon> icons {
        { QStringLiteral("general"), ui::Icon::Settings },
        { QStringLiteral("editor"), ui::Icon::Code },
        { QStringLiteral("preview"), ui::Icon::Smartphone },
        { QStringLiteral("ai"), ui::Icon::Extension },
        { QStringLiteral("storage"), ui::Icon::Folder },
        { QStringLiteral("update"), ui::Icon::Refresh },
        { QStringLiteral("keys"), ui::Icon::Terminal },
        { QStringLiteral("account"), ui::Icon::Person },
        { QStringLiteral("about"), ui::Icon::Info },
    };
    return icons.value(key, ui::Icon::Settings);
}

// A glyph of the icon font as a small label.
QLabel* icon_label(ui::Icon icon, QColor color, int size = 16)
{
    auto* l = new QLabel(QString(ui::icon_glyph(icon)));
    l->setFont(ui::icon_font(size));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

// One row of a card: leading control, title with an optional subtitle, trailing control.
// With a tap it highlights under the pointer and answers Space and Enter.
class RowWidget final : public ui::Hover {
public:
    // The row takes over `leading` and `trailing` through its layout; either may be null. An empty
    // `tap` leaves it a plain row, with no tap handler, no Tab focus and no accessible name. The
    // rowTitle property lets rows_for() read back the title of rows built by account_rows() and
    // about_rows().
    RowWidget(const QString& title, const QString& subtitle, QWidget* trailing,
        std::function<void()> tap, bool danger = false, QWidget* leading = nullptr)
    {
        setObjectName(QStringLiteral("setting-row"));
        setProperty("rowTitle", title);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(12);
        if (leading) row->addWidget(leading);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // The alias is declared at the end of the class; the constructor may use it because member
        // bodies are compiled against the complete class.
        const IdeColors_ref c = IdeTheme::ide(this);
        texts->addWidget(text_label(title, ui::ui_font(13, 500), danger ? c.danger : QColor()));
        if (!subtitle.isEmpty())
            texts->addWidget(text_label(subtitle, ui::ui_font(12), c.text_muted));
        row->addLayout(texts, 1);
        if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
        if (tap) {
            set_on_tap(tap);
            make_operable(this, tap);
            setAccessibleName(title);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!hovered()) return;
        QPainter p(this);
        p.fillRect(rect(), IdeTheme::ide(this).hover);
    }

private:
    using IdeColors_ref = const ui::IdeColors&;
};

// A titled card of rows separated by thin lines.
class Card final : public QWidget {
public:
    // Takes over the rows through the layout, in the order given. Lines go only between rows, so
    // four rows get three.
    Card(const QString& key, const QString& title, const std::vector<QWidget*>& rows)
    {
        setObjectName(QStringLiteral("card-") + key);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* head = new QHBoxLayout;
        head->setContentsMargins(4, 0, 0, 0);
        head->addWidget(icon_label(section_icon(key), IdeTheme::ide(this).text_muted, 15));
        head->addWidget(text_label(title, ui::ui_font(13, 600), IdeTheme::ide(this).text_muted), 1);
        column->addLayout(head);
        m_body = new QWidget;
        auto* body = new QVBoxLayout(m_body);
        body->setContentsMargins(0, 0, 0, 0);
        body->setSpacing(0);
        for (size_t i = 0; i < rows.size(); ++i) {
            if (i > 0) body->addWidget(new Divider);
            body->addWidget(rows[i]);
        }
        column->addWidget(m_body);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = IdeTheme::ide(this);
        p.setPen(c.border);
        p.setBrush(c.panel);
        // The panel follows m_body's geometry, which is in the card's own coordinates, so the
        // heading stays outside the outline. The inset of half a pixel puts the one-pixel pen on
        // pixel centres.
        p.drawRoundedRect(QRectF(m_body->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }

private:
    QWidget* m_body;
};

// The colour is baked into the pixmap at the time of the call.
QIcon glyph_icon(ui::Icon icon, QColor color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setFont(ui::icon_font(14));
    p.setPen(color);
    p.drawText(pixmap.rect(), Qt::AlignCenter, QString(ui::icon_glyph(icon)));
    return QIcon(pixmap);
}

// A key cap showing a shortcut as a Linux keyboard labels it.
QWidget* key_cap(const QString& keys)
{
    auto* cap = new ui::Badge(ui::Badge::Kind::Kbd, linux_keys(keys));
    cap->setObjectName(QStringLiteral("key-cap"));
    return cap;
}

} // namespace

// Creates the frame that lasts as long as the page: bar, side panel, scroll area and search field.
// The card host and the section entries are the parts rebuild() replaces, so pointers to widgets
// inside them must not be kept without a guard.
SettingsPage::SettingsPage(cloud::Api& api, cloud::Session& session, QWidget* parent)
    : QWidget(parent)
    , m_api(api)
    , m_session(session)
{
    setObjectName(QStringLiteral("settings-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new ui::IdeAppBar(t("设置"));
    bar->setObjectName(QStringLiteral("settings-bar"));
    outer->addWidget(bar);
    // Kept under a more general type; rebuild() casts it back to IdeAppBar to set the title, so
    // nothing else may be stored here.
    m_bar = bar;
    // The bar's back button answers the keyboard too.
    for (auto* button : bar->findChildren<ui::IconBtn*>()) {
        // The navigator is looked up at the moment of the key press and may be null, in which case
        // nothing happens.
        make_operable(button, [] {
            if (auto* nav = ui::ProbeHooks::nav()) nav->pop();
        });
    }

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    outer->addLayout(body, 1);

    m_side = new QWidget;
    m_side->setObjectName(QStringLiteral("settings-side"));
    m_side->setFixedWidth(kSideWidth);
    auto* side = new QVBoxLayout(m_side);
    side->setContentsMargins(12, 14, 12, 14);
    side->setSpacing(8);
    // One of two places for the single search field; the other is at the top of the card column,
    // and place_search() moves the field between them.
    m_side_search_slot = new QVBoxLayout;
    side->addLayout(m_side_search_slot);
    m_section_list = new QWidget;
    new QVBoxLayout(m_section_list);
    m_section_list->layout()->setContentsMargins(0, 0, 0, 0);
    m_section_list->layout()->setSpacing(2);
    side->addWidget(m_section_list);
    m_side_hint = text_label(QString(), ui::ui_font(11), IdeTheme::ide(this).text_muted);
    side->addWidget(m_side_hint);
    side->addStretch(1);
    body->addWidget(m_side);
    auto* side_border = new QWidget;
    side_border->setFixedWidth(1);
    side_border->setObjectName(QStringLiteral("side-border"));
    body->addWidget(side_border);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("settings-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* column_widget = new QWidget;
    column_widget->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(column_widget);
    centring->setContentsMargins(24, 18, 24, 40);
    auto* column_box = new QWidget;
    // The column takes the width first, up to kMaxColumn; the stretches of 0 on both sides share
    // only what is left over, which centres it in a wide window.
    column_box->setMaximumWidth(kMaxColumn);
    centring->addStretch(0);
    centring->addWidget(column_box, 1);
    centring->addStretch(0);
    m_column = new QVBoxLayout(column_box);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(18);
    m_narrow_search_slot = new QVBoxLayout;
    m_column->addLayout(m_narrow_search_slot);
    m_heading = text_label(QString(), ui::ui_font(13), IdeTheme::ide(this).text_muted);
    m_heading->setObjectName(QStringLiteral("search-heading"));
    m_column->addWidget(m_heading);
    // An empty host for the start, so that the first rebuild() already has a widget to exchange in
    // the layout.
    m_cards_host = new QWidget;
    new QVBoxLayout(m_cards_host);
    m_column->addWidget(m_cards_host);
    m_column->addStretch(1);
    m_scroll->setWidget(column_widget);
    body->addWidget(m_scroll, 1);

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("settings-search"));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(
        glyph_icon(ui::Icon::Search, IdeTheme::ide(this).text_muted), QLineEdit::LeadingPosition);
    // Typing rebuilds at once, without the queue. That works because the field lives outside the
    // parts being replaced and so keeps its text and cursor.
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuild(); });
    place_search();

    connect(&app::Prefs::instance(), &app::Prefs::changed, this, &SettingsPage::schedule_rebuild);
    connect(&app::L10n::instance(), &app::L10n::changed, this, &SettingsPage::schedule_rebuild);
    connect(&m_session, &cloud::Session::changed, this, &SettingsPage::schedule_rebuild);
    // Called directly so that the page has its content before it is first shown.
    rebuild();
    m_search->setFocus();
}

SettingsPage::~SettingsPage() = default;

// Goes through the field, whose textChanged does the rebuild; setting the text it already has does
// nothing.
void SettingsPage::set_search(const QString& text)
{
    m_search->setText(text);
}

QString SettingsPage::heading() const
{
    // isVisible() is false as long as the page is not on screen, so the text has the last word.
    // rebuild() therefore clears the text as well as hiding the label.
    return m_heading->isVisible() || !m_heading->text().isEmpty() ? m_heading->text() : QString();
}

// m_cards is asked only whether a section has a card; the order comes from setting_sections().
QStringList SettingsPage::shown_sections() const
{
    QStringList out;
    for (const auto& section : setting_sections()) {
        if (m_cards.contains(section.key)) out << section.key;
    }
    return out;
}

// A section without a card, or an unknown key, gives an empty list.
QStringList SettingsPage::row_titles(const QString& section) const
{
    return m_titles.value(section);
}

QString SettingsPage::signature() const
{
    // What decides the shape of the page; a change of anything else only refreshes values.
    const auto& user = m_session.user();
    // The separator keeps neighbouring fields apart: without it "ab" and "c" would read the same
    // as "a" and "bc". The theme is included because labels copy their colours when built.
    // Anything new that adds, removes or recolours rows has to be added here, or a queued update
    // will only refresh values.
    return QStringList { m_search->text().trimmed(), app::L10n::instance().lang(),
        app::theme_mode_name(app::Prefs::instance().theme_mode()), local_folder_hint(),
        user ? user->email() + user->name() : QString(), m_current,
        m_wide ? QStringLiteral("w") : QString(),
        m_tools_info ? QString::fromStdString(m_tools_info->dump())
                     : m_tools_error.value_or(QString()) }
        .join(QChar(0x1F));
}

void SettingsPage::schedule_rebuild()
{
    // Several signals within one turn of the event loop lead to a single update. The delay also
    // means that a control which changes a preference is not replaced inside its own handler. The
    // flag is cleared before the work starts, so a change made during it queues another pass.
    if (m_rebuild_queued) return;
    m_rebuild_queued = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuild_queued = false;
        if (signature() == m_built_signature)
            refresh_values();
        else
            rebuild();
    });
}

// The callbacks come from rows_for() and belong to the cards now shown; rebuild() empties the list
// before making new ones.
void SettingsPage::refresh_values()
{
    for (const auto& refresh : m_refreshers)
        refresh();
}

void SettingsPage::place_search()
{
    const auto& c = IdeTheme::ide(this);
    m_search->setPlaceholderText(t("搜索设置"));
    Q_UNUSED(c);
    QVBoxLayout* slot = m_wide ? m_side_search_slot : m_narrow_search_slot;
    // Already in the right slot: leaving early avoids reparenting the field on each keystroke.
    if (m_search->parentWidget() && slot->indexOf(m_search) >= 0) return;
    // Moving the field to another parent takes the focus away, so it is noted here and given back
    // afterwards.
    const bool had_focus = m_search->hasFocus();
    slot->addWidget(m_search);
    m_side->setVisible(m_wide);
    if (had_focus) m_search->setFocus();
}

// Builds the rows of one section that match the search and records their titles alongside. An
// empty result tells rebuild() to leave the section out. `titles` refers into m_titles, so that
// map must not be cleared while this runs.
std::vector<QWidget*> SettingsPage::rows_for(const QString& section)
{
    const QString q = m_search->text().trimmed();
    std::vector<QWidget*> rows;
    QStringList& titles = m_titles[section];
    const auto add = [&](QWidget* row, const QString& title) {
        rows.push_back(row);
        titles << title;
    };

    if (section == QLatin1String("update")
        && words_match(q, QStringLiteral("更新 版本 update version 检查 下载"))
        && app::Updater::instance()) {
        // With an updater the card stands in for the registry's "update.check" entry, which the
        // loop below skips.
        add(new ui::update::UpdateCard(*app::Updater::instance()), t("版本更新"));
    } else if (section == QLatin1String("update")
        && words_match(q, QStringLiteral("更新 版本 update version 检查 下载"))) {
        // Without an updater (a page made outside the application): the state and the check.
        auto* check = new ui::Btn(t("检查更新"));
        check->set_kind(ui::BtnKind::Secondary);
        check->set_small(true);
        QPointer<ui::Btn> guard(check);
        QPointer<SettingsPage> page(this);
        // The check may finish after a rebuild has replaced the button or after the page has gone.
        // Either guard being null drops the answer, so no toast appears then.
        const auto run = [guard, page] {
            if (!guard) return;
            guard->set_busy(true);
            app::setting_of(QStringLiteral("update.check"))
                ->run([guard, page](const QString& text) {
                    if (!guard || !page) return;
                    guard->set_busy(false);
                    ui::toast(page, text);
                });
        };
        check->set_tap(run);
        make_operable(check, run);
        add(new RowWidget(
                t("版本更新"), app::update_source().error().value_or(QString()), check, {}),
            t("版本更新"));
    }

    for (const app::Setting& s : settings()) {
        // An entry gets a row only if it belongs to this section, is currently shown and matches
        // the search.
        if (s.group != section || !s.shown() || !s.matches(q)) continue;
        if (s.key == QLatin1String("update.check")) continue;
        // The handlers keep this pointer after the loop ends, so settings() has to return entries
        // that stay in place as long as the rows exist.
        const app::Setting* entry = &s;
        QWidget* control = nullptr;
        std::function<void()> tap;
        switch (s.kind) {
        case SKind::Toggle: {
            auto* toggle = new ui::Toggle;
            toggle->setObjectName(QStringLiteral("toggle-") + s.key);
            toggle->set_value(s.get().toBool());
            toggle->set_on_changed([entry](bool on) { entry->set(QVariant(on)); });
            // Used for a tap on the row and for the keyboard. It flips the stored value rather
            // than the one on display; the toggle catches up through its refresher.
            tap = [entry] { entry->set(QVariant(!entry->get().toBool())); };
            QPointer<ui::Toggle> guard(toggle);
            m_refreshers.push_back([guard, entry] {
                if (guard) guard->set_value(entry->get().toBool());
            });
            control = toggle;
            break;
        }
        case SKind::Choice: {
            auto* box = new QComboBox;
            box->setObjectName(QStringLiteral("choice-") + s.key);
            box->setToolTip(s.label());
            box->setMaximumWidth(260);
            box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            // Runs at creation and again on refresh, asking for the options anew each time. If a
            // value occurs twice the first one is selected. A stored value that is not among the
            // options leaves the index at -1, and the box shows display() as its placeholder
            // instead.
            const auto fill = [box, entry] {
                const QSignalBlocker block(box);
                box->clear();
                const QString now = entry->get().toString();
                int current = -1;
                for (const auto& [value, label] : entry->options()) {
                    if (value == now && current < 0) current = box->count();
                    box->addItem(label, value);
                }
                box->setPlaceholderText(entry->display());
                box->setCurrentIndex(current);
            };
            fill();
            // activated() is emitted only when the user picks an item, so refilling the box does
            // not write to the setting.
            connect(box, &QComboBox::activated, box,
                [box, entry](int index) { entry->set(QVariant(box->itemData(index).toString())); });
            QPointer<QComboBox> guard(box);
            m_refreshers.push_back([guard, fill] {
                if (guard) fill();
            });
            control = box;
            break;
        }
        case SKind::Slider: {
            auto* holder = new QWidget;
            auto* line = new QHBoxLayout(holder);
            line->setContentsMargins(0, 0, 0, 0);
            auto* slider = new QSlider(Qt::Horizontal);
            slider->setObjectName(QStringLiteral("slider-") + s.key);
            slider->setFixedWidth(220);
            slider->setRange(static_cast<int>(s.min), static_cast<int>(s.max));
            slider->setSingleStep(static_cast<int>(s.step));
            slider->setPageStep(static_cast<int>(s.step));
            slider->setAccessibleName(s.label());
            auto* shown = new QLabel(s.display());
            shown->setFixedWidth(28);
            shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            const auto place = [slider, shown, entry] {
                const QSignalBlocker block(slider);
                // A stored value outside the range is shown at the nearest end: with a range of 10
                // to 24, a stored 30 puts the slider at 24. The blocker above stops setValue()
                // from emitting valueChanged, which would write that 24 back over the 30. The text
                // beside it comes from the entry itself.
                const double v = std::clamp(entry->get().toDouble(), entry->min, entry->max);
                slider->setValue(static_cast<int>(std::lround(v)));
                shown->setText(entry->display());
            };
            place();
            // A QSlider tracks by default, so dragging stores the values it passes through, not
            // just the last one.
            connect(slider, &QSlider::valueChanged, slider,
                [entry](int v) { entry->set(QVariant(double(v))); });
            line->addWidget(slider);
            line->addWidget(shown);
            QPointer<QWidget> guard(holder);
            m_refreshers.push_back([guard, place] {
                if (guard) place();
            });
            control = holder;
            break;
        }
        case SKind::Action: {
            auto* button = new ui::Btn(s.label());
            button->set_kind(ui::BtnKind::Secondary);
            button->set_small(true);
            QPointer<ui::Btn> guard(button);
            QPointer<SettingsPage> page(this);
            // Works like the update check: busy until the entry reports its text, and silent if
            // the button or the page has gone by then.
            const auto run = [guard, page, entry] {
                if (!guard) return;
                guard->set_busy(true);
                entry->run([guard, page](const QString& text) {
                    if (!guard || !page) return;
                    guard->set_busy(false);
                    ui::toast(page, text);
                });
            };
            button->set_tap(run);
            make_operable(button, run);
            control = button;
            break;
        }
        case SKind::Info: {
            auto* value = new QLabel(s.display());
            value->setTextInteractionFlags(
                Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            // Has to follow setTextInteractionFlags(), which picks a focus policy of its own;
            // StrongFocus lets Tab reach the value so that it can be selected and copied.
            value->setFocusPolicy(Qt::StrongFocus);
            control = value;
            break;
        }
        }
        // `tap` is filled for toggles only, so those rows answer as a whole, while in the others
        // only the control on the right does.
        add(new RowWidget(s.label(), s.hint_text(), control, tap), s.label());
    }

    // The sections below add rows that are not in the registry, placed after those that are. Each
    // tests its own search words, since Setting::matches() does not cover them.
    if (section == QLatin1String("ai")) {
        if (words_match(q, QStringLiteral("云端 工具 cloud python mcp 状态")))
            add(cloud_tools_row(), t("云端能用的工具"));
        const QString hint = local_folder_hint();
        if (!hint.isEmpty() && words_match(q, QStringLiteral("本机 文件夹 folder local 目录")))
            add(new RowWidget(t("本机项目文件夹"), hint, nullptr, {}), t("本机项目文件夹"));
    } else if (section == QLatin1String("storage")) {
        if (words_match(q, QStringLiteral("存储 缓存 清除 空间 storage cache clear")))
            add(new StorageCard(storage_roots()), t("存储与缓存"));
    } else if (section == QLatin1String("keys")) {
        for (const Shortcut& s : shortcut_rows(q)) {
            const QString description = t(s.description);
            add(new RowWidget(description, QString(), key_cap(QString::fromUtf8(s.keys)), {}),
                description);
        }
    } else if (section == QLatin1String("account")) {
        for (QWidget* row : account_rows())
            add(row, row->property("rowTitle").toString());
    } else if (section == QLatin1String("about")) {
        for (QWidget* row : about_rows())
            add(row, row->property("rowTitle").toString());
    }
    return rows;
}

std::vector<QWidget*> SettingsPage::account_rows()
{
    const auto& user = m_session.user();
    // Signed out, there is no identity to show and nothing to leave or delete, so none of these
    // rows appear.
    if (!user) return {};
    const QString q = m_search->text().trimmed();
    std::vector<QWidget*> rows;
    const auto& c = IdeTheme::ide(this);
    // The name and address are added to the search words, so that the row can also be found by
    // them.
    if (words_match(q,
            QStringLiteral("账号 邮箱 account email ") + user->name() + QLatin1Char(' ')
                + user->email())) {
        auto* avatar = new QLabel(user->initial());
        // A square of 32 with the corner radius of 16 set below makes a circle.
        avatar->setFixedSize(32, 32);
        avatar->setAlignment(Qt::AlignCenter);
        avatar->setFont(ui::ui_font(14, 600));
        avatar->setStyleSheet(
            QStringLiteral("background:%1;color:white;border-radius:16px;").arg(c.accent.name()));
        rows.push_back(new RowWidget(user->name(), user->email(), nullptr, {}, false, avatar));
    }
    if (words_match(q, QStringLiteral("退出登录 logout")))
        rows.push_back(new RowWidget(t("退出登录"), QString(),
            icon_label(ui::Icon::Logout, c.text_muted), [this] { logout(); }));
    if (words_match(q, QStringLiteral("注销账号 删除账号 delete account"))) {
        rows.push_back(new RowWidget(
            t("注销账号"), t("删除账号与全部云端项目，不能恢复"),
            icon_label(ui::Icon::Delete, c.danger), [this] { delete_account(); }, true));
    }
    return rows;
}

std::vector<QWidget*> SettingsPage::about_rows()
{
    const QString q = m_search->text().trimmed();
    const auto& c = IdeTheme::ide(this);
    std::vector<QWidget*> rows;
    // Adds a row if the search matches `words`. It captures locals by reference and must not
    // outlive this function. `title` and `subtitle` are untranslated keys for t(); a null subtitle
    // is turned into an empty string without calling it.
    const auto link = [&](const char* title, const char* subtitle, ui::Icon icon, const char* words,
                          std::function<void()> tap) {
        if (!words_match(q, QString::fromUtf8(words))) return;
        rows.push_back(new RowWidget(
            t(title), subtitle ? t(subtitle) : QString(), icon_label(icon, c.text_muted), tap));
    };
    link("隐私政策", nullptr, ui::Icon::OpenInNew, "隐私 privacy 政策",
        [this] { open_site(QStringLiteral("/legal/privacy")); });
    link("用户协议", nullptr, ui::Icon::OpenInNew, "用户协议 terms 协议",
        [this] { open_site(QStringLiteral("/legal/terms")); });
    // The last argument is the page recorded with the feedback; it is passed untranslated, so it
    // reads the same in all interface languages.
    link("意见反馈", "带截图与诊断信息交给平台", ui::Icon::Edit, "反馈 意见 建议 报错 feedback bug",
        [this] { show_feedback(this, m_api, m_session, QString::fromUtf8("设置")); });
    link("我的反馈", "提交过的与平台的回复", ui::Icon::Inbox, "反馈 回复 我的 feedback",
        [this] { show_my_feedback(this, m_api); });
    link("打开网页版 IDE", "同一个账号、同一批项目", ui::Icon::OpenInNew, "网页 web IDE 浏览器",
        [this] { open_site(QStringLiteral("/")); });
    return rows;
}

QWidget* SettingsPage::cloud_tools_row()
{
    const auto& c = IdeTheme::ide(this);
    QString subtitle;
    bool ok = false;
    // Three states: information received, an error text, or neither yet, which shows the waiting
    // text. If both are set, the information wins.
    if (m_tools_info) {
        subtitle = cloud_tools_subtitle(*m_tools_info);
        ok = cloud_tools_ok(*m_tools_info);
    } else {
        subtitle = m_tools_error.value_or(t("正在查…"));
    }
    auto* row = new RowWidget(t("云端能用的工具"), subtitle,
        icon_label(ok ? ui::Icon::Success : ui::Icon::Info, ok ? c.success : c.text_muted), {});
    // Replaces the "setting-row" name given by RowWidget's constructor, so a lookup by that name
    // does not find this row.
    row->setObjectName(QStringLiteral("cloud-tools"));
    return row;
}

void SettingsPage::rebuild()
{
    // Taken at the start, so a later queued update compares against the state these cards were
    // built from.
    m_built_signature = signature();
    // The three collections describe the old cards and are emptied together; rows_for() fills the
    // first two again and the loop below the third.
    m_refreshers.clear();
    m_titles.clear();
    m_cards.clear();
    place_search();
    static_cast<ui::IdeAppBar*>(m_bar)->set_title(t("设置"));
    const QString q = m_search->text().trimmed();
    const auto& c = IdeTheme::ide(this);

    // Cards.
    auto* old = m_cards_host;
    m_cards_host = new QWidget;
    auto* cards = new QVBoxLayout(m_cards_host);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(22);
    for (const auto& section : setting_sections()) {
        const auto rows = rows_for(section.key);
        if (rows.empty()) {
            // rows_for() creates the entry just by looking it up, so an empty section has to be
            // taken out again.
            m_titles.remove(section.key);
            continue;
        }
        auto* card = new Card(section.key, section.label(), rows);
        m_cards.insert(section.key, card);
        cards->addWidget(card);
    }
    // The layout hands back the item that held the old widget; it is ours to delete.
    delete m_column->replaceWidget(old, m_cards_host);
    // A widget put into a layout whose parent is already on screen is not shown by itself right
    // away.
    m_cards_host->show();
    old->hide();
    old->setParent(nullptr);
    // Deletion waits for the event loop, so a control in the old host whose handler is still
    // running stays alive until it returns.
    old->deleteLater();

    if (q.isEmpty()) {
        m_heading->clear();
        m_heading->hide();
    } else {
        // A search without a single card says so; otherwise the heading introduces the results.
        // Both repeat the trimmed text.
        m_heading->setText(m_cards.isEmpty() ? t("没有找到「{q}」", { { "q", q } })
                                             : t("「{q}」的搜索结果", { { "q", q } }));
        m_heading->show();
    }

    // Section list.
    auto* list = m_section_list->layout();
    while (auto* item = list->takeAt(0)) {
        if (auto* w = item->widget()) {
            // The entry may be the one being clicked: it goes once the click is over.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    for (const auto& section : setting_sections()) {
        // A search narrows the list to sections that have a card; without one all are listed, even
        // a section whose card is missing.
        if (!q.isEmpty() && !m_cards.contains(section.key)) continue;
        // During a search no entry is marked, though m_current is kept and marked again once the
        // field is cleared.
        const bool marked = q.isEmpty() && section.key == m_current;
        auto* entry = new RowWidget(
            section.label(), QString(), nullptr, [this, key = section.key] { go(key); }, false,
            icon_label(section_icon(section.key), marked ? c.accent : c.text_muted));
        entry->setObjectName(QStringLiteral("section-") + section.key);
        entry->setProperty("marked", marked);
        // Narrower margins than RowWidget sets for card rows.
        entry->layout()->setContentsMargins(10, 6, 10, 6);
        if (marked) {
            entry->setAutoFillBackground(true);
            QPalette pal = entry->palette();
            pal.setColor(QPalette::Window, ui::with_alpha(c.accent, 0.12));
            entry->setPalette(pal);
            for (auto* l : entry->findChildren<QLabel*>()) {
                QFont f = l->font();
                // The icon is a QLabel as well; comparing the text makes only the title bold.
                if (l->text() == section.label()) {
                    f.setWeight(QFont::Bold);
                    l->setFont(f);
                }
            }
        }
        list->addWidget(entry);
        entry->show();
    }
    m_side_hint->setText(t("也可以直接跟 AI 说，例如「换成浅色主题」「字号调到 16」"));
    // Drops the colour set by an earlier build before the current theme's is applied.
    m_side_hint->setPalette(QPalette());
    {
        QPalette pal = m_side_hint->palette();
        pal.setColor(QPalette::WindowText, c.text_muted);
        m_side_hint->setPalette(pal);
    }
    update();
}

// Marks the section and scrolls its card to the top. During a search the section may have no card;
// then the mark is stored and nothing scrolls.
void SettingsPage::go(const QString& section)
{
    m_current = section;
    rebuild();
    QWidget* target = m_cards.value(section);
    if (!target) return;
    QPointer<QWidget> guard(target);
    // The cards have just been recreated and have no final position until the layout has run, so
    // it is read one turn later. The guard covers another rebuild in between.
    QTimer::singleShot(0, this, [this, guard] {
        if (!guard) return;
        const int y = guard->mapTo(m_scroll->widget(), QPoint(0, 0)).y();
        auto* bar = m_scroll->verticalScrollBar();
        auto* anim = new QPropertyAnimation(bar, "value", this);
        anim->setDuration(220);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        anim->setStartValue(bar->value());
        // A card near the end cannot reach the top: at an offset of 1800 with a maximum of 1500
        // the animation ends at 1500.
        anim->setEndValue(std::min(y, bar->maximum()));
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void SettingsPage::open_site(const QString& path)
{
    QDesktopServices::openUrl(QUrl(m_api.base_url(path)));
}

void SettingsPage::logout()
{
    // Checked twice, since the page may go away while the question is open and again while the
    // session is signing out.
    QPointer<SettingsPage> page(this);
    ui::confirm(this, t("退出登录"), t("云端项目都在服务器上，重新登录就回来了。"), t("退出"),
        false, [this, page](bool yes) {
            if (!yes || !page) return;
            m_session.logout([page] {
                if (!page) return;
                if (auto* nav = ui::ProbeHooks::nav()) {
                    // Pops until pop() returns false. This page may be among those removed, so
                    // nothing after the loop uses it.
                    while (nav->pop()) { }
                }
            });
        });
}

// Two steps before anything is sent: a confirmation, then the password. Leaving either one ends
// the process without a request.
void SettingsPage::delete_account()
{
    QPointer<SettingsPage> page(this);
    ui::confirm(this, t("注销账号"),
        // The translation table is keyed by the whole text, written as one literal.
        // clang-format off
        t("会删除这个账号、全部云端项目（网页 IDE 里也一起没了）、AI 对话与版本记录，删了不能恢复。"),
        // clang-format on
        t("继续"), true, [this, page](bool yes) {
            if (!yes || !page) return;
            ui::PromptOptions options;
            options.obscure = true;
            options.ok = t("永久注销");
            // Returning a text refuses the input and gives the reason; nullopt accepts it. An
            // entry of spaces alone arrives here trimmed to nothing and is refused.
            options.check = [](const QString& trimmed) -> std::optional<QString> {
                if (trimmed.isEmpty()) return t("填上密码");
                return std::nullopt;
            };
            // The password goes to the service as typed, as at sign-in; the dialog's trimmed
            // answer is only used to tell whether anything was entered.
            auto typed = std::make_shared<QString>();
            auto* dialog = ui::prompt(this, t("输入密码确认注销"), options,
                [this, page, typed](std::optional<QString> text) {
                    // No value means that the prompt was cancelled.
                    if (!text || !page) return;
                    m_session.delete_account(*typed, this, [this](cloud::ApiVoid result) {
                        if (result.is_ok()) {
                            if (auto* nav = ui::ProbeHooks::nav()) {
                                while (nav->pop()) { }
                                // Shown on the navigator because the pops above can take this page
                                // away. After a failure the page remains, so that message appears
                                // on the page itself.
                                ui::toast(nav, t("账号已注销"));
                            }
                            return;
                        }
                        ui::toast(this, result.error().message, std::nullopt, true);
                    });
                });
            // Shares `typed` with the callback above, which reads it when the prompt is confirmed.
            // For " abc " the check sees "abc" while the service gets " abc ". The connection has
            // to be made before the user types, so prompt() must return without waiting for the
            // answer.
            connect(dialog->field(), &QLineEdit::textChanged, dialog,
                [typed](const QString& text) { *typed = text; });
        });
}

void SettingsPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool wide = width() >= kWideFrom;
    // Only crossing kWideFrom rebuilds; other resizing is left to the layouts. A width of exactly
    // kWideFrom counts as wide.
    if (wide != m_wide) {
        m_wide = wide;
        rebuild();
    }
}

void SettingsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The request and the focus belong to the first showing; when the page is shown again it keeps
    // the focus as it was and asks nothing.
    if (m_tools_asked) return;
    m_search->setFocus();
    m_tools_asked = true;
    QPointer<SettingsPage> page(this);
    m_api.get(QStringLiteral("/api/ai/tools"), this, [this](cloud::ApiResult<cloud::Json> answer) {
        if (answer.is_ok() && answer.value().is_object()) {
            m_tools_info = answer.value();
            m_tools_error.reset();
        } else if (answer.is_ok()) {
            // A successful answer that is not an object is stored as an empty one, so the row
            // leaves its waiting text.
            m_tools_info = cloud::Json::object();
        } else {
            m_tools_error = cloud_tools_error(answer.error());
        }
        // The tool information and the error are part of signature(), so a new answer leads to a
        // rebuild and not just to a refresh of values.
        schedule_rebuild();
    });
}

void SettingsPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // May arrive together with L10n::changed; the queue merges the two into one update.
    if (event->type() == QEvent::LanguageChange) schedule_rebuild();
}

void SettingsPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const auto& c = IdeTheme::ide(this);
    p.fillRect(rect(), c.bg);
    if (m_wide) {
        const QRect side = m_side->geometry();
        // QRect::right() is the last column inside the rectangle, so +1 is the first one past it:
        // a panel at 0 that is 200 wide has right() 199 and the line at 200. That column is kept
        // free by the one-pixel widget next to the panel. With the panel hidden, no line is drawn.
        p.fillRect(QRect(side.right() + 1, side.top(), 1, height() - side.top()), c.border);
    }
}

} // namespace zrv::settings
