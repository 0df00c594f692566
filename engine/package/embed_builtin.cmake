# Writes OUTPUT: one `extern "C" const char zrv_builtin_<name>_<ext>[]` per input file,
# NUL-terminated, where <name> is the file's stem with "-" turned into "_" and <ext> its
# extension without the dot.
set(out "// Generated from engine/package/builtin/*; do not edit.\n")
foreach(input IN LISTS INPUTS)
    get_filename_component(stem "${input}" NAME_WE)
    get_filename_component(ext "${input}" LAST_EXT)
    string(REPLACE "-" "_" symbol "${stem}")
    string(SUBSTRING "${ext}" 1 -1 ext)
    file(READ "${input}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    string(APPEND out "extern \"C\" const char zrv_builtin_${symbol}_${ext}[] = {${bytes}0};\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${out}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
