/*
 * Exercises the debugging and replay helpers: parsing a dump number, remembering the debug switch
 * in a directory, dumping pixels to a file, converting colours and log values, decoding typed
 * arrays, and passing one reply between threads. The tests that touch the disk use a temporary
 * directory named after the process id, so that runs side by side do not collide, and delete it at
 * the end.
 */
#include "engine/game/debug.h"
#include "engine/game/remote.h"

#include "engine/json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

namespace zrv::game {
namespace {

namespace fs = std::filesystem;

TEST(GameDebug, DumpNumberParsesOnlyUnsignedDecimals)
{
    struct Case {
        const char* text;
        std::optional<std::uint64_t> at;
    };
    // One leading plus is allowed, and after it the whole text must be digits. The 20-digit number
    // exceeds 64 bits and gives no value instead of being capped.
    const Case cases[] = { { "3", 3 }, { "+3", 3 }, { "-3", std::nullopt }, { "3x", std::nullopt },
        { "", std::nullopt }, { "+", std::nullopt }, { "++3", std::nullopt },
        { "99999999999999999999", std::nullopt }, { "0", 0 } };
    for (const Case& c : cases)
        EXPECT_EQ(frame::parse_dump_at(c.text), c.at) << c.text;
}

TEST(GameDebug, SwitchIsRememberedPerAppAndTheOptionWins)
{
    const fs::path dir = fs::temp_directory_path() / ("zrv-debug-" + std::to_string(::getpid()));
    // Process ids are reused, so a directory left by an aborted run could hold a stored switch and
    // spoil the first check.
    fs::remove_all(dir);
    fs::create_directories(dir);
    EXPECT_FALSE(debug::initial(std::nullopt, dir));
    debug::persist(true, dir);
    EXPECT_TRUE(debug::initial(std::nullopt, dir));
    // The stored value is true at this point, so false can only come from the option.
    EXPECT_FALSE(debug::initial(false, dir));
    debug::persist(false, dir);
    EXPECT_FALSE(debug::initial(std::nullopt, dir));
    // Without a directory nothing can be remembered: the option decides, and with no option the
    // switch is off.
    EXPECT_TRUE(debug::initial(true, std::nullopt));
    EXPECT_FALSE(debug::initial(std::nullopt, std::nullopt));
    debug::persist(true, dir / "missing" / "deeper"); // made, or ignored: never a failure
    fs::remove_all(dir);
}

TEST(GameDebug, DumpReplacesAPlantedLinkInsteadOfFollowingIt)
{
    const fs::path dir = fs::temp_directory_path() / ("zrv-dump-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path victim = dir / "victim.txt";
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // dump runs.
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, dir / "zorv-game-dump.png");
    // Two pixels of four bytes each fill a 2 x 1 image exactly. A width of 3 would need 12 bytes,
    // which is why the later call fails.
    const std::uint8_t rgba[] = { 255, 0, 0, 255, 0, 255, 0, 255 };
    auto written = frame::write_dump(rgba, 2, 1, dir);
    ASSERT_TRUE(written.is_ok()) << written.error().message;
    EXPECT_EQ(written.value(), dir / "zorv-game-dump.png");
    EXPECT_FALSE(fs::is_symlink(dir / "zorv-game-dump.png"));
    std::ifstream in(victim);
    std::string kept((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(kept, "keep");
    EXPECT_TRUE(frame::write_dump(rgba, 3, 1, dir).is_error()); // too few bytes
    fs::remove_all(dir);
}

TEST(GameDebug, OverlayColoursAndLogText)
{
    // The two old values must vanish, as the output is replaced and not appended to. Of the five
    // bytes, four form one pixel whose alpha is dropped, and the odd fifth is ignored.
    std::vector<std::uint32_t> out { 7, 7 };
    const std::uint8_t bytes[] = { 0x11, 0x22, 0x33, 0xFF, 0x44 };
    overlay::rgba_to_u32(bytes, out);
    EXPECT_EQ(out, std::vector<std::uint32_t> { 0x00112233 });
    // A string is logged bare, without quotes or escapes, while other values appear as JSON text.
    EXPECT_EQ(logs::arg_text(JsonValue("a\"b")), "a\"b");
    EXPECT_EQ(logs::arg_text(JsonValue { { "k", 1 } }), "{\"k\":1}");
    EXPECT_EQ(logs::arg_text(JsonValue(nullptr)), "null");
}

TEST(ReplayTypedValues, DecodesLittleEndianElements)
{
    struct Case {
        const char* name;
        std::uint8_t kind;
        std::vector<std::uint8_t> bytes;
        remote::Element element;
        // A double holds each of these element types exactly, even 4294967295, so one vector type
        // serves all cases.
        std::vector<double> values;
    };
    // Bytes that do not fill a whole element are dropped, so five bytes give two Int16 values. The
    // bytes 00 80 read as 0x8000, which is -32768 signed and 32768 unsigned.
    const Case cases[] = {
        { "Int16DropsTheOddByte", 4, { 1, 0, 2, 0, 9 }, remote::Element::Int16, { 1, 2 } },
        { "Float64ShortIsEmpty", 9, { 0, 0, 0, 0, 0, 0, 0 }, remote::Element::Float64, {} },
        { "EmptyInt32", 6, {}, remote::Element::Int32, {} },
        { "ClampedIsUint8", 3, { 255 }, remote::Element::Uint8, { 255 } },
        { "Int16Sign", 4, { 0x00, 0x80 }, remote::Element::Int16, { -32768 } },
        { "Uint16", 5, { 0x00, 0x80 }, remote::Element::Uint16, { 32768 } },
        { "Int8", 1, { 0xFF }, remote::Element::Int8, { -1 } },
        { "Uint32", 7, { 0xFF, 0xFF, 0xFF, 0xFF }, remote::Element::Uint32, { 4294967295.0 } },
        { "Float32", 8, { 0, 0, 0xC0, 0x3F }, remote::Element::Float32, { 1.5 } },
        { "Float64", 9, { 0, 0, 0, 0, 0, 0, 0xF0, 0x3F }, remote::Element::Float64, { 1.0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = remote::decode(c.kind, c.bytes);
        EXPECT_EQ(decoded.element, c.element);
        EXPECT_EQ(decoded.values, c.values);
    }
    // An unknown kind is no error; its bytes come back untouched.
    const auto other = remote::decode(42, std::vector<std::uint8_t> { 1, 2, 3 });
    EXPECT_EQ(other.element, remote::Element::Bytes);
    EXPECT_EQ(other.bytes, (std::vector<std::uint8_t> { 1, 2, 3 }));
}

TEST(ReplayRendezvous, HandsOverOneReplyOrNoneWhenTheRendererIsGone)
{
    remote::Rendezvous answered;
    std::thread renderer([sender = answered.sender()]() mutable {
        remote::ReplayOut out;
        out.calls = 3;
        out.new_frame = true;
        sender.send(out);
    });
    const auto got = answered.wait();
    // The join comes before the ASSERT, because a failed ASSERT returns at once and destroying a
    // thread that was not joined ends the process.
    renderer.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->calls, 3u);
    // The new frame sets bit 0; the call count does not show in the flags.
    EXPECT_EQ(got->flags(), 1u);

    remote::Rendezvous abandoned;
    // The thread ends without sending, and its captured sender is destroyed with it. That must
    // wake the waiter with no reply instead of leaving it blocked.
    std::thread gone([sender = abandoned.sender()] { (void)sender; });
    EXPECT_FALSE(abandoned.wait());
    gone.join();
}

} // namespace
} // namespace zrv::game
