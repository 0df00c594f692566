#include "app/ui/home/home_page.h"

#include "app/ui/chrome/chrome.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/home/bench_dialogs_qt.h"
#include "app/ui/home/home_tiles.h"
#include "app/ui/home/idea_composer.h"
#include "app/ui/home/project_card.h"
#include "app/ui/home/project_dialogs.h"
#include "app/ui/kit/blocks.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/seg.h"
#include "app/ui/kit/warm_on_hover.h"
#include "app/ui/settings/feedback.h"
#include "app/ui/settings/keyboard.h"
#include "app/ui/settings/settings_page.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/update/update_views.h"
#include "app/ui/workbench/workbench_entry.h"

#include "app/core/app/prefs.h"
#include "app/core/app/updater.h"
#include "app/core/net/api.h"
#include "app/core/net/session.h"
#include "app/core/preview/preview_hub.h"
#include "app/core/project/file_pickers.h"
#include "app/core/project/project_cache.h"
#include "app/core/project/project_lists.h"
#include "app/core/project/project_pool.h"
#include "app/core/project/project_prefetch.h"
#include "app/core/project/project_services.h"
#include "app/core/project/project_thumbs.h"
#include "app/core/project/templates.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "engine/base/numeric.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QRadialGradient>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QScrollEvent>
#include <QScroller>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace zrv::ui::home {

using app::t;
using project::Json;
using project::Project;

namespace {

constexpr int kCellMaxWidth = 264;
constexpr int kCellHeight = 236;
constexpr int kGap = 16;
constexpr int kMaxContentWidth = 1120;
constexpr int kSideSpace = 40;
// How far an upward wheel pull at the top must go before it refreshes (three notches).
constexpr int kPullToRefresh = 360;
// How far a touch pull must overshoot the top before it refreshes.
constexpr double kPullOvershoot = 64;

// Whether the project's template is a game's, read from its record without making a QString
// of it: the home page asks this of every project for its tabs.
bool is_game(const Project& p)
{
    const Json& record = p.json();
    if (!record.is_object()) return false;
    const auto it = record.find("template");
    return it != record.end() && it->is_string()
        && it->get_ref<const std::string&>().starts_with("game");
}

// The painted background of the hero: an accent glow, a dot grid that is strongest towards
// the sides, faded out towards the bottom. Painted once per size and theme, already laid
// over the page's background: the hero sits on that flat colour, and an opaque picture is
// copied to the screen instead of blended into it, and spares the page filling what it
// covers.
class HeroBackground : public QWidget {
public:
    explicit HeroBackground(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const IdeColors& c = IdeTheme::ide(this);
        // Shared by every hero: a rebuilt home page paints the same picture again.
        static QString s_key;
        static QImage s_cache;
        const QString key = QStringLiteral("%1x%2:%3:%4:%5")
                                .arg(width())
                                .arg(height())
                                .arg(c.accent.name())
                                .arg(c.is_dark)
                                .arg(c.bg.rgba(), 0, 16);
        if (key != s_key) {
            s_key = key;
            s_cache = render(size(), c);
        }
        QPainter p(this);
        p.drawImage(0, 0, s_cache);
    }

private:
    static QImage render(QSize size, const IdeColors& c)
    {
        QImage out(size, QImage::Format_RGB32);
        out.fill(c.bg);
        if (size.isEmpty()) return out;
        QPainter on_page(&out);
        on_page.drawImage(0, 0, glow_and_dots(size, c));
        return out;
    }

    static QImage glow_and_dots(QSize size, const IdeColors& c)
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const double w = size.width();
        const double h = size.height();
        const QPointF centre(w / 2, h / 2);
        QRadialGradient glow(centre, 0.42 * w);
        glow.setColorAt(0, with_alpha(c.accent, c.is_dark ? 0.16 : 0.10));
        glow.setColorAt(1, with_alpha(c.accent, 0));
        p.fillRect(image.rect(), glow);
        p.setPen(Qt::NoPen);
        for (double y = 11; y < h; y += 22) {
            for (double x = 11; x < w; x += 22) {
                const double d
                    = std::clamp(std::hypot(x - centre.x(), y - centre.y()) / (0.55 * w), 0.0, 1.0);
                const double alpha = d * (c.is_dark ? 0.10 : 0.07);
                if (alpha < 0.01) continue;
                p.setBrush(with_alpha(c.text, alpha));
                p.drawEllipse(QPointF(x, y), 1, 1);
            }
        }
        // Keep the top 55 % and fade the rest out.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(0, 0, 0, h);
        fade.setColorAt(0, Qt::black);
        fade.setColorAt(0.55, Qt::black);
        fade.setColorAt(1, Qt::transparent);
        p.fillRect(image.rect(), fade);
        return image;
    }
};

// The hero: the background and the composer centred over it, at most 760 wide.
class Hero : public QWidget {
public:
    Hero(IdeaComposer* composer, int body_height, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_background(new HeroBackground(this))
    {
        auto* row = new QHBoxLayout(this);
        composer->setMaximumWidth(760);
        row->addWidget(composer, 0, Qt::AlignHCenter);
        set_body_height(body_height);
        m_background->lower();
    }

    // The space above the composer follows the body's height.
    void set_body_height(int body_height)
    {
        const int top = std::clamp(saturate_round<int>(body_height * 0.07), 28, 72);
        layout()->setContentsMargins(kSideSpace, top, kSideSpace, 26);
    }

protected:
    void resizeEvent(QResizeEvent*) override { m_background->setGeometry(rect()); }

private:
    HeroBackground* m_background;
};

// The signed-in user's initial on an accent circle.
class Avatar : public Hover {
public:
    Avatar(const QString& initial, QWidget* parent = nullptr)
        : Hover(parent)
        , m_initial(initial)
    {
        setFixedSize(26, 26);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(with_alpha(IdeTheme::ide(this).accent, hovered() ? 1.0 : 0.85));
        p.drawEllipse(rect());
        p.setPen(Qt::white);
        p.setFont(ui_font(12, 600));
        p.drawText(rect(), Qt::AlignCenter, m_initial);
    }

private:
    QString m_initial;
};

QLabel* label(const QString& text, const QFont& font, QColor color = {})
{
    auto* l = new QLabel(text);
    l->setFont(font);
    if (color.isValid()) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, color);
        l->setPalette(pal);
    }
    return l;
}

} // namespace

std::vector<size_t> shown_indices(
    const std::vector<Project>& projects, const QString& query, const QString& tab)
{
    const QString q = query.trimmed().toLower();
    std::vector<size_t> out;
    for (size_t i = 0; i < projects.size(); ++i) {
        const Project& p = projects[i];
        if (!q.isEmpty() && !p.name().toLower().contains(q)) continue;
        if (tab == u"game" && !is_game(p)) continue;
        if (tab == u"app" && is_game(p)) continue;
        out.push_back(i);
    }
    return out;
}

std::vector<Project> shown_projects(
    const std::vector<Project>& projects, const QString& query, const QString& tab)
{
    std::vector<Project> out;
    for (size_t i : shown_indices(projects, query, tab))
        out.push_back(projects[i]);
    return out;
}

QHash<QString, Json> latest_chats(const std::vector<Json>& chats)
{
    QHash<QString, Json> out;
    for (const Json& chat : chats) {
        if (!chat.is_object()) continue;
        auto it = chat.find("projectId");
        const QString key = it == chat.end() ? QString() : project::json_as_text(*it);
        if (!out.contains(key)) out.insert(key, chat);
    }
    return out;
}

ProjectGrid::ProjectGrid(int count, Factory factory, QScrollArea& scroll, QWidget* parent)
    : QWidget(parent)
    , m_count(count)
    , m_factory(std::move(factory))
    , m_scroll(scroll)
{
    setObjectName(QStringLiteral("project-grid"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(m_scroll.verticalScrollBar(), &QScrollBar::valueChanged, this, &ProjectGrid::sync);
}

int ProjectGrid::heightForWidth(int width) const
{
    const int columns
        = std::max(1, static_cast<int>(std::ceil((width + kGap) / double(kCellMaxWidth + kGap))));
    const int rows = (m_count + columns - 1) / columns;
    return rows * kCellHeight + std::max(0, rows - 1) * kGap;
}

QRect ProjectGrid::cell_rect(int index) const
{
    const int col = index % m_columns;
    const int row = index / m_columns;
    const int used = saturate_round<int>(m_columns * m_cell_width + (m_columns - 1) * kGap);
    const int left = (width() - used) / 2;
    return QRect(left + saturate_round<int>(col * (m_cell_width + kGap)),
        row * (kCellHeight + kGap), saturate_floor<int>(m_cell_width), kCellHeight);
}

QWidget* ProjectGrid::cell(int index) const
{
    auto it = m_cells.find(index);
    return it == m_cells.end() ? nullptr : it->second;
}

void ProjectGrid::resizeEvent(QResizeEvent*)
{
    const int width = std::min(this->width(), kMaxContentWidth);
    m_columns
        = std::max(1, static_cast<int>(std::ceil((width + kGap) / double(kCellMaxWidth + kGap))));
    m_cell_width
        = std::min<double>(kCellMaxWidth, (width - (m_columns - 1) * kGap) / double(m_columns));
    setMinimumHeight(heightForWidth(width));
    for (auto& [index, widget] : m_cells)
        widget->setGeometry(cell_rect(index));
    sync();
}

void ProjectGrid::sync()
{
    sync_rows(Spare::Later);
}

void ProjectGrid::sync_rows(Spare spare)
{
    if (m_count == 0 || width() <= 0) return;
    // The rows inside the scroll area's viewport, and one to spare above and below.
    QWidget* viewport = m_scroll.viewport();
    const int top = mapFrom(viewport, QPoint(0, 0)).y();
    const int pitch = kCellHeight + kGap;
    const int first_seen = std::max(0, top / pitch);
    const int last_seen = std::max(first_seen, (top + viewport->height()) / pitch);
    const int first_row = std::max(0, (top - kCellHeight) / pitch);
    const int last_row = std::max(last_seen, (top + viewport->height() + kCellHeight) / pitch);
    const int first = first_row * m_columns;
    const int last = std::min(m_count - 1, (last_row + 1) * m_columns - 1);

    for (auto it = m_cells.begin(); it != m_cells.end();) {
        if (it->first < first || it->first > last) {
            it->second->deleteLater();
            it = m_cells.erase(it);
        } else {
            ++it;
        }
    }
    if (spare == Spare::Now) {
        make_cells(first, last);
        return;
    }
    make_cells(first_seen * m_columns, std::min(m_count - 1, (last_seen + 1) * m_columns - 1));
    // The spare rows only serve the next scroll step: they come once the rows in view have
    // been painted (see paintEvent), so the first frame pays only for what it shows. A grid
    // that is not painted soon, not yet shown or covered, gets them a moment later all the
    // same.
    if (m_spare_pending) return;
    m_spare_pending = true;
    QTimer::singleShot(kSpareRowsLatest, this, [this] { make_spare_rows(); });
}

void ProjectGrid::make_spare_rows()
{
    if (!m_spare_pending) return;
    m_spare_pending = false;
    sync_rows(Spare::Now);
}

void ProjectGrid::paintEvent(QPaintEvent*)
{
    // A queued call runs after the frame this paint belongs to is done.
    if (m_spare_pending) QTimer::singleShot(0, this, [this] { make_spare_rows(); });
}

void ProjectGrid::make_cells(int first, int last)
{
    for (int i = first; i <= last && i < m_count; ++i) {
        if (m_cells.count(i)) continue;
        QWidget* widget = m_factory(i);
        widget->setParent(this);
        widget->setGeometry(cell_rect(i));
        widget->show();
        m_cells[i] = widget;
    }
}

void ProjectGrid::refresh()
{
    for (auto& entry : m_cells)
        entry.second->deleteLater();
    m_cells.clear();
    sync();
}

HomePage::HomePage(project::ProjectServices& services,
    std::shared_ptr<project::FilePickers> pickers, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_pickers(std::move(pickers))
{
    setObjectName(QStringLiteral("home-page"));
    // A project warmed from its card gets its preview folder written before it opens, in the
    // folder its preview will use.
    m_services.pool().set_prewarm([cache = &m_services.cache()](project::Workspace& workspace) {
        auto* files = dynamic_cast<project::ProjectWorkspace*>(&workspace);
        if (!files) return;
        zrv::preview::PreviewHub::Options options;
        options.project_folder = cache->project_dir(files->project().id());
        zrv::preview::PreviewHub::prewarm(*files, options);
    });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    build_top_bar(*column);

    m_body = new QStackedWidget;
    m_waiting = new QWidget;
    new QVBoxLayout(m_waiting);
    m_body->addWidget(m_waiting);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("home-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->viewport()->installEventFilter(this);
    // Pull-to-refresh by touch: the scroller may overshoot the top, and a pull far enough
    // refreshes (see eventFilter).
    QScroller::grabGesture(m_scroll->viewport(), QScroller::TouchGesture);
    QScrollerProperties scrolling = QScroller::scroller(m_scroll->viewport())->scrollerProperties();
    scrolling.setScrollMetric(
        QScrollerProperties::VerticalOvershootPolicy, QScrollerProperties::OvershootAlwaysOn);
    QScroller::scroller(m_scroll->viewport())->setScrollerProperties(scrolling);
    // The page paints its own background; the scroll area lets it through.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_column_widget = new QWidget;
    m_column_widget->setAutoFillBackground(false);
    m_column = new QVBoxLayout(m_column_widget);
    m_column->setContentsMargins(0, 0, 0, 32);
    m_column->setSpacing(0);
    m_scroll->setWidget(m_column_widget);
    m_body->addWidget(m_scroll);
    column->addWidget(m_body, 1);

    // Sized for a full window until the first resize says how high the body really is.
    m_composer = new IdeaComposer([this](const QString& idea, const QString& kind,
                                      const QString& mode) { start_idea(idea, kind, mode); },
        false);
    m_hero = new Hero(m_composer, 800);
    m_column->addWidget(m_hero);
    // Header and content keep 40 px at the sides, are at most 1120 wide and centred.
    m_header = new QWidget;
    m_header->setMaximumWidth(kMaxContentWidth + 2 * kSideSpace);
    auto* header_wrap = new QHBoxLayout;
    header_wrap->addStretch(0);
    header_wrap->addWidget(m_header, 1);
    header_wrap->addStretch(0);
    m_column->addLayout(header_wrap);
    auto* header_column = new QVBoxLayout(m_header);
    header_column->setContentsMargins(kSideSpace, 8, kSideSpace, 12);
    header_column->setSpacing(8);
    auto* header_row = new QHBoxLayout;
    header_row->setContentsMargins(0, 0, 0, 0);
    header_column->addLayout(header_row);
    m_header_row = header_row;
    m_search_row = new QHBoxLayout;
    m_search_row->setContentsMargins(0, 0, 0, 0);
    header_column->addLayout(m_search_row);
    header_row->addWidget(label(t("我的项目"), ui_font(20, 700)));
    m_count = label(QString(), ui_font(14), IdeTheme::ide(this).text_muted);
    m_count->setObjectName(QStringLiteral("project-count"));
    header_row->addWidget(m_count);
    header_row->addStretch(1);
    m_tabs = new Seg;
    m_tabs->setObjectName(QStringLiteral("kind-tabs"));
    m_tabs->set_small(true);
    m_tabs->set_segments({ { QStringLiteral("all"), t("全部"), std::nullopt },
        { QStringLiteral("app"), t("小程序"), Icon::Smartphone },
        { QStringLiteral("game"), t("小游戏"), Icon::Play } });
    m_tabs->set_value(m_tab);
    m_tabs->set_on_changed([this](const QVariant& value) { set_tab(value.toString()); });
    header_row->addWidget(m_tabs);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("project-search"));
    m_search->setPlaceholderText(t("搜索项目"));
    m_search->setFixedWidth(220);
    connect(
        m_search, &QLineEdit::textEdited, this, [this](const QString& text) { set_query(text); });
    header_row->addWidget(m_search);
    auto* clear = new Btn(t("清空"));
    clear->set_kind(BtnKind::Ghost);
    clear->set_small(true);
    clear->set_tap([this] {
        m_search->clear();
        set_query(QString());
    });
    m_clear = clear;
    header_row->addWidget(m_clear);

    m_content_wrap = new QHBoxLayout;
    m_content_wrap->addStretch(0);
    m_content_wrap->addStretch(0);
    m_column->addLayout(m_content_wrap);
    // Space the content leaves goes below it: the hero keeps its own height.
    m_column->addStretch(1);

    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        if (m_search->isVisible()) m_search->setFocus();
    });

    connect(&m_services.thumbs(), &project::ProjectThumbs::changed, this, [this] {
        if (m_grid) m_grid->refresh();
    });
    connect(&m_services.pool(), &project::ProjectPool::changed, this, &HomePage::on_pool);

    // The cached list is in the first frame; the service's replaces it when it comes.
    if (auto home = m_services.cache().read_home_now()) {
        m_projects = std::move(home->projects);
        m_chats = std::move(home->chats);
        QStringList ids;
        for (const Project& p : *m_projects)
            ids << p.id();
        m_services.thumbs().load(ids);
    }
    rebuild();
    // With the cached list on screen, the refresh starts once the first frame is painted (see
    // paintEvent): the service's answer, when it comes quickly, would otherwise be handled
    // ahead of that frame. A page that is not painted soon asks a moment later all the same;
    // without a cached list there is nothing to show first.
    if (m_projects) {
        m_first_load_pending = true;
        QTimer::singleShot(kFirstLoadLatest, this, [this] { first_load(); });
    } else {
        load();
    }
    start_updates();
}

void HomePage::start_updates()
{
    app::Updater* updater = app::Updater::instance();
    if (!updater) return;
    QPointer<HomePage> self(this);
    // After an upgrade: what changed, once, when the page is up.
    QTimer::singleShot(0, this, [self, updater] {
        if (!self) return;
        if (auto record = updater->take_whats_new())
            update::show_whats_new(self, record->first, record->second);
    });
    // The start-up check waits for the page to settle; an offer gets the bar over the page.
    QTimer::singleShot(kUpdateCheckDelayMs, this, [self, updater] {
        if (!self) return;
        updater->check_on_start([self, updater](std::optional<app::UpdateInfo> offer) {
            if (!self || !offer || self->m_update_bar) return;
            auto* column = static_cast<QVBoxLayout*>(self->layout());
            QPointer<HomePage> page(self);
            self->m_update_bar = new update::UpdateBar(*updater, *offer, [page] {
                if (!page || !page->m_update_bar) return;
                page->m_update_bar->hide();
                page->m_update_bar->deleteLater();
            });
            column->insertWidget(1, self->m_update_bar);
        });
    });
}

HomePage::~HomePage() = default;

void HomePage::first_load()
{
    if (m_first_load_pending) load();
}

void HomePage::build_top_bar(QVBoxLayout& column)
{
    auto* bar_content = new QWidget;
    auto* row = new QHBoxLayout(bar_content);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    row->addWidget(new BrandMark(22));
    row->addWidget(label(QStringLiteral("Tobrin IDE"), ui_font(13, 600)));
    row->addStretch(1);
    // Feedback and settings, both reachable from the keyboard.
    const auto add_button
        = [row](Icon icon, const QString& tip, const char* name, std::function<void()> tap) {
              auto* button = new IconBtn(icon, tip);
              button->setObjectName(QString::fromLatin1(name));
              button->set_tap(tap);
              settings::make_operable(button, tap);
              row->addWidget(button);
          };
    add_button(Icon::Edit, t("意见反馈"), "open-feedback", [this] {
        settings::show_feedback(
            this, m_services.api(), m_services.session(), QString::fromUtf8("首页"));
    });
    add_button(Icon::Settings, t("设置"), "open-settings", [this] {
        if (auto* nav = ProbeHooks::nav())
            nav->push(new settings::SettingsPage(m_services.api(), m_services.session()));
    });
    if (const auto& user = m_services.session().user()) {
        auto* avatar = new Avatar(user->initial());
        avatar->setObjectName(QStringLiteral("avatar"));
        avatar->setToolTip(user->email());
        // The avatar leads to the settings page, where the account and its sign-out live.
        avatar->set_on_tap([this] {
            if (auto* nav = ProbeHooks::nav())
                nav->push(new settings::SettingsPage(m_services.api(), m_services.session()));
        });
        row->addWidget(avatar);
    }
    column.addWidget(new ChromeBar(bar_content));
    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, IdeTheme::ide(this).border);
    divider->setPalette(pal);
    column.addWidget(divider);
}

void HomePage::resizeEvent(QResizeEvent*)
{
    // The hero and the composer follow the body's height.
    const int body = std::max(0, height() - (m_body ? m_body->y() : 0));
    m_composer->set_compact(body > 0 && body < 760);
    static_cast<Hero*>(m_hero)->set_body_height(std::max(body, 1));
    // Below 640 pixels of header the search field takes a line of its own, at full width.
    const int header_width = std::min(width(), kMaxContentWidth + 2 * kSideSpace) - 2 * kSideSpace;
    const bool narrow = header_width < 640;
    if (narrow == m_narrow_header) return;
    m_narrow_header = narrow;
    m_header_row->removeWidget(m_search);
    m_header_row->removeWidget(m_clear);
    m_search_row->removeWidget(m_search);
    m_search_row->removeWidget(m_clear);
    QBoxLayout* target = narrow ? m_search_row : m_header_row;
    if (narrow) {
        m_search->setMinimumWidth(0);
        m_search->setMaximumWidth(QWIDGETSIZE_MAX);
        target->addWidget(m_search, 1);
    } else {
        m_search->setFixedWidth(220);
        target->addWidget(m_search);
    }
    target->addWidget(m_clear);
}

bool HomePage::narrow_header() const
{
    return m_narrow_header;
}

void HomePage::paintEvent(QPaintEvent*)
{
    // A queued call runs after the frame this paint belongs to is done.
    if (m_first_load_pending) QTimer::singleShot(0, this, [this] { first_load(); });
    QPainter p(this);
    p.fillRect(rect(), IdeTheme::ide(this).bg);
}

bool HomePage::eventFilter(QObject* watched, QEvent* event)
{
    // A touch pull down past the top, far enough, refreshes once per gesture.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Scroll) {
        auto* scroll = static_cast<QScrollEvent*>(event);
        if (scroll->scrollState() == QScrollEvent::ScrollStarted) m_overshoot_fired = false;
        if (!m_overshoot_fired && scroll->overshootDistance().y() <= -kPullOvershoot) {
            m_overshoot_fired = true;
            load();
        }
    }
    // An upward wheel pull while the list is at its top refreshes it.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (m_scroll->verticalScrollBar()->value() == 0 && wheel->angleDelta().y() > 0) {
            m_wheel_pull += wheel->angleDelta().y();
            if (m_wheel_pull >= kPullToRefresh) {
                m_wheel_pull = 0;
                load();
            }
        } else {
            m_wheel_pull = 0;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HomePage::load(std::function<void()> done)
{
    m_first_load_pending = false;
    // Only the newest load applies and writes: an older list arriving late would bring back a
    // project deleted since.
    const quint64 serial = ++m_load_serial;
    QPointer<HomePage> self(this);
    struct Pending {
        bool list_done = false;
        bool chats_done = false;
        std::optional<std::vector<Json>> chats;
    };
    auto pending = std::make_shared<Pending>();
    auto finish = [self, serial, pending, done] {
        if (!pending->list_done || !pending->chats_done) return;
        if (self && serial == self->m_load_serial) {
            if (pending->chats && *pending->chats != self->m_chats) {
                self->m_chats = std::move(*pending->chats);
                self->rebuild();
            }
            if (self->m_projects && !self->m_error)
                self->m_services.cache().write_home(*self->m_projects, self->m_chats);
            Q_EMIT self->loaded();
        }
        if (done) done();
    };
    m_services.api().get(
        QStringLiteral("/api/chats?limit=60"), this, [pending, finish](auto answer) {
            if (answer.is_ok() && answer.value().is_object()) {
                const Json& value = answer.value();
                auto threads = value.find("threads");
                if (threads != value.end() && threads->is_array()) {
                    std::vector<Json> chats;
                    for (const Json& entry : *threads)
                        if (entry.is_object()) chats.push_back(entry);
                    pending->chats = std::move(chats);
                }
            }
            pending->chats_done = true;
            finish();
        });
    project::Projects(m_services.api())
        .list(this,
            [self, serial, pending, finish](project::ServiceResult<std::vector<Project>> result) {
                if (!self || serial != self->m_load_serial) {
                    pending->list_done = true;
                    return finish();
                }
                if (result.is_ok()) {
                    const std::vector<Project>& list = result.value();
                    self->m_services.recent().seed(list);
                    // The same list as shown (usually the cached one) keeps the cards that are up.
                    const bool same = self->m_projects
                        && std::equal(self->m_projects->begin(), self->m_projects->end(),
                            list.begin(), list.end(), [](const Project& a, const Project& b) {
                                return a.json() == b.json();
                            });
                    self->m_projects = list;
                    self->m_error.reset();
                    QStringList ids;
                    for (const Project& p : list)
                        ids << p.id();
                    self->m_services.thumbs().load(ids);
                    self->m_services.prefetch().schedule(list);
                    if (!same) self->rebuild();
                    self->reopen(list);
                } else if (!self->m_projects) {
                    self->m_error = result.error().message;
                    self->rebuild();
                }
                pending->list_done = true;
                finish();
            });
}

void HomePage::reopen(const std::vector<Project>& list)
{
    if (m_reopened || !app::Prefs::instance().reopen_last()) return;
    m_reopened = true;
    const QString last = app::Prefs::instance().last_project();
    for (const Project& p : list) {
        if (p.id() != last) continue;
        QTimer::singleShot(0, this, [this, p] { open_project(p); });
        return;
    }
}

bool HomePage::filtered() const
{
    return !m_query.trimmed().isEmpty() || m_tab != u"all";
}

QString HomePage::count_text() const
{
    if (!m_projects) return {};
    const size_t all = m_projects->size();
    if (m_shown.size() == all) return QString::number(all);
    return QString::number(m_shown.size()) + QStringLiteral(" / ") + QString::number(all);
}

bool HomePage::tabs_shown() const
{
    if (!m_projects) return false;
    const bool games = std::any_of(m_projects->begin(), m_projects->end(), is_game);
    const bool apps = std::any_of(
        m_projects->begin(), m_projects->end(), [](const Project& p) { return !is_game(p); });
    return games && apps;
}

bool HomePage::search_shown() const
{
    return m_projects && m_projects->size() >= 4;
}

void HomePage::set_query(const QString& query)
{
    m_query = query;
    if (m_search->text() != query) m_search->setText(query);
    rebuild();
}

void HomePage::set_tab(const QString& tab)
{
    m_tab = tab;
    m_tabs->set_value(tab);
    rebuild();
}

void HomePage::rebuild()
{
    if (!m_projects) {
        QLayout* layout = m_waiting->layout();
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        if (m_error) {
            m_content_kind = QStringLiteral("error");
            auto* retry = new Btn(t("重试"));
            retry->set_kind(BtnKind::Secondary);
            retry->set_icon(Icon::Refresh);
            retry->set_tap([this] { load(); });
            layout->addWidget(new EmptyState(Icon::Warning, t("项目没加载出来"), *m_error, retry));
            static_cast<QVBoxLayout*>(layout)->addStretch(1);
        } else {
            m_content_kind = QStringLiteral("spinner");
            auto* spinner = new QProgressBar;
            spinner->setRange(0, 0);
            spinner->setFixedSize(120, 4);
            spinner->setTextVisible(false);
            layout->addWidget(spinner);
            layout->setAlignment(spinner, Qt::AlignCenter);
        }
        m_body->setCurrentWidget(m_waiting);
        return;
    }
    m_body->setCurrentWidget(m_scroll);
    m_shown = shown_indices(*m_projects, m_query, m_tab);
    m_latest = latest_chats(m_chats);
    m_pool_sig = pool_signature();
    rebuild_header();
    rebuild_content();
}

void HomePage::rebuild_header()
{
    m_count->setText(count_text());
    m_tabs->setVisible(tabs_shown());
    m_search->setVisible(search_shown());
    m_clear->setVisible(search_shown() && !m_query.isEmpty());
}

void HomePage::rebuild_content()
{
    if (m_content) {
        m_content_wrap->removeWidget(m_content);
        m_content->deleteLater();
        m_content = nullptr;
        m_grid = nullptr;
    }
    auto* content = new QWidget;
    content->setMaximumWidth(kMaxContentWidth + 2 * kSideSpace);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kSideSpace, 0, kSideSpace, 0);
    StartActions actions;
    actions.new_app = [this] { create(QStringLiteral("app")); };
    actions.new_game = [this] { create(QStringLiteral("game")); };
    actions.new_general = [this] { create(QStringLiteral("general")); };
    actions.import_folder = [this] { import_it(false); };
    actions.import_zip = [this] { import_it(true); };
    if (m_projects->empty()) {
        m_content_kind = QStringLiteral("start");
        column->addWidget(new StartRow(actions));
        // clang-format off
        auto* hint = label(t("还没有项目：在上面说一句想法让 AI 做，或者从模板开始；网页 IDE 里建的项目也会出现在这里"),
            // clang-format on
            ui_font(12), IdeTheme::ide(this).text_muted);
        hint->setWordWrap(true);
        hint->setAlignment(Qt::AlignCenter);
        column->addSpacing(14);
        column->addWidget(hint);
    } else if (!m_shown.empty()) {
        m_content_kind = QStringLiteral("grid");
        const bool tile = !filtered();
        const int count = static_cast<int>(m_shown.size()) + (tile ? 1 : 0);
        m_grid = new ProjectGrid(
            count,
            [this, tile, actions](int index) -> QWidget* {
                if (tile && index == 0) return new NewProjectTile(actions);
                return make_cell(index - (tile ? 1 : 0));
            },
            *m_scroll);
        m_grid->setMaximumWidth(kMaxContentWidth);
        column->addWidget(m_grid);
    } else {
        m_content_kind = QStringLiteral("none-found");
        column->addWidget(new EmptyState(Icon::Search, t("没有找到"), t("换个词试试")));
    }
    m_content = content;
    m_content_wrap->insertWidget(1, content, 1);
}

QWidget* HomePage::make_cell(int index)
{
    const Project project = (*m_projects)[m_shown[static_cast<size_t>(index)]];
    const QString id = project.id();
    CardState state;
    state.thumb = m_services.thumbs().image(id);
    if (auto it = m_latest.find(id); it != m_latest.end()) state.latest_chat = *it;
    state.busy = m_services.pool().is_busy(id);
    state.waiting = m_services.pool().is_waiting(id);
    ProjectCard::Actions actions;
    actions.open = [this, project] { open_project(project); };
    actions.menu = [this, project](QPoint global) { menu(project, global); };
    if (state.latest_chat) {
        const Json chat = *state.latest_chat;
        actions.chat = [this, project, chat] { open_chat(project, chat); };
    }
    auto* card = new ProjectCard(project, state, actions);
    // Warmed once per project id, however often the grid rebuilds its cards.
    new WarmOnHover(*card, [this, project, id] {
        if (m_warmed.contains(id)) return;
        m_warmed.insert(id);
        m_services.pool().preload(project);
    });
    return card;
}

QString HomePage::pool_signature() const
{
    QString sig;
    // With no project open in the pool none is busy or waiting: the list need not be walked.
    if (!m_projects || m_services.pool().sessions().empty()) return sig;
    for (const Project& p : *m_projects) {
        const QString id = p.id();
        const bool waiting = m_services.pool().is_waiting(id);
        if (!waiting && !m_services.pool().is_busy(id)) continue;
        if (!sig.isEmpty()) sig += u',';
        sig += id + (waiting ? QStringLiteral("?") : QString());
    }
    return sig;
}

void HomePage::on_pool()
{
    if (!m_projects) return;
    const QString sig = pool_signature();
    if (sig == m_pool_sig) return;
    m_pool_sig = sig;
    if (m_grid) m_grid->refresh();
}

void HomePage::open_project(
    const Project& project, const QString& mode, const QString& idea, const QString& idea_mode)
{
    m_services.prefetch().pause();
    Navigator* nav = ProbeHooks::nav();
    workbench::WorkbenchPage::Options options;
    options.pool = &m_services.pool();
    options.recent = &m_services.recent();
    if (!mode.isEmpty()) options.mode = mode;
    if (!idea.isEmpty()) options.idea = idea;
    if (!idea_mode.isEmpty()) options.idea_mode = idea_mode;
    options.on_back = [] {
        if (auto* n = ProbeHooks::nav()) n->pop();
    };
    auto dialogs = std::make_unique<QtBenchDialogs>(m_services);
    options.dialogs = dialogs.get();
    auto* page = workbench::make_page(project, options);
    if (!page) {
        toast(this, t("出错了"), std::nullopt, true);
        return;
    }
    dialogs->set_page(page);
    page->keep_dialogs(std::move(dialogs));
    QPointer<HomePage> self(this);
    connect(page, &QObject::destroyed, this, [self] {
        if (!self) return;
        self->load();
        self->m_services.session().load();
    });
    if (nav) {
        nav->push(page);
    } else {
        page->setAttribute(Qt::WA_DeleteOnClose);
        page->show();
    }
    Q_EMIT opened(project);
}

void HomePage::after_created(const Project& project)
{
    QPointer<HomePage> self(this);
    load([self, project] {
        if (self) self->open_project(project);
    });
}

void HomePage::create(const QString& kind)
{
    auto* dialog = new NewProjectDialog(this, m_services.api(), kind);
    m_new_dialog = dialog;
    QPointer<HomePage> self(this);
    connect(dialog, &NewProjectDialog::done, this, [self](std::optional<Project> project) {
        if (self && project) self->after_created(*project);
    });
}

void HomePage::import_it(bool zip)
{
    if (!m_pickers) {
        toast(this, t("这个版本还不能选本机文件"), std::nullopt, true);
        return;
    }
    QPointer<HomePage> self(this);
    auto picked = [self, zip](std::optional<QString> path) {
        if (!self || !path) return;
        project::UploadOptions options;
        project::ProjectCache* cache = &self->m_services.cache();
        options.created = [cache](const Project& p, const project::FileMap& files) {
            cache->write_all(p, files, std::nullopt);
        };
        auto* dialog
            = new ImportDialog(self, self->m_services.api(), ImportSource { *path, zip }, options);
        self->m_import_dialog = dialog;
        connect(dialog, &ImportDialog::done, self, [self](std::optional<Project> project) {
            if (self && project) self->after_created(*project);
        });
    };
    if (zip) {
        m_pickers->pick_zip(picked);
    } else {
        m_pickers->pick_folder(picked);
    }
}

void HomePage::start_idea(const QString& idea, const QString& kind, const QString& mode)
{
    if (m_busy) return;
    m_busy = true;
    m_composer->set_busy(true);
    const QString resolved = kind == u"auto" ? project::guess_kind(idea) : kind;
    const QString name = project::name_from_idea(idea);
    const project::Template* entry = resolved == u"game"
        ? project::find_template(QStringLiteral("game-blank"))
        : resolved == u"general" ? &project::general_templates().front()
                                 : project::find_template(QStringLiteral("blank"));
    QPointer<HomePage> self(this);
    project::Projects(m_services.api())
        .create(name, entry->id, entry->files(name), this,
            [self, idea, mode](project::ServiceResult<Project> result) {
                if (!self) return;
                self->m_busy = false;
                self->m_composer->set_busy(false);
                if (result.is_error()) {
                    toast(self, result.error().message, std::nullopt, true);
                    return;
                }
                // The new project opens with the agent, which gets the idea as its first
                // prompt.
                self->open_project(result.value(), QStringLiteral("agent"), idea, mode);
            });
}

void HomePage::open_chat(const Project& project, const Json& chat)
{
    auto it = chat.find("id");
    app::Prefs::instance().set_thread(
        project.id(), it == chat.end() ? QString() : project::json_as_text(*it));
    open_project(project, QStringLiteral("agent"));
}

void HomePage::menu(const Project& project, QPoint global)
{
    const QList<std::optional<MenuEntry>> entries {
        MenuEntry { QStringLiteral("agent"), std::nullopt, t("在 Agent 模式打开") },
        MenuEntry { QStringLiteral("ide"), Icon::Code, t("在 IDE 模式打开") },
        std::nullopt,
        MenuEntry { QStringLiteral("rename"), Icon::Edit, t("重命名") },
        MenuEntry { QStringLiteral("del"), Icon::Delete, t("删除"), true },
    };
    QPointer<HomePage> self(this);
    pop_menu(this, global, entries, [self, project](std::optional<QString> chosen) {
        if (!self || !chosen) return;
        if (*chosen == u"agent" || *chosen == u"ide") self->open_project(project, *chosen);
        if (*chosen == u"rename") self->rename(project);
        if (*chosen == u"del") self->remove(project);
    });
}

void HomePage::rename(const Project& project)
{
    PromptOptions options;
    options.initial = project.name();
    options.check = [](const QString& text) -> std::optional<QString> {
        if (text.isEmpty() || text.size() > 40) return t("项目名 1 到 40 个字");
        return std::nullopt;
    };
    QPointer<HomePage> self(this);
    prompt(this, t("重命名项目"), options, [self, project](std::optional<QString> name) {
        if (!self || !name || *name == project.name()) return;
        project::Projects(self->m_services.api())
            .rename(project.id(), *name, self, [self](project::ServiceResult<Project> result) {
                if (!self) return;
                if (result.is_error())
                    return toast(self, result.error().message, std::nullopt, true);
                self->m_services.recent().renamed(result.value());
                self->load();
            });
    });
}

void HomePage::remove(const Project& project)
{
    QPointer<HomePage> self(this);
    confirm(this, t("删除「{name}」", { { "name", project.name() } }),
        // clang-format off
        t("项目的全部文件、AI 对话与版本记录都会删掉，网页 IDE 里也看不到了。删了不能恢复。"),
        // clang-format on
        t("删除"), true, [self, project](bool yes) {
            if (!self || !yes) return;
            project::Projects(self->m_services.api())
                .remove(project.id(), self,
                    [self, id = project.id()](project::ServiceResult<void> result) {
                        if (!self) return;
                        if (result.is_error())
                            return toast(self, result.error().message, std::nullopt, true);
                        self->m_services.pool().forget(id);
                        self->m_services.recent().removed(id);
                        self->load();
                    });
        });
}

} // namespace zrv::ui::home
