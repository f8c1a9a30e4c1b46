#!/usr/bin/env bash
# Runs the Windows build of designopt under Wine and compares it with the Linux build:
#   1. each golden session (tests/golden/<session>: answers.txt, fake-cost.txt) with
#      Windows fake launchers (tests/wine/fake_launcher.cpp), against the recorded
#      transcripts: standard output and error, run log, outexcel.dat, input.dat;
#   2. every golden session's answers (examples/demo-answers.txt is demo-convex's) with
#      the launchers over the built-in cost workbook, Windows against Linux: the exit
#      status, both streams and every file the session leaves in its working directory.
#      designopt takes tan, exp, log and pow from src/crmath, correctly rounded, never
#      from the C libraries (which differ in the last bit), so every digit must agree;
#   3. the correctly rounded functions themselves: the Windows build's crmath_check on
#      the table of arguments and MPFR's results (tests/fixtures/crmath_cases.txt) and
#      the digest of the annealer's deviate-table tangents;
#   4. the session journal: the demo answers stopped (input ended, or killed at a
#      prompt) and gone on with by "designopt --resume", against the golden transcripts,
#      one set aside by a new run and gone on with by "--resume designopt.journal.1",
#      and a second designopt in a folder where one works.
#   5. the console: with a console (Wine's own, drawn on a pseudo-terminal by
#      tests/wine/console_session.py) designopt.exe reads one answer a line, as the Linux
#      build does at a terminal: the journal names the line reading, answers outside
#      their prompts' ranges are warned of, Ctrl-C stops it with the line that says how
#      to go on and status 130, and a resume from a file reads the rest of the demo one
#      answer a line to the golden transcripts; a file read with --answers=lines too.
# The Windows side is compared after turning CR LF into LF, and the date of the run
# (the first line of input.dat) is replaced by "<date>" on both sides; the run log is
# compared whatever its dated name, the session journal whatever platform wrote it. Any other difference fails the script and is
# shown with diff.
#
# Usage: scripts/wine-compare.sh
# Needs: Wine (apt-get install -y wine64) and MinGW-w64 (g++-mingw-w64-x86-64). Runs
# without a display, each session under a timeout. Work and the Wine prefix are kept
# in build-wine/ (the prefix is made once and reused).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
if [[ ! -x "$wine" ]]; then
  echo "Wine is missing: apt-get install -y wine64" >&2
  exit 1
fi
session_timeout=300

# The builds: Linux designopt and launchers in build/, Windows ones over the built-in
# cost workbook in build-windows-builtin/, the Windows fake launchers in build-wine/.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDESIGNOPT_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build --target designopt Prevada Quorvel Tallowin -j 2 >/dev/null
bash scripts/cross-build-windows.sh BUILTIN >/dev/null
work="$root/build-wine"
mkdir -p "$work/fakebin"
x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -ffp-contract=off -Wall -Wextra -Werror -static \
  -o "$work/fakebin/Tallowin.exe" tests/wine/fake_launcher.cpp
cp "$work/fakebin/Tallowin.exe" "$work/fakebin/Prevada.exe"
cp "$work/fakebin/Tallowin.exe" "$work/fakebin/Quorvel.exe"

# Wine without a display, quiet, in its own prefix; no Mono or Gecko installers.
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  echo "== making the Wine prefix $WINEPREFIX (once)"
  timeout 300 "$wine" wineboot --init >/dev/null 2>&1
  "$wineserver" -w
fi

# The Windows path of a Linux directory (Wine's drive Z: is the root).
windows_path() { echo "Z:${1//\//\\}"; }

# A launcher that Wine could not start: designopt says "Warning: Tallowin.exe ended with
# status 127" and, as it should, asks to price the design again, so the session no longer
# matches its transcripts. Seen once in a CI run, in one launcher run of about 200; never
# in a golden session. Such a Windows run is made once more, and the script says so.
launcher_not_started() { grep -q "ended with status 127" "$1/stderr.txt" 2>/dev/null; }
say_rerun() { echo "rerun: $1: Wine could not start a launcher (status 127); made once more"; }

# run_session SIDE LAUNCHERS ANSWERS DIRECTORY [ARGUMENT]: runs designopt (linux or
# windows), with ARGUMENT if given, in a fresh DIRECTORY with the launchers' directory
# first on the PATH.
run_session() {
  local side=$1 launchers=$2 answers=$3 directory=$4 status=0 try
  local arguments=("${@:5}")
  for try in 1 2; do
    status=0
    rm -rf "$directory"
    mkdir -p "$directory"
    cp "$answers" "$directory/stdin.txt"
    if [[ $side == linux ]]; then
      (cd "$directory" && PATH="$launchers:$PATH" timeout "$session_timeout" \
        "$root/build/bin/designopt" "${arguments[@]}" <stdin.txt >stdout.txt 2>stderr.txt) || status=$?
    else
      (cd "$directory" && WINEPATH="$(windows_path "$launchers")" timeout "$session_timeout" \
        "$wine" "$root/build-windows-builtin/bin/designopt.exe" "${arguments[@]}" <stdin.txt \
        >stdout.txt 2>stderr.txt) || status=$?
    fi
    echo "$status" >"$directory/status.txt"
    rm "$directory/stdin.txt"
    [[ $side == windows && $try == 1 ]] && launcher_not_started "$directory" || break
    say_rerun "$(basename "$directory")"
  done
}

# normalise DIRECTORY OUT: copies the session's files into OUT with CR LF made LF, the
# run date made "<date>" and the run log named run-log.txt.
normalise() {
  local directory=$1 out=$2 date file name
  rm -rf "$out"
  mkdir -p "$out"
  date=$(head -n 1 "$directory/input.dat" 2>/dev/null | tr -d '\r' || true)
  for file in "$directory"/*; do
    name=$(basename "$file")
    [[ -n $date && $name == "log$(tr -d ' ' <<<"$date").dat" ]] && name=run-log.txt
    # The session journal names the platform that wrote it, and its run-log records
    # count the log's bytes on disk, where Windows ends each line with CR LF.
    DATE="$date" JOURNAL=$([[ $name == designopt.journal ]] && echo 1) perl -0777 -pe '
      s/\r\n/\n/g; s/\Q$ENV{DATE}\E/<date>/g if length $ENV{DATE};
      if ($ENV{JOURNAL}) {
        s/^designopt (\S+) (linux|windows)$/designopt $1 <platform>/m;
        s/^began .*$/began <date>/m; s/^log-flush .*$/log-flush <on disk>/mg;
      }' "$file" >"$out/$name"
  done
}

failures=0
compare() {  # compare WHAT EXPECTED ACTUAL
  if diff -r "$2" "$3" >"$work/diff.txt"; then
    echo "same: $1"
    return
  fi
  echo "DIFFERENT: $1"
  failures=$((failures + 1))
  head -n 60 "$work/diff.txt"
}

for golden in tests/golden/*/; do
  session=$(basename "$golden")
  cost=$(cat "$golden/fake-cost.txt")

  # The golden session with the Windows fake launchers, against the transcripts.
  DESIGNOPT_FAKE_COST=$cost run_session windows "$work/fakebin" "$golden/answers.txt" \
    "$work/runs/$session-fake-windows"
  normalise "$work/runs/$session-fake-windows" "$work/normalised/$session-fake-windows"
  expected="$work/normalised/$session-golden"
  rm -rf "$expected"
  mkdir -p "$expected"
  echo 0 >"$expected/status.txt"
  for transcript in stdout.txt stderr.txt run-log.txt outexcel.dat input.dat; do
    cp "$golden/$transcript" "$expected/$transcript"
  done
  actual="$work/normalised/$session-fake-windows-transcripts"
  rm -rf "$actual"
  mkdir -p "$actual"
  for transcript in status.txt stdout.txt stderr.txt run-log.txt outexcel.dat input.dat; do
    cp "$work/normalised/$session-fake-windows/$transcript" "$actual/" 2>/dev/null || true
  done
  compare "$session, fake launchers: Windows against the golden transcripts" "$expected" "$actual"

  # The same answers with the built-in cost workbook, Windows against Linux.
  run_session linux "$root/build/bin" "$golden/answers.txt" "$work/runs/$session-builtin-linux"
  run_session windows "$root/build-windows-builtin/bin" "$golden/answers.txt" \
    "$work/runs/$session-builtin-windows"
  normalise "$work/runs/$session-builtin-linux" "$work/normalised/$session-builtin-linux"
  normalise "$work/runs/$session-builtin-windows" "$work/normalised/$session-builtin-windows"
  compare "$session answers, built-in cost workbook: Windows against Linux" \
    "$work/normalised/$session-builtin-linux" "$work/normalised/$session-builtin-windows"
done

# The correctly rounded functions of the Windows build, case by case against MPFR's
# results (computed on Linux), and the deviate table's tangents by their digest.
check_output="$work/crmath-check.txt"
if timeout "$session_timeout" "$wine" "$root/build-windows-builtin/tests/crmath_check/crmath_check.exe" \
  "$(windows_path "$root/tests/fixtures/crmath_cases.txt")" 2>&1 | tr -d '\r' >"$check_output"; then
  echo "same: tan, exp, log and pow of the Windows build: $(tail -n 1 "$check_output")"
else
  echo "DIFFERENT: tan, exp, log and pow of the Windows build against MPFR's results:"
  head -n 40 "$check_output"
  failures=$((failures + 1))
fi

# The session journal under Windows: the demo answers stopped at a prompt and gone on
# with by "designopt --resume", against the golden transcripts. A run stopped where its
# console input ended (K answer lines, then the rest given to the resume), a run killed
# while it waits for an answer, and one designopt per folder.
golden=tests/golden/demo-convex
expected="$work/normalised/demo-convex-golden"
resume_check() {  # resume_check WHAT DIRECTORY
  local directory=$1 actual="$work/normalised/$(basename "$1")-transcripts"
  normalise "$directory" "$directory-normalised"
  rm -rf "$actual"
  mkdir -p "$actual"
  for transcript in status.txt stdout.txt run-log.txt outexcel.dat input.dat; do
    cp "$directory-normalised/$transcript" "$actual/" 2>/dev/null || true
  done
  # The resume's own line comes first on the error stream.
  tail -n +2 "$directory-normalised/stderr.txt" >"$actual/stderr.txt"
  compare "$2" "$expected" "$actual"
}
resume_windows() {  # resume_windows DIRECTORY INPUT [JOURNAL]: designopt.exe --resume [JOURNAL]
  local try journal=${3:-}
  rm -rf "$1.before" && cp -a "$1" "$1.before"
  for try in 1 2; do
    (cd "$1" && DESIGNOPT_FAKE_COST=convex WINEPATH="$(windows_path "$work/fakebin")" \
      timeout "$session_timeout" "$wine" "$root/build-windows-builtin/bin/designopt.exe" \
      --resume $journal <"$2" >stdout.txt 2>stderr.txt) && echo 0 >"$1/status.txt" || echo $? >"$1/status.txt"
    [[ $try == 1 ]] && launcher_not_started "$1" || break
    say_rerun "$(basename "$1") resumed"
    rm -rf "$1" && cp -a "$1.before" "$1"
  done
  rm -rf "$1.before"
}
answers="$golden/answers.txt"
for typed in 8 20 31; do
  directory="$work/runs/resume-after-$typed"
  head -n "$typed" "$answers" >"$work/first.txt"
  tail -n "+$((typed + 1))" "$answers" >"$work/rest.txt"
  DESIGNOPT_FAKE_COST=convex run_session windows "$work/fakebin" "$work/first.txt" "$directory"
  resume_windows "$directory" "$work/rest.txt"
  resume_check "$directory" "demo answers, input ended after $typed lines, resumed"
done

# A journal that a new run set aside, gone on with by name: the folder's own unfinished
# journal (the new run's, whose input ended at its first prompt) is set aside in its
# turn, and the one named is renamed over it (MoveFileEx, with the journal closed first).
directory="$work/runs/resume-set-aside"
head -n 8 "$answers" >"$work/first.txt"
tail -n +9 "$answers" >"$work/rest.txt"
DESIGNOPT_FAKE_COST=convex run_session windows "$work/fakebin" "$work/first.txt" "$directory"
(cd "$directory" && "$wine" "$root/build-windows-builtin/bin/designopt.exe" </dev/null \
  >/dev/null 2>set-aside.txt) || true
resume_windows "$directory" "$work/rest.txt" designopt.journal.1
if [[ "$(tr -d '\r' <"$directory/set-aside.txt" | head -n 1)" == \
  "designopt.journal held an unfinished run: kept as designopt.journal.1." &&
  "$(tr -d '\r' <"$directory/stderr.txt" | head -n 1)" == \
  "designopt.journal held an unfinished run: kept as designopt.journal.2." &&
  ! -e $directory/designopt.journal.1 && -s $directory/designopt.journal.2 ]]; then
  echo "same: a journal set aside is gone on with by name, the folder's own set aside in its turn"
else
  echo "DIFFERENT: a journal set aside, gone on with by name:"
  cat "$directory/set-aside.txt"
  ls "$directory"
  failures=$((failures + 1))
fi
rm -f "$directory/set-aside.txt"
# The resume's own line follows the one that keeps the folder's journal aside.
sed -i '1d' "$directory/stderr.txt"
resume_check "$directory" "demo answers, input ended after 8 lines, set aside, resumed by name"

# Killed (SIGKILL) while it waits for the 21st answer line, with its console still open;
# meanwhile a second designopt in the folder must end at once.
directory="$work/runs/resume-killed"
head -n 20 "$answers" >"$work/first.txt"
tail -n +21 "$answers" >"$work/rest.txt"
run_and_kill_at_cut_list() {
  rm -rf "$directory" && mkdir -p "$directory"
  # The console is a named pipe that stays open until designopt has been killed.
  rm -f "$work/console" && mkfifo "$work/console"
  (cd "$directory" && DESIGNOPT_FAKE_COST=convex WINEPATH="$(windows_path "$work/fakebin")" \
    "$wine" "$root/build-windows-builtin/bin/designopt.exe" <"$work/console" >stdout.txt \
    2>stderr.txt) &
  local waiter=$! waiting=0 second=0
  exec 7>"$work/console"
  cat "$work/first.txt" >&7
  # The 20 lines take the run through the first cut list to "Continue cutting, ...",
  # where it waits for the 21st line once its output ends with that prompt. A slow
  # machine may take minutes to get there; the first cut list's "Which one ..." is no
  # sign of it.
  for _ in $(seq 1 $((session_timeout * 2))); do
    if [[ $(tail -c 20 "$directory/stdout.txt" 2>/dev/null) == *"enter '0':  " ]]; then
      waiting=1
      break
    fi
    # A launcher Wine could not start took an answer line: the run is made again.
    launcher_not_started "$directory" && break
    sleep 0.5
  done
  sleep 1
  if ((!waiting)) && ! launcher_not_started "$directory"; then
    echo "DIFFERENT: the run to be killed at the cut list never came to wait there:"
    tail -n 5 "$directory/stdout.txt"
    failures=$((failures + 1))
  fi
  (cd "$directory" && "$wine" "$root/build-windows-builtin/bin/designopt.exe" </dev/null \
    >second-out.txt 2>second-err.txt) || second=$?
  if [[ $second == 1 && ! -s $directory/second-out.txt ]] &&
    [[ "$(tr -d '\r' <"$directory/second-err.txt")" == "Another designopt is working in this folder." ]]; then
    echo "same: a second designopt in the folder ends at once"
  else
    echo "DIFFERENT: a second designopt in the folder (status $second):"
    cat "$directory/second-err.txt"
    failures=$((failures + 1))
  fi
  rm -f "$directory/second-out.txt" "$directory/second-err.txt"
  pkill -KILL -f 'build-windows-builtin.bin.designopt[.]exe' || true
  exec 7>&-
  wait "$waiter" 2>/dev/null || true
}
run_and_kill_at_cut_list
if launcher_not_started "$directory"; then
  say_rerun "$(basename "$directory") before the kill"
  run_and_kill_at_cut_list
fi
resume_windows "$directory" "$work/rest.txt"
resume_check "$directory" "demo answers, killed at the cut list, resumed"
"$wineserver" -w

# The console. console_run DIRECTORY PROMPT=TYPED...: designopt.exe at a console.
console_run() {
  local directory=$1 status=0
  shift
  rm -rf "$directory" && mkdir -p "$directory"
  timeout "$session_timeout" python3 tests/wine/console_session.py "$wine" \
    "$root/build-windows-builtin/bin/designopt.exe" "$directory" "$@" || status=$?
  echo "$status" >"$directory/status.txt"
}
# says WHAT FILE TEXT: whether FILE (its blanks and line ends left out) holds TEXT's.
says() {
  if tr -d ' \r\n' <"$2" | grep -qF -- "$(tr -d ' \r\n' <<<"$3")"; then
    echo "same: $1"
  else
    echo "DIFFERENT: $1; $2 holds:"
    tail -n 20 "$2"
    failures=$((failures + 1))
  fi
}
lines=tests/fixtures/demo-answer-lines.txt
directory="$work/runs/console-stopped"
console_run "$directory" "(4-96 inch):=48" "6 inch):=2" "(0.005-0.01):=0.005" "(0-50):=^C"
says "at a console, the line reading is journaled" "$directory/designopt.journal" "answers lines"
says "at a console, Ctrl-C ends with status 130" "$directory/status.txt" "130"
says "at a console, Ctrl-C says how to go on" "$directory/screen.txt" \
  "Stopped. Run designopt --resume in this folder to go on from here."
tail -n +4 "$lines" >"$work/rest.txt"
resume_windows "$directory" "$work/rest.txt"
resume_check "$directory" "demo answers one a line, stopped by Ctrl-C at a console, resumed from a file"
directory="$work/runs/console-ranges"
console_run "$directory" "(4-96 inch):=48" "6 inch):=7" "(0.005-0.01):=0.5" "(0-50):=^C"
says "at a console, a width outside the prompt's list is warned of" "$directory/screen.txt" \
  "Warning: the width 7 inch is not one the prompt lists (1.5, 2, 2.5, 3, 3.5, 4, 5, 6 inch); the run goes on with it."
says "at a console, a tolerance outside the prompt's range is warned of" "$directory/screen.txt" \
  "Warning: the tolerance 0.5 lies outside 0.005-0.01, the range the prompt names; the run goes on with it."
directory="$work/runs/lines-from-a-file"
DESIGNOPT_FAKE_COST=convex run_session windows "$work/fakebin" "$root/$lines" "$directory" \
  --answers=lines
says "from a file, no answer is read one a line unless asked" "$work/runs/demo-convex-fake-windows/designopt.journal" \
  "answers stream"
normalise "$directory" "$directory-normalised"
actual="$work/normalised/lines-from-a-file-transcripts"
rm -rf "$actual" && mkdir -p "$actual"
for transcript in status.txt stdout.txt stderr.txt run-log.txt outexcel.dat input.dat; do
  cp "$directory-normalised/$transcript" "$actual/" 2>/dev/null || true
done
compare "demo answers one a line from a file with --answers=lines" "$expected" "$actual"
"$wineserver" -w

if ((failures)); then
  echo "Wine comparison: $failures difference(s); the runs are in $work/runs" >&2
  exit 1
fi
echo "Wine comparison: the Windows build matches the Linux build (CR LF read as LF)"
