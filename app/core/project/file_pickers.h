#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace zrv::project {

// The platform's file pickers as the project side asks for them. The IDE answers with its
// dialogs; tests answer directly. UI thread only; each call completes through its callback.
class FilePickers {
public:
    using Picked = std::function<void(std::optional<QString>)>;

    virtual ~FilePickers() = default;
    // A folder to import.
    virtual void pick_folder(Picked done) = 0;
    // A ZIP file to import.
    virtual void pick_zip(Picked done) = 0;
    // Where to save an export, suggesting the file name.
    virtual void pick_save(const QString& suggested, Picked done) = 0;
};

} // namespace zrv::project
