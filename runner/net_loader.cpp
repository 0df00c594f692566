// The executable's side of the network module. Built into the executable itself rather than
// the runner library: its make_api_transport stands in for the network library's, so the
// linker takes no network code into the launch and --as-needed drops Qt Network and the
// Kerberos, proxy and TLS libraries behind it.
#include "app/core/app/updater.h"
#include "app/core/net/api_transport.h"
#include "engine/base/log.h"
#include "runner/module_entry.h"

namespace zrv::cloud {

std::unique_ptr<ApiTransport> make_api_transport(const Api::Config& config)
{
    using Create = ApiTransport* (*)(const Api::Config*);
    static Create create = nullptr;
    if (!create) {
        auto entry = runner::open_module_entry(QStringLiteral("libtobrin-net.so"),
            QStringLiteral(TOBRIN_NET_MODULE_PATH), "tobrin_net_create_transport", "网络模块");
        if (!entry) {
            ZRV_LOG("runner", "{}", entry.error().message);
            return nullptr;
        }
        create = reinterpret_cast<Create>(*entry);
    }
    return std::unique_ptr<ApiTransport>(create(&config));
}

} // namespace zrv::cloud

namespace zrv::app {

void fetch_update(DownloadJob job, std::function<void(PathResult)> done)
{
    using Fetch = void (*)(DownloadJob*, std::function<void(PathResult)>*);
    static Fetch fetch = nullptr;
    if (!fetch) {
        auto entry = runner::open_module_entry(QStringLiteral("libtobrin-net.so"),
            QStringLiteral(TOBRIN_NET_MODULE_PATH), "tobrin_net_fetch_update", "网络模块");
        if (!entry) {
            ZRV_LOG("runner", "{}", entry.error().message);
            return done(UpdateError { QString::fromStdString(entry.error().message) });
        }
        fetch = reinterpret_cast<Fetch>(*entry);
    }
    fetch(&job, &done);
}

} // namespace zrv::app
