#include "engine/runtime/process.h"

#include <csignal>

namespace zrv::runtime {

void ignore_file_size_signal()
{
    struct sigaction action { };
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGXFSZ, &action, nullptr);
}

} // namespace zrv::runtime
