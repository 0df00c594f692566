#include "app/ui/workbench/preview/console_panel.h"

#include "app/ui/workbench/preview/json_tab.h"
#include "app/ui/workbench/preview/network_tab.h"
#include "app/ui/workbench/preview/storage_tab.h"

#include "app/core/metrics/metrics.h"
#include "app/core/terminal/term_hub.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/blocks.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/hover.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/terminal/terminal_tab.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace zrv::ui::preview {

using app::t;

const char* const kAppDataScript
    = "(() => { const p = getCurrentPages(); const c = p[p.length - 1]; return "
      "JSON.stringify(c ? { route: c.route, data: c.data } : null, null, 2); })()";
const char* const kPageStackScript
    = "JSON.stringify(getCurrentPages().map((p) => ({ route: p.route, options: p.options })), "
      "null, 2)";

namespace {

constexpr int kHeaderHeight = 32;
constexpr int kReplHeight = 30;
constexpr int kFollowSlack = 80;
constexpr int kLongPressMs = 500;
constexpr int kRowPad = 3;
const QString kEcho = QStringLiteral("› ");

QColor level_color(const IdeColors& c, const QString& level)
{
    if (level == QLatin1String("error")) return c.danger;
    if (level == QLatin1String("warn")) return c.warning;
    if (level == QLatin1String("info")) return c.accent;
    return c.text;
}

// A tab or filter chip of the header: a label, drawn selected on a tint.
class ConsoleChip final : public Hover {
public:
    ConsoleChip(const QString& label, bool selected, std::function<void()> tap, QWidget* parent)
        : Hover(parent)
        , m_label(label)
        , m_selected(selected)
    {
        set_on_tap(std::move(tap));
        setFixedHeight(22);
        QFont f = font();
        f.setPixelSize(12);
        setFont(f);
    }
    [[nodiscard]] const QString& label() const { return m_label; }
    void set_label(const QString& label)
    {
        if (label == m_label) return;
        m_label = label;
        updateGeometry();
        update();
    }
    QSize sizeHint() const override
    {
        return { fontMetrics().horizontalAdvance(m_label) + 16, 22 };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const IdeColors& c = IdeTheme::ide(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_selected || hovered()) {
            p.setPen(Qt::NoPen);
            p.setBrush(m_selected ? with_alpha(c.accent, 0.16) : c.hover);
            p.drawRoundedRect(QRectF(rect()), 5, 5);
        }
        p.setPen(m_selected ? c.accent : c.text_muted);
        p.drawText(rect(), Qt::AlignCenter, m_label);
    }

private:
    QString m_label;
    bool m_selected;
};

} // namespace

QStringList console_tab_keys(PreviewKind kind, bool has_terminal)
{
    QStringList keys { QStringLiteral("console") };
    if (kind == PreviewKind::Native) keys << QStringLiteral("appdata");
    if (kind != PreviewKind::Web) keys << QStringLiteral("storage");
    if (kind == PreviewKind::Native) keys << QStringLiteral("pages");
    if (kind != PreviewKind::Web) keys << QStringLiteral("network");
    if (has_terminal) keys << QStringLiteral("terminal");
    return keys;
}

QString console_tab_label(const QString& key, int error_count)
{
    if (key == QLatin1String("console"))
        return error_count >= 1 ? t("控制台") + QLatin1Char(' ') + QString::number(error_count)
                                : t("控制台");
    if (key == QLatin1String("appdata")) return QStringLiteral("AppData");
    if (key == QLatin1String("storage")) return QStringLiteral("Storage");
    if (key == QLatin1String("pages")) return t("页面栈");
    if (key == QLatin1String("network")) return t("网络");
    if (key == QLatin1String("terminal")) return t("终端");
    return key;
}

QList<ConsoleLine> console_filter(const QList<ConsoleLine>& lines, const QString& filter)
{
    if (filter.isEmpty()) return lines;
    QList<ConsoleLine> out;
    for (const ConsoleLine& line : lines) {
        const bool log_family = filter == QLatin1String("log")
            && (line.level == QLatin1String("info") || line.level == QLatin1String("debug"));
        if (line.level == filter || log_family) out << line;
    }
    return out;
}

bool console_offers_fix(const ConsoleLine& line)
{
    return line.level == QLatin1String("error") && !line.text.startsWith(kEcho);
}

QString console_copy_text(const ConsoleLine& line)
{
    if (!line.stack || line.stack->isEmpty()) return line.text;
    return line.text + QLatin1Char('\n') + *line.stack;
}

// The console lines the list shows.
class ConsoleListModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void set_lines(QList<ConsoleLine> lines)
    {
        // The usual change is lines added at the end: report just those rows, so the view
        // keeps its selection and place. Anything else (a clear, the cap dropping the oldest
        // lines, another filter) resets.
        const qsizetype old_size = m_lines.size();
        bool appended = lines.size() > old_size;
        for (qsizetype i = 0; appended && i < old_size; ++i)
            appended = same(m_lines[i], lines[i]);
        if (appended) {
            beginInsertRows({}, static_cast<int>(old_size), static_cast<int>(lines.size() - 1));
            m_lines = std::move(lines);
            endInsertRows();
            return;
        }
        if (lines.size() == old_size
            && std::equal(lines.begin(), lines.end(), m_lines.begin(), same))
            return;
        beginResetModel();
        m_lines = std::move(lines);
        endResetModel();
    }
    [[nodiscard]] const QList<ConsoleLine>& lines() const { return m_lines; }
    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_lines.size()) return {};
        if (role == Qt::DisplayRole) return m_lines[index.row()].text;
        return {};
    }

private:
    static bool same(const ConsoleLine& a, const ConsoleLine& b)
    {
        return a.time == b.time && a.level == b.level && a.text == b.text && a.stack == b.stack;
    }

    QList<ConsoleLine> m_lines;
};

namespace {

// Paints a console row: its text by level, a tint behind warnings and errors, and the
// "让 AI 修" button at the right end of error rows.
class ConsoleRowDelegate final : public QStyledItemDelegate {
public:
    ConsoleRowDelegate(ConsoleListModel& model, ConsolePanel::FixAction fix, QWidget* view)
        : QStyledItemDelegate(view)
        , m_model(model)
        , m_fix(std::move(fix))
        , m_view(view)
    {
    }

    void paint(
        QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const ConsoleLine& line = m_model.lines()[index.row()];
        const IdeColors& c = IdeTheme::ide(m_view);
        p->save();
        if (line.level == QLatin1String("error"))
            p->fillRect(option.rect, with_alpha(c.danger, 0.08));
        else if (line.level == QLatin1String("warn"))
            p->fillRect(option.rect, with_alpha(c.warning, 0.08));
        if (option.state & QStyle::State_Selected)
            p->fillRect(option.rect, with_alpha(c.selection, 0.5));
        const MonoStyle mono = mono_style(m_view, 12);
        p->setFont(mono.font);
        p->setPen(level_color(c, line.level));
        QRect text_rect = option.rect.adjusted(8, kRowPad, -8, -kRowPad);
        // Without an action there is nobody to hand the line to: no button.
        if (m_fix && console_offers_fix(line)) {
            const QRect button = fix_rect(option.rect);
            text_rect.setRight(button.left() - 6);
            QFont f = m_view->font();
            f.setPixelSize(11);
            p->setFont(f);
            p->setPen(c.accent);
            p->drawText(button, Qt::AlignCenter, t("让 AI 修"));
            p->setFont(mono.font);
            p->setPen(level_color(c, line.level));
        }
        const QFontMetrics fm(mono.font);
        int y = text_rect.top();
        for (const QString& part : line.text.split(QLatin1Char('\n'))) {
            p->drawText(QRect(text_rect.left(), y, text_rect.width(), fm.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                fm.elidedText(part, Qt::ElideRight, text_rect.width()));
            y += fm.height();
        }
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const ConsoleLine& line = m_model.lines()[index.row()];
        const QFontMetrics fm(mono_style(m_view, 12).font);
        const int lines = static_cast<int>(line.text.count(QLatin1Char('\n'))) + 1;
        return { 100, lines * fm.height() + 2 * kRowPad };
    }

    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
        const QModelIndex& index) override
    {
        if (event->type() != QEvent::MouseButtonRelease || !m_fix) return false;
        const ConsoleLine line = m_model.lines()[index.row()];
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!console_offers_fix(line)
            || !fix_rect(option.rect).contains(mouse->position().toPoint()))
            return false;
        m_fix(line);
        return true;
    }

private:
    [[nodiscard]] QRect fix_rect(const QRect& row) const
    {
        return { row.right() - 70, row.top() + 2, 64, 18 };
    }

    ConsoleListModel& m_model;
    ConsolePanel::FixAction m_fix;
    QWidget* m_view;
};

} // namespace

ConsolePanel::ConsolePanel(PreviewDebugHub& hub, terminal::TermHub* term_hub, FixAction fix,
    std::function<void()> collapse, QWidget* parent)
    : QWidget(parent)
    , m_hub(hub)
    , m_term_hub(term_hub)
    , m_fix(std::move(fix))
    , m_collapse(std::move(collapse))
{
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);

    // The console view stays for the panel's life, so the REPL's input and the list's
    // place survive switching tabs; the other bodies are made afresh each time.
    m_console_view = new QWidget(this);
    auto* console_layout = new QVBoxLayout(m_console_view);
    console_layout->setContentsMargins(0, 0, 0, 0);
    console_layout->setSpacing(0);
    m_model = new ConsoleListModel(this);
    m_list = new QListView(m_console_view);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ConsoleRowDelegate(*m_model, m_fix, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    auto* empty = new QLabel(t("还没有输出"), m_list);
    empty->setObjectName(QStringLiteral("console-empty"));
    empty->setAlignment(Qt::AlignCenter);
    set_text_color(*empty, IdeTheme::ide(this).text_muted);
    console_layout->addWidget(m_list, 1);
    if (m_hub.kind() != PreviewKind::Web) {
        auto* row = new QWidget(m_console_view);
        // Tall enough for the font's line, CJK fallback glyphs included.
        row->setFixedHeight(
            std::max(kReplHeight, QFontMetrics(mono_style(this, 12).font).height() + 12));
        auto* row_layout = new QHBoxLayout(row);
        row_layout->setContentsMargins(8, 0, 8, 0);
        row_layout->setSpacing(6);
        auto* prompt = new QLabel(QStringLiteral("›"), row);
        set_text_color(*prompt, IdeTheme::ide(this).accent);
        m_input = new QLineEdit(row);
        m_input->setFrame(false);
        // A bare line in the row: the IDE's boxed field, padded for forms, is taller than it.
        m_input->setStyleSheet(
            QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0 2px; }"));
        m_input->setFont(mono_style(this, 12).font);
        m_input->setPlaceholderText(t("在逻辑层执行 JS，回车：getCurrentPages().pop().data"));
        m_input->setToolTip(m_input->placeholderText());
        m_input->installEventFilter(this);
        connect(m_input, &QLineEdit::returnPressed, this, [this] { run_repl(); });
        row_layout->addWidget(prompt);
        row_layout->addWidget(m_input, 1);
        console_layout->addWidget(row);
    }

    connect(&m_hub, &PreviewDebugHub::changed, this, [this] {
        refresh_console();
        relabel_console_chip();
    });
    refresh_console();
    show_body();
}

ConsolePanel::~ConsolePanel() = default;

void ConsolePanel::build_header()
{
    // Tabs the hub's kind does not have fall back to the console.
    const QStringList keys = console_tab_keys(m_hub.kind(), m_term_hub != nullptr);
    if (!keys.contains(m_tab)) m_tab = QStringLiteral("console");

    auto* header = new QWidget(this);
    header->setFixedHeight(kHeaderHeight);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->setSpacing(2);
    for (const QString& key : keys) {
        auto* chip = new ConsoleChip(
            console_tab_label(key, m_hub.preview_error_count()), key == m_tab,
            [this, key] { set_tab(key); }, header);
        chip->setObjectName(QStringLiteral("tab:") + key);
        layout->addWidget(chip);
    }
    layout->addStretch(1);
    if (m_tab == QLatin1String("console")) {
        const std::pair<const char*, QString> filters[] = {
            { "全部", QString() },
            { "日志", QStringLiteral("log") },
            { "警告", QStringLiteral("warn") },
            { "错误", QStringLiteral("error") },
        };
        for (const auto& [label, value] : filters) {
            const QString v = value;
            auto* chip = new ConsoleChip(
                t(label), m_filter == v, [this, v] { set_filter(v); }, header);
            chip->setObjectName(QStringLiteral("filter:") + v);
            layout->addWidget(chip);
        }
        auto* clear = new IconBtn(Icon::Delete, t("清空"), header);
        clear->setObjectName(QStringLiteral("console-clear"));
        clear->set_tap([this] { m_hub.clear(); });
        layout->addWidget(clear);
    } else if (m_tab == QLatin1String("network")) {
        auto* clear = new IconBtn(Icon::Delete, t("清空"), header);
        clear->setObjectName(QStringLiteral("network-clear"));
        clear->set_tap([this] { m_hub.clear_net(); });
        layout->addWidget(clear);
    }
    if (m_collapse) {
        auto* collapse = new IconBtn(Icon::ChevronDown, t("收起控制台"), header);
        collapse->set_tap([this] {
            if (m_collapse) m_collapse();
        });
        layout->addWidget(collapse);
    }
    if (m_header) {
        // The layout hands back the old header's item, ours to delete.
        delete m_root->replaceWidget(m_header, header);
        // A chip may be the one whose tap rebuilds the header: delete it once the tap is over.
        m_header->hide();
        m_header->deleteLater();
    } else {
        m_root->insertWidget(0, header);
    }
    m_header = header;
}

void ConsolePanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && m_header) build_header();
}

void ConsolePanel::relabel_console_chip()
{
    // Only the console chip carries a count; the rest of the header stays as built.
    if (!m_header) return;
    if (auto* chip = m_header->findChild<Hover*>(QStringLiteral("tab:console")))
        static_cast<ConsoleChip*>(chip)->set_label(
            console_tab_label(QStringLiteral("console"), m_hub.preview_error_count()));
}

void ConsolePanel::show_body()
{
    build_header();
    QWidget* body = m_tab == QLatin1String("console") ? m_console_view : make_body(m_tab);
    if (m_body == body) return;
    if (m_body) {
        m_root->removeWidget(m_body);
        if (m_body == m_console_view)
            m_body->hide();
        else
            delete m_body;
    }
    m_body = body;
    m_root->addWidget(m_body, 1);
    m_body->show();
}

QWidget* ConsolePanel::make_body(const QString& key)
{
    if (key == QLatin1String("appdata"))
        return new JsonTab(m_hub, QString::fromUtf8(kAppDataScript), t("还没有在跑的页面"), this);
    if (key == QLatin1String("pages"))
        return new JsonTab(m_hub, QString::fromUtf8(kPageStackScript), QString(), this);
    if (key == QLatin1String("storage")) return new StorageTab(m_hub, this);
    if (key == QLatin1String("network")) return new NetworkTab(m_hub, this);
    if (key == QLatin1String("terminal") && m_term_hub)
        return new terminal::TerminalTab(*m_term_hub, this);
    return m_console_view;
}

void ConsolePanel::set_tab(const QString& key)
{
    if (key == m_tab) return;
    m_tab = key;
    show_body();
    if (key != QLatin1String("console")) track(QStringLiteral("debug_") + key);
    if (key == QLatin1String("terminal") && m_term_hub) m_term_hub->activate();
}

void ConsolePanel::set_filter(const QString& filter)
{
    if (filter == m_filter) return;
    m_filter = filter;
    refresh_console();
    build_header();
}

const QList<ConsoleLine>& ConsolePanel::shown_lines() const
{
    return m_model->lines();
}

QStringList ConsolePanel::tab_labels() const
{
    QStringList labels;
    if (!m_header) return labels;
    for (auto* chip : m_header->findChildren<Hover*>(QString(), Qt::FindDirectChildrenOnly))
        if (chip->objectName().startsWith(QLatin1String("tab:")))
            labels << static_cast<ConsoleChip*>(chip)->label();
    return labels;
}

void ConsolePanel::refresh_console()
{
    QScrollBar* bar = m_list->verticalScrollBar();
    const bool was_near_end = bar->maximum() - bar->value() < kFollowSlack;
    m_model->set_lines(console_filter(m_hub.console_lines(), m_filter));
    if (auto* empty = m_list->findChild<QLabel*>(QStringLiteral("console-empty"))) {
        empty->setVisible(m_model->lines().isEmpty());
        empty->setGeometry(m_list->rect());
    }
    follow_tail(was_near_end);
}

void ConsolePanel::follow_tail(bool was_near_end)
{
    // Measured before the new lines went in as well as after the layout: a burst of lines
    // longer than the slack must not stop a list that was following its end.
    QPointer<QListView> list(m_list);
    QTimer::singleShot(0, this, [list, was_near_end] {
        if (!list) return;
        QScrollBar* bar = list->verticalScrollBar();
        if (was_near_end || bar->maximum() - bar->value() < kFollowSlack) list->scrollToBottom();
    });
}

void ConsolePanel::run_repl()
{
    if (!m_input) return;
    const std::optional<QString> code = m_history.submit(m_input->text());
    if (!code) return;
    m_input->clear();
    m_hub.log({ QStringLiteral("info"), kEcho + *code, std::nullopt, QDateTime::currentDateTime() },
        false);
    track(QStringLiteral("debug_repl"));
    QPointer<PreviewDebugHub> hub(&m_hub);
    eval_in_preview(m_hub, *code, [hub](EvalResult result) {
        if (!hub) return;
        const QDateTime now = QDateTime::currentDateTime();
        if (result.is_ok()) {
            const QString text
                = result.value().isEmpty() ? QStringLiteral("undefined") : result.value();
            hub->log({ QStringLiteral("log"), text, std::nullopt, now }, false);
        } else {
            hub->log({ QStringLiteral("error"), result.error().message, std::nullopt, now }, false);
        }
    });
    m_input->setFocus();
}

void ConsolePanel::browse(bool up)
{
    const std::optional<QString> text = up ? m_history.up() : m_history.down();
    if (text) m_input->setText(*text);
}

void ConsolePanel::track(const QString& what)
{
    if (auto* metrics = metrics::Metrics::instance())
        metrics->track(QStringLiteral("ide_action"),
            metrics::Metrics::Json { { "what", what.toStdString() } });
}

bool ConsolePanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            browse(key == Qt::Key_Up);
            return true;
        }
    }
    if (watched == m_input && event->type() == QEvent::Resize) {
        // A narrow panel ends the hint with an ellipsis instead of cutting it mid-glyph.
        const QString full = m_input->toolTip();
        const int room = m_input->contentsRect().width() - 8;
        m_input->setPlaceholderText(
            m_input->fontMetrics().elidedText(full, Qt::ElideRight, std::max(0, room)));
    }
    if (watched == m_list && event->type() == QEvent::Resize) {
        if (auto* empty = m_list->findChild<QLabel*>(QStringLiteral("console-empty")))
            empty->setGeometry(m_list->rect());
    }
    if (watched == m_list->viewport()) {
        // A long press on a row copies the line (with its stack).
        if (event->type() == QEvent::MouseButtonPress) {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            const int row = m_list->indexAt(at).row();
            auto* timer = new QTimer(m_list);
            timer->setObjectName(QStringLiteral("long-press"));
            timer->setSingleShot(true);
            connect(timer, &QTimer::timeout, this, [this, row, timer] {
                timer->deleteLater();
                if (row < 0 || row >= m_model->lines().size()) return;
                copy_text(console_copy_text(m_model->lines()[row]));
                toast(this, t("已复制"));
            });
            timer->start(kLongPressMs);
        } else if (event->type() == QEvent::MouseButtonRelease
            || event->type() == QEvent::MouseMove) {
            for (auto* timer : m_list->findChildren<QTimer*>(QStringLiteral("long-press")))
                timer->deleteLater();
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zrv::ui::preview
