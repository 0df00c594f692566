# Runs one zrv_run script of a fixture app and compares what its evaluations answered (the
# "eval" lines of its output, and the events of the types listed in EVENTS) with the reviewed
# lines beside the script. With ZRV_UPDATE_GOLDENS set in the environment the expected lines
# are written instead.
#   cmake -DRUNNER=<zrv_run> -DSCRIPT=<name.zrv> -DEXPECTED=<name.jsonl> -DWORK=<folder>
#         [-DEVENTS=<type>[,<type>...]] -P <this>
include("${CMAKE_CURRENT_LIST_DIR}/run_zrv.cmake")
set(kept "{\"eval\":")
if(DEFINED EVENTS AND NOT EVENTS STREQUAL "")
    string(REPLACE "," "|" types "${EVENTS}")
    set(kept "({\"eval\":|{\"event\":{[^\n]*\"type\":\"(${types})\")")
endif()
string(REGEX MATCHALL "${kept}[^\n]*\n" evals "${lines}")
string(JOIN "" evals ${evals})
if(DEFINED ENV{ZRV_UPDATE_GOLDENS})
    file(WRITE "${EXPECTED}" "${evals}")
    message(STATUS "wrote ${EXPECTED}")
    return()
endif()
file(READ "${EXPECTED}" want)
if(NOT evals STREQUAL want)
    message(FATAL_ERROR "${SCRIPT} answered\n${evals}\nwhere ${EXPECTED} holds\n${want}")
endif()
