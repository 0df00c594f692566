# Included by the script runners: runs ${SCRIPT} with ${RUNNER} in a fresh folder under ${WORK}
# and leaves its name in `name` and its output lines in `lines` (also kept as run.jsonl).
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
