#pragma once

#include "app/core/ext/extensions.h"
#include "app/ui/dialogs/dialogs.h"

#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace zrv::cloud {
class Api;
}

namespace zrv::ui {
class Btn;
class Seg;
}

namespace zrv::ui::extensions {

// Adds the user's own extension: a skill, an MCP server (local command or remote address) or
// a plugin manifest pasted or read from a file. Inputs keep their text across kinds. Deletes
// itself once closed; UI thread only.
class CustomExtDialog : public ModalOverlay {
    Q_OBJECT
public:
    static constexpr qint64 kMaxManifestBytes = 512 * 1024;

    CustomExtDialog(QWidget* parent, cloud::Api& api, ext::Extensions& catalogue,
        const QString& kind = QStringLiteral("skill"));

    void set_kind(const QString& kind);
    void set_transport(const QString& transport);
    [[nodiscard]] const QString& kind() const { return m_kind; }
    [[nodiscard]] QLineEdit* name_field() const { return m_name; }
    [[nodiscard]] QLineEdit* desc_field() const { return m_desc; }
    [[nodiscard]] QLineEdit* url_field() const { return m_url; }
    [[nodiscard]] QLineEdit* command_field() const { return m_cmd; }
    [[nodiscard]] QPlainTextEdit* body_field() const { return m_body; }
    [[nodiscard]] QPlainTextEdit* manifest_field() const { return m_manifest; }
    [[nodiscard]] std::optional<QString> error() const { return m_error; }
    [[nodiscard]] bool busy() const { return m_busy; }
    // Reads a chosen manifest file into the input; the size is checked before reading.
    void take_file(const QString& path);
    void fill_example();
    void save();
    void cancel();
    // The fields object a skill or MCP server is sent as.
    [[nodiscard]] ext::Json fields() const;

Q_SIGNALS:
    // Once: true after an add or import, false when closed otherwise.
    void done(bool added);

protected:
    void on_dismiss() override { cancel(); }

private:
    void rebuild();
    void pick();
    void finish(bool added);
    void set_error(std::optional<QString> error);

    cloud::Api& m_api;
    ext::Extensions& m_catalogue;
    QString m_kind;
    QString m_transport = QStringLiteral("stdio");
    QLineEdit* m_name;
    QLineEdit* m_desc;
    QPlainTextEdit* m_body;
    QLineEdit* m_url;
    QLineEdit* m_cmd;
    QPlainTextEdit* m_manifest;
    std::optional<QString> m_error;
    bool m_busy = false;
    bool m_finished = false;
    QVBoxLayout* m_fields = nullptr;
    QWidget* m_fields_box = nullptr;
    QLabel* m_error_label = nullptr;
    Seg* m_kind_seg = nullptr;
    Btn* m_save = nullptr;
};

// Shows the dialog on the kind "skill"; done gets true when something was added.
CustomExtDialog* show_custom_ext(
    QWidget* parent, cloud::Api& api, ext::Extensions& catalogue, std::function<void(bool)> done);

}
