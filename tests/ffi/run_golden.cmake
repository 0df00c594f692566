# Runs one zrv_run script of a fixture app and compares the frame it dumps with the reviewed
# golden picture beside the script. With ZRV_UPDATE_GOLDENS set in the environment the golden
# is written instead (review it by eye before committing).
#   cmake -DRUNNER=<zrv_run> -DSCRIPT=<name.zrv> -DGOLDEN=<name.png> -DWORK=<folder> -P <this>
include("${CMAKE_CURRENT_LIST_DIR}/run_zrv.cmake")
if(NOT lines MATCHES "\"pump\":[0-9]+,\"bits\":[0-9]+")
    message(FATAL_ERROR "no pump line in:\n${lines}")
endif()
set(frame "${WORK}/${name}/${name}.png")
if(DEFINED ENV{ZRV_UPDATE_GOLDENS})
    file(COPY_FILE "${frame}" "${GOLDEN}")
    message(STATUS "wrote ${GOLDEN}")
    return()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${frame}" "${GOLDEN}"
    RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${frame} differs from ${GOLDEN}")
endif()
