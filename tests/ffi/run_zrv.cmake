# Included by the script runners: runs ${SCRIPT} with ${RUNNER} in a fresh folder under ${WORK}
# and leaves its name in `name` and its output lines in `lines` (also kept as run.jsonl), and its
# standard error in `errors`.
get_filename_component(name "${SCRIPT}" NAME_WE)
file(REMOVE_RECURSE "${WORK}/${name}")
file(MAKE_DIRECTORY "${WORK}/${name}/data")
# With XVFB set the runner gets an X server of its own (for scripts that present into windows).
set(wrapper)
if(XVFB)
    include("${CMAKE_CURRENT_LIST_DIR}/xvfb_display.cmake")
    set(wrapper ${ZRV_XVFB_RUN})
endif()
execute_process(COMMAND ${wrapper} "${RUNNER}" "${SCRIPT}" "${WORK}/${name}/data"
    WORKING_DIRECTORY "${WORK}/${name}"
    OUTPUT_VARIABLE lines ERROR_VARIABLE errors RESULT_VARIABLE status)
# Paths of this run's folders read the same wherever the tree and the build are.
get_filename_component(package_dir "${SCRIPT}" DIRECTORY)
string(REPLACE "${WORK}/${name}/data" "<data>" lines "${lines}")
string(REPLACE "${package_dir}" "<fixtures>" lines "${lines}")
# The program's file folder is named with a hash of the package's place on disk.
string(REGEX REPLACE "(<data>/wxfile/[^/\"]*)-[0-9a-f]+" "\\1-<hash>" lines "${lines}")
# MASK: a regular expression for what differs from run to run (a time), written as <masked>.
if(DEFINED MASK)
    string(REGEX REPLACE "${MASK}" "<masked>" lines "${lines}")
endif()
file(WRITE "${WORK}/${name}/run.jsonl" "${lines}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "zrv_run ${SCRIPT} failed (${status}):\n${lines}\n${errors}")
endif()
# QUIET: a regular expression that standard error must not match (a warning the run must not
# give).
if(DEFINED QUIET AND errors MATCHES "${QUIET}")
    message(FATAL_ERROR "zrv_run ${SCRIPT} warned:\n${errors}")
endif()
