// Linked into every fuzz target that keeps a JavaScript runtime alive from one input to the
// next (zrv_fuzz(... KEEPS_JS_RUNTIME)). Between inputs, what the runtime and the engine or game
// around it made is reachable only from SpiderMonkey's own garbage-collected heap, which the
// leak checker does not scan, so every input would be reported as leaking from its first one.
// Leaks are checked where the runtime is torn down: the ordinary tests replay each target's
// corpus, and the sanitizer build (make asan) checks them there. Set here rather than on the
// command line so that a plain run of the target works.
extern "C" const char* __lsan_default_options()
{
    return "detect_leaks=0";
}
