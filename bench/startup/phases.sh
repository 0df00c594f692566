#!/bin/bash
# Where the wall time of a launch goes, phase by phase, for the IDE beside the minimal Qt label:
# user probes on the loader, fontconfig, Qt and the IDE's start-up functions, timed from the
# exec of each launch (perf, as root). Unlike callgrind's instruction counts these include the
# kernel's share (mapping, page faults, file look-ups), waits for a core and hand-overs between
# threads. Medians over alternating launches; the load is printed beside them.
#
#   bench/startup/phases.sh <build folder> [rounds] [another tobrin-ide, main's say]
#
# Phases: map = exec to the loader's first relocation (the kernel and the loader mapping the
# libraries), reloc = to the first library constructor, ctors = to main; then, after main,
# when fontconfig's set-up starts and ends, when Qt's font listing starts and ends, when the
# UI thread takes the start-up's join, the first label's paint and the first frame. The
# label's set-up and listing run inside its one paint (QLabel::paintEvent), whose end is its
# first frame.
set -euo pipefail
build=${1:?usage: phases.sh <build folder> [rounds] [another tobrin-ide]}
rounds=${2:-10}
ide=$(realpath "$build/runner/tobrin-ide")
# A copy under another name, so its launches are told apart from ours.
baseline=""
if [ -n "${3:-}" ]; then
    baseline=$(mktemp /tmp/baseline-ide.XXXXXX)
    cp "$3" "$baseline"
    chmod +x "$baseline"
fi
label=$(realpath "$build/bench/startup/bench_startup_minimal_window")
loader=/lib64/ld-linux-x86-64.so.2
fontconfig=$(realpath /lib/x86_64-linux-gnu/libfontconfig.so.1)
widgets=$(realpath /lib/x86_64-linux-gnu/libQt6Widgets.so.6)
work=$(mktemp -d)
trap 'perf probe -q -d "zstart:*" 2>/dev/null || true; rm -rf "$work" ${baseline:+"$baseline"}' EXIT

probe() { # name binary symbol
    perf probe -q --no-demangle -x "$2" --add "zstart:$1=$3" >/dev/null 2>&1 \
        || echo "no probe $1 ($3 in $2)" >&2
}
# A function's linkage name in a binary, from its symbol table or else its dynamic one.
mangled() {
    { nm "$1" 2>/dev/null || true; nm -D "$1"; } \
        | awk -v s="$2" '!found && $2 ~ /[Tt]/ { n = $3; sub(/@.*/, "", n); if (n ~ s) { print n; found = 1 } }'
}

perf probe -q -d "zstart:*" 2>/dev/null || true
probe reloc "$loader" _dl_relocate_object
probe ctors "$loader" _dl_init
probe label_main "$label" main
probe fcinit "$fontconfig" FcInit
probe fcinit_end "$fontconfig" 'FcInit%return'
n=0
for binary in "$ide" $baseline; do
    n=$((n + 1))
    list=$(mangled "$binary" 'list_fontsERKSt8function')
    probe "main_$n" "$binary" main
    probe "list_$n" "$binary" "$list"
    probe "list_end_$n" "$binary" "$list%return"
    probe "join_$n" "$binary" "$(mangled "$binary" '_ZN3zrv2ui11init_windowER11QMainWindow$')"
    probe "frame_$n" "$binary" "$(mangled "$binary" '_ZN3zrv3app16StartFontMatches6finishEv$')"
done
paint=$(mangled "$widgets" '^_ZN6QLabel10paintEventEP11QPaintEvent$')
probe paint "$widgets" "$paint"
probe paint_end "$widgets" "$paint%return"

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# One settings folder for every launch, as the benchmark has: a fresh one would have each
# launch migrate the old settings, which a real start does once.
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"
# With a baseline, which of the two goes first is swapped each round, so neither always
# starts on the caches the other left warm.
cat >"$work/run.sh" <<EOF
for i in \$(seq $rounds); do
    if [ \$((i % 2)) = 0 ] && [ -n "$baseline" ]; then order="$baseline $ide"; else order="$ide $baseline"; fi
    for binary in \$order; do
        "\$binary" --quit-after-first-frame >/dev/null 2>&1
    done
    "$label" >/dev/null 2>&1
done
EOF
echo "load before: $(cat /proc/loadavg)"
perf record -q -o "$work/perf.data" -e sched:sched_process_exec -e 'zstart:*' -a -- sh "$work/run.sh" \
    >/dev/null 2>&1
echo "load after:  $(cat /proc/loadavg)"
perf script -i "$work/perf.data" -F comm,pid,time,event 2>/dev/null | python3 -c '
import re, statistics, sys
runs, cur = [], None
for line in sys.stdin:
    m = re.match(r"\s*(.*?)\s+(\d+)\s+([\d.]+):\s+(\S+):", line)
    if not m:
        continue
    comm, pid, t, event = m.group(1), int(m.group(2)), float(m.group(3)) * 1000, m.group(4)
    if event == "sched:sched_process_exec":
        if comm in ("tobrin-ide", "bench_startup_m") or comm.startswith("baseline-ide"):
            cur = {"who": comm, "pid": pid, "exec": t, "at": {}}
            runs.append(cur)
        continue
    if cur and pid == cur["pid"]:
        key = re.sub(r"_\d$", "", event.split(":")[1].replace("__return", ""))
        key = key.replace("label_main", "main")
        cur["at"].setdefault(key, t - cur["exec"])
order = ["reloc", "ctors", "main", "fcinit", "fcinit_end", "list", "list_end", "join", "paint",
         "paint_end", "frame"]
for who, name in (("tobrin-ide", "tobrin-ide"), ("baseline-ide", "baseline"),
                  ("bench_startup_m", "minimal Qt label")):
    mine = [r["at"] for r in runs if r["who"].startswith(who)]
    if not mine:
        continue
    print(f"{name} ({len(mine)} launches), ms after exec, median:")
    cells = []
    for key in order:
        values = [a[key] for a in mine if key in a]
        if values:
            cells.append(f"{key} {statistics.median(values):.1f}")
    print("  " + " | ".join(cells))
# Paired rounds: each launch of ours beside the launch of the baseline in the same round, so
# the load of the moment is in both; the median and lower quartile of the differences.
ours = [r["at"] for r in runs if r["who"] == "tobrin-ide"]
base = [r["at"] for r in runs if r["who"].startswith("baseline-ide")]
if base:
    def join_to_frame(a):
        return a["frame"] - a["join"] if "frame" in a and "join" in a else None
    spans = (("join", lambda a: a.get("join")), ("frame", lambda a: a.get("frame")),
             ("join to frame", join_to_frame))
    print(f"tobrin-ide less baseline, same round ({min(len(ours), len(base))} pairs), ms:")
    for name, span in spans:
        d = sorted(span(x) - span(y) for x, y in zip(ours, base)
                   if span(x) is not None and span(y) is not None)
        if d:
            print(f"  {name}: median {statistics.median(d):+.2f}, "
                  f"lower quartile {d[len(d) // 4]:+.2f}")
'
