# Runs one zrv_run script of a fixture app and compares what its evaluations answered (the
# "eval" lines of its output, its "audio_stats" lines, and the events of the types listed in
# EVENTS, "pump" for the pumps' bits) with the reviewed lines beside the script. With
# ZRV_UPDATE_GOLDENS set in the environment the expected lines are written instead.
#   cmake -DRUNNER=<zrv_run> -DSCRIPT=<name.zrv> -DEXPECTED=<name.jsonl> -DWORK=<folder>
#         [-DEVENTS=<type>[,<type>...]] -P <this>
include("${CMAKE_CURRENT_LIST_DIR}/run_zrv.cmake")
# "pump" among the types keeps each pump's bits too (what the engine asked of the host).
set(evals_kept "({\"eval\":|{\"audio_stats\":)")
if(DEFINED EVENTS AND EVENTS MATCHES "(^|,)pump(,|$)")
    set(evals_kept "({\"eval\":|{\"audio_stats\":|{\"pump\":)")
    string(REGEX REPLACE "(^|,)pump(,|$)" "\\1" EVENTS "${EVENTS}")
    string(REGEX REPLACE ",$" "" EVENTS "${EVENTS}")
endif()
set(kept "${evals_kept}")
if(DEFINED EVENTS AND NOT EVENTS STREQUAL "")
    string(REPLACE "," "|" types "${EVENTS}")
    set(kept "(${evals_kept}|{\"event\":{[^\n]*\"type\":\"(${types})\")")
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
