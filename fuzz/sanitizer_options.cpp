// Linked into every fuzz target: undefined behaviour stops the run like any other finding, with
// the input that reached it saved, instead of a line in the log that the run goes past.
extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}
