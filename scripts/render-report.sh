#!/usr/bin/env bash
# Runs the demo session (scripts/demo.sh), makes the run report of its log with
# designopt-report, renders the page in headless Chromium and checks that the
# screenshot is not blank. Then the live page: the demo's answers typed up to its first
# cut list into a designopt whose console stays open, watched by designopt-report
# --watch; once the page shows the cut list it is rendered too, its levels are checked
# against the console's list, and the rest of the answers take the run to its end,
# where the watch must end by itself. Skips the rendering, with a message, where
# chromium is not installed, unless --require is given (as CI gives it): then a missing
# chromium fails.
# Usage: scripts/render-report.sh [--require] [SCREENSHOT.png [CUT-SCREENSHOT.png]]
#        (defaults: build/report-demo.png, build/report-cut.png)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
require=no
if [[ "${1:-}" == "--require" ]]; then
  require=yes
  shift
fi
shot="$(realpath -m "${1:-$build/report-demo.png}")"
cutshot="$(realpath -m "${2:-$build/report-cut.png}")"

transcript="$(mktemp "${TMPDIR:-/tmp}/designopt-demo-transcript.XXXXXX")"
bash "$root/scripts/demo.sh" > "$transcript"
work="$(sed -n 's/^Working directory: //p' "$transcript")"
rm -f "$transcript"
log="$(ls "$work"/log*.dat)"
cmake --build "$build" --target designopt-report -j 2

"$build/bin/designopt-report" "$log" -o "$work/report.html" --csv "$work/points.csv"

browser="$(command -v chromium || command -v chromium-browser || true)"
if [[ -z "$browser" && "$require" == yes ]]; then
  echo "FAILED: the report cannot be rendered: chromium is not installed." >&2
  exit 1
fi
if [[ -z "$browser" ]]; then
  echo "SKIPPED: the report was not rendered: chromium is not installed (apt-get install chromium)."
  exit 0
fi
# render PAGE SCREENSHOT HEIGHT: headless Chromium's screenshot of the page.
render() {
  local profile
  profile="$(mktemp -d "${TMPDIR:-/tmp}/report-chromium.XXXXXX")"
  mkdir -p "$(dirname "$2")"
  rm -f "$2"
  "$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" --hide-scrollbars --screenshot="$2" --window-size=1280,"$3" \
    "file://$1" > "$profile/chromium.log" 2>&1 || {
    cat "$profile/chromium.log"
    echo "FAILED: chromium could not render $1" >&2
    rm -rf "$profile"
    return 1
  }
  rm -rf "$profile"
  not_blank "$2"
}

# Not blank: decode the PNG (8-bit RGB or RGBA, no interlace) and count the colours and
# the pixels that are not the page's background.
not_blank() {
python3 - "$1" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
pos, idat, width = 8, b"", 0
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b"IHDR":
        width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        assert depth == 8 and colour in (2, 6) and interlace == 0, "unexpected PNG layout"
        bpp = 3 if colour == 2 else 4
    elif kind == b"IDAT":
        idat += body
    pos += 12 + length
raw, stride = zlib.decompress(idat), width * bpp
prev, colours, background = bytearray(stride), set(), 0
for y in range(height):
    f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b, c = prev[i], prev[i - bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    for x in range(0, stride, bpp):
        px = bytes(line[x:x + 3])
        colours.add(px)
        background += px in (b"\xff\xff\xff", b"\xfa\xfa\xfa")
    prev = line
drawn = 1 - background / (width * height)
print(f"Screenshot {sys.argv[1]}: {width}x{height}, {len(colours)} colours, {drawn:.1%} drawn")
if len(colours) < 50 or drawn < 0.02:
    sys.exit("FAILED: the screenshot of the report is blank")
PY
}

render "$work/report.html" "$shot" 2400
echo "Report:     $work/report.html"
echo "Points:     $work/points.csv"
echo "Screenshot: $shot"

# The live page at the demo's first cut list, under designopt-report --watch.
live="$(mktemp -d "${TMPDIR:-/tmp}/designopt-live.XXXXXX")"
cd "$live"
mkfifo console
PATH="$build/bin:$PATH" "$build/bin/designopt" < console > transcript.txt 2> designopt.err &
designopt=$!
exec 7> console
log="log$(LC_ALL=C date +%B%d%y).dat"
page="$live/${log%.dat}.html"
"$build/bin/designopt-report" --watch "$log" > watch.out 2> watch.err &
watch=$!
finish() {
  exec 7>&- 2> /dev/null || true
  kill "$designopt" "$watch" 2> /dev/null || true
}
trap finish EXIT
# The answers up to the first cut list: the design, the initial cost's and ten
# candidates' Enters.
head -n 19 "$root/examples/demo-answers.txt" >&7
for _ in $(seq 1 300); do
  grep -q 'data-state="cut-list"' "$page" 2> /dev/null && break
  sleep 0.1
done
if ! grep -q 'data-state="cut-list"' "$page" 2> /dev/null; then
  echo "FAILED: the watched page never showed the cut list" >&2
  tail -n 5 transcript.txt watch.out watch.err >&2
  exit 1
fi
# The page's levels are the console's list, number for number.
python3 - transcript.txt "$page" <<'PY'
import re, sys
console = open(sys.argv[1]).read()
listed = console[console.rindex("The sorted funcValues are:\n") + 27:].split("\n\n")[0].split("\n")
page = open(sys.argv[2]).read()
rows = re.findall(r'<tr data-entry="(\d+)"><td>(\d+)\.</td><td>([^<]*)</td>', page)
shown = [f"{n}. {v}" for _, n, v in rows]
if shown != listed:
    sys.exit(f"FAILED: the page's cut list {shown} is not the console's {listed}")
print(f"Cut list:   {len(listed)} levels on the page as on the console")
PY
render "$page" "$cutshot" 1700
# The rest of the answers end the run; the watch ends by itself.
tail -n +20 "$root/examples/demo-answers.txt" >&7
exec 7>&-
wait "$designopt"
for _ in $(seq 1 100); do
  kill -0 "$watch" 2> /dev/null || break
  sleep 0.1
done
if ! wait "$watch" || ! grep -q 'data-state="finished"' "$page"; then
  echo "FAILED: the watch did not end with the run" >&2
  cat watch.out watch.err >&2
  exit 1
fi
trap - EXIT
echo "Live page:  $page"
echo "Screenshot: $cutshot"
