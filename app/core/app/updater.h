#pragma once

#include "app/core/app/settings_registry.h"

#include "engine/base/result.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace zrv::cloud {
class Api;
}

namespace zrv::app {

// One release the service offers, read once from its answer.
struct UpdateInfo {
    QString version;
    qint64 build { 0 };
    QString notes;
    QString url;
    qint64 size { 0 };
    bool force { false };
    QString sha256;

    // None when the answer is not an object or a number field is not a number.
    [[nodiscard]] static std::optional<UpdateInfo> of(const nlohmann::ordered_json& answer);
    // The last path segment of the address when it is a plain name (letters, digits, "_",
    // "." and "-", and not dots only), else a name made from the version and build.
    [[nodiscard]] QString file_name() const;
};

enum class UpPhase { Idle, Downloading, Ready, Installing, Failed };

// What one install attempt came to: ok means the swap has started and the IDE quits now.
struct InstallResult {
    bool ok { false };
    std::optional<QString> message;
};

// Why a download or a digest failed, as the user reads it.
struct UpdateError {
    QString message;
};
using PathResult = Result<QString, UpdateError>;

// What a package download is told and tells back.
struct DownloadJob {
    QString url;
    QString folder; // the updates folder
    QString file_name;
    QString sha256;
    qint64 size { 0 };
    QByteArray extra_ca; // PEM authorities trusted besides the system's (the test service)
    std::function<bool()> cancelled;
    std::function<void(qint64 received, qint64 total)> progress;
};

// Streams a package into folder/file_name + ".part" (resumed with a range request), checks
// its SHA-256 and renames it into place. A package already there with the right digest is
// used as it is. "已取消" when cancelled. UI thread; the transfer runs on the event loop.
void download_update(
    DownloadJob job, QNetworkAccessManager& network, std::function<void(PathResult)> done);
// download_update over the process's own network stack (made on first use, without cookies).
// The IDE's executable takes it from the network module.
void fetch_update(DownloadJob job, std::function<void(PathResult)> done);
[[nodiscard]] PathResult file_sha256(const QString& path);

// Unpacks a package into an empty stage folder. Refuses entries that climb out ("..",
// absolute names), links and other special entries, and archives past the size and count
// caps; nothing is run or made executable except what the archive marks as such.
[[nodiscard]] Result<void, QString> unpack_package(const QString& zip, const QString& stage);

// Where an install goes and how: the running tree, the folder for stage, script and log.
struct InstallPlan {
    QString updates; // the updates folder
    QString package;
    qint64 build { 0 }; // the offered build the package must carry
    QString app_id; // our application id the package must carry
    QString install_tree; // the running install tree (holds our marker), empty when unknown
    bool dry_run { false };
    // Starts the script detached; the default runs /bin/sh through setsid.
    std::function<bool(const QStringList& arguments)> start;
    // Shows a folder in the file manager.
    std::function<void(const QString& path)> reveal;
};
[[nodiscard]] InstallResult install_update(const InstallPlan& plan, QString* error);
// The swap script's text: waits for the IDE, swaps the trees keeping ".previous" for rollback,
// relaunches and logs.
[[nodiscard]] QByteArray swap_script();
// The install tree of the running IDE: the folder of /proc/self/exe when it carries our
// marker file, else empty.
[[nodiscard]] QString current_install_tree();
inline constexpr char kReleaseMarker[] = "tobrin-release.json";
inline constexpr char kAppId[] = "dev.tobrin.ide";

// Asks the service for a newer release, downloads it with resume and checks it, and installs
// it by handing the tree swap to a detached script before quitting. One shared instance made
// by the application object; UI thread only.
class Updater final : public QObject, public UpdateSource {
    Q_OBJECT
public:
    explicit Updater(cloud::Api& api, QObject* parent = nullptr);
    ~Updater() override;

    [[nodiscard]] static Updater* instance();

    [[nodiscard]] const std::optional<UpdateInfo>& info() const { return m_info; }
    [[nodiscard]] bool checking() const { return m_checking; }
    [[nodiscard]] const std::optional<QDateTime>& checked_at() const { return m_checked_at; }
    [[nodiscard]] UpPhase phase() const { return m_phase; }
    [[nodiscard]] qint64 received() const { return m_received; }
    [[nodiscard]] qint64 total() const { return m_total; }
    [[nodiscard]] const std::optional<QString>& file() const { return m_file; }
    [[nodiscard]] const std::optional<QString>& note() const { return m_note; }
    [[nodiscard]] std::optional<double> fraction() const;
    [[nodiscard]] static QString platform();
    [[nodiscard]] QString updates_dir() const;
    void set_updates_dir(const QString& folder) { m_updates_dir = folder; }
    // Where installs look for the running tree; tests point it at a fake one.
    void set_install_tree(const QString& tree) { m_install_tree = tree; }
    void set_launcher(std::function<bool(const QStringList&)> start) { m_start = std::move(start); }
    void set_reveal(std::function<void(const QString&)> reveal) { m_reveal = std::move(reveal); }
    // What the process does once the quit hooks have run for an install (exit(0) by default).
    void set_exit(std::function<void()> exit) { m_exit = std::move(exit); }

    void check(bool quiet, std::function<void()> done) override;
    void check_on_start(std::function<void(std::optional<UpdateInfo>)> done);
    // False when there is nothing to download.
    bool download(std::function<void()> done = {});
    void cancel() { m_cancel = true; }
    void skip();
    void install(bool dry_run = false);
    // The version and notes of a newer build that just started, once.
    [[nodiscard]] std::optional<std::pair<QString, QString>> take_whats_new();
    [[nodiscard]] QString absolute(const QString& url) const;

    // UpdateSource
    [[nodiscard]] std::optional<QString> error() const override { return m_error; }
    [[nodiscard]] std::optional<QString> offered() const override;
    [[nodiscard]] QString state() const override;
    [[nodiscard]] double progress() const override { return fraction().value_or(0); }

Q_SIGNALS:
    void changed();

private:
    cloud::Api& m_api;
    std::optional<UpdateInfo> m_info;
    bool m_checking { false };
    std::optional<QString> m_error;
    std::optional<QDateTime> m_checked_at;
    UpPhase m_phase { UpPhase::Idle };
    qint64 m_received { 0 };
    qint64 m_total { 0 };
    std::optional<QString> m_file;
    std::optional<QString> m_note;
    bool m_cancel { false };
    QDateTime m_last_notify;
    QString m_updates_dir;
    std::optional<QString> m_install_tree;
    std::function<bool(const QStringList&)> m_start;
    std::function<void(const QString&)> m_reveal;
    std::function<void()> m_exit;
};

}
