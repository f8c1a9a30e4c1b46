#!/usr/bin/env bash
# Runs the launchers' Excel back end for real under Wine, against the Excel automation
# stand-in (tests/excel_stand_in/excel_stand_in.cpp) registered as "Excel.Application"
# in a private Wine prefix:
#   1. a table of cases, each one launcher run in a fresh directory with a fault script
#      for the stand-in: the three launchers, then each fault. For each case it checks
#      the exit status; "Main" run exactly once (or never when an earlier step failed);
#      Open read-only for every launcher, and Close without saving on every path after
#      Open for Tallowin alone; UserControl as the launcher sets it; one stand-in
#      process; every reference released, the workbook before the application, after
#      which Tallowin's stand-in ends by itself while Tallowin waits for it and those of
#      Prevada and Quorvel stay for the designer; each name looked up once per object;
#      locale 1033; no stand-in left running but those staying for the designer; and
#      the error box (read by tests/excel_stand_in/box_watcher.cpp, which presses OK)
#      naming the failing step. The stall cases (a call that never returns, an Excel
#      that does not end) run with a deadline of a few seconds, set through
#      DESIGNOPT_EXCEL_DEADLINE_SECONDS, and say their time to the box;
#   2. Tallowin killed while "Main" runs: its stand-in ends with it (the job object);
#   3. whole designopt.exe sessions priced through the stand-in (the Excel launchers on
#      the WINEPATH), compared with golden transcripts after turning CR LF into LF and
#      the run's date into "<date>": exit status, both streams, run log, outexcel.dat
#      and input.dat. The demo's answers (tests/golden/demo-convex); the same with
#      "Main" hanging in the first Tallowin (the box at the deadline, designopt asks to
#      price again and takes no stale cost: the golden transcripts with that one
#      re-pricing added); and two designs with every Excel left open for the designer
#      (tests/golden/two-designs-concave).
#
# Usage: scripts/excel-stand-in.sh                    the launchers built from this tree
#        scripts/excel-stand-in.sh --launchers DIR     other Excel launchers (Prevada.exe,
#                                                      Quorvel.exe, Tallowin.exe, designopt.exe
#                                                      in DIR), to see a broken one fail
# Needs: Wine (wine64), MinGW-w64 (g++-mingw-w64-x86-64), xvfb-run (xvfb, xauth). Runs
# itself under xvfb-run -a, so that the error boxes show. Work and the Wine prefix are
# in build-excel-stand-in/ (the prefix is made once and reused).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/needs.sh
if ! windows_programs_run_here; then
  echo "The Excel stand-in step runs x86-64 Windows programs under Wine, which needs an x86-64" \
    "machine; this one is $(machine_architecture)." >&2
  exit 1
fi

if [[ -z ${EXCEL_STAND_IN_UNDER_XVFB:-} ]]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run is missing: apt-get install -y xvfb xauth" >&2; exit 1; }
  EXCEL_STAND_IN_UNDER_XVFB=1 exec xvfb-run -a bash "$0" "$@"
fi

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
if [[ ! -x "$wine" ]]; then
  echo "Wine is missing: apt-get install -y wine64" >&2
  exit 1
fi
started=$SECONDS
# Generous: Wine on a shared machine starts slowly. Only the deadline is a time that
# the checks depend on.
case_timeout=90           # seconds for one launcher run
session_timeout=600
# The step's deadline in the stall cases, seconds: short, so that CI does not wait 60 s
# for each, yet long enough that the steps before the stall (Wine starting the
# stand-in's process among them) finish within it on a loaded machine.
stall_deadline=5

launchers="$root/build-windows/bin"
if [[ ${1:-} == --launchers ]]; then
  launchers=$(cd "$2" && pwd)
else
  # The builds: the Excel launchers and designopt.exe, then the stand-in and the box watcher.
  bash scripts/cross-build-windows.sh >/dev/null
fi
work="$root/build-excel-stand-in"
bin="$work/bin"
mkdir -p "$bin"
mingw() { x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -ffp-contract=off -Wall -Wextra -Werror -static "$@"; }
mingw -mwindows -o "$bin/ExcelStandIn.exe" tests/excel_stand_in/excel_stand_in.cpp -lole32 -loleaut32 -luuid
mingw -o "$bin/box_watcher.exe" tests/excel_stand_in/box_watcher.cpp

export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  # Made without the display and waited for to the end: a prefix still settling while
  # the first launchers run loses some of their activations.
  echo "== making the Wine prefix $WINEPREFIX (once)"
  (unset DISPLAY && timeout 300 "$wine" wineboot --init >/dev/null 2>&1 && "$wineserver" -w)
fi
timeout 60 "$wine" "$bin/ExcelStandIn.exe" /regserver
"$wineserver" -w
# A stand-in whose client was killed ends after this many idle seconds.
export EXCEL_STAND_IN_IDLE_SECONDS=10

# The error boxes of every case go to one file, one line each: title, tab, text.
boxes="$work/boxes.txt"
rm -f "$work/watcher.stop"
: >"$boxes"
"$wine" "$bin/box_watcher.exe" "$boxes" "$work/watcher.stop" &
watcher=$!
finish() {
  touch "$work/watcher.stop"
  wait "$watcher" 2>/dev/null || true
  "$wineserver" -w
}
trap finish EXIT

failures=0
problem() {
  echo "  FAILED: $*"
  failures=$((failures + 1))
}
count() { grep -c -- "$1" "$2" || true; }
# The stand-in processes still running in the prefix, one process id a line.
running() { timeout 60 "$wine" "$bin/ExcelStandIn.exe" /running | tr -d '\r'; }
# Ends them, as the designer closes the Excels left open for them.
end_all() { timeout 60 "$wine" "$bin/ExcelStandIn.exe" /end-all; }
# Waits up to 15 s for RECORD to have a line matching PATTERN.
await_line() {
  local pattern=$1 record=$2 waited=0
  while ! grep -q -- "$pattern" "$record" 2>/dev/null && ((waited < 150)); do
    sleep 0.1
    waited=$((waited + 1))
  done
}
# Waits up to 15 s for no stand-in to be running; true when none is.
await_none_running() {
  local tries=0
  while [[ -n $(running) ]] && ((tries < 30)); do
    sleep 0.5
    tries=$((tries + 1))
  done
  [[ -z $(running) ]]
}
seconds_since() { awk -v from="$1" -v to="$(date +%s.%N)" 'BEGIN { printf "%.1f", to - from }'; }

# run_case NAME LAUNCHER FAULTS STATUS MAIN_RUNS BOX_WORDS [DEADLINE [HELD]]: one
# launcher run and its checks. MAIN_RUNS is how often "Main" must run (0 or 1);
# BOX_WORDS the pieces, separated by '|', that the error box must say ("" when the
# launcher must succeed without a box). DEADLINE sets the launcher's step deadline in
# seconds (the stall cases); HELD names a workbook that the designer's own Excel holds
# open read-write during the run.
run_case() {
  local name=$1 launcher=$2 faults=$3 status=$4 main_runs=$5 box_words=$6
  local deadline=${7:-} held=${8:-}
  local dir="$work/cases/$name" record actual=0 box holder=""
  echo "== $name: $launcher, faults '${faults:-none}'${deadline:+, deadline $deadline s}${held:+, the designer holds $held}"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp tests/golden/demo-convex/outexcel.dat "$dir/"
  record="$dir/excel-stand-in.txt"
  if [[ -n $held ]]; then
    (cd "$dir" && exec "$wine" "$bin/ExcelStandIn.exe" /hold-open "$held") &
    holder=$!
    await_line " designer holds " "$record"
  fi
  local boxes_before
  boxes_before=$(wc -l <"$boxes" 2>/dev/null || echo 0)
  local began
  began=$(date +%s.%N)
  (cd "$dir" && EXCEL_STAND_IN_FAULTS="$faults" DESIGNOPT_EXCEL_DEADLINE_SECONDS="$deadline" \
    timeout "$case_timeout" "$wine" "$launchers/$launcher.exe") ||
    actual=$?
  local took ended_first=no
  took=$(seconds_since "$began")
  # Tallowin waits for its Excel to end: the stand-in's last line is there already.
  grep -q " end objects=" "$record" 2>/dev/null && ended_first=yes
  # By now Tallowin's stand-in has ended (Tallowin waited for it), and those of Prevada
  # and Quorvel stay for the designer; one ended at a deadline is gone. A broken
  # launcher is given a while.
  [[ -n $deadline ]] || await_line " end objects=\| idle limit\| stays for the designer\| hang \| open waits" "$record"
  sleep 0.3  # the box watcher has pressed OK by now; let it write
  box=$(tail -n +"$((boxes_before + 1))" "$boxes" 2>/dev/null || true)
  local staying=no
  grep -q " stays for the designer" "$record" && staying=yes

  [[ $actual == "$status" ]] || problem "exit status $actual, expected $status"
  local servers=$(($(count " start$" "$record")))
  [[ $servers == 1 ]] || problem "$servers stand-in processes, expected 1"
  [[ $(count " main ran" "$record") == "$main_runs" ]] ||
    problem "\"Main\" ran $(count " main ran" "$record") times, expected $main_runs"
  ! grep -q " idle limit" "$record" || problem "the stand-in was left to end at its idle limit"
  ! grep -q " open waits" "$record" || problem "Open waited on a workbook in use"
  if [[ -n $deadline ]]; then
    # The stall cases: the launcher ended its Excel at the deadline.
    ! grep -q " end objects=\| stays for the designer" "$record" ||
      problem "the stand-in ended by itself, not at the deadline"
  elif [[ $launcher == Tallowin ]]; then
    grep -q " end objects=0 " "$record" ||
      problem "the stand-in did not end by itself with every reference released"
    [[ $ended_first == yes ]] || problem "Tallowin ended before its Excel"
  else
    [[ $staying == yes ]] || problem "the stand-in did not stay for the designer with every reference released"
  fi
  if [[ -z $deadline ]] && grep -q " create Application" "$record"; then
    [[ $(grep " release " "$record" | tail -n 1) == *" release Application" ]] ||
      problem "the application was not released last"
  fi
  if grep -q " opened workbook" "$record"; then
    grep -q " opened workbook read-only" "$record" || problem "$launcher did not open the workbook read-only"
    if [[ $launcher == Tallowin ]]; then
      if [[ -z $deadline || $faults == slow-shutdown=* ]]; then
        [[ $(count " closed workbook unsaved" "$record") == 1 ]] || problem "Tallowin did not close the workbook unsaved once"
      fi
      if [[ -z $deadline ]]; then
        grep -q " end .*workbook=closed" "$record" || problem "Tallowin left the workbook open"
      fi
    else
      ! grep -q " closed workbook" "$record" || problem "$launcher closed the workbook"
    fi
  fi
  ! grep -q " closed workbook saved\| closed workbook save-not-said" "$record" || problem "the workbook was closed without SaveChanges False"
  if grep -q " create Application" "$record" && [[ -z $deadline || $faults == slow-shutdown=* ]]; then
    local control=True
    [[ $launcher == Tallowin ]] && control=False
    [[ $(count "call Application UserControl put lcid=1033 ((value)=VT_BOOL $control)" "$record") == 1 ]] ||
      problem "UserControl was not set to $control once"
  fi
  [[ -z $(grep " lookup " "$record" | cut -d' ' -f2- | sort | uniq -d) ]] ||
    problem "a name was looked up twice on one object"
  ! grep -E "^[0-9]+ call " "$record" | grep -vq "lcid=1033 " || problem "a call without locale 1033"
  if [[ -z $box_words ]]; then
    [[ -z $box ]] || problem "an error box appeared: $box"
  else
    local piece pieces
    IFS='|' read -r -a pieces <<<"$box_words"
    for piece in "${pieces[@]}"; do
      [[ $box == "$launcher"$'\t'*"$piece"* ]] || problem "the error box does not say '$piece': '${box:-no box}'"
    done
    echo "  box: $box"
  fi
  if [[ -n $deadline ]]; then
    echo "  the box after $took s (the launcher's whole run under Wine, from its start)"
  else
    echo "  the launcher's whole run under Wine: $took s"
  fi
  if [[ $status == 0 && $launcher == Tallowin ]]; then
    [[ $(tr -d '\r' <"$dir/ProIn.dat" 2>/dev/null | sed -n 2p) == 14.157655 ]] ||
      problem "ProIn.dat does not hold the fake cost"
  fi
  # Nothing left running but the copy staying for the designer (and the designer's own).
  local left expected=0
  left=$(running | wc -l)
  [[ $staying == yes ]] && expected=$((expected + 1))
  [[ -n $holder ]] && expected=$((expected + 1))
  [[ $left == "$expected" ]] || problem "$left stand-in processes left running, expected $expected"
  end_all
  [[ -n $holder ]] && wait "$holder" 2>/dev/null || true
}

workbook='"C:\zrk\quva source\QUVA2002.xls"'
old_workbook='"C:\zrk\quva source\QUVA2002_Old.xls"'
current_path='C:\zrk\quva source\QUVA2002.xls'
old_path='C:\zrk\quva source\QUVA2002_Old.xls'
advice="ended that Excel. For a workbook that needs longer, set DESIGNOPT_EXCEL_DEADLINE_SECONDS"
#        name               launcher  faults                              status main box
run_case prevada            Prevada   ""                                  0 1 ""
run_case quorvel            Quorvel   ""                                  0 1 ""
run_case tallowin           Tallowin  ""                                  0 1 ""
run_case refused-calls      Tallowin  "refuse-calls=5"                    0 1 ""
run_case refused-invokes    Tallowin  "refuse-invokes=3"                  0 1 ""
run_case refused-for-2s     Tallowin  "refuse-seconds=2"                  0 1 ""
run_case refused-creations  Tallowin  "refuse-creations=3"                0 1 ""
run_case open-fails         Tallowin  "open-fails=The file is damaged."   1 0 \
  "could not open the workbook $workbook read-only.|Run-time error '1004':|Microsoft Excel: The file is damaged."
run_case no-sheet           Tallowin  "no-sheet"                          1 0 \
  "could not find the sheet \"ProData\" in the workbook $workbook.|Run-time error '-2147352565 (8002000b)'"
run_case no-sheet-quorvel   Quorvel   "no-sheet"                          1 0 "could not find the sheet \"ProData\""
run_case main-fails         Tallowin  "main-fails=Division by zero."      1 1 \
  "could not run the macro \"Main\" of the workbook $workbook.|Run-time error '1004':|Microsoft Excel: Division by zero."
run_case main-fails-prevada Prevada   "main-fails=Division by zero."      1 1 "could not run the macro \"Main\""
run_case main-rejected      Tallowin  "main-rejected"                     1 1 \
  "could not run the macro \"Main\"|Run-time error '-2147418111 (80010001)'|Microsoft Excel: A call the macro made was rejected."
# Excel's own shutdown is waited for, within the deadline.
run_case slow-shutdown      Tallowin  "slow-shutdown=2"                   0 1 ""
# The designer's own Excel (or one left by an earlier design) holds the workbook open
# read-write: the read-only Open goes through at once.
run_case in-use-tallowin    Tallowin  ""                                  0 1 "" "" "$current_path"
run_case in-use-quorvel     Quorvel   ""                                  0 1 "" "" "$current_path"
run_case in-use-prevada     Prevada   ""                                  0 1 "" "" "$old_path"
# The stalls: the box at the deadline, the Excel ended, nothing left running.
run_case main-hangs         Tallowin  "hang=Run"                          1 0 \
  "Tallowin could not run the macro \"Main\" of the workbook $workbook: Excel was busy or did not answer for $stall_deadline s.|Tallowin $advice" \
  "$stall_deadline"
run_case main-hangs-prevada Prevada   "hang=Run"                          1 0 \
  "Prevada could not run the macro \"Main\" of the workbook $old_workbook: Excel was busy or did not answer for $stall_deadline s.|Prevada $advice" \
  "$stall_deadline"
run_case open-hangs-quorvel Quorvel   "hang=Open"                         1 0 \
  "Quorvel could not open the workbook $workbook read-only: Excel was busy or did not answer for $stall_deadline s.|Quorvel $advice" \
  "$stall_deadline"
run_case main-busy          Tallowin  "busy-from=Run"                     1 0 \
  "Tallowin could not run the macro \"Main\" of the workbook $workbook: Excel was busy or did not answer for $stall_deadline s.|Tallowin $advice" \
  "$stall_deadline"
run_case shutdown-overdue   Tallowin  "slow-shutdown=30"                  1 1 \
  "Tallowin could not let Excel end by itself: Excel did not end within $stall_deadline s.|Tallowin $advice" \
  "$stall_deadline"

echo "== tallowin-killed: Tallowin killed while \"Main\" runs"
dir="$work/cases/tallowin-killed"
rm -rf "$dir"
mkdir -p "$dir"
cp tests/golden/demo-convex/outexcel.dat "$dir/"
record="$dir/excel-stand-in.txt"
# A hanging "Main" under the 60 s deadline: the kill comes first. The stand-in's idle
# limit is longer than the wait below, so only the launcher's end can end it.
(cd "$dir" && EXCEL_STAND_IN_FAULTS="hang=Run" EXCEL_STAND_IN_IDLE_SECONDS=60 \
  exec "$wine" "$launchers/Tallowin.exe") &
tallowin=$!  # Wine runs the program in this very process
await_line " hang Run" "$record"
grep -q " hang Run" "$record" || problem "\"Main\" was not reached"
[[ $(running | wc -l) == 1 ]] || problem "no stand-in running while \"Main\" hangs"
killed_at=$(date +%s.%N)
# The launcher itself, as the system ends a crashed or killed program.
kill -KILL "$tallowin" 2>/dev/null || true
wait "$tallowin" 2>/dev/null || true
if await_none_running; then
  echo "  no stand-in left $(seconds_since "$killed_at") s after the kill"
else
  problem "the stand-in outlived the killed Tallowin"
  end_all
fi
! grep -q " idle limit" "$record" || problem "the stand-in ended at its idle limit, not with Tallowin"

# session NAME GOLDEN COST FAULTS DEADLINE: one designopt.exe session priced through the
# stand-in, on $session_answers (the golden session's answers when empty), compared with
# the golden transcripts, or with the files in $session_expected when that is set.
session_answers=""
session_expected=""
session() {
  local name=$1 golden=$2 cost=$3 faults=$4 deadline=$5
  local session="$work/sessions/$name" status=0
  echo "== session $name: designopt.exe priced through the stand-in, against tests/golden/$golden${faults:+, faults '$faults'}"
  rm -rf "$session"
  mkdir -p "$session"
  if [[ -n $session_answers ]]; then
    cp "$session_answers" "$session/stdin.txt"
  else
    cp "tests/golden/$golden/answers.txt" "$session/stdin.txt"
  fi
  boxes_before_session=$(wc -l <"$boxes" 2>/dev/null || echo 0)
  local began
  began=$(date +%s.%N)
  (cd "$session" && DESIGNOPT_FAKE_COST=$cost EXCEL_STAND_IN_FAULTS="$faults" \
    DESIGNOPT_EXCEL_DEADLINE_SECONDS="$deadline" WINEPATH="Z:${launchers//\//\\}" \
    timeout "$session_timeout" "$wine" "$launchers/designopt.exe" <stdin.txt >stdout.txt 2>stderr.txt) ||
    status=$?
  echo "  designopt.exe ended after $(seconds_since "$began") s with status $status"
  local date_line expected="$work/sessions/$name-expected" actual="$work/sessions/$name-actual"
  date_line=$(head -n 1 "$session/input.dat" | tr -d '\r')
  rm -rf "$expected" "$actual"
  mkdir -p "$expected" "$actual"
  echo 0 >"$expected/status.txt"
  echo "$status" >"$actual/status.txt"
  local file source_file
  for file in stdout.txt stderr.txt run-log.txt outexcel.dat input.dat; do
    if [[ -n $session_expected && -f $session_expected/$file ]]; then
      cp "$session_expected/$file" "$expected/$file"
    else
      cp "tests/golden/$golden/$file" "$expected/$file"
    fi
    source_file="$session/$file"
    [[ $file == run-log.txt ]] && source_file="$session/log$(tr -d ' ' <<<"$date_line").dat"
    DATE="$date_line" perl -0777 -pe 's/\r\n/\n/g; s/\Q$ENV{DATE}\E/<date>/g if length $ENV{DATE}' \
      "$source_file" >"$actual/$file" 2>/dev/null || true
  done
  if diff -r "$expected" "$actual" >"$work/sessions/$name.diff"; then
    echo "  same as the golden transcripts"
  else
    problem "the session differs from the golden transcripts:"
    head -n 40 "$work/sessions/$name.diff"
  fi
  local record="$session/excel-stand-in.txt" runs ended stayed
  runs=$(count " start$" "$record")
  ended=$(count " end objects=0 " "$record")
  stayed=$(count " stays for the designer" "$record")
  session_boxes=$(tail -n +"$((boxes_before_session + 1))" "$boxes" 2>/dev/null || true)
  ! grep -q " open waits" "$record" || problem "an Open waited on a workbook in use"
  ! grep -q " idle limit" "$record" || problem "a stand-in was left to end at its idle limit"
  # Each stand-in process's application was released last, after the workbook and sheet
  # (but for one ended at a deadline).
  [[ -z $(awk '$2 == "hang" { hung[$1] = 1 }
               $2 == "release" { last[$1] = $3 }
               END { for (p in last) if (!hung[p] && last[p] != "Application") print p }' \
    "$record") ]] || problem "a launcher run did not release the application last"
  # Every Excel left for the designer is still running; the others have ended.
  local left
  left=$(running | wc -l)
  [[ $left == "$stayed" ]] || problem "$left stand-in processes running, $stayed staying for the designer"
  echo "  $runs launcher runs: $ended ended by themselves, $stayed stayed for the designer"
  end_all
  session_runs=$runs session_ended=$ended session_stayed=$stayed
}

# The demo: one design, every Excel left for the designer staying open.
session demo demo-convex convex "" ""
[[ $session_runs -gt 0 && $((session_ended + session_stayed)) == "$session_runs" &&
  $(count " main ran" "$work/sessions/demo/excel-stand-in.txt") == "$session_runs" ]] ||
  problem "not every launcher run priced once and ended or stayed"
[[ -z $session_boxes ]] || problem "an error box appeared during the session: $session_boxes"

# "Main" hangs in the first Tallowin (the second stand-in; Prevada's is the first): one
# more Enter for the pricing asked again, which the golden transcripts show once more.
expected="$work/sessions/main-hangs-expected-golden"
rm -rf "$expected"
mkdir -p "$expected"
# Two more Enters: one for the failed pricing's own "Done!", one for pricing again.
awk 'NR == 9 { print ""; print "" } { print }' tests/golden/demo-convex/answers.txt \
  >"$work/sessions/main-hangs-answers.txt"
perl -0777 -pe 's/( Please Wait While Excel Cost is Running\.\.\.\.\n)/$1 Done!...Press '"'"'Enter'"'"'\nData file ProIn.dat not found !\n Press '"'"'Enter'"'"' to price the design again\n$1/' \
  tests/golden/demo-convex/stdout.txt >"$expected/stdout.txt"
{ echo "Warning: Tallowin.exe ended with status 1"; cat tests/golden/demo-convex/stderr.txt; } >"$expected/stderr.txt"
session_answers="$work/sessions/main-hangs-answers.txt" session_expected="$expected" \
  session main-hangs demo-convex convex "hang=Run@2" "$stall_deadline"
record="$work/sessions/main-hangs/excel-stand-in.txt"
[[ $(count " hang Run" "$record") == 1 ]] || problem "\"Main\" did not hang once"
[[ $session_boxes == "Tallowin"$'\t'"Tallowin could not run the macro \"Main\" of the workbook $workbook: Excel was busy or did not answer for $stall_deadline s."* ]] ||
  problem "not the one box at the deadline: '$session_boxes'"
[[ $((session_ended + session_stayed + 1)) == "$session_runs" ]] ||
  problem "the stand-in that hung did not end at the deadline"

# Two designs, every Excel left open for the designer: design 2's Prevada and Quorvel
# open the workbooks that design 1's Excels still hold.
session two-designs two-designs-concave concave "" ""
[[ $session_stayed -ge 4 ]] || problem "$session_stayed Excels stayed for the designer, expected those of both designs"
[[ -z $session_boxes ]] || problem "an error box appeared during the session: $session_boxes"

echo "== the stand-in step took $((SECONDS - started)) s"
if ((failures)); then
  echo "Excel stand-in: $failures check(s) failed; the runs are in $work" >&2
  exit 1
fi
echo "Excel stand-in: every case passed"
