#!/bin/bash
# Runs one test command on a display of its own: starts Xvfb on a free display number,
# points Qt's xcb platform at it and stops it afterwards.
set -u
numfile=$(mktemp)
Xvfb -displayfd 7 -screen 0 1280x1024x24 -nolisten tcp 7>"$numfile" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$numfile" ] && break
    sleep 0.05
done
display=$(head -n1 "$numfile")
rm -f "$numfile"
if [ -z "$display" ]; then
    kill "$xvfb" 2>/dev/null
    echo "Xvfb did not start" >&2
    exit 1
fi
# Sanitizer builds: the same leak suppressions and undefined-behaviour rule as every other
# suite (the variables mean nothing to an ordinary build).
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/../../../sanitizers/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $status
