/*
 * Shows a project's uncommitted changes and its version history, and lets the user commit, undo
 * and diff them. refresh() flushes the workspace, fetches the version list into m_list, and
 * rebuild() then makes the rows anew from that state. Commits and undos flush first too, and on
 * success lead to another refresh(). Answers come back through callbacks that hold the panel by
 * QPointer and test it, because the panel may be gone by then. A clicked row leads to show_diff(),
 * whose dialog reads its data through VersionsDiffSource from the panel's own versions client.
 */
#include "app/ui/workbench/versions_panel.h"

#include "app/core/project/project_paths.h"
#include "app/core/project/workspace.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/dates.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/buttons.h"
#include "app/ui/kit/panel.h"
#include "app/ui/theme/icons.h"
#include "app/ui/workbench/cloud_looks.h"
#include "app/ui/workbench/diff_dialog.h"
#include "app/ui/workbench/file_tree.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zrv::ui::workbench {

using app::t;

namespace {

// Fixes only the letter spacing; colour, size and weight are applied by rebuild(), so they follow
// the theme. The label has no parent until a layout takes it.
QLabel* heading_label()
{
    auto* label = new QLabel;
    QFont f = label->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    label->setFont(f);
    return label;
}

// Narrows a version number to the int the diff dialog takes. Values out of range stop at the limit
// instead of wrapping: 3000000000 becomes 2147483647, not a negative number.
int seq_arg(qint64 seq)
{
    return int(
        std::clamp<qint64>(seq, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

// The diff dialog's view of the panel's versions client. Owned by the panel; the dialog only
// calls it while the panel lives (a closed panel's client answers nothing).
class VersionsDiffSource final : public DiffSource {
public:
    // Only the panel's address is kept here, which matters because the panel creates this object
    // from its own initialiser list, before its constructor body has run.
    explicit VersionsDiffSource(VersionsPanel& panel)
        : m_panel(&panel)
    {
    }

    std::optional<FileDiff> cached(int seq, const QString& path) const override
    {
        // Looked up on each call rather than stored: the client is made late, by
        // ensure_versions(), and the QPointer turns null once the panel is destroyed.
        project::Versions* v = m_panel ? m_panel->versions() : nullptr;
        if (!v) return std::nullopt;
        const auto hit = v->cached(seq, path);
        if (!hit) return std::nullopt;
        return convert(*hit);
    }
    void diff(
        int seq, const QString& path, std::function<void(Result<FileDiff, QString>)> done) override
    {
        // With no client the request is dropped and done is never called.
        project::Versions* v = m_panel ? m_panel->versions() : nullptr;
        if (!v) return;
        // The callback captures only done, not this object, so it does not need the source to
        // exist when the answer arrives.
        v->diff(seq, path, [done = std::move(done)](project::ServiceResult<project::FileDiff> r) {
            if (!r) {
                done(r.error().message);
                return;
            }
            done(convert(r.value()));
        });
    }

private:
    static FileDiff convert(const project::FileDiff& d)
    {
        // Filled by position, so the order here must follow the field order of the dialog's
        // FileDiff.
        return { d.before, d.after, d.has_before, d.has_after, d.bin, d.big };
    }
    QPointer<VersionsPanel> m_panel;
};

// Matching is exact and case-sensitive: "ai" gives an accented "AI", while a source spelled "AI"
// would reach the last line and show muted.
SourceLabel source_label(const QString& source, const IdeColors& colors)
{
    if (source == QLatin1String("ai")) return { QStringLiteral("AI"), colors.accent };
    if (source == QLatin1String("user")) return { t("手动"), kGreen };
    if (source == QLatin1String("commit")) return { t("提交"), kGreen };
    if (source == QLatin1String("auto")) return { t("自动"), colors.text_muted };
    if (source == QLatin1String("revert")) return { t("撤销"), kAmber };
    if (source == QLatin1String("init")) return { t("初始"), colors.text_muted };
    return { source, colors.text_muted };
}

SourceLabel change_label(const QString& kind, const IdeColors& colors)
{
    if (kind == QLatin1String("add")) return { t("新增"), kGreen };
    if (kind == QLatin1String("del")) return { t("删除"), colors.danger };
    return { t("修改"), kAmber };
}

// A seq of 0 marks an uncommitted change; other values are the version the change belongs to. Text
// colours are fixed here, so a theme change reaches the row only when the panel rebuilds and makes
// a new one.
ChangeRow::ChangeRow(qint64 seq, const project::VChange& change, int indent, QWidget* parent)
    : QWidget(parent)
    , m_seq(seq)
    , m_change(change)
    , m_indent(indent)
{
    const IdeColors& c = IdeTheme::ide(parent);
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("change-%1-%2").arg(seq).arg(change.path));
    setToolTip(change.path);
    setToolTipDuration(-1);
    auto* row = new QHBoxLayout(this);
    // Room for the file mark, painted.
    row->setContentsMargins(indent + 20, 4, 10, 4);
    row->setSpacing(6);
    const QString name = project::base_name(change.path);
    m_name = new QLabel(name);
    paint_text(m_name, c.text, 12.5);
    if (change.kind == QLatin1String("del")) {
        QFont f = m_name->font();
        f.setStrikeOut(true);
        m_name->setFont(f);
    }
    // Length of the folder part without its trailing slash. For "src/a/b.txt" with the name
    // "b.txt" it is 11 - 5 - 1 = 5, giving "src/a". A bare "b.txt" gives -1, hence the test for an
    // empty folder.
    const qsizetype cut = change.path.size() - name.size() - 1;
    m_folder = new QLabel(cut > 0 ? change.path.left(cut) : QString());
    paint_text(m_folder, c.text_muted, 11.5);
    m_folder->setMinimumWidth(0);
    // With its size hint ignored and no minimum width, the folder label takes the spare room and
    // is the first to shrink, so a long path does not push the name or the kind out of the row.
    m_folder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    const SourceLabel kind = change_label(change.kind, c);
    m_kind = new QLabel(kind.text);
    paint_text(m_kind, kind.color, 11, QFont::DemiBold);
    row->addWidget(m_name);
    row->addWidget(m_folder, 1);
    row->addWidget(m_kind);
}

QString ChangeRow::name_text() const
{
    return m_name->text();
}
QString ChangeRow::folder_text() const
{
    return m_folder->text();
}
QString ChangeRow::kind_text() const
{
    return m_kind->text();
}
bool ChangeRow::struck() const
{
    return m_name->font().strikeOut();
}

// Separate from the mouse handler so a click can also be triggered from code. The row only reports
// its version and path; the panel decides what to open.
void ChangeRow::click()
{
    Q_EMIT clicked(m_seq, m_change.path);
}

void ChangeRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const IdeColors& c = IdeTheme::ide(this);
    if (m_hovered) p.fillRect(rect(), c.hover);
    // The 14 pixel icon starts at the indent and the layout's left margin is indent + 20, which
    // leaves 6 pixels before the name. In a row 30 high the icon sits at y = 8.
    paint_file_icon(p, QPointF(m_indent, (height() - 14) / 2.0),
        file_icon(project::base_name(m_change.path), false, c), 14);
}

void ChangeRow::mousePressEvent(QMouseEvent* event)
{
    // Acts on the press, not the release.
    if (event->button() == Qt::LeftButton) click();
}

void ChangeRow::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
}

void ChangeRow::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

// Builds the fixed widgets once; later changes go through rebuild(), which only updates them and
// refills the two row holders. Nothing is loaded here, since the first load waits for the panel to
// be shown.
VersionsPanel::VersionsPanel(project::ProjectWorkspace& workspace, Deps deps, QWidget* parent)
    : QWidget(parent)
    , m_workspace(&workspace)
    , m_deps(std::move(deps))
    , m_source(std::make_unique<VersionsDiffSource>(*this))
{
    if (!m_deps.timers) m_deps.timers = std::make_shared<project::QtWorkspaceTimers>();
    setObjectName(QStringLiteral("versionsPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 16);
    column->setSpacing(0);

    auto* head = new QHBoxLayout;
    head->setContentsMargins(14, 0, 8, 4);
    m_heading = heading_label();
    head->addWidget(m_heading, 1);
    auto* spinner = new Btn;
    spinner->set_kind(BtnKind::Ghost);
    spinner->set_small(true);
    spinner->set_busy(true);
    spinner->setFixedSize(22, 22);
    m_spinner = spinner;
    head->addWidget(m_spinner);
    m_refresh = new IconBtn(Icon::Refresh, t("刷新"));
    m_refresh->set_tap([this] { refresh(); });
    head->addWidget(m_refresh);
    column->addLayout(head);

    // Each label gets a layout of its own for its margins, so a hidden label gives up its margins
    // as well and leaves no gap in the column.
    auto padded = [column](QWidget* w, int left = 14) {
        auto* wrap = new QHBoxLayout;
        wrap->setContentsMargins(left, 2, 10, 6);
        wrap->addWidget(w);
        column->addLayout(wrap);
    };
    m_status = new QLabel;
    m_status->setWordWrap(true);
    padded(m_status);
    m_error_label = new QLabel;
    m_error_label->setWordWrap(true);
    padded(m_error_label);

    m_box = new QWidget;
    auto* box = new QVBoxLayout(m_box);
    box->setContentsMargins(14, 2, 10, 8);
    box->setSpacing(6);
    m_field = new QPlainTextEdit;
    m_field->setObjectName(QStringLiteral("versionMessage"));
    m_field->setTabChangesFocus(true);
    m_field->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Lets eventFilter() see Enter before the field turns it into a line break.
    m_field->installEventFilter(this);
    {
        QFont f = m_field->font();
        f.setPixelSize(13);
        m_field->setFont(f);
    }
    // Follows changes made from code too, so the field shrinks back to one line when a commit
    // clears it.
    connect(m_field->document(), &QTextDocument::contentsChanged, this, [this] { fit_field(); });
    fit_field();
    box->addWidget(m_field);
    m_commit = new Btn(t("提交"));
    m_commit->set_kind(BtnKind::Primary);
    m_commit->set_small(true);
    m_commit->set_expand(true);
    m_commit->set_icon(Icon::Check);
    m_commit->set_tap([this] { commit_now(m_field->toPlainText()); });
    box->addWidget(m_commit);
    column->addWidget(m_box);
    m_clean = new QLabel(t("没有未提交的改动"));
    padded(m_clean);
    m_working = new QWidget;
    auto* working = new QVBoxLayout(m_working);
    working->setContentsMargins(0, 0, 0, 0);
    working->setSpacing(0);
    column->addWidget(m_working);

    auto* history = new QHBoxLayout;
    history->setContentsMargins(14, 12, 8, 4);
    m_history = heading_label();
    history->addWidget(m_history);
    column->addLayout(history);
    m_none = new QLabel(t("还没有版本"));
    padded(m_none);
    m_entries = new QWidget;
    auto* entries = new QVBoxLayout(m_entries);
    entries->setContentsMargins(0, 0, 0, 0);
    entries->setSpacing(0);
    column->addWidget(m_entries);
    column->addStretch(1);

    connect(&workspace, &project::ProjectWorkspace::saved, this, [this] { on_saved(); });
    // Has to come last, because it writes to the widgets created above.
    rebuild();
}

VersionsPanel::~VersionsPanel()
{
    // The timers object is shared and may live longer than the panel, so a pending debounce is
    // withdrawn here.
    if (m_debounce) m_deps.timers->cancel(*m_debounce);
}

// Makes the client on first use and returns the same one afterwards, bound to the service and
// project id of that first call. The panel is its Qt parent and so deletes it.
project::Versions& VersionsPanel::ensure_versions()
{
    if (!m_versions) {
        // Callers check first that the workspace has a service.
        cloud::Api* api = m_workspace ? m_workspace->api() : nullptr;
        ZRV_VERIFY(api);
        m_versions = new project::Versions(*api, m_workspace->project().id(), this);
    }
    return *m_versions;
}

void VersionsPanel::set_visible(bool visible)
{
    // Repeated calls with the same state do nothing, so one change to visible starts one refresh.
    if (visible == m_visible) return;
    m_visible = visible;
    if (visible) refresh();
}

void VersionsPanel::fit_field()
{
    // One line at first, growing to three; the style decides the font only once polished.
    m_field->ensurePolished();
    // For a plain text edit the document height counts lines, wrapped ones included, not pixels.
    // That is why it can be clamped to 1 to 3 and multiplied by the line spacing below.
    const int lines = std::clamp(int(m_field->document()->size().height()), 1, 3);
    const int line = QFontMetrics(m_field->document()->defaultFont()).lineSpacing();
    const QMargins padding = m_field->contentsMargins();
    const int chrome = 2 * int(std::ceil(m_field->document()->documentMargin())) + padding.top()
        + padding.bottom() + 2 * m_field->frameWidth() + 2;
    m_field->setVerticalScrollBarPolicy(int(m_field->document()->size().height()) > 3
            ? Qt::ScrollBarAsNeeded
            : Qt::ScrollBarAlwaysOff);
    // With a line spacing of 17 and 12 pixels of chrome, two lines give 46 pixels; five lines are
    // held at three, giving 63 with the scroll bar allowed.
    m_field->setFixedHeight(lines * line + chrome);
}

void VersionsPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    fit_field();
    // Spontaneous events come from the window system, as when the window is minimised or restored.
    // They leave m_visible alone, so restoring the window does not reload the list.
    if (!event->spontaneous()) set_visible(true);
}

void VersionsPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous()) set_visible(false);
}

// Each save restarts the wait, so a burst costs one refresh: saves at 0, 300 and 600 ms lead to a
// single one at 1400 ms.
void VersionsPanel::on_saved()
{
    if (!m_visible) return;
    if (m_debounce) m_deps.timers->cancel(*m_debounce);
    QPointer<VersionsPanel> self(this);
    m_debounce = m_deps.timers->start(kDebounceMs, [self] {
        if (!self) return;
        // The timer has fired, so its id is forgotten before anything could try to cancel it.
        self->m_debounce.reset();
        self->refresh();
    });
}

// The workspace's own save error if it has one, else a general text, so a failure message is never
// left without a reason.
QString VersionsPanel::flush_error() const
{
    if (m_workspace && m_workspace->save_error()) return *m_workspace->save_error();
    return t("还有改动没存上");
}

// Only one load runs at a time. Calls made meanwhile just set m_again, so however many there are,
// they fold into one further load after the current one.
void VersionsPanel::refresh()
{
    if (m_loading) {
        m_again = true;
        return;
    }
    if (!m_workspace || !m_workspace->api()) {
        // Without a service this is shown as an error at once; no load is counted and settled() is
        // not emitted.
        m_error = t("读不到版本：{msg}", { { "msg", t("没有连接服务") } });
        rebuild();
        return;
    }
    m_loading = true;
    ++m_loads;
    // Swaps the refresh button for the spinner without remaking the rows, which stay usable while
    // the load runs.
    update_heading();
    QPointer<VersionsPanel> self(this);
    auto finish = [self] {
        if (!self) return;
        // Cleared before rebuild(), so the heading shows the refresh button again, and before the
        // rerun below, which would otherwise be put off once more.
        self->m_loading = false;
        self->rebuild();
        Q_EMIT self->settled();
        // self is tested again because a slot connected to settled() may have deleted the panel.
        if (self && self->m_again) {
            self->m_again = false;
            self->refresh();
        }
    };
    // Pending edits are flushed first so that the list can include them. The result is ignored:
    // even if saving failed, the list is still worth showing, unlike in commit_now().
    m_workspace->flush([self, finish](bool) {
        if (!self) return;
        self->ensure_versions().list(
            [self, finish](project::ServiceResult<project::VersionList> r) {
                if (!self) return;
                if (r) {
                    self->m_list = std::move(r.value());
                    self->m_error.reset();
                    project::Versions& v = self->ensure_versions();
                    // Diffs the user is likely to open are requested ahead: the uncommitted ones
                    // under 0, then the first five undoable versions in list order. Versions that
                    // cannot be undone are passed over without counting towards the five.
                    if (!self->m_list->working.empty()) v.prefetch(0);
                    int undoable = 0;
                    for (const project::Version& version : self->m_list->versions) {
                        if (undoable == 5) break;
                        if (!version.undoable()) continue;
                        ++undoable;
                        v.prefetch(version.seq);
                    }
                } else {
                    // m_list is left as it was, so after a failed reload the earlier rows stay and
                    // the error appears above them.
                    self->m_error = t("读不到版本：{msg}", { { "msg", r.error().message } });
                }
                finish();
            });
    });
}

// A second call while a commit is running is ignored. The message is passed on as it stands, even
// when empty.
void VersionsPanel::commit_now(const QString& message)
{
    if (m_committing || !m_workspace || !m_workspace->api()) return;
    m_committing = true;
    // Shows the button as busy and takes its action away before the flush starts.
    rebuild();
    QPointer<VersionsPanel> self(this);
    auto done = [self] {
        if (!self) return;
        self->m_committing = false;
        self->rebuild();
        Q_EMIT self->settled();
    };
    m_workspace->flush([self, message, done](bool saved) {
        if (!self) return;
        // A version without the last edits would be a lie: stop while they are unsaved.
        if (!saved) {
            toast(
                self, t("提交失败：{msg}", { { "msg", self->flush_error() } }), std::nullopt, true);
            done();
            return;
        }
        self->ensure_versions().commit(message, [self, done](project::ServiceResult<void> r) {
            if (!self) return;
            if (r) {
                // Cleared only on success; after a failure the message stays in the field for
                // another try.
                self->m_field->clear();
                toast(self, t("已提交一个版本"));
                self->refresh();
            } else {
                toast(self, t("提交失败：{msg}", { { "msg", r.error().message } }), std::nullopt,
                    true);
            }
            done();
        });
    });
}

// Runs in steps, each started by the answer to the one before: confirm, flush, revert, then reload
// the restored files into the workspace. An open question blocks a second one.
void VersionsPanel::undo(const project::Version& version)
{
    if (!m_workspace || !m_workspace->api() || m_question) return;
    const QString body
        = t("把 #{seq}「{name}」改过的 {n} 个文件恢复成改之前？撤销也会记成一个新版本。",
            { { "seq", QString::number(version.seq) }, { "name", version.message },
                { "n", QString::number(version.changes.size()) } });
    QPointer<VersionsPanel> self(this);
    // Copied out, because the callbacks run later and must not rely on the caller's version still
    // existing.
    const qint64 seq = version.seq;
    m_question = confirm(window(), t("撤销版本"), body, t("撤销"), false, [self, seq](bool yes) {
        if (!self) return;
        // Released as soon as there is an answer, so another undo can be asked for. Answering no
        // ends here, without settled().
        self->m_question = nullptr;
        if (!yes) return;
        auto failed = [self](const QString& msg) {
            toast(self, t("撤销失败：{msg}", { { "msg", msg } }), std::nullopt, true);
            Q_EMIT self->settled();
        };
        self->m_workspace->flush([self, seq, failed](bool saved) {
            if (!self || !self->m_workspace) return;
            // Reloading would replace the edits that could not be saved.
            if (!saved) {
                failed(self->flush_error());
                return;
            }
            self->ensure_versions().revert(
                seq, [self, seq, failed](project::ServiceResult<QStringList> r) {
                    if (!self || !self->m_workspace) return;
                    if (!r) {
                        failed(r.error().message);
                        return;
                    }
                    auto undone = [self, seq] {
                        toast(self, t("已撤销 #{n}", { { "n", QString::number(seq) } }));
                        self->refresh();
                        Q_EMIT self->settled();
                    };
                    // No restored paths means nothing to reload, not every path.
                    if (r.value().isEmpty()) {
                        undone();
                        return;
                    }
                    // Only the paths the revert returned are reloaded, and success is announced
                    // after they have arrived, so open files already match when the toast appears.
                    self->m_workspace->reload_from_server(
                        r.value(), [self, undone, failed](project::ServiceResult<void> loaded) {
                            if (!self) return;
                            if (!loaded) {
                                failed(loaded.error().message);
                                return;
                            }
                            undone();
                        });
                });
        });
    });
    m_question->card()->setObjectName(QStringLiteral("versionsUndoCard"));
}

void VersionsPanel::show_diff(qint64 seq, const QString& path)
{
    if (!m_workspace || !m_workspace->api()) return;
    // The diff source answers only once the client exists, so it is made before the dialog opens.
    ensure_versions();
    m_diff = show_diff_dialog(this, *m_source, seq_arg(seq), path);
    m_diff->setObjectName(QStringLiteral("versionsDiff"));
}

// Expansion is remembered by version number, not by widget, so it survives both rebuilds and
// reloads of the list.
void VersionsPanel::toggle(qint64 seq)
{
    if (m_expanded.contains(seq)) {
        m_expanded.remove(seq);
    } else {
        m_expanded.insert(seq);
        if (m_list) {
            for (const project::Version& v : m_list->versions)
                if (v.seq == seq && v.undoable()) ensure_versions().prefetch(seq);
        }
    }
    rebuild();
}

bool VersionsPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter on either part of the keyboard commits, also with Ctrl or Alt held; only Shift
        // lets the key through to the field as a line break.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && !(key->modifiers() & Qt::ShiftModifier)) {
            if (!m_committing) commit_now(m_field->toPlainText());
            // Swallowed even while a commit is running, so an impatient second Enter does not add
            // an empty line to the message.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void VersionsPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Label colours are written in by rebuild() and not looked up while painting, so a new palette
    // or style needs the rows made again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) rebuild();
}

void VersionsPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), IdeTheme::ide(this).panel);
}

QString VersionsPanel::heading_text() const
{
    return m_heading->text();
}

QString VersionsPanel::status_text() const
{
    // isHidden() reports whether the label itself was hidden, so the answer is right even when the
    // whole panel is off screen. commit_box_shown() relies on the same.
    return m_status->isHidden() ? QString() : m_status->text();
}

bool VersionsPanel::commit_box_shown() const
{
    return !m_box->isHidden();
}

// The search goes through all levels, because a version's rows sit inside its entry widget. A
// collapsed version has no rows, so its result is empty.
QList<ChangeRow*> VersionsPanel::change_rows(qint64 seq) const
{
    QList<ChangeRow*> out;
    QWidget* holder = seq == 0 ? m_working : m_entries;
    for (ChangeRow* row : holder->findChildren<ChangeRow*>())
        if (row->seq() == seq) out.append(row);
    return out;
}

Btn* VersionsPanel::undo_button(qint64 seq) const
{
    return m_entries->findChild<Btn*>(QStringLiteral("undo-%1").arg(seq));
}

void VersionsPanel::update_heading()
{
    if (m_list)
        m_heading->setText(
            t("未提交的改动（{n}）", { { "n", QString::number(m_list->working.size()) } }));
    else
        m_heading->setText(t("版本"));
    m_spinner->setVisible(m_loading);
    m_refresh->setVisible(!m_loading);
}

// Returns a widget without a parent; rebuild() hands it to the layout of m_entries, which takes it
// over. File rows and the undo button are created only while the version is expanded.
QWidget* VersionsPanel::version_entry(const project::Version& version)
{
    const IdeColors& c = IdeTheme::ide(this);
    const bool open = m_expanded.contains(version.seq);
    auto* entry = new QWidget;
    auto* column = new QVBoxLayout(entry);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new Hover;
    header->setObjectName(QStringLiteral("version-%1").arg(version.seq));
    // The tap handler keeps the number and not the reference, since version belongs to m_list,
    // which a reload replaces.
    const qint64 seq = version.seq;
    header->set_on_tap([this, seq] { toggle(seq); });
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(6);
    auto* arrow = new QLabel(icon_text(open ? Icon::ChevronDown : Icon::ChevronRight));
    arrow->setFont(icon_font(14));
    paint_text(arrow, c.text_muted, 14);
    // Set again after paint_text(), so that the icon font is what stays on the label; in a text
    // font the arrow might not be drawn.
    arrow->setFont(icon_font(14));
    row->addWidget(arrow, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* message = new QLabel(version.message);
    message->setObjectName(QStringLiteral("message"));
    message->setWordWrap(true);
    paint_text(message, c.text, 13);
    // Two lines collapsed, six expanded.
    message->setMaximumHeight(message->fontMetrics().lineSpacing() * (open ? 6 : 2));
    texts->addWidget(message);
    auto* meta = new QHBoxLayout;
    meta->setSpacing(6);
    const SourceLabel source = source_label(version.source, c);
    auto* pill = new Badge(Badge::Kind::Pill, source.text);
    pill->set_color(source.color);
    meta->addWidget(pill);
    auto* when = new QLabel(QStringLiteral("#%1 · %2").arg(version.seq).arg(ago(version.at)));
    paint_text(when, c.text_muted, 11.5);
    meta->addWidget(when, 1);
    texts->addLayout(meta);
    row->addLayout(texts, 1);
    column->addWidget(header);

    if (open) {
        for (const project::VChange& change : version.changes) {
            // The panel is passed as parent so the row can read the theme while it is built, as
            // entry is not yet attached to anything. Adding it to the column then moves it under
            // entry.
            auto* r = new ChangeRow(version.seq, change, 26, this);
            connect(r, &ChangeRow::clicked, this,
                [this](qint64 s, const QString& path) { show_diff(s, path); });
            column->addWidget(r);
        }
        if (version.undoable()) {
            auto* wrap = new QHBoxLayout;
            wrap->setContentsMargins(26, 4, 10, 8);
            auto* undo_btn = new Btn(t("撤销这个版本"));
            undo_btn->setObjectName(QStringLiteral("undo-%1").arg(version.seq));
            undo_btn->set_kind(BtnKind::Secondary);
            undo_btn->set_small(true);
            undo_btn->set_icon(Icon::Back);
            // undo() needs the message and the number of changes for its question, so the handler
            // keeps a whole copy that a reload of the list cannot take away.
            const project::Version copy = version;
            undo_btn->set_tap([this, copy] { undo(copy); });
            wrap->addWidget(undo_btn);
            wrap->addStretch(1);
            column->addLayout(wrap);
        }
    }
    return entry;
}

// Brings the widgets in line with the current state, and runs after each change to the list, the
// error, the commit flag or the expanded set. It starts no load itself.
void VersionsPanel::rebuild()
{
    const IdeColors& c = IdeTheme::ide(this);
    paint_text(m_heading, c.text_muted, 11.5, QFont::Bold);
    paint_text(m_history, c.text_muted, 11.5, QFont::Bold);
    paint_text(m_clean, c.text_muted, 12.5);
    paint_text(m_none, c.text_muted, 12.5);
    paint_text(m_error_label, c.danger, 12);
    update_heading();

    // Until a first list has arrived, the status line shows either the loading text or the error.
    // Once there is a list, errors move to m_error_label and the list stays visible.
    m_status->setVisible(!m_list);
    if (!m_list) {
        m_status->setText(m_error ? *m_error : t("读取中…"));
        paint_text(m_status, m_error ? c.danger : c.text_muted, 12.5);
    }
    m_error_label->setVisible(m_list && m_error);
    m_error_label->setText(m_error.value_or(QString()));

    const bool loaded = m_list.has_value();
    const int working = loaded ? int(m_list->working.size()) : 0;
    // The box also appears with no uncommitted changes as long as the list's count is at least 1:
    // working 0 and count 2 show it with the second placeholder, while working 0 and count 0 show
    // the clean label instead.
    const bool box = loaded && (working > 0 || m_list->count >= 1);
    m_box->setVisible(box);
    m_clean->setVisible(loaded && !box);
    m_field->setPlaceholderText(working > 0
            ? t("这次改了什么（回车提交）")
            : t("有 {n} 个文件改过：看过了就提交",
                { { "n", QString::number(loaded ? m_list->count : 0) } }));
    m_commit->set_busy(m_committing);
    // An empty function while committing leaves the button without an action.
    m_commit->set_tap(m_committing ? std::function<void()>() : std::function<void()>([this] {
        commit_now(m_field->toPlainText());
    }));

    // Rows are made again from the list each time; nothing in them outlives a rebuild.
    for (QWidget* holder : { m_working, m_entries }) {
        // Deleted later: the tap that led here may come from one of them.
        for (QWidget* child :
            holder->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            child->hide();
            // Detached at once, not just scheduled for deletion, so that the layout and lookups
            // such as change_rows() no longer find the old rows beside the new ones.
            child->setParent(nullptr);
            child->deleteLater();
        }
    }
    if (loaded) {
        for (const project::VChange& change : m_list->working) {
            // Rows of uncommitted changes carry 0, the number change_rows() and show_diff() use
            // for them.
            auto* r = new ChangeRow(0, change, 14, this);
            connect(r, &ChangeRow::clicked, this,
                [this](qint64 s, const QString& path) { show_diff(s, path); });
            m_working->layout()->addWidget(r);
        }
        for (const project::Version& version : m_list->versions)
            m_entries->layout()->addWidget(version_entry(version));
    }
    m_history->setVisible(loaded);
    m_history->setText(loaded
            ? t("历史（{n}）", { { "n", QString::number(m_list->versions.size()) } })
            : QString());
    // Shown only for a list that has loaded and is empty, so a panel still loading does not claim
    // there are no versions.
    m_none->setVisible(loaded && m_list->versions.empty());
}

} // namespace zrv::ui::workbench
