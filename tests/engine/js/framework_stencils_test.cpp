/*
 * Checks the lookup of precompiled script stencils from two sides. The table linked into the
 * binary is searched with the hash and length of each non-empty module text, and what comes back
 * has to decode in a live context. Small tables assembled byte by byte then check that the same
 * lookup accepts one sound entry and answers nothing for damaged or mismatching ones.
 */
#include <gtest/gtest.h>

#include "engine/js/framework_stencils.h"
#include "engine/js/mini_app_api.h"
#include "tests/engine/js/js_test_support.h"

extern "C" {
// Arrays of unknown bound have no sizeof, so each table comes with a separate size symbol.
extern const char zrv_framework_stencils[];
extern const size_t zrv_framework_stencils_size;
extern const char zrv_self_hosted_stencil[];
extern const size_t zrv_self_hosted_stencil_size;
}

namespace zrv::js {
namespace {

namespace fws = framework_stencils;

std::span<const unsigned char> built_table()
{
    return { reinterpret_cast<const unsigned char*>(zrv_framework_stencils),
        zrv_framework_stencils_size };
}

// Every module a mini program loads has its build-time stencil, and this build of
// SpiderMonkey reads it: a table left empty or written by another build would silently send
// every first start back to parsing.
TEST(FrameworkStencils, EveryMiniProgramModuleHasAStencilThisEngineDecodes)
{
    EXPECT_GT(zrv_self_hosted_stencil_size, 0u);
    auto rt = testing::make_runtime();
    JSContext* cx = rt->context();
    JSAutoRealm realm(cx, rt->global());
    for (const Prelude* p : sequence(0)) {
        const std::string_view text = p->source();
        // A module without text has nothing to look up.
        if (text.empty()) continue;
        SCOPED_TRACE(p->name);
        auto found = fws::find(built_table(), fws::source_hash(text), text.size());
        ASSERT_TRUE(found.has_value());
        // The lookup refuses unaligned offsets, but the real address is aligned only if the linked
        // array itself starts on an 8-byte boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(found->data()) % 8, 0u);
        JS::CompileOptions options(cx);
        options.setFileAndLine("eval_script", 1).setForceStrictMode().setForceFullParse();
        JS::DecodeOptions decode(options);
        JS::TranscodeRange range(found->data(), found->size());
        JS::Stencil* stencil = nullptr;
        EXPECT_EQ(JS::DecodeStencil(cx, decode, range, &stencil), JS::TranscodeResult::Ok);
        EXPECT_NE(stencil, nullptr);
        // A successful decode hands over a reference, which has to be given back here.
        if (stencil) JS::StencilRelease(stencil);
    }
}

// A table is only read inside its bounds: malformed ones answer nothing.
TEST(FrameworkStencils, FindReadsOnlyWellFormedEntries)
{
    // Builds 8 bytes of magic, the count, then one entry of hash 7, length 3, offset and size.
    // That is 8 + 5 * 8 = 48 bytes, so stencil data starts at 48.
    auto table = [](uint64_t count, uint64_t offset, uint64_t size, size_t data) {
        std::string t(fws::kMagic, sizeof fws::kMagic);
        fws::put_u64(t, count);
        fws::put_u64(t, 7);
        fws::put_u64(t, 3);
        fws::put_u64(t, offset);
        fws::put_u64(t, size);
        t.append(data, 'x');
        return t;
    };
    struct Case {
        const char* name;
        std::string bytes;
        uint64_t hash;
        uint64_t length;
        bool found;
    };
    // With 8 data bytes the table ends at 56: 48 + 9 = 57 runs past it, while 49 + 4 = 53 fits and
    // fails on alignment alone.
    const Case cases[] = {
        { "well formed", table(1, 48, 8, 8), 7, 3, true },
        { "other hash", table(1, 48, 8, 8), 8, 3, false },
        { "other length", table(1, 48, 8, 8), 7, 4, false },
        { "count beyond the table", table(2, 48, 8, 8), 7, 3, false },
        { "data past the end", table(1, 48, 9, 8), 7, 3, false },
        { "offset past the end", table(1, 4096, 1, 8), 7, 3, false },
        { "unaligned offset", table(1, 49, 4, 8), 7, 3, false },
        { "empty stencil", table(1, 48, 0, 8), 7, 3, false },
        { "bad magic", "ZVFWST02" + table(1, 48, 8, 8).substr(8), 7, 3, false },
        { "shorter than a header", "ZVFWST01", 7, 3, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::span<const unsigned char> bytes(
            reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
        auto found = fws::find(bytes, c.hash, c.length);
        EXPECT_EQ(found.has_value(), c.found);
        if (found) {
            // The result points into the table itself, so the table must outlive it.
            EXPECT_EQ(found->data(), bytes.data() + 48);
            EXPECT_EQ(found->size(), 8u);
        }
    }
}

} // namespace
} // namespace zrv::js
