// The tobrin-ide executable: starts fontconfig's set-up on a thread, then opens the IDE
// program (libtobrin-ide-program.so) and runs it.
//
// fontconfig reads its whole configuration once per process before it can answer anything,
// and the first screen cannot be drawn before that is over and Qt has listed the fonts
// after it. Started from the program's own main, the read could begin only once the loader
// had mapped and relocated Qt and the IDE, most of the time before main; started here, it
// runs beside that loading. So this executable uses nothing but the C library and the
// loader: fontconfig is opened by name and kept local, so the program's own definitions of
// fontconfig's match functions (which answer the first screen's requests from prepared
// answers) still come before fontconfig's for Qt, as they did when the program was the
// executable.
#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

using FcInitFn = int (*)();
using ProgramMain = int (*)(int* argc, char** argv, void (*wait_for_font_config)());

pthread_t s_font_config;
bool s_font_config_started = false;

void* load_font_config(void* init)
{
    // The thread's name shows in profilers beside the program's own font threads.
    pthread_setname_np(pthread_self(), "zorv-fcload");
    (void)reinterpret_cast<FcInitFn>(init)();
    return nullptr;
}

// Called by the program, once, before it uses fontconfig.
void wait_for_font_config()
{
    if (!s_font_config_started) return;
    s_font_config_started = false;
    pthread_join(s_font_config, nullptr);
}

void start_font_config()
{
    void* fontconfig = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!fontconfig) return;
    void* init = dlsym(fontconfig, "FcInit");
    // Without it the program does the set-up itself.
    if (!init) return;
    s_font_config_started = pthread_create(&s_font_config, nullptr, &load_font_config, init) == 0;
}

// The program beside this executable, else where the build made it. No C++ library: it
// would be loaded and set up before this main.
void* open_program(char* errors, size_t size)
{
    char beside[PATH_MAX] = "";
    const char kName[] = "libtobrin-ide-program.so";
    const ssize_t n = readlink("/proc/self/exe", beside, sizeof beside);
    if (n > 0 && static_cast<size_t>(n) + sizeof kName < sizeof beside) {
        beside[n] = 0;
        if (char* slash = std::strrchr(beside, '/'))
            std::memcpy(slash + 1, kName, sizeof kName);
        else
            beside[0] = 0;
    } else {
        beside[0] = 0;
    }
    errors[0] = 0;
    const char* const paths[] = { beside, TOBRIN_PROGRAM_PATH };
    for (const char* path : paths) {
        if (!*path) continue;
        // Global: the project window's module binds to the program's services.
        if (void* program = dlopen(path, RTLD_LAZY | RTLD_GLOBAL)) return program;
        const size_t used = std::strlen(errors);
        std::snprintf(errors + used, size - used, "%s\n", dlerror());
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    start_font_config();
    char errors[2 * PATH_MAX];
    void* program = open_program(errors, sizeof errors);
    auto entry
        = program ? reinterpret_cast<ProgramMain>(dlsym(program, "tobrin_ide_main")) : nullptr;
    if (!entry) {
        std::fprintf(stderr, "[zorvane:runner] IDE 程序加载不了：%s\n",
            program ? "缺少入口 tobrin_ide_main" : errors);
        wait_for_font_config();
        return 1;
    }
    return entry(&argc, argv, &wait_for_font_config);
}
