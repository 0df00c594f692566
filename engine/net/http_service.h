#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/wxfs/resolve.h"

// The mini program's HTTP: requests, downloads and uploads run as transfers of one libcurl
// multi handle on the thread "zorv-http" (at most 16 at once, later ones wait in order);
// results, header and progress events and streamed blocks wait in stores keyed by (owner,
// task id) until the owner's engine thread takes them; the room of large bodies is faulted in
// ahead of them on "zorv-http-room". Installed as the bridge's network service when an engine
// is made.
namespace zrv::net {

// The largest response body a request or a fetch keeps (200 MiB); past it the transfer fails.
inline constexpr uint64_t kBodyLimit = 209'715'200;

// Replaces the bridge's default network with this one; a service a host or a test installed
// stays. Idempotent; any thread.
void install_network_service();

// Fixes the roots the owner's downloads and uploads resolve against, for an engine that
// registers no bridge natives for its owner (a web game's pages); a bridge's owner takes its
// engine's roots when its natives are registered. Nothing while another service is installed.
void fix_owner_roots(uint64_t owner, const wxfs::Roots& roots);

// Tests only: the certificate authorities HTTPS trusts (none: the system's store).
void set_ca_file_for_testing(std::optional<std::string> path);
// What set_ca_file_for_testing() gave, for every client of this module.
[[nodiscard]] std::optional<std::string> trusted_test_ca();

// The next buffered block, and the whole buffered body, of a streamed request of `owner`:
// for callers that hand them on as text instead of through the runtime's natives. None when
// nothing is buffered or the engine's own service is not installed.
[[nodiscard]] std::optional<std::string> take_stream_chunk(uint64_t owner, uint32_t id);
[[nodiscard]] std::optional<std::string> take_stream_body(uint64_t owner, uint32_t id);

} // namespace zrv::net
