#pragma once

namespace zrv::runtime {

class MiniApp;
class AppWxsHost;
struct TimerState;
struct HostRequest;

} // namespace zrv::runtime
