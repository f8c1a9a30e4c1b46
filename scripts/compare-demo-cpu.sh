#!/usr/bin/env bash
# Compares the CPU time of the demo session between two source trees, each with a
# Release build in build-release/ (the configure line at the top of docs/performance.md):
# the runs alternate between the trees, so that a machine shared with other work slows
# both alike, and the medians and minima are printed, for designopt alone and for the
# session (designopt and the launchers it runs). Needs perf (Debian's linux-perf).
#
#   scripts/compare-demo-cpu.sh BEFORE_TREE AFTER_TREE [RUNS]    (RUNS default 30)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
(($# >= 2)) || { echo "usage: $0 BEFORE_TREE AFTER_TREE [RUNS]" >&2; exit 2; }
command -v perf >/dev/null || { echo "perf is missing: apt-get install -y linux-perf" >&2; exit 1; }
exec python3 - "$1" "$2" "${3:-30}" "$root/examples/demo-answers.txt" <<'PY'
import os, statistics, subprocess, sys, tempfile

before, after, runs, answers = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
trees = {"before": before, "after": after}
times = {(name, mode): [] for name in trees for mode in ("alone", "session")}

def cpu_ms(tree, mode):
    # perf's task-clock: the CPU time of designopt (--no-inherit) or of it and its children.
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, PATH=f"{tree}/build-release/bin:" + os.environ["PATH"])
        flags = ["--no-inherit"] if mode == "alone" else []
        command = f"exec {tree}/build-release/bin/designopt < {answers} > /dev/null 2>&1"
        out = subprocess.run(["perf", "stat", *flags, "-x,", "-e", "task-clock", "sh", "-c", command],
                             cwd=work, env=env, capture_output=True, text=True, check=True).stderr
        return float(next(l for l in out.splitlines() if "task-clock" in l).split(",")[0])

for _ in range(runs):
    for name, tree in trees.items():
        for mode in ("alone", "session"):
            times[(name, mode)].append(cpu_ms(tree, mode))
for mode, label in (("alone", "designopt alone"), ("session", "designopt and launchers")):
    b, a = times[("before", mode)], times[("after", mode)]
    mb, ma = statistics.median(b), statistics.median(a)
    print(f"{label}: median {mb:.1f} ms before, {ma:.1f} ms after ({100 * (ma / mb - 1):+.1f} %); "
          f"minimum {min(b):.1f} ms before, {min(a):.1f} ms after ({100 * (min(a) / min(b) - 1):+.1f} %)")
PY
