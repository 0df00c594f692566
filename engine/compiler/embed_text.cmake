# Writes OUTPUT: one `extern "C" const char zrv_export_text_<name>[]` per input file,
# NUL-terminated, where <name> is the file's stem with "-" turned into "_".
set(out "// Generated from engine/compiler/html/assets; do not edit.\n")
foreach(input IN LISTS INPUTS)
    get_filename_component(stem "${input}" NAME_WE)
    string(REPLACE "-" "_" symbol "${stem}")
    file(READ "${input}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    string(APPEND out "extern \"C\" const char zrv_export_text_${symbol}[] = {${bytes}0};\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${out}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
