#include "engine/canvas/fill_rule.h"

#include <algorithm>

namespace zrv::fill_rule {

namespace {
thread_local bool t_nonzero = false;
}

bool nonzero()
{
    return t_nonzero;
}

bool detail::exchange(bool value)
{
    return std::exchange(t_nonzero, value);
}

void nonzero_spans(std::vector<Crossing>& crossings, std::vector<float>& out)
{
    // Scanlines hold few crossings: insertion sort is stable and allocates nothing.
    if (crossings.size() <= 32) {
        for (size_t i = 1; i < crossings.size(); ++i) {
            const Crossing c = crossings[i];
            size_t j = i;
            for (; j > 0 && crossings[j - 1].x > c.x; --j)
                crossings[j] = crossings[j - 1];
            crossings[j] = c;
        }
    } else {
        std::stable_sort(crossings.begin(), crossings.end(),
            [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
    }

    // When no region is wound twice, even-odd pairing of the sorted crossings is the nonzero
    // answer already.
    int winding = 0;
    bool simple = true;
    for (size_t i = 0; i < crossings.size();) {
        size_t j = i;
        for (; j < crossings.size() && crossings[j].x == crossings[i].x; ++j)
            winding += crossings[j].direction;
        if (winding > 1 || winding < -1) {
            simple = false;
            break;
        }
        i = j;
    }
    if (simple) {
        for (const Crossing& c : crossings)
            out.push_back(c.x);
        return;
    }

    winding = 0;
    for (size_t i = 0; i < crossings.size();) {
        const int before = winding;
        size_t j = i;
        for (; j < crossings.size() && crossings[j].x == crossings[i].x; ++j)
            winding += crossings[j].direction;
        if ((before == 0) != (winding == 0)) out.push_back(crossings[i].x);
        i = j;
    }
}

} // namespace zrv::fill_rule
