/*
 * Passes each libFuzzer input to run_chat_msg_input() and answers 0.
 */
#include "fuzz/agent_chat_msg/chat_msg_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zrv::agent::fuzz::run_chat_msg_input(data, size);
    return 0;
}
