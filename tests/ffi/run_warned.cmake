# Runs one zrv_run script of a fixture app and counts the lines of the engine's standard error
# that hold WARNING: the script fails unless there are exactly COUNT of them.
#   cmake -DRUNNER=<zrv_run> -DSCRIPT=<name.zrv> -DWORK=<folder> -DWARNING=<text> -DCOUNT=<n>
#         -P <this>
include("${CMAKE_CURRENT_LIST_DIR}/run_zrv.cmake")
string(REGEX MATCHALL "[^\n]*\n" error_lines "${errors}")
set(found 0)
foreach(line IN LISTS error_lines)
    string(FIND "${line}" "${WARNING}" at)
    if(NOT at EQUAL -1)
        math(EXPR found "${found} + 1")
    endif()
endforeach()
if(NOT found EQUAL COUNT)
    message(FATAL_ERROR "${SCRIPT}: ${found} lines hold \"${WARNING}\" where ${COUNT} should:\n${errors}")
endif()
