# Runs one zrv_run script under its own Xvfb server with the GPU compositor presenting into an
# X11 window, then holds every picture the window showed (<name>_gpu_<n>.png) to the CPU frame
# dumped at the same moment (<name>_cpu_<n>.png), byte for byte. Run with ZORV_GPU_VERIFY set:
# the compositor presents from a GL thread of its own, and the verification's read-back after
# each frame waits for that frame's swap, so the window holds the frame just pumped when the
# script reads it.
#   cmake -DRUNNER=<zrv_run> -DSCRIPT=<name.zrv> -DWORK=<folder> [-DFAULT_LINE=<text>] [-DOWED=1]
#     -P <this>
include("${CMAKE_CURRENT_LIST_DIR}/xvfb_display.cmake")
get_filename_component(name "${SCRIPT}" NAME_WE)
file(REMOVE_RECURSE "${WORK}/${name}")
file(MAKE_DIRECTORY "${WORK}/${name}/data")
execute_process(
    COMMAND ${ZRV_XVFB_RUN} "${RUNNER}" "${SCRIPT}"
        "${WORK}/${name}/data"
    WORKING_DIRECTORY "${WORK}/${name}"
    OUTPUT_VARIABLE lines ERROR_VARIABLE errors RESULT_VARIABLE status)
file(WRITE "${WORK}/${name}/run.jsonl" "${lines}")
file(WRITE "${WORK}/${name}/stderr.txt" "${errors}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "zrv_run ${SCRIPT} failed (${status}):\n${lines}\n${errors}")
endif()
# With FAULT_LINE, the injected fault must end presenting with that line and leave the engine
# on the CPU, whatever else the run shows.
if(DEFINED FAULT_LINE)
    string(FIND "${errors}" "${FAULT_LINE}" at)
    if(at EQUAL -1 OR NOT lines MATCHES "\"window\":2" OR NOT lines MATCHES "\"backend\":1,")
        message(FATAL_ERROR "expected \"${FAULT_LINE}\" and the CPU afterwards:\n${lines}\n${errors}")
    endif()
    return()
endif()
# With OWED, some pump must have reported a frame owed to the window (a skipped present).
if(OWED)
    string(REGEX MATCHALL "\"bits\":[0-9]+" all_bits "${lines}")
    set(owed FALSE)
    foreach(b IN LISTS all_bits)
        string(REGEX REPLACE ".*:" "" n "${b}")
        math(EXPR bit "${n} & 8")
        if(bit)
            set(owed TRUE)
        endif()
    endforeach()
    if(NOT owed)
        message(FATAL_ERROR "no pump reported a frame owed to the window:\n${lines}")
    endif()
endif()
# Every attached window must have been taken by the GPU, and no frame may have fallen back.
if(NOT lines MATCHES "\"window\":2" OR lines MATCHES "\"window\":[01]")
    message(FATAL_ERROR "the GPU compositor did not take the window:\n${lines}\n${errors}")
endif()
if(errors MATCHES "GPU 运行中回退 CPU")
    message(FATAL_ERROR "the GPU fell back while presenting:\n${errors}")
endif()
# ZORV_GPU_VERIFY is on: every presented frame was composed again offscreen and held to the
# CPU compositor's frame, and the run ends with the summary line.
if(errors MATCHES "❌ GPU 校验" OR NOT errors MATCHES "GPU 逐帧校验：[0-9]+ 帧全部一致")
    message(FATAL_ERROR "the frame verification did not pass:\n${errors}")
endif()
# A compositor opened ahead of the window is taken over without a second self-test.
if(lines MATCHES "\"prewarm\":1" AND NOT errors MATCHES "GPU 合成器复用：只换 surface")
    message(FATAL_ERROR "the warmed-up compositor was not taken over:\n${errors}")
endif()
file(GLOB shots "${WORK}/${name}/${name}_gpu_*.png")
if(NOT shots)
    message(FATAL_ERROR "no window picture in:\n${lines}")
endif()
foreach(shot IN LISTS shots)
    string(REPLACE "_gpu_" "_cpu_" cpu "${shot}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${shot}" "${cpu}"
        RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
        message(FATAL_ERROR "${shot} (GPU window) differs from ${cpu} (CPU frame)")
    endif()
endforeach()
