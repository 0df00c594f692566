#pragma once

#include "app/core/app/pref_keys.h"

#include <chrono>

namespace zrv::cloud {

// The IDE's version as the service sees it (User-Agent, metrics).
inline constexpr const char* kAppVersion = "1.0.1";
inline constexpr int kAppBuild = 3;

// Entry of the session cookie in the credential store, and the preference key an older
// install kept it under in clear.
inline constexpr const char* kCookieKey = app::pref_keys::kLegacyCookie.data();
inline constexpr const char* kSessionCookieName = "ide_session";
// The service name the credential store files our entries under.
inline constexpr const char* kCredentialService = "TobrinIDE";

inline constexpr std::chrono::milliseconds kDefaultTimeout { 25'000 };
inline constexpr std::chrono::milliseconds kLongTimeout { 60'000 };
inline constexpr std::chrono::milliseconds kConnectTimeout { 12'000 };
inline constexpr std::chrono::seconds kKeepAliveIdle { 60 };

// Bodies up to this many encoded bytes go out plain even where gzip is allowed.
inline constexpr qsizetype kGzipThreshold = 16'384;

// Network failure texts; translated when the error is made.
inline constexpr const char* kTextTooSlow = "网络太慢了，稍后再试";
inline constexpr const char* kTextUnreachable = "连不上服务器：检查一下网络";
inline constexpr const char* kTextTlsFailed = "安全连接失败：检查系统时间或网络";
inline constexpr const char* kTextInterrupted = "连接中断了，再试一次";
// An answer the client refuses to read (JSON nested deeper than any answer of the service).
inline constexpr const char* kTextUnreadable = "服务器的回答读不了，稍后再试";

} // namespace zrv::cloud
