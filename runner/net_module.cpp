// The network module's entry: the cloud client's transport over Qt Network. The client itself
// stays in the executable and binds this module's calls back to it through the symbols the
// executable exports.
#include "app/core/app/updater.h"
#include "app/core/net/api_transport.h"

extern "C" __attribute__((visibility("default"))) zrv::cloud::ApiTransport*
tobrin_net_create_transport(const zrv::cloud::Api::Config* config)
{
    if (!config) return nullptr;
    return zrv::cloud::make_network_transport(*config).release();
}

// The updater's package download, over this module's Qt Network.
extern "C" __attribute__((visibility("default"))) void tobrin_net_fetch_update(
    zrv::app::DownloadJob* job, std::function<void(zrv::app::PathResult)>* done)
{
    if (!job || !done) return;
    zrv::app::fetch_update(std::move(*job), std::move(*done));
}
