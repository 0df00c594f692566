#include "engine/wxfs/compressed.h"

#include <algorithm>
#include <brotli/decode.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <unistd.h>

#include "engine/wxfs/extra.h"

namespace zrv::wxfs::compressed {

namespace {

constexpr size_t kPiece = 65536;

// Runs the decoder over the rest of `fd`, handing each produced piece to `take`; fails once
// more than `cap` bytes came out, so a bomb stops just past it.
template <typename Take> Outcome<uint64_t> decode_stream(int fd, uint64_t cap, Take&& take)
{
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return fail("decompress fail: out of memory");
    struct Free {
        BrotliDecoderState* s;
        ~Free() { BrotliDecoderDestroyInstance(s); }
    } guard { state };
    std::vector<uint8_t> in(kPiece);
    std::vector<uint8_t> piece(kPiece);
    uint64_t total = 0;
    size_t available_in = 0;
    const uint8_t* next_in = nullptr;
    bool ended = false;
    for (;;) {
        if (available_in == 0 && !ended) {
            ssize_t got;
            do
                got = ::read(fd, in.data(), in.size());
            while (got < 0 && errno == EINTR);
            if (got < 0) return fail("decompress fail: read error");
            ended = got == 0;
            available_in = size_t(got);
            next_in = in.data();
        }
        size_t available_out = piece.size();
        uint8_t* next_out = piece.data();
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            state, &available_in, &next_in, &available_out, &next_out, nullptr);
        const size_t produced = piece.size() - available_out;
        if (produced > cap - total) return fail(extra::kQuotaText);
        if (produced) take(std::span<const uint8_t>(piece.data(), produced), total);
        total += produced;
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            return total;
        case BROTLI_DECODER_RESULT_ERROR:
            return fail(std::string("decompress fail: ")
                + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state)));
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            if (ended) return fail("decompress fail: unexpected end of input");
            break;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            break;
        }
    }
}

} // namespace

Outcome<std::vector<uint8_t>> brotli_decode(int fd, uint64_t cap)
{
    // Decoding is cheap next to building a large result piece by piece (every growth touches
    // fresh memory), so a file that can be read twice is decoded once to learn the size and the
    // cap, then again into a result of exactly that size. A bomb is refused before anything is
    // kept.
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    if (start >= 0) {
        const uint64_t size = ZRV_TRY(decode_stream(fd, cap, [](auto, uint64_t) {}));
        if (::lseek(fd, start, SEEK_SET) == start) {
            std::vector<uint8_t> out(static_cast<size_t>(size));
            const uint64_t again
                = ZRV_TRY(decode_stream(fd, size, [&](std::span<const uint8_t> piece, uint64_t at) {
                      std::memcpy(out.data() + at, piece.data(), piece.size());
                  }));
            // A file rewritten between the two passes is not half of each.
            if (again != size) return fail("decompress fail: the file changed while it was read");
            return out;
        }
    }
    std::vector<uint8_t> out;
    ZRV_TRY(decode_stream(fd, cap, [&](std::span<const uint8_t> piece, uint64_t) {
        out.insert(out.end(), piece.begin(), piece.end());
    }));
    return out;
}

} // namespace zrv::wxfs::compressed
