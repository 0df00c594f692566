#pragma once

#include "app/ui/workbench/preview/console_hub.h"
#include "app/ui/workbench/preview/json_tab.h"

#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace zrv::ui::preview {

// The script the storage tab polls: size and limit in KB and every entry, as JSON.
extern const char* const kStorageScript;

struct StorageEntry {
    QString key;
    nlohmann::ordered_json value;
    // A string unchanged, any other value as one line of JSON.
    QString shown;
};

// One polled storage listing.
struct StorageListing {
    QList<StorageEntry> entries;
    // "{n} 项 · {kb} / {limit} KB".
    QString summary;
};

// The listing of a polled value; none when the value is not a JSON object (the engine
// answers an empty text when it is not running).
[[nodiscard]] std::optional<StorageListing> storage_listing(const QString& value);
// The code that removes one entry.
[[nodiscard]] QString storage_remove_code(const QString& key);
// The code that stores an edited answer: JSON when it parses, else the text itself.
[[nodiscard]] QString storage_set_code(const QString& key, const QString& answer);
// The text an edit starts from: a string unchanged, else JSON indented by two spaces.
[[nodiscard]] QString storage_edit_initial(const nlohmann::ordered_json& value);

// The mini program's (or mini game's) local storage, polled while shown, with editing,
// deleting and clearing through scripts run in the preview. UI thread only.
class StorageTab final : public QWidget {
    Q_OBJECT
public:
    explicit StorageTab(PreviewDebugHub& hub, QWidget* parent = nullptr);

    // Asks for a new value of the entry and stores it.
    void edit(const QString& key, const nlohmann::ordered_json& value);
    // Runs a storage operation in the preview, then polls at once; failures show a toast.
    void run(const QString& code);
    // Asks before clearing everything.
    void clear_all();

    [[nodiscard]] TabPoller& poller() { return m_poller; }
    [[nodiscard]] const std::optional<StorageListing>& listing() const { return m_listing; }
    // The message shown instead of the listing, else none.
    [[nodiscard]] std::optional<QString> placeholder() const;

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void rebuild();

    PreviewDebugHub& m_hub;
    TabPoller m_poller;
    std::optional<StorageListing> m_listing;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
    std::optional<QString> m_placeholder;
};

} // namespace zrv::ui::preview
