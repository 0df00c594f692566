#pragma once

#include <QLatin1String>

// Every key of the preference store, in one table. Keys ending in ":" are prefixes, followed
// directly by the id their comment names. The store is shared: Prefs reads and writes most of
// them, the localisation, the usage metrics and the cloud client each keep their own through
// a handle of their own.
namespace zrv::app::pref_keys {

// colour theme: "system", "light" or "dark"
inline constexpr QLatin1String kTheme { "theme" };
// editor font size, 12..20
inline constexpr QLatin1String kFontSize { "fontSize" };
inline constexpr QLatin1String kWordWrap { "wordWrap" };
inline constexpr QLatin1String kTabSize { "ed:tab" };
inline constexpr QLatin1String kAutoCloseTag { "ed:close" };
inline constexpr QLatin1String kCompletion { "ed:complete" };
inline constexpr QLatin1String kFormatOnSave { "ed:fmtsave" };
inline constexpr QLatin1String kAutoSaveMs { "ed:save" };
inline constexpr QLatin1String kLiveReload { "pv:live" };
inline constexpr QLatin1String kPreviewLandscape { "pv:land" };
inline constexpr QLatin1String kPreviewOpen { "pv:open" };
inline constexpr QLatin1String kConsoleOpen { "console:open" };
inline constexpr QLatin1String kPreviewX { "pv:x" };
inline constexpr QLatin1String kPreviewY { "pv:y" };
inline constexpr QLatin1String kPreviewTop { "pv:top" };
inline constexpr QLatin1String kPreviewScale { "pv:scale" };
// + pane name
inline constexpr QLatin1String kLayoutPrefix { "lay:" };
inline constexpr QLatin1String kBenchMode { "bench:mode" };
inline constexpr QLatin1String kReopenLast { "home:reopen" };
inline constexpr QLatin1String kLastProject { "home:last" };
inline constexpr QLatin1String kAgentSide { "ag:side" };
// + project id
inline constexpr QLatin1String kThreadPrefix { "ag:t:" };
inline constexpr QLatin1String kAgentOpen { "ag:open" };
inline constexpr QLatin1String kModel { "ai:model" };
inline constexpr QLatin1String kAiMode { "ai:mode" };
inline constexpr QLatin1String kThink { "ai:think" };
inline constexpr QLatin1String kSendKey { "ai:send" };
inline constexpr QLatin1String kLocalApproval { "ai:approve" };
inline constexpr QLatin1String kLocalTools { "ai:local" };
inline constexpr QLatin1String kCloudTools { "ai:cloud" };
inline constexpr QLatin1String kAiPreview { "ai:preview" };
inline constexpr QLatin1String kAttSave { "ai:attSave" };
inline constexpr QLatin1String kRecordMic { "rec:mic" };
inline constexpr QLatin1String kAutoUpdate { "up:auto" };
inline constexpr QLatin1String kSkipBuild { "up:skip" };
inline constexpr QLatin1String kPendingNotes { "up:notes" };
inline constexpr QLatin1String kLastBuild { "up:last" };
// + project id
inline constexpr QLatin1String kCompileRoutePrefix { "cm:" };
// + project id
inline constexpr QLatin1String kShareTokenPrefix { "share:" };
// + project id
inline constexpr QLatin1String kMirrorNamePrefix { "mirror:" };
// + user id
inline constexpr QLatin1String kFoldersPrefix { "folders:" };
// + user id
inline constexpr QLatin1String kExtensionsPrefix { "ext:" };
// kept by the localisation
inline constexpr QLatin1String kLang { "lang" };
// kept by the usage metrics
inline constexpr QLatin1String kDeviceId { "did" };
// kept by the usage metrics
inline constexpr QLatin1String kStatsOn { "stat:on" };
// kept by the usage metrics
inline constexpr QLatin1String kMetricsQueue { "metrics:q" };
// an older install's session cookie, taken over by the cloud client
inline constexpr QLatin1String kLegacyCookie { "cookie" };

} // namespace zrv::app::pref_keys
