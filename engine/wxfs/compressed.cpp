#include "engine/wxfs/compressed.h"

#include <algorithm>
#include <brotli/decode.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <sys/mman.h>
#include <unistd.h>

#include "engine/wxfs/extra.h"

namespace zrv::wxfs::compressed {

namespace {

constexpr size_t kPiece = 65536;
// The most address space set aside for one result up front.
constexpr uint64_t kReserveMax = uint64_t(256) << 20;
// A result at most this large gives back the rest of its reservation.
constexpr size_t kShrinkBelow = size_t(1) << 20;

// Asks for huge pages under the whole pages of `out`'s storage: a large result then costs a
// few hundred page faults instead of one per 4 KiB. Only a hint; the storage stays the
// vector's.
void advise_huge_pages(std::vector<uint8_t>& out)
{
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (uintptr_t(out.data()) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(out.data()) + out.capacity()) & ~(page - 1);
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace

Outcome<std::vector<uint8_t>> brotli_decode(int fd, uint64_t cap)
{
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return fail("decompress fail: out of memory");
    struct Free {
        BrotliDecoderState* s;
        ~Free() { BrotliDecoderDestroyInstance(s); }
    } guard { state };
    // The output is decoded once, straight into the result. Its size is not known before the
    // end, so address space for the largest result allowed is set aside: only the pages the
    // output reaches are ever touched, and nothing is copied as it grows.
    std::vector<uint8_t> out;
    out.reserve(size_t(std::min(cap, kReserveMax - 1) + 1));
    advise_huge_pages(out);
    std::vector<uint8_t> in(kPiece);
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
        // Room for one byte past the cap at most, so a bomb stops as soon as it passes it.
        const uint64_t left = cap - total;
        const size_t room = left >= kPiece ? kPiece : size_t(left) + 1;
        out.resize(size_t(total) + room);
        size_t available_out = room;
        uint8_t* next_out = out.data() + total;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            state, &available_in, &next_in, &available_out, &next_out, nullptr);
        total += room - available_out;
        if (total > cap) return fail(extra::kQuotaText);
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            out.resize(size_t(total));
            if (total < kShrinkBelow) out.shrink_to_fit();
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
