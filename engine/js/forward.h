#pragma once

namespace zrv::js {

class JsRuntime;
class JsEntry;
class ThreadEngine;
class Watchdog;
class RejectionList;
class InterruptHandle;
class FastFns;
class MiniAppApi;
struct Prelude;
struct BinaryView;

} // namespace zrv::js
