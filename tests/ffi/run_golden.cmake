# Runs one zrv_run script of a fixture app and compares the frame it dumps with the reviewed
# golden picture beside the script. With ZRV_UPDATE_GOLDENS set in the environment the golden
# is written instead (review it by eye before committing).
#   cmake -DRUNNER=<zrv_run> -DSCRIPT=<name.zrv> -DGOLDEN=<name.png> -DWORK=<folder> -P <this>
include("${CMAKE_CURRENT_LIST_DIR}/run_zrv.cmake")
if(NOT lines MATCHES "\"pump\":[0-9]+,\"bits\":[0-9]+")
    message(FATAL_ERROR "no pump line in:\n${lines}")
endif()
# A script that dumps a sequence of frames names them <name>_<n>.png; each has its golden
# beside the script under the same name.
get_filename_component(golden_dir "${GOLDEN}" DIRECTORY)
file(GLOB frames "${WORK}/${name}/${name}_*.png")
list(PREPEND frames "${WORK}/${name}/${name}.png")
foreach(frame IN LISTS frames)
    get_filename_component(frame_name "${frame}" NAME)
    set(golden "${golden_dir}/${frame_name}")
    if(NOT EXISTS "${frame}" AND NOT frame_name STREQUAL "${name}.png")
        continue()
    endif()
    if(DEFINED ENV{ZRV_UPDATE_GOLDENS})
        file(COPY_FILE "${frame}" "${golden}")
        message(STATUS "wrote ${golden}")
        continue()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${frame}" "${golden}"
        RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
        message(FATAL_ERROR "${frame} differs from ${golden}")
    endif()
endforeach()
