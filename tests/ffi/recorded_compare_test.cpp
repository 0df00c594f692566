// The engine's reviewed answers beside Chromium's recording of the same page as HTML: card
// rectangles and intersection observer entries after the same scrolls.

#include "engine/json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string kApps = std::string(ZRV_FIXTURES_DIR) + "/apps/";

// The data answers of a script's lines: each "eval" whose text is a JSON object.
std::vector<zrv::JsonValue> answers_in(const std::string& path)
{
    std::vector<zrv::JsonValue> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        auto v = zrv::json::parse(line);
        if (v.is_error() || !v.value().contains("eval") || !v.value()["eval"].is_string()) continue;
        auto inner = zrv::json::parse(v.value()["eval"].get<std::string>());
        if (inner.is_ok() && inner.value().is_object()) out.push_back(std::move(inner).value());
    }
    return out;
}

struct Entry {
    double ratio = 0, top = 0, seen = 0;
};

// "id ratio top=T seen=S" by id.
std::map<std::string, Entry> entries_of(const zrv::JsonValue& answer)
{
    std::map<std::string, Entry> out;
    for (const auto& e : answer["entries"]) {
        char id[32] = {};
        Entry entry;
        if (std::sscanf(e.get<std::string>().c_str(), "%31s %lf top=%lf seen=%lf", id, &entry.ratio,
                &entry.top, &entry.seen)
            == 4)
            out[id] = entry;
    }
    return out;
}

// Every card's top agrees within 0.5 px, and so does every observer entry (its ratio within
// 0.01). The one listed difference: Chromium's first report includes the cards that do not
// intersect (ratio 0), ours only those that do.
TEST(RecordedCompare, ObserversAgreeWithChromium)
{
    const auto ours = answers_in(kApps + "observe_compare.jsonl");
    const auto theirs = answers_in(kApps + "observe_compare.chromium.jsonl");
    ASSERT_EQ(ours.size(), 4u);
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t step = 0; step < ours.size(); ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const auto& a = ours[step]["tops"];
        const auto& b = theirs[step]["tops"];
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_NEAR(a[i].get<double>(), b[i].get<double>(), 0.5) << "card " << i;
        auto mine = entries_of(ours[step]);
        auto recorded = entries_of(theirs[step]);
        if (step == 0) std::erase_if(recorded, [](const auto& e) { return e.second.ratio == 0; });
        ASSERT_EQ(mine.size(), recorded.size());
        for (const auto& [id, e] : recorded) {
            SCOPED_TRACE(id);
            ASSERT_TRUE(mine.contains(id));
            EXPECT_NEAR(mine[id].ratio, e.ratio, 0.01);
            EXPECT_NEAR(mine[id].top, e.top, 0.5);
            EXPECT_NEAR(mine[id].seen, e.seen, 0.5);
        }
    }
}

} // namespace
