#pragma once

#include "app/ui/settings/storage.h"

#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace zrv::settings {

// The card of the storage section: each folder of local data with its size, the total of
// what can be cleared, and buttons to clear one folder or all (the mirror folder can only be
// opened). Measuring and clearing run on the thread pool; the last list stays on screen while
// a new scan runs. UI thread only.
class StorageCard : public QWidget {
    Q_OBJECT
public:
    explicit StorageCard(StorageRoots roots, QWidget* parent = nullptr);

    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] const std::optional<std::vector<StorageItem>>& items() const { return m_items; }
    // Clears the clearable items among these, then scans again.
    void clear(std::vector<StorageItem> items);

signals:
    // A scan finished (after a clear too); `freed` is set after a clear.
    void scanned();
    void cleared(qint64 freed);

private:
    void scan(std::optional<qint64> freed = std::nullopt);
    void redraw();

    StorageRoots m_roots;
    std::optional<std::vector<StorageItem>> m_items;
    bool m_busy = false;
    QVBoxLayout* m_layout;
};

} // namespace zrv::settings
