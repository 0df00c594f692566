# Build helpers shared by every folder. Each engine module, test suite, benchmark and
# fuzz target lives in its own folder with its own CMakeLists.txt; the parent folders
# pick them up by globbing, so adding a module touches no shared file.

include(GoogleTest)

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
    # Every test of a sanitizer run gets this environment: any undefined behaviour fails the
    # test, and leaks inside the system libraries listed in the suppression file are not ours
    # to report. Tests added with add_test set it as their ENVIRONMENT property.
    set(ZRV_SANITIZER_TEST_ENV
        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/lsan.supp:print_suppressions=0"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
        "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/tsan.supp:halt_on_error=1")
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

# One Google Benchmark executable. Built by `make test`, run by hand.
function(zrv_bench name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(bench_${name} ${B_SOURCES})
    target_include_directories(bench_${name} PRIVATE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(bench_${name} PRIVATE zrv_options zrv_warnings ${B_LIBS} benchmark::benchmark)
endfunction()

# One libFuzzer target (configured only with -DZORV_FUZZ=ON and clang).
function(zrv_fuzz name)
    cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(fuzz_${name} ${F_SOURCES})
    target_include_directories(fuzz_${name} PRIVATE "${PROJECT_SOURCE_DIR}")
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(fuzz_${name} PRIVATE zrv_options ${F_LIBS})
endfunction()
