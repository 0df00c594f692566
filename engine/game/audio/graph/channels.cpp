/*
 * Splits one input into mono outputs, or gathers the first channel of several inputs into one
 * output; outputs and channels without a source stay silent because they are reset first.
 */
#include "engine/game/audio/graph/channels.h"

#include <algorithm>

namespace zrv::game::audio::graph {

bool Splitter::process(const ProcessCtx&, const std::vector<Bus>& inputs, std::vector<Param>&,
    std::vector<Bus>& outputs)
{
    const Bus* in = inputs.empty() ? nullptr : &inputs[0];
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        outputs[i].reset(1);
        if (in && i < in->channels()) std::copy_n(in->channel(i), kQuantum, outputs[i].channel(0));
    }
    return false;
}

bool Merger::process(const ProcessCtx&, const std::vector<Bus>& inputs, std::vector<Param>&,
    std::vector<Bus>& outputs)
{
    if (outputs.empty()) return false;
    Bus& out = outputs[0];
    // The smaller of the two limits also keeps inputs[i] in range in the loop below.
    out.reset(std::min(out.capacity(), inputs.size()));
    for (std::size_t i = 0; i < out.channels(); ++i)
        if (inputs[i].channels() > 0) std::copy_n(inputs[i].channel(0), kQuantum, out.channel(i));
    return false;
}

} // namespace zrv::game::audio::graph
