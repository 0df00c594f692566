/*
 * Hands each fuzz input to the chunked-versus-whole comparison of mark scanning.
 */
#include "fuzz/terminal_marks/marks_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zrv::terminal::fuzz::run_input(data, size);
    return 0;
}
