#!/bin/bash
# Runs one test command on a display of its own: starts Xvfb on a free display number,
# points Qt's xcb platform at it and stops it afterwards.
#
# The number is one of this wrapper's own (1800 to 2199, spread by process id), claimed the way
# tests/support/x_claim.h claims one (a file holding the claimant's process id, linked into
# place), and given to Xvfb explicitly. Left to pick the first free number itself (-displayfd
# alone), servers started at once probe the same low numbers, and one can remove the socket of
# another before it finds that number locked: that test then finds no display.
set -u
claim=""
xvfb=""
numfile=$(mktemp)
cleanup() {
    [ -n "$xvfb" ] && { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; }
    [ -n "$claim" ] && rm -f "$claim"
    rm -f "$numfile"
}
trap cleanup EXIT

# Whether display n is now this process's: its claim file, if another's, names a process that
# is gone.
claim_number() {
    local path="/tmp/.zorv-x-claim-$1" mine="/tmp/.zorv-x-claim-$1.$$" pid
    echo $$ >"$mine" || return 1
    for _ in 1 2; do
        if ln "$mine" "$path" 2>/dev/null; then
            rm -f "$mine"
            claim="$path"
            return 0
        fi
        pid=$(cat "$path" 2>/dev/null)
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then break; fi
        rm -f "$path"
    done
    rm -f "$mine"
    return 1
}

display=""
for attempt in $(seq 0 39); do
    n=$(( 1800 + ($$ + attempt * 37) % 400 ))
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    claim_number "$n" || continue
    : >"$numfile"
    Xvfb ":$n" -displayfd 7 -screen 0 1280x1024x24 -nolisten tcp -noreset 7>"$numfile" 2>/dev/null &
    xvfb=$!
    # The number is written once the server listens; a server that ended lost the number.
    for _ in $(seq 200); do
        [ -s "$numfile" ] && break
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.05
    done
    if [ -s "$numfile" ]; then
        display=$n
        break
    fi
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    xvfb=""
    rm -f "$claim"
    claim=""
done
if [ -z "$display" ]; then
    echo "Xvfb did not start" >&2
    exit 1
fi
# Sanitizer builds: the same leak suppressions and undefined-behaviour rule as every other
# suite (the variables mean nothing to an ordinary build).
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/../../../sanitizers/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
