# Runs one zrv_game_run script whose output carries timings or run-time paths, and checks its
# lines against a list of patterns instead of exact lines. The script runs with TMPDIR set to a
# fresh folder of its own (shown as <tmp> in the lines). Pattern file, one per line:
#   <regex>        some line matches
#   !<regex>       no line matches
#   =<n> <regex>   exactly n lines match
# With -DPLANT=1 a link named zorv-game-dump.png is planted in that folder, pointing at a file
# outside it; afterwards the file must be untouched and the name a plain file.
#   cmake -DRUNNER=<zrv_game_run> -DSCRIPT=<name.zrv> -DEXPECT=<patterns> -DWORK=<folder>
#         [-DPLANT=1] -P <this>
get_filename_component(name "${EXPECT}" NAME_WE)
set(run "${WORK}/${name}")
file(REMOVE_RECURSE "${run}")
file(MAKE_DIRECTORY "${run}/data" "${run}/tmp")
if(PLANT)
    file(WRITE "${run}/victim.txt" "victim")
    file(CREATE_LINK "${run}/victim.txt" "${run}/tmp/zorv-game-dump.png" SYMBOLIC)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env "TMPDIR=${run}/tmp" "${RUNNER}" "${SCRIPT}"
        "${run}/data"
    WORKING_DIRECTORY "${run}"
    OUTPUT_VARIABLE lines ERROR_VARIABLE errors RESULT_VARIABLE status)
string(REPLACE "${run}/tmp" "<tmp>" lines "${lines}")
file(WRITE "${run}/run.jsonl" "${lines}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "zrv_game_run ${SCRIPT} failed (${status}):\n${lines}\n${errors}")
endif()
file(STRINGS "${run}/run.jsonl" line_list ENCODING UTF-8)
file(STRINGS "${EXPECT}" patterns ENCODING UTF-8)
foreach(pattern IN LISTS patterns)
    set(want_count "")
    set(negate FALSE)
    if(pattern MATCHES "^!(.*)$")
        set(negate TRUE)
        set(pattern "${CMAKE_MATCH_1}")
    elseif(pattern MATCHES "^=([0-9]+) (.*)$")
        set(want_count "${CMAKE_MATCH_1}")
        set(pattern "${CMAKE_MATCH_2}")
    endif()
    set(count 0)
    foreach(line IN LISTS line_list)
        if(line MATCHES "${pattern}")
            math(EXPR count "${count} + 1")
        endif()
    endforeach()
    if(negate AND count GREATER 0)
        message(FATAL_ERROR "${count} lines match '${pattern}', none should:\n${lines}")
    elseif(NOT want_count STREQUAL "" AND NOT count EQUAL want_count)
        message(FATAL_ERROR "${count} lines match '${pattern}', not ${want_count}:\n${lines}")
    elseif(NOT negate AND want_count STREQUAL "" AND count EQUAL 0)
        message(FATAL_ERROR "no line matches '${pattern}':\n${lines}")
    endif()
endforeach()
if(PLANT)
    file(READ "${run}/victim.txt" victim)
    if(NOT victim STREQUAL "victim")
        message(FATAL_ERROR "the dump followed the planted link")
    endif()
    if(IS_SYMLINK "${run}/tmp/zorv-game-dump.png" OR NOT EXISTS "${run}/tmp/zorv-game-dump.png")
        message(FATAL_ERROR "no plain dump file replaced the planted link")
    endif()
endif()
