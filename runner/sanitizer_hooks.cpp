// What the IDE executable changes in the runtime of a sanitizer build; nothing in any other.
#include "engine/base/sanitizers.h"

#if ZRV_ADDRESS_SANITIZER

// The workbench module carries its own copies of the IDE's objects and binds to the
// executable's, by design; AddressSanitizer's check for one definition per program would stop
// the load.
extern "C" const char* __asan_default_options()
{
    return "detect_odr_violation=0";
}

// Libraries stay loaded until the process ends. The GL stack's vendor library and software
// driver, which libGL loads for the window's context, were closed again before exit: the
// blocks they keep for the process's lifetime, pointed to from their own data, then counted
// as leaks in the report at exit (the leak check scans only loaded libraries' data), under
// stacks whose frames lay in no library any more (or in one loaded later at the same
// addresses), so neither the system libraries' suppressions nor a reader could place them.
// The executable's own definition is the one every library's call binds to (it is exported
// for that).
extern "C" int dlclose(void*)
{
    return 0;
}

#endif
