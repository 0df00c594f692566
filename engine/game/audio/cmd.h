/*
 * Defines the values carried by the rings between the engine thread and the mixer. Graph commands
 * name a slot or a context, while playback commands name a voice together with a generation.
 * Nodes, plans and timelines travel in unique_ptrs, so a command hands over ownership and Cmd can
 * be moved but not copied.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <variant>

#include "engine/game/audio/graph/graph.h"
#include "engine/game/audio/ring.h"
#include "engine/inner_audio/pcm.h"

// The records that cross between the engine thread and the mixer: commands in, voice reports,
// retired objects and ended source slots out.
namespace zrv::game::audio {

using graph::Retired;

namespace cmd {
struct InsertSlot {
    std::uint32_t slot { 0 };
    std::unique_ptr<graph::Slot> node;
};
struct RemoveSlot {
    std::uint32_t slot { 0 };
};
struct SetPlan {
    std::uint64_t ctx { 0 };
    std::unique_ptr<graph::Plan> plan;
};
struct SetRunning {
    bool running { false };
    std::uint64_t ctx { 0 };
    // A new context: the mixer zeroes its played-frame counter before its first quantum.
    bool reset_clock { false };
};
// The value is always present, but the timeline pointer may be null, so test it before use.
struct SetTimeline {
    std::uint16_t param { 0 };
    std::uint32_t slot { 0 };
    double value { 0 };
    std::unique_ptr<graph::Timeline> timeline;
};
struct NodeMsg {
    std::uint32_t slot { 0 };
    graph::Msg msg;
};
struct SetInput {
    std::uint16_t input { 0 };
    std::uint32_t slot { 0 };
    graph::InSpec spec;
};
// Carries the samples along with the full starting state, so volume, rate and looping need no
// separate commands at the start.
struct Play {
    inner_audio::Pcm pcm;
    std::uint64_t voice { 0 };
    double start { 0 };
    std::uint32_t generation { 0 };
    float volume { 1 };
    float rate { 1 };
    bool looping { false };
};
struct Pause {
    std::uint64_t voice { 0 };
    std::uint32_t generation { 0 };
};
struct Resume {
    std::uint64_t voice { 0 };
    std::uint32_t generation { 0 };
};
struct Stop {
    std::uint64_t voice { 0 };
    std::uint32_t generation { 0 };
};
struct Seek {
    std::uint64_t voice { 0 };
    double position { 0 };
    std::uint32_t generation { 0 };
};
struct SetVolume {
    std::uint64_t voice { 0 };
    std::uint32_t generation { 0 };
    float volume { 1 };
};
struct SetRate {
    std::uint64_t voice { 0 };
    std::uint32_t generation { 0 };
    float rate { 1 };
};
struct SetLoop {
    std::uint64_t voice { 0 };
    std::uint32_t generation { 0 };
    bool looping { false };
};
// Names no context or voice, unlike SetRunning, which applies to the one in `ctx`.
struct SetSuspended {
    bool suspended { false };
};
} // namespace cmd

using Cmd = std::variant<cmd::InsertSlot, cmd::RemoveSlot, cmd::SetPlan, cmd::SetRunning,
    cmd::SetTimeline, cmd::NodeMsg, cmd::SetInput, cmd::Play, cmd::Pause, cmd::Resume, cmd::Stop,
    cmd::Seek, cmd::SetVolume, cmd::SetRate, cmd::SetLoop, cmd::SetSuspended>;

enum class ReportKind : std::uint8_t { Progress = 0, Ended = 1 };

// Repeats the voice and generation pair used by the playback commands, so a report from an earlier
// generation can be told from a current one.
struct Report {
    std::uint64_t voice { 0 };
    double position { 0 };
    std::uint32_t generation { 0 };
    ReportKind kind { ReportKind::Progress };
};

using Ended = std::uint32_t;

inline constexpr std::size_t kCmdCapacity = 1024;
// Spread over 32 voices, 4096 entries leave room for 128 unread reports per voice.
inline constexpr std::size_t kReportCapacity = 4096;
inline constexpr std::size_t kRetiredCapacity = 4096;
inline constexpr std::size_t kEndedCapacity = 1024;
inline constexpr std::size_t kVoices = 32;

// The engine thread's ends of the four rings.
struct Ends {
    // The only end that sends; the other three are drained by the engine thread.
    ring::Producer<Cmd> commands;
    ring::Consumer<Report> reports;
    ring::Consumer<Retired> retired;
    ring::Consumer<Ended> ended;
};

} // namespace zrv::game::audio
