#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <utility>

#include "engine/game/audio/cmd.h"

// Produces every sample a game plays: 32 voices for decoded sounds plus the WebAudio graph,
// mixed into an interleaved float buffer and clipped. Owned by the device callback or the
// offline output; render() runs on exactly one thread at a time and takes no lock.
namespace zrv::game::audio {

class Mixer {
public:
    static std::pair<std::unique_ptr<Mixer>, Ends> create(
        std::shared_ptr<graph::Counters> counters, std::uint32_t sample_rate, std::size_t channels);
    ~Mixer();

    // Fills exactly n interleaved samples.
    void render(float* buffer, std::size_t n);

    [[nodiscard]] std::size_t channels() const { return m_channels; }
    [[nodiscard]] std::uint32_t sample_rate() const { return m_sample_rate; }
    [[nodiscard]] graph::Graph& graph() { return *m_graph; }

private:
    struct Voice {
        double position { 0 };
        inner_audio::Pcm pcm;
        std::uint32_t generation { 0 };
        float target { 1 };
        float gain { 1 };
        float rate { 1 };
        bool looping { false };
        std::uint8_t state { 2 };
    };
    Mixer() = default;
    void apply(Cmd& c);
    void retire(Retired item);
    void retire(std::optional<Retired> item)
    {
        if (item) retire(std::move(*item));
    }
    Voice* voice(std::uint64_t index, std::uint32_t generation);
    void render_voices(float* b, std::size_t frames);
    void render_graph(float* b, std::size_t frames);

    std::unique_ptr<graph::Graph> m_graph;
    std::array<Voice, kVoices> m_voices {};
    ring::Consumer<Cmd> m_commands;
    ring::Producer<Report> m_reports;
    ring::Producer<Retired> m_retired;
    std::unique_ptr<ring::Producer<Ended>> m_ended;
    std::size_t m_channels { 2 };
    std::uint32_t m_sample_rate { 48000 };
    bool m_suspended { false };
};

} // namespace zrv::game::audio
