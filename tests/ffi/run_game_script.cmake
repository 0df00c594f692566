# Runs one zrv_game_run script of a fixture game and compares its output lines with the
# reviewed lines beside the script: every pump, tick summary, evaluation, reply and event.
# With ZRV_UPDATE_GOLDENS set in the environment the expected lines are written instead.
#   cmake -DRUNNER=<zrv_game_run> -DSCRIPT=<name.zrv> -DEXPECTED=<name.jsonl> -DWORK=<folder> -P <this>
include("${CMAKE_CURRENT_LIST_DIR}/run_zrv.cmake")
if(DEFINED ENV{ZRV_UPDATE_GOLDENS})
    file(WRITE "${EXPECTED}" "${lines}")
    message(STATUS "wrote ${EXPECTED}")
    return()
endif()
file(READ "${EXPECTED}" want)
if(NOT lines STREQUAL want)
    message(FATAL_ERROR "${SCRIPT} answered\n${lines}\nwhere ${EXPECTED} holds\n${want}")
endif()
