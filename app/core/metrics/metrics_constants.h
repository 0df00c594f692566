/*
 * Fixes the storage keys, upload path, and size and time limits of metrics at compile time.
 */
#pragma once

#include "app/core/app/pref_keys.h"

namespace zrv::metrics {

// data() drops the length, so the text in pref_keys must be null-terminated to be read as a C
// string.
inline constexpr const char* kKeyDeviceId = app::pref_keys::kDeviceId.data();
inline constexpr const char* kKeyEnabled = app::pref_keys::kStatsOn.data();
inline constexpr const char* kKeyQueue = app::pref_keys::kMetricsQueue.data();
inline constexpr const char* kUploadPath = "/api/app/events";
inline constexpr const char* kPlatform = "ide-linux";

inline constexpr int kQueueCap = 500;
inline constexpr int kBatchSize = 100;
inline constexpr int kFlushAt = 50;
inline constexpr int kRecentCap = 30;
inline constexpr int kMessageCut = 500;
inline constexpr int kStackLines = 40;
inline constexpr int kOsCut = 60;
// 30 minutes, or 1,800,000 ms; LL keeps the product in 64 bits.
inline constexpr qint64 kSessionRenewMs = 30LL * 60 * 1000;
inline constexpr int kFlushIntervalMs = 60'000;
inline constexpr int kSaveDelayMs = 1'000;

} // namespace zrv::metrics
