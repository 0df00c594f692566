/*
 * Checks the memory account from the formatting of its text line, through the probe that counts
 * resident bytes, up to a running engine that prints the line when it is hidden. The first two
 * tests feed plain values and a fresh mapping. The last one launches a package, covers one page
 * with another, reads the breakdown and then captures stderr around on_hide, so navigation and
 * frames must come before the breakdown.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include <sys/mman.h>
#include <unistd.h>

#include "engine/host/frame/memory_report.h"
#include "engine/host/mini_engine.h"
#include "engine/sys/mem_probe.h"
#include "tests/engine/host/frame/stderr_capture.h"
#include "tests/support/temp_package.h"

namespace zrv::host::frame {
namespace {

constexpr uint64_t kMiB = 1048576;

TEST(MemoryReport, LineSortsByResidentAndSkipsEmptyHolders)
{
    struct Case {
        std::vector<MemItem> items;
        std::string line;
    };
    // Totals add resident bytes, not allocated ones: the second case gives 0.5 + 2.0 + 0.5 = 3.0,
    // and the third gives 2.0 although only b is named.
    const Case cases[] = {
        { {}, "内存（驻留/分配 MB）合计 0.0：" },
        // Largest resident first; equal ones keep their order.
        { { { "a", kMiB, kMiB / 2 }, { "b", 2 * kMiB, 2 * kMiB }, { "c", kMiB, kMiB / 2 } },
            "内存（驻留/分配 MB）合计 3.0：b 2.0/2.0，a 0.5/1.0，c 0.5/1.0" },
        // A holder of nothing is not named but its resident bytes count.
        { { { "a", 0, kMiB }, { "b", kMiB, kMiB } }, "内存（驻留/分配 MB）合计 2.0：b 1.0/1.0" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(memory_line(c.items), c.line);
}

TEST(MemoryReport, ProbeCountsWholeResidentPages)
{
    // sysconf returns -1 on failure, so the floor of 4096 keeps the size usable.
    const size_t page = size_t(std::max<long>(::sysconf(_SC_PAGESIZE), 4096));
    void* mapped
        = ::mmap(nullptr, page * 4, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* bytes = static_cast<unsigned char*>(mapped);
    EXPECT_EQ(sys::mem_probe::resident(bytes, 0), 0u);
    // An anonymous private mapping gets its physical pages on first touch, so nothing is resident
    // before the write below.
    EXPECT_EQ(sys::mem_probe::resident(bytes, page * 4), 0u) << "never touched";
    bytes[page] = 1;
    EXPECT_EQ(sys::mem_probe::resident(bytes + page + 10, 1), page) << "one byte, its page";
    bytes[page * 2] = 1;
    // Straddling the boundary: both pages.
    EXPECT_EQ(sys::mem_probe::resident(bytes + page * 2 - 1, 2), page * 2);
    ::munmap(mapped, page * 4);
}

// The background transition prints the account of a running engine; covered pages add their
// shots and kept canvases.
TEST(MemoryReport, HidingTheEnginePrintsTheAccount)
{
    test_support::TempPackage p({
        { "app.json", R"({"pages":["pages/a/a","pages/b/b"]})" },
        { "app.js", "App({});" },
        { "pages/a/a.wxml", "<view style=\"height:2000px;background:#f00\"></view>" },
        { "pages/a/a.js", "Page({});" },
        { "pages/b/b.wxml", "<view>b</view>" },
        { "pages/b/b.js", "Page({});" },
    });
    auto made = MiniEngine::new_with_options(
        p.root(), p.data(), 375, 812, {}, ZRV_MUST(EngineOptions::from_json("{}")), 2);
    ASSERT_TRUE(made.is_ok());
    auto& e = *made.value();
    ASSERT_TRUE(e.launch(std::nullopt).is_ok());
    (void)e.pump_ex(1000);
    ASSERT_TRUE(e.navigate("pages/b/b").is_ok());
    (void)e.pump_ex(1016);

    const auto items = e.memory_breakdown();
    std::map<std::string, MemItem> by_name;
    for (const MemItem& item : items)
        by_name[item.name] = item;
    // 375 by 812 at ratio 2 is 750 by 1624 pixels of four bytes, 4872000 in all.
    EXPECT_EQ(by_name["页面画布"].held, uint64_t(750) * 1624 * 4);
    EXPECT_GT(by_name["侧滑返回截图"].held, 0u) << "the covered page's shot";
    EXPECT_GT(by_name["留着的页面画布"].held, 0u) << "the covered page's canvas";
    EXPECT_GT(by_name["JS 堆（QuickJS）"].held, 0u);
    EXPECT_EQ(items.front().name, std::string("页面画布"));
    EXPECT_EQ(items.back().name, std::string("JS 堆（QuickJS）"));

    ::setenv("ZORV_MEM_LOG", "1", 1);
    // The capture has to start before on_hide, which writes the line while the variable is set.
    test_support::Stderr err;
    e.on_hide();
    ::unsetenv("ZORV_MEM_LOG");
    bool found = false;
    for (const std::string& line : err.lines())
        found = found
            || (line.starts_with("🧠 内存（驻留/分配 MB）合计 ")
                && line.find("JS 堆（QuickJS）") != std::string::npos);
    EXPECT_TRUE(found);
    EXPECT_NE(memory_report().find("；自定义字体 "), std::string::npos);
}

} // namespace
} // namespace zrv::host::frame
