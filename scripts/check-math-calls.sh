#!/usr/bin/env bash
# The mathematical functions check: no source under src/ calls the C library's tan, exp,
# log or pow (std::tan, ::tan, tan, and their float and long double forms tanf, tanl,
# ...; expm1, exp2, log1p, log2 and log10 too), outside src/report (the run report may
# keep them) and the tests and benchmarks of src/crmath (which compare the correctly
# rounded functions with them). Those differ in the last bit between C libraries, and
# the optimiser's annealing paths follow every bit: designopt takes crTan, crExp, crLog
# and crPow (src/crmath/correctly_rounded.h) instead.
# Comments and string literals are not code and are skipped. Fails with each call found.
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 - <<'PY'
import os, re, sys

skipped = ("src/report",)
comparing = re.compile(r"src/crmath/.*_(test|benchmark)\.cpp$")
call = re.compile(r"(?<![\w.>])(?:std\s*::\s*|::\s*)?(tan|exp|log|pow|expm1|exp2|log1p|log2|log10)[fl]?\s*\(")
# Comments, string and character literals, in one pass so that each hides the others.
noise = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)

def blanked(match):
    # Keeps the line breaks, so that line numbers stay right.
    return "\n" * match.group(0).count("\n")

problems = []
for folder, _, files in os.walk("src"):
    if folder.startswith(skipped):
        continue
    for name in sorted(files):
        if not name.endswith((".cpp", ".h")):
            continue
        path = os.path.join(folder, name)
        if comparing.match(path):
            continue
        code = noise.sub(blanked, open(path).read())
        for number, line in enumerate(code.split("\n"), 1):
            for found in call.finditer(line):
                problems.append(f"{path}:{number}: calls the C library's {found.group(0).rstrip('( ')}"
                                f" (use crTan, crExp, crLog or crPow)")
for p in problems:
    print(p)
if problems:
    sys.exit(1)
print("mathematical functions check: no call of the C library's tan, exp, log or pow in src/")
PY
