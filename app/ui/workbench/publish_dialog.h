#pragma once

#include "app/core/project/market_publish.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/workbench/share_dialog.h"

#include <QCloseEvent>
#include <QPointer>
#include <QStringList>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;

namespace zrv::preview {
class PreviewHub;
}
namespace zrv::project {
class ProjectWorkspace;
}
namespace zrv::ui {
class Btn;
}

namespace zrv::ui::workbench {

// The market's categories in order, and those a mini game or a mini program may choose.
[[nodiscard]] const QStringList& market_categories();
[[nodiscard]] QStringList allowed_categories(bool game);

// The price field read exactly: ASCII digits with an optional "." and digits, as cents
// rounded half away from zero at the third decimal. None for anything else, for a price
// between 0 and 1 yuan, and above 100,000,000 yuan.
[[nodiscard]] std::optional<qint64> price_cents(const QString& text);
// The price field's text of stored cents: "0", whole yuan without decimals, else the shortest
// decimals that read back as the same cents.
[[nodiscard]] QString price_text(qint64 cents);

// The review-state banner of a listing: its text and which colour it takes.
struct ListingBanner {
    enum class Tone { Pending, Rejected, Live, Down } tone;
    QString text;
};
[[nodiscard]] ListingBanner listing_banner(const project::MyListing& listing);

// The publish dialog of the open project: loads its market state, fills the listing's form,
// takes screenshots of the running preview, checks and submits the listing for review, then
// shows the outcome. Modal over the window; deletes itself when closed; UI thread only.
class PublishDialog final : public ModalOverlay {
    Q_OBJECT
public:
    struct Deps {
        WebOpener open;
        // Usage events; the shared metrics when empty.
        project::MarketPublish::Track track;
    };

    PublishDialog(QWidget* parent, project::ProjectWorkspace& workspace,
        zrv::preview::PreviewHub* hub, Deps deps = {});
    ~PublishDialog() override;

    void shoot();
    void submit();
    void remove_shot(int index);
    void set_category(const QString& category);
    void set_agreed(bool agreed);
    void open_market();

    [[nodiscard]] bool game() const;
    [[nodiscard]] const std::optional<project::MarketInfo>& info() const { return m_info; }
    [[nodiscard]] const std::optional<QString>& load_error() const { return m_load_error; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool shooting() const { return m_shooting; }
    [[nodiscard]] const QStringList& shots() const { return m_shots; }
    [[nodiscard]] const QString& category() const { return m_category; }
    [[nodiscard]] const std::optional<cloud::Json>& result() const { return m_result; }
    [[nodiscard]] QLineEdit* title_field() const { return m_title; }
    [[nodiscard]] QLineEdit* summary_field() const { return m_summary; }
    [[nodiscard]] QPlainTextEdit* desc_field() const { return m_desc; }
    [[nodiscard]] QPlainTextEdit* notes_field() const { return m_notes; }
    [[nodiscard]] QLineEdit* price_field() const { return m_price; }
    [[nodiscard]] QComboBox* category_box() const { return m_category_box; }
    [[nodiscard]] QCheckBox* agree_box() const { return m_agree; }
    [[nodiscard]] bool add_tile_shown() const;
    [[nodiscard]] QString banner_text() const;
    [[nodiscard]] QString result_title() const;
    [[nodiscard]] QString result_text() const;

Q_SIGNALS:
    // Loading, a shot or a submission ended.
    void settled();

protected:
    void on_dismiss() override { close_overlay(); }
    // Answers that arrive once the dialog is closed change nothing, even before it is gone.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject*, QEvent*) override;

private:
    void load();
    void fill(const project::MarketInfo& info);
    void rebuild();
    void rebuild_shots();
    void place();
    [[nodiscard]] QWidget* build_form();
    [[nodiscard]] QWidget* build_result();

    bool m_closed { false };
    QPointer<project::ProjectWorkspace> m_workspace;
    QPointer<zrv::preview::PreviewHub> m_hub;
    Deps m_deps;
    QPointer<project::MarketPublish> m_market;
    std::optional<project::MarketInfo> m_info;
    std::optional<QString> m_load_error;
    std::optional<QString> m_error;
    bool m_busy { false };
    bool m_shooting { false };
    bool m_agreed { false };
    QString m_category;
    QStringList m_shots;
    std::optional<cloud::Json> m_result;

    QStackedWidget* m_middle;
    QLabel* m_load_label;
    QWidget* m_form;
    QWidget* m_result_view;
    QLabel* m_banner;
    QWidget* m_banner_box;
    QLineEdit* m_title;
    QComboBox* m_category_box;
    QLineEdit* m_price;
    QLineEdit* m_summary;
    QPlainTextEdit* m_desc;
    QPlainTextEdit* m_notes;
    QWidget* m_strip;
    QWidget* m_add_tile;
    Btn* m_add;
    QLabel* m_signed;
    QWidget* m_agree_row;
    QCheckBox* m_agree;
    QLabel* m_error_label;
    QScrollArea* m_form_scroll { nullptr };
    QWidget* m_footer;
    Btn* m_submit;
    QLabel* m_result_title;
    QLabel* m_result_text;
};

// Opens the publish dialog over the context's window.
PublishDialog* show_publish_dialog(QWidget* context, project::ProjectWorkspace& workspace,
    zrv::preview::PreviewHub* hub, PublishDialog::Deps deps = {});

} // namespace zrv::ui::workbench
