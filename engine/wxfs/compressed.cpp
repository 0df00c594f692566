#include "engine/wxfs/compressed.h"

#include <brotli/decode.h>
#include <cerrno>
#include <unistd.h>

#include "engine/wxfs/extra.h"

namespace zrv::wxfs::compressed {

Outcome<std::vector<uint8_t>> brotli_decode(int fd, uint64_t cap)
{
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return fail("decompress fail: out of memory");
    struct Free {
        BrotliDecoderState* s;
        ~Free() { BrotliDecoderDestroyInstance(s); }
    } guard { state };

    std::vector<uint8_t> in(65536);
    // The decoder works fastest through a small window of output; each piece is appended.
    std::vector<uint8_t> piece(65536);
    std::vector<uint8_t> out;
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
        // Stop just past the cap instead of producing a bomb's whole output.
        if (out.size() + produced > cap) return fail(extra::kQuotaText);
        out.insert(out.end(), piece.begin(), piece.begin() + ptrdiff_t(produced));
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            return out;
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

} // namespace zrv::wxfs::compressed
