# Runs a game script with ZORV_ANGLE_DIR naming a fresh folder that holds libEGL.so.1, a link
# to the system's EGL library ${EGL}, and compares its lines as run_game_script.cmake does; with
# GOLDEN, the frame it dumps must also equal that picture.
#   cmake -DRUNNER=<zrv_game_run> -DSCRIPT=<name.zrv> -DEXPECTED=<name.jsonl> -DEGL=<file>
#         [-DGOLDEN=<picture.png>] -DWORK=<folder> -P <this>
get_filename_component(angle_name "${SCRIPT}" NAME_WE)
set(angle_dir "${WORK}/${angle_name}-egl")
file(REMOVE_RECURSE "${angle_dir}")
file(MAKE_DIRECTORY "${angle_dir}")
file(CREATE_LINK "${EGL}" "${angle_dir}/libEGL.so.1" SYMBOLIC)
set(ENV{ZORV_ANGLE_DIR} "${angle_dir}")
include("${CMAKE_CURRENT_LIST_DIR}/run_game_script.cmake")
if(DEFINED GOLDEN)
    get_filename_component(frame "${GOLDEN}" NAME)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/${name}/${frame}" "${GOLDEN}"
        RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
        message(FATAL_ERROR "${WORK}/${name}/${frame} differs from ${GOLDEN}")
    endif()
endif()
