# Runs one zrv_game_run script of a fixture game, compares its output lines with the reviewed
# lines beside the script, and the frame it dumps (<name>.png) with the golden of another run
# that must draw the same picture (the CPU frame of a GPU run, for example).
# With ZRV_UPDATE_GOLDENS set in the environment the expected lines are written instead.
#   cmake -DRUNNER=<zrv_game_run> -DSCRIPT=<name.zrv> -DEXPECTED=<name.jsonl>
#         -DGOLDEN=<other.png> -DWORK=<folder> -P <this>
include("${CMAKE_CURRENT_LIST_DIR}/run_zrv.cmake")
if(DEFINED ENV{ZRV_UPDATE_GOLDENS})
    file(WRITE "${EXPECTED}" "${lines}")
    message(STATUS "wrote ${EXPECTED}")
else()
    file(READ "${EXPECTED}" want)
    if(NOT lines STREQUAL want)
        message(FATAL_ERROR "${SCRIPT} answered\n${lines}\nwhere ${EXPECTED} holds\n${want}")
    endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/${name}/${name}.png" "${GOLDEN}"
    RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${WORK}/${name}/${name}.png differs from ${GOLDEN}")
endif()
