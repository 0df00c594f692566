// Linked in (tests, tools), the cloud client sends through the network transport directly.
// Its own file, so a program that brings its own make_api_transport (the IDE's executable,
// which loads the transport from a module) takes none of the network code.
#include "app/core/net/api_transport.h"

namespace zrv::cloud {

std::unique_ptr<ApiTransport> make_api_transport(const Api::Config& config)
{
    return make_network_transport(config);
}

} // namespace zrv::cloud
