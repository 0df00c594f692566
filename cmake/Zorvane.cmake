# Build helpers shared by every folder. Each engine module, test suite, benchmark and
# fuzz target lives in its own folder with its own CMakeLists.txt; the parent folders
# pick them up by globbing, so adding a module touches no shared file.

include(GoogleTest)

# The linker: mold when installed, else lld (scripts/packages.d/base.txt), else the
# compiler's default. Both link the engine's many test executables several times faster
# than GNU ld. -DZORV_LINKER=<name> picks one for -fuse-ld=, "default" keeps the compiler's.
include(CheckLinkerFlag)
# "auto" picks mold, else lld.
set(ZORV_LINKER "auto" CACHE STRING "Linker passed as -fuse-ld= (auto: mold, else lld, when present; default: the compiler's)")
set(zrv_linker "${ZORV_LINKER}")
if(NOT zrv_linker OR zrv_linker STREQUAL "auto")
    set(zrv_linker "")
    foreach(candidate mold lld)
        check_linker_flag(CXX "-fuse-ld=${candidate}" ZRV_LINKER_${candidate}_WORKS)
        if(ZRV_LINKER_${candidate}_WORKS)
            set(zrv_linker ${candidate})
            break()
        endif()
    endforeach()
endif()
if(zrv_linker AND NOT zrv_linker STREQUAL "default")
    add_link_options(-fuse-ld=${zrv_linker})
    message(STATUS "Linker: ${zrv_linker}")
endif()

# GCC's garbage collector: GCC collects its heap whenever it has grown by ggc-min-expand
# (100 % on any machine with 1 GB or more) over ggc-min-heapsize, which it caps at 128 MB,
# so a large file (a unity batch, a benchmark) is collected several times on its way to
# 0.5-1.4 GB. A larger floor collects less often for a little more peak memory. Measured over
# 26 files sampled from every folder (each compiled twice per setting, the settings alternated,
# load ~22), user+system CPU, the largest file's peak and the mean of the files' peaks:
# 128 MB (GCC's) 565 s, 1,086 / 464 MB; 256 MB -2.3 %, 1,147 / 507 MB; 512 MB -6.3 %,
# 1,193 / 530 MB; 1 GB -8.1 %, 1,400 / 550 MB. 512 MB takes most of the saving for a tenth
# more memory in the largest files, so two compilers still fit a small CI machine. In KB;
# 0 keeps GCC's own.
set(ZORV_GCC_HEAP_KB 524288 CACHE STRING "GCC's ggc-min-heapsize in KB (0: GCC's default)")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND ZORV_GCC_HEAP_KB GREATER 0)
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:--param=ggc-min-heapsize=${ZORV_GCC_HEAP_KB}>)
endif()

# Warnings for our own code only; third-party headers come in as system headers.
add_library(zrv_warnings INTERFACE)
target_compile_options(zrv_warnings INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-missing-field-initializers>)

add_library(zrv_options INTERFACE)
if(ZORV_ASSERTIONS)
    target_compile_definitions(zrv_options INTERFACE ZRV_ENABLE_ASSERTS=1)
endif()
if(ZORV_SANITIZE)
    # -O1 keeps the instrumented build quick to compile and its reports exact; the suite
    # runs a little slower than at -O3, which the sanitizer's own cost dwarfs anyway.
    target_compile_options(zrv_options INTERFACE -fsanitize=${ZORV_SANITIZE} -fno-omit-frame-pointer -O1)
    target_link_options(zrv_options INTERFACE -fsanitize=${ZORV_SANITIZE})
    # GCC warns in every file that includes Boost.Asio that the sanitizer does not model the
    # standalone fences of Asio's handler queues (atomic_thread_fence): the order they give is
    # unseen, so anything it reported from them would lie in Asio's own frames, not ours.
    if(ZORV_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(zrv_options INTERFACE -Wno-tsan)
    endif()
    # Every test of a sanitizer run gets this environment: any undefined behaviour fails the
    # test, and leaks inside the system libraries listed in the suppression file are not ours
    # to report. Tests added with add_test set it as their ENVIRONMENT property.
    # die_after_fork=0: QProcess starts its children with clone(CLONE_VM | CLONE_VFORK), and
    # GCC 12's ThreadSanitizer does its after-fork bookkeeping in that child, which shares the
    # parent's memory: the parent itself is then taken for a child of a multithreaded fork and
    # dies at the next thread it starts (a test that ran xdotool, then opened a project).
    set(ZRV_SANITIZER_TEST_ENV
        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/lsan.supp:print_suppressions=0"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/ubsan.supp"
        "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/tsan.supp:halt_on_error=1:die_after_fork=0")
endif()

# add_subdirectory for each named folder that has a CMakeLists.txt.
function(zrv_add_subdirectories)
    foreach(dir IN LISTS ARGN)
        if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
            add_subdirectory(${dir})
        endif()
    endforeach()
endfunction()

# add_subdirectory for every child folder (up to `depth` levels) that has a CMakeLists.txt;
# a folder with its own CMakeLists.txt owns everything below it.
function(zrv_add_child_folders)
    file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
        "${CMAKE_CURRENT_SOURCE_DIR}/*")
    list(SORT children)
    foreach(child IN LISTS children)
        if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}")
            if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
                add_subdirectory(${child})
            else()
                file(GLOB grandchildren LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
                    "${CMAKE_CURRENT_SOURCE_DIR}/${child}/*")
                list(SORT grandchildren)
                foreach(g IN LISTS grandchildren)
                    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${g}"
                            AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${g}/CMakeLists.txt")
                        add_subdirectory(${g})
                    endif()
                endforeach()
            endif()
        endif()
    endforeach()
endfunction()

# One engine module: its sources compile once into an object library, which makes both a
# static library `zorvane_<name>` (what tests and other modules link) and part of the shared
# `zorvane_engine` library (which takes every module's objects). A module builds and tests
# without the rest of the engine.
# Without SOURCES, every .cpp under the module's folder is taken (globbed at configure time,
# re-checked on each build), so adding a file needs no CMake edit.
#   zrv_engine_module(canvas DEPS zorvane_base zorvane_gfx PRIVATE_DEPS PNG::PNG)
function(zrv_engine_module name)
    cmake_parse_arguments(M "" "" "SOURCES;DEPS;PRIVATE_DEPS;SYSTEM_INCLUDES" ${ARGN})
    if(NOT M_SOURCES)
        file(GLOB_RECURSE M_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    endif()
    add_library(zorvane_${name}_obj OBJECT ${M_SOURCES})
    target_include_directories(zorvane_${name}_obj PUBLIC "${PROJECT_SOURCE_DIR}")
    if(M_SYSTEM_INCLUDES)
        target_include_directories(zorvane_${name}_obj SYSTEM PUBLIC ${M_SYSTEM_INCLUDES})
    endif()
    target_link_libraries(zorvane_${name}_obj PUBLIC zrv_options ${M_DEPS}
        PRIVATE zrv_warnings ${M_PRIVATE_DEPS})
    add_library(zorvane_${name} STATIC)
    target_link_libraries(zorvane_${name} PUBLIC zorvane_${name}_obj)
    # Private dependencies still have to reach whoever links the static library.
    if(M_PRIVATE_DEPS)
        target_link_libraries(zorvane_${name} INTERFACE ${M_PRIVATE_DEPS})
    endif()
    set_property(GLOBAL APPEND PROPERTY ZRV_ENGINE_MODULES zorvane_${name})
endfunction()

# One GoogleTest executable, discovered by CTest.
#   zrv_test(canvas SOURCES canvas_test.cpp LIBS zorvane_canvas [LABELS slow] [ENV K=V])
# Without SOURCES, every *_test.cpp in the folder (recursively) is taken.
function(zrv_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
    if(NOT T_SOURCES)
        file(GLOB_RECURSE T_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
    endif()
    set(target ${name}_test)
    add_executable(${target} ${T_SOURCES})
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target} PRIVATE zrv_options zrv_warnings ${T_LIBS}
        GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE
        ZRV_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
        ZRV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    # Tests whose measures the sanitizers distort (peak memory) skip those checks there.
    if(ZORV_SANITIZE)
        target_compile_definitions(${target} PRIVATE ZRV_SANITIZED_BUILD=1)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set(props TIMEOUT ${T_TIMEOUT})
    if(T_LABELS)
        list(APPEND props LABELS "${T_LABELS}")
    endif()
    if(ZRV_SANITIZER_TEST_ENV)
        list(APPEND T_ENV ${ZRV_SANITIZER_TEST_ENV})
    endif()
    if(T_ENV)
        # gtest_discover_tests flattens a list-valued ENVIRONMENT property into separate
        # arguments, so several variables are set by running each test (and its discovery)
        # through `cmake -E env`.
        set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
            "${CMAKE_COMMAND};-E;env;${T_ENV}")
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()

# One script run through a runner (zrv_run, net_peer_run, …), its evaluations and events compared
# with the reviewed lines beside it.
#   zrv_script_test(FfiScript.net RUNNER net_peer_run FIXTURE <dir>/net WORK <dir> [ENV K=V])
# reads <fixture>.zrv and <fixture>.jsonl.
function(zrv_script_test name)
    cmake_parse_arguments(S "" "RUNNER;FIXTURE;WORK" "ENV" ${ARGN})
    add_test(NAME ${name}
        COMMAND ${CMAKE_COMMAND} -DRUNNER=$<TARGET_FILE:${S_RUNNER}>
            -DSCRIPT=${S_FIXTURE}.zrv -DEXPECTED=${S_FIXTURE}.jsonl -DWORK=${S_WORK}
            -P ${PROJECT_SOURCE_DIR}/tests/ffi/run_script.cmake)
    set(env ${ZRV_SANITIZER_TEST_ENV} ${S_ENV})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
endfunction()

# One Google Benchmark executable. Built by `make test`, run by hand.
function(zrv_bench name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(bench_${name} ${B_SOURCES})
    target_include_directories(bench_${name} PRIVATE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(bench_${name} PRIVATE zrv_options zrv_warnings ${B_LIBS} benchmark::benchmark)
endfunction()

# One libFuzzer target (configured only with -DZORV_FUZZ=ON and clang).
#   zrv_fuzz(name SOURCES ... LIBS ... [KEEPS_JS_RUNTIME])
# KEEPS_JS_RUNTIME: the target keeps a JavaScript runtime alive across inputs, so the leak
# checker is off in its runs (fuzz/js_runtime_leaks.cpp says why).
function(zrv_fuzz name)
    cmake_parse_arguments(F "KEEPS_JS_RUNTIME" "" "SOURCES;LIBS" ${ARGN})
    # Undefined behaviour ends the run (fuzz/sanitizer_options.cpp).
    list(APPEND F_SOURCES "${PROJECT_SOURCE_DIR}/fuzz/sanitizer_options.cpp")
    if(F_KEEPS_JS_RUNTIME)
        list(APPEND F_SOURCES "${PROJECT_SOURCE_DIR}/fuzz/js_runtime_leaks.cpp")
    endif()
    add_executable(fuzz_${name} ${F_SOURCES})
    target_include_directories(fuzz_${name} PRIVATE "${PROJECT_SOURCE_DIR}")
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(fuzz_${name} PRIVATE zrv_options ${F_LIBS})
    add_dependencies(zrv_fuzz_all fuzz_${name})
endfunction()

# Precompiled headers for the targets that use Qt: Qt's headers are what most of their files
# spend their time parsing (about 3 s of CPU per file, a third to a half of it). They are
# compiled once per kind of target into a small donor target below, and every target of that
# kind reuses the donor's precompiled header (REUSE_FROM). The kind is read from what a target
# links once the whole tree is configured (zrv_precompiled_headers() at the end of the top
# CMakeLists.txt), so a new target or file needs nothing of its own. GCC takes a precompiled
# header only when it was made with the same position independence and no definition the
# file lacks among the macros its headers test; the kinds follow those lines, and a target
# whose flags differ anyway (QT_NO_KEYWORDS) keeps compiling the headers itself.
# The engine's files and the tests without Qt take none: GCC spends about as long loading a
# precompiled standard library, fmt, GoogleTest or SpiderMonkey (a 100 MB file or more) as
# those files spend parsing what they use of it. The benchmarks without Qt are the exception
# (kind bench_std: the standard library, nlohmann JSON, fmt and Google Benchmark): each is one
# large file that parses nlohmann JSON and much of the standard library, and over 38 of them
# (each compiled with and without, alternated) the header cut 286 to 249 CPU-s (-13 %), for
# 8 s to make it once. A target with -pthread (some pkg-config libraries) takes none: it
# defines _REENTRANT, which the standard headers test.
# -DZORV_PCH=OFF builds without, e.g. to check that a file includes what it uses.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(zrv_pch_default ON)
else()
    set(zrv_pch_default OFF)
endif()
option(ZORV_PCH "Precompiled Qt headers for the targets that use Qt (GCC)" ${zrv_pch_default})

set(ZRV_PCH_STD <algorithm> <functional> <memory> <optional> <string> <vector>)
set(ZRV_PCH_QT <QObject> <QString> <QStringList> <QPointer> <QTimer> <QFile> <QDir>
    <QTemporaryDir>)
set(ZRV_PCH_WIDGETS <QWidget> <QPainter> <QLabel> <QApplication>)
set(ZRV_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)
set(ZRV_PCH_BENCH <benchmark/benchmark.h>)
set(ZRV_PCH_BENCH_STD <chrono> <cmath> <cstdio> <cstdlib> <cstring> <filesystem> <fstream> <map>
    <random> <thread> <nlohmann/json.hpp> <fmt/format.h>)

# The libraries `target` links, directly or through others (names only). With `link_only`
# the libraries a static library passes on for linking alone ($<LINK_ONLY:...>) are followed
# too; without it only those whose usage requirements reach `target`'s compile lines.
function(_zrv_closure target link_only out)
    get_target_property(queue ${target} LINK_LIBRARIES)
    if(NOT queue)
        set(queue "")
    endif()
    set(seen "")
    while(queue)
        list(POP_FRONT queue lib)
        if(link_only AND lib MATCHES "^\\$<LINK_ONLY:([^$<>]+)>$")
            set(lib "${CMAKE_MATCH_1}")
        endif()
        if(lib MATCHES "^\\$<" OR lib MATCHES "^-" OR lib IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${lib})
        if(TARGET ${lib})
            get_target_property(next ${lib} INTERFACE_LINK_LIBRARIES)
            if(next)
                list(APPEND queue ${next})
            endif()
        endif()
    endwhile()
    set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# The libraries whose usage requirements reach `target`'s compile lines (names only).
function(_zrv_usage_closure target out)
    _zrv_closure(${target} FALSE seen)
    set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# The donor of one kind: an object library with the kind's flags and its headers. It takes
# Qt Core's definitions only: one the donor has and a target lacks (QT_GUI_LIB,
# QT_WIDGETS_LIB, ...) would spoil the header for that target; one it lacks does not.
function(_zrv_pch_donor kind)
    set(donor zrv_pch_${kind})
    if(TARGET ${donor})
        return()
    endif()
    set(source "${PROJECT_BINARY_DIR}/zrv_pch/${kind}.cpp")
    if(NOT EXISTS "${source}")
        file(WRITE "${source}" "// The donor of the ${kind} precompiled header.\n")
    endif()
    add_library(${donor} OBJECT "${source}")
    target_include_directories(${donor} PRIVATE "${PROJECT_SOURCE_DIR}")
    if(kind STREQUAL "bench_std")
        # Executables without Qt compile as position-independent executables, not PIC.
        set_target_properties(${donor} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
        target_compile_options(${donor} PRIVATE -fPIE)
        target_link_libraries(${donor} PRIVATE zrv_options zrv_warnings fmt::fmt
            benchmark::benchmark nlohmann_json::nlohmann_json)
        set(headers ${ZRV_PCH_STD} ${ZRV_PCH_BENCH_STD} ${ZRV_PCH_BENCH})
        list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
        list(TRANSFORM headers APPEND ">")
        target_precompile_headers(${donor} PRIVATE ${headers})
        return()
    endif()
    target_link_libraries(${donor} PRIVATE zrv_options zrv_warnings fmt::fmt Qt6::Core)
    set(headers ${ZRV_PCH_STD} ${ZRV_PCH_QT})
    if(kind MATCHES "_widgets$")
        list(APPEND headers ${ZRV_PCH_WIDGETS})
        target_include_directories(${donor} SYSTEM PRIVATE
            $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>
            $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
    endif()
    if(kind MATCHES "^test_")
        list(APPEND headers ${ZRV_PCH_GTEST})
        target_link_libraries(${donor} PRIVATE GTest::gtest GTest::gmock)
    endif()
    if(kind MATCHES "^bench_")
        list(APPEND headers ${ZRV_PCH_BENCH})
        target_link_libraries(${donor} PRIVATE benchmark::benchmark)
    endif()
    list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
    list(TRANSFORM headers APPEND ">")
    target_precompile_headers(${donor} PRIVATE ${headers})
endfunction()

# Which donor `target` can reuse, or "" when none fits.
function(_zrv_pch_kind target out)
    set(${out} "" PARENT_SCOPE)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        return()
    endif()
    get_target_property(no_pch ${target} DISABLE_PRECOMPILE_HEADERS)
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(no_pch OR own OR reuse)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(cxx OFF)
    foreach(s IN LISTS sources)
        if(s MATCHES "\\.c$")
            return()
        elseif(s MATCHES "\\.(cpp|cc|cxx)$")
            set(cxx ON)
        endif()
    endforeach()
    if(NOT cxx)
        return()
    endif()
    get_target_property(defs ${target} COMPILE_DEFINITIONS)
    if("QT_NO_KEYWORDS" IN_LIST defs)
        return()
    endif()
    _zrv_usage_closure(${target} libs)
    if(NOT "zrv_options" IN_LIST libs OR NOT "fmt::fmt" IN_LIST libs)
        return()
    endif()
    set(qt OFF)
    set(widgets OFF)
    foreach(lib IN LISTS libs)
        if(lib MATCHES "^Qt6?::")
            set(qt ON)
        endif()
        if(lib MATCHES "^Qt6?::Widgets$")
            set(widgets ON)
        endif()
    endforeach()
    # A benchmark without Qt is one large file that includes most of the standard library,
    # nlohmann JSON and fmt: those it takes precompiled.
    if(NOT qt AND type STREQUAL "EXECUTABLE" AND "benchmark::benchmark" IN_LIST libs)
        # -pthread (some pkg-config libraries ask for it) defines _REENTRANT, which the
        # standard headers test: GCC refuses the header for those files.
        # A pkg-config target is seen only in its own folder, but its flags are cached.
        foreach(lib IN LISTS libs)
            set(flags "")
            if(lib MATCHES "^PkgConfig::(.+)$")
                set(flags "$CACHE{${CMAKE_MATCH_1}_CFLAGS_OTHER}")
            elseif(TARGET ${lib})
                get_target_property(opts ${lib} INTERFACE_COMPILE_OPTIONS)
                get_target_property(lib_defs ${lib} INTERFACE_COMPILE_DEFINITIONS)
                set(flags "${opts};${lib_defs}")
            endif()
            if(flags MATCHES "-pthread|_REENTRANT")
                return()
            endif()
        endforeach()
        set(${out} bench_std PARENT_SCOPE)
        return()
    endif()
    # Qt's `slots` and `signals` macros break SpiderMonkey's headers when they come first.
    if(NOT qt OR "PkgConfig::MOZJS" IN_LIST libs OR "zorvane_js" IN_LIST libs)
        return()
    endif()
    if("GTest::gtest" IN_LIST libs OR "GTest::gmock" IN_LIST libs)
        set(kind test)
    elseif("benchmark::benchmark" IN_LIST libs)
        set(kind bench)
    else()
        set(kind app)
    endif()
    if(widgets)
        set(kind ${kind}_widgets)
    else()
        set(kind ${kind}_qt)
    endif()
    set(${out} ${kind} PARENT_SCOPE)
endfunction()

function(_zrv_targets_below dir out)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        _zrv_targets_below("${sub}" more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} "${targets}" PARENT_SCOPE)
endfunction()

# Called once at the end of the top CMakeLists.txt, when every target exists.
function(zrv_precompiled_headers)
    if(NOT ZORV_PCH)
        return()
    endif()
    # The donors live in this folder: the outside libraries they link are found here too.
    find_package(fmt REQUIRED)
    find_package(GTest REQUIRED)
    find_package(benchmark REQUIRED)
    find_package(nlohmann_json REQUIRED)
    find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
    _zrv_targets_below("${PROJECT_SOURCE_DIR}" targets)
    foreach(target IN LISTS targets)
        if(target MATCHES "^zrv_pch_")
            continue()
        endif()
        _zrv_pch_kind(${target} kind)
        if(NOT kind)
            continue()
        endif()
        _zrv_pch_donor(${kind})
        target_precompile_headers(${target} REUSE_FROM zrv_pch_${kind})
    endforeach()
endfunction()

# The tests' own code (test executables and the programs and helper libraries under tests/
# that no benchmark links) compiles at ZORV_TEST_OPT: what the suite checks is the libraries
# it links, optimised as everywhere else, and GoogleTest's expanded bodies cost much more to
# optimise than they take to run. What a benchmark links keeps the build's level, since it
# can be part of what the benchmark measures. Each file compiled both ways at the same time
# (load ~12), user+system CPU: 12 test executables' batches -O1 233 -> -Og 191 s (-18 %), 8
# of the -O3 helpers and on-screen checks 73 -> 49 s (-33 %), peak memory unchanged; -O1
# before that cut 15-30 % against -O3. -O0 would cost about the same as -Og but leaves
# __OPTIMIZE__ undefined, so the precompiled headers (made at the build's level) would not be
# taken. Empty keeps the build's level; a target with the property ZRV_KEEP_OPT keeps it too.
set(ZORV_TEST_OPT "-Og" CACHE STRING "Optimisation of the tests' own code (empty: the build's)")

# The libraries `target` links, directly or through others, for linking alone too.
function(_zrv_link_closure target out)
    _zrv_closure(${target} TRUE seen)
    set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# Called once at the end of the top CMakeLists.txt, when every target exists.
function(zrv_test_optimisation)
    if(NOT ZORV_TEST_OPT)
        return()
    endif()
    _zrv_targets_below("${PROJECT_SOURCE_DIR}/bench" benches)
    set(measured "")
    foreach(bench IN LISTS benches)
        get_target_property(type ${bench} TYPE)
        if(type STREQUAL "EXECUTABLE")
            _zrv_link_closure(${bench} libs)
            list(APPEND measured ${libs})
        endif()
    endforeach()
    _zrv_targets_below("${PROJECT_SOURCE_DIR}/tests" targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$" OR target IN_LIST measured)
            continue()
        endif()
        get_target_property(keep ${target} ZRV_KEEP_OPT)
        if(keep)
            continue()
        endif()
        target_compile_options(${target} PRIVATE
            $<$<AND:$<CONFIG:Release,RelWithDebInfo,MinSizeRel>,$<COMPILE_LANGUAGE:CXX>>:${ZORV_TEST_OPT}>)
    endforeach()
endfunction()

# Unity builds: each target's files are compiled in batches, one compiler run per batch
# including its files one after another, so the headers they share (the standard library,
# Qt, GoogleTest, SpiderMonkey) are parsed once per batch instead of once per file. A test
# executable's files are nearly all header (GoogleTest's macros over the same few engine
# headers). A library's or program's batch is 48 files: 24 against 8 cut the engine's and the
# IDE libraries' compile CPU by about 14 % and a third (a clean build of each, side by side),
# and 48 against 24 the seven targets with more than 24 files (components, host, game,
# wxml_renderer, text, the workbench and its preview) 21 -> 11 batches, 396 -> 329 CPU-s
# (-17 %; the batches of both compiled interleaved, four at a time), the largest batch 1.5 ->
# 1.7 GB, as large as the network module's single batch already was. A test executable's batch
# is 48 too: 32 against 16 put the four with more than 16 files (components, wxml_renderer,
# game, text) in 5 batches instead of 9, each of which parses the engine's headers again (their
# objects 172 -> 150 CPU-s, two rounds each, alternated; the largest batch 1.2 -> 1.4 GB), and
# 48 puts the components' 43 in one instead of two (30.9 / 31.7 -> 24.2 / 26.0 CPU-s at -Og,
# two rounds; 1.17 -> 1.34 GB). Like the precompiled headers, this is
# applied once the whole tree is configured (zrv_unity_builds() at the end of the top
# CMakeLists.txt), so a new target or file needs nothing of its own.
# Files of one batch share one translation unit: two files of a target may not define the
# same name at file scope (a `static` function, a name in an anonymous namespace, a macro
# left defined). Rename one of them, or where that is not a small local change, list the
# file (or, where most of its files collide, the target) in cmake/UnityExclusions.cmake,
# which compiles it on its own.
# -DZORV_UNITY=OFF compiles every file on its own (what an incremental build of one file
# wants, and the check that each file stands alone).
option(ZORV_UNITY "Compile each target's files in batches (unity build)" ON)
set(ZORV_UNITY_BATCH 48 CACHE STRING "Files per unity batch of a library or program")
set(ZORV_UNITY_TEST_BATCH 48 CACHE STRING "Files per unity batch of a test executable")

# Called once at the end of the top CMakeLists.txt, when every target exists.
function(zrv_unity_builds)
    if(NOT ZORV_UNITY)
        return()
    endif()
    include("${PROJECT_SOURCE_DIR}/cmake/UnityExclusions.cmake")
    _zrv_targets_below("${PROJECT_SOURCE_DIR}" targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        set(cxx 0)
        foreach(s IN LISTS sources)
            if(s MATCHES "\\.(cpp|cc|cxx)$")
                math(EXPR cxx "${cxx} + 1")
            endif()
        endforeach()
        if(cxx LESS 2 OR target IN_LIST ZRV_UNITY_EXCLUDED_TARGETS)
            continue()
        endif()
        _zrv_usage_closure(${target} libs)
        if(type STREQUAL "EXECUTABLE" AND ("GTest::gtest" IN_LIST libs OR "GTest::gmock" IN_LIST libs))
            set(batch ${ZORV_UNITY_TEST_BATCH})
        else()
            set(batch ${ZORV_UNITY_BATCH})
        endif()
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
        # A batch includes each .cpp file, so GCC takes a struct in one that holds a type of its
        # anonymous namespace for a header's struct and warns; the file-by-file build
        # (-DZORV_UNITY=OFF) keeps the warning for real headers.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
        endif()
        # The exclusions are source properties, which live in the folder of the target.
        get_target_property(dir ${target} SOURCE_DIR)
        set(skip "")
        foreach(s IN LISTS sources)
            if(NOT IS_ABSOLUTE "${s}")
                set(s "${dir}/${s}")
            endif()
            file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${s}")
            if(rel IN_LIST ZRV_UNITY_EXCLUDED)
                list(APPEND skip "${s}")
            endif()
        endforeach()
        if(skip)
            set_source_files_properties(${skip} DIRECTORY "${dir}"
                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
    endforeach()
endfunction()
