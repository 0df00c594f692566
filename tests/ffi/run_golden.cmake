# Runs one zrv_run script of a fixture app and compares the frame it dumps with the reviewed
# golden picture beside the script. With ZRV_UPDATE_GOLDENS set in the environment the golden
# is written instead (review it by eye before committing).
#   cmake -DRUNNER=<zrv_run> -DSCRIPT=<name.zrv> -DGOLDEN=<name.png> -DWORK=<folder> -P <this>
get_filename_component(name "${SCRIPT}" NAME_WE)
file(REMOVE_RECURSE "${WORK}/${name}")
file(MAKE_DIRECTORY "${WORK}/${name}/data")
execute_process(COMMAND "${RUNNER}" "${SCRIPT}" "${WORK}/${name}/data"
    WORKING_DIRECTORY "${WORK}/${name}"
    OUTPUT_VARIABLE lines ERROR_VARIABLE errors RESULT_VARIABLE status)
file(WRITE "${WORK}/${name}/run.jsonl" "${lines}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "zrv_run ${SCRIPT} failed (${status}):\n${lines}\n${errors}")
endif()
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
