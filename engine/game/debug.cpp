/*
 * Keeps the debug switch as a marker file, picks one numbered pump whose frame is to be dumped,
 * and converts pixels and log arguments for display. The dump has two steps: count_pump compares a
 * process-wide counter with the number that dump_at parsed, and write_dump encodes the pixels a
 * caller hands it.
 */
#include "engine/game/debug.h"

#include "engine/base/env.h"
#include "engine/base/file.h"
#include "engine/canvas/codec/png_encode.h"
#include "engine/json/json.h"

#include <atomic>
#include <charconv>

namespace zrv::game {

namespace fs = std::filesystem;

namespace debug {

bool initial(std::optional<bool> option, const std::optional<fs::path>& data_dir)
{
    if (option) return *option;
    if (!data_dir) return false;
    std::error_code ec;
    // The error_code overload keeps a missing or unreadable folder from throwing; such a failure
    // reads as false.
    return fs::is_regular_file(*data_dir / "debug", ec);
}

void persist(bool on, const std::optional<fs::path>& data_dir)
{
    if (!data_dir) return;
    const fs::path marker = *data_dir / "debug";
    if (on) {
        (void)write_file_private(marker.string(), "1");
    } else {
        std::error_code ec;
        fs::remove(marker, ec);
    }
}

} // namespace debug

namespace frame {

namespace {

std::atomic<std::uint64_t> s_pumps { 0 };

} // namespace

std::optional<std::uint64_t> parse_dump_at(std::string_view text)
{
    // from_chars takes no plus sign, so one is stripped here: "+12" gives 12, while "++12" and a
    // lone "+" give none.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The digits must reach the end of the text, so "12x" is refused although from_chars reads 12
    // from it.
    if (ec != std::errc {} || end != text.data() + text.size()) return std::nullopt;
    return n;
}

std::optional<std::uint64_t> dump_at()
{
    static const std::optional<std::uint64_t> at = []() -> std::optional<std::uint64_t> {
        auto v = env::get("ZORV_GAME_DUMP");
        return v ? parse_dump_at(*v) : std::nullopt;
    }();
    return at;
}

bool count_pump()
{
    const auto at = dump_at();
    if (!at) return false;
    // fetch_add returns the count before this pump, so adding 1 numbers the pumps from 1: with
    // ZORV_GAME_DUMP=3 the third call returns true.
    return s_pumps.fetch_add(1, std::memory_order_relaxed) + 1 == *at;
}

Result<fs::path> write_dump(std::span<const std::uint8_t> rgba, std::uint32_t width,
    std::uint32_t height, std::optional<fs::path> folder)
{
    // Width is widened before multiplying because a 40000 by 40000 frame needs 6400000000 bytes,
    // more than 32 bits hold.
    if (width == 0 || height == 0 || rgba.size() < std::uint64_t(width) * height * 4)
        return Error::make(ErrorKind::InvalidArgument, "没有画面");
    std::error_code ec;
    const fs::path dir = folder ? *folder : fs::temp_directory_path(ec);
    if (ec) return Error::make(ErrorKind::Io, ec.message());
    const fs::path path = dir / "zorv-game-dump.png";
    auto png = codec::encode_png_rgba(rgba.data(), width, height, std::size_t(width) * 4);
    if (png.is_error()) return png.release_error();
    const auto& bytes = png.value();
    auto written = write_file_private(
        path.string(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (written.is_error()) return written.release_error();
    return path;
}

} // namespace frame

namespace overlay {

void rgba_to_u32(std::span<const std::uint8_t> bytes, std::vector<std::uint32_t>& out)
{
    const std::size_t n = bytes.size() / 4;
    out.resize(n);
    const std::uint8_t* in = bytes.data();
    std::uint32_t* words = out.data();
    // The bytes 12 34 56 FF (hex) become 0x00123456; six input bytes give one word.
    for (std::size_t i = 0; i < n; ++i)
        words[i]
            = std::uint32_t(in[i * 4]) << 16 | std::uint32_t(in[i * 4 + 1]) << 8 | in[i * 4 + 2];
}

} // namespace overlay

namespace logs {

std::string arg_text(const JsonValue& value)
{
    if (value.is_string()) return value.get<std::string>();
    return json::write(value);
}

} // namespace logs

} // namespace zrv::game
