/*
 * Traps on a false result, so libFuzzer records the input as a crash.
 */
#include "fuzz/language_commands/language_commands_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!zrv::editor::fuzz::fill_command_input(data, size)) __builtin_trap();
    return 0;
}
