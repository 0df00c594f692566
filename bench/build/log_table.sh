#!/usr/bin/env bash
# Sums the step times of a Ninja log (build/.ninja_log) per top folder, per target kind
# (and per folder two levels down), per target kind and per target, largest first. Each step's time is its wall time, which on a machine
# without waiting for memory is close to the CPU that one compiler or linker process used.
#   bench/build/log_table.sh [--depth N] [--targets N] build/.ninja_log
set -euo pipefail

depth=2
targets=15
while [ $# -gt 1 ]; do
    case "$1" in
        --depth) depth="$2"; shift 2 ;;
        --targets) targets="$2"; shift 2 ;;
        *) break ;;
    esac
done
log="${1:?usage: log_table.sh [--depth N] [--targets N] <.ninja_log>}"

awk -v depth="$depth" -v ntargets="$targets" '
function kind(out) {
    if (out ~ /\.(gch|pch)$/) return "precompiled headers";
    if (out ~ /\.o$/) return "objects";
    if (out ~ /\.a$/) return "archives";
    if (out ~ /_autogen/ || out ~ /\.(h|cpp|cxx|c|qrc|json)$/) return "generated";
    if (out ~ /\.so(\.[0-9.]+)?$/ || (out !~ /CMakeFiles/ && out !~ /\.(txt|cmake|stamp|ninja)$/)) return "links";
    return "other";
}
function folder(out, depth,   n, parts, i, f) {
    n = split(out, parts, "/");
    if (n == 1 || parts[1] == "CMakeFiles" || out ~ /^\//) return "(top)";
    f = parts[1];
    for (i = 2; i <= depth && i < n && parts[i] != "CMakeFiles"; i++) f = f "/" parts[i];
    return f;
}
function target(out,   m) {
    if (match(out, /CMakeFiles\/[^\/]+\.dir\//)) {
        m = substr(out, RSTART + 11, RLENGTH - 11 - 5);
        return m;
    }
    n = split(out, p, "/");
    return p[n];
}
/^#/ { next }
NF >= 5 {
    # Several outputs of one step share its start, end and command hash: count it once.
    key = $1 " " $2 " " $5;
    if (key in seen) next;
    seen[key] = 1;
    # A later line for the same output replaces an earlier one (an incremental rebuild).
    if ($4 in step) total -= step[$4];
    ms = $2 - $1;
    step[$4] = ms; stepkind[$4] = kind($4); stepfolder[$4] = folder($4, 1); stepsub[$4] = folder($4, depth); steptarget[$4] = target($4);
}
END {
    for (o in step) {
        byfolder[stepfolder[o]] += step[o]; nfolder[stepfolder[o]]++;
        bysub[stepsub[o]] += step[o]; nsub[stepsub[o]]++;
        bykind[stepkind[o]] += step[o]; nkind[stepkind[o]]++;
        bytarget[steptarget[o]] += step[o]; ntarget[steptarget[o]]++;
        sum += step[o]; n++;
    }
    printf "%-34s %9s %7s %6s\n", "folder", "CPU min", "share", "steps";
    emit(byfolder, nfolder, 0);
    if (depth > 1) {
        printf "\n%-34s %9s %7s %6s\n", "folder (" depth " levels)", "CPU min", "share", "steps";
        emit(bysub, nsub, 0);
    }
    printf "\n%-34s %9s %7s %6s\n", "kind", "CPU min", "share", "steps";
    emit(bykind, nkind, 0);
    printf "\n%-34s %9s %7s %6s\n", "target (largest " ntargets ")", "CPU min", "share", "steps";
    emit(bytarget, ntarget, ntargets);
    printf "\n%-34s %9.1f %7s %6d\n", "all steps", sum / 60000, "100%", n;
}
function emit(val, cnt, limit,   k, keys, m, i, j, t) {
    m = 0;
    for (k in val) keys[++m] = k;
    for (i = 2; i <= m; i++) { t = keys[i]; for (j = i - 1; j >= 1 && val[keys[j]] < val[t]; j--) keys[j + 1] = keys[j]; keys[j + 1] = t; }
    if (limit == 0 || limit > m) limit = m;
    for (i = 1; i <= limit; i++)
        printf "%-34s %9.1f %6.1f%% %6d\n", keys[i], val[keys[i]] / 60000, sum ? 100 * val[keys[i]] / sum : 0, cnt[keys[i]];
}
' "$log"
