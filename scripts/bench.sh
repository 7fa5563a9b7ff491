#!/usr/bin/env bash
# Every benchmark in one run: builds the bench programs, runs each, gathers the "BENCH" lines
# they print and shows one table of figures, the baselines measured in the same run, ratios
# and goals. The table also goes to <build>/bench-report.md, ready for the README, and the
# programs' full output to <build>/bench-output.txt.
#
#   scripts/bench.sh [BUILD_DIR]         (default: build)
#   FETCH_REPS=5 FLOOD_MB=1000 JOBS=2    (repetitions of fetch_bench, setup output of the
#                                         memory bench's build, build jobs)
set -uo pipefail

cd "$(dirname "$0")/.."
BUILD=${1:-build}
FETCH_REPS=${FETCH_REPS:-5}
FLOOD_MB=${FLOOD_MB:-1000}
JOBS=${JOBS:-2}
PROGRAMS=(term_bench output_bench frame_bench fetch_bench memory_bench window_bench)

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
fi
if grep -q '^TAMSEL_BENCH:BOOL=OFF' "$BUILD/CMakeCache.txt"; then
  echo "bench: $BUILD was configured with TAMSEL_BENCH=OFF; use another build folder" >&2
  exit 1
fi
BUILD_TYPE=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
case "$BUILD_TYPE" in
  Release | RelWithDebInfo) ;;
  *) echo "bench: warning: $BUILD is a ${BUILD_TYPE:-default} build; figures mean little unoptimised" >&2 ;;
esac
cmake --build "$BUILD" --target tamsel tamsel_bench_demo first_frame_baseline "${PROGRAMS[@]}" -j "$JOBS" || exit 1

OUT="$BUILD/bench-output.txt"
REPORT="$BUILD/bench-report.md"
LINES=$(mktemp)
trap 'rm -f "$LINES"' EXIT
XVFB=()
command -v xvfb-run >/dev/null 2>&1 && XVFB=(xvfb-run -a)

STARTED=$(date -u '+%Y-%m-%d %H:%M UTC')
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
: >"$OUT"
failed=()
for p in "${PROGRAMS[@]}"; do
  cmd=("$BUILD/bench/$p")
  case "$p" in
    frame_bench) cmd=("${XVFB[@]}" "${cmd[@]}") ;;  # with a display, upload and present count
    fetch_bench) cmd+=("$FETCH_REPS") ;;
    memory_bench) cmd=("${XVFB[@]}" "${cmd[@]}" "$BUILD/tamsel" "$FLOOD_MB") ;;
    # A 24-bit screen large enough for the window at k = 2 and for weston's 1000 x 700 output
    # at scale 2, whose pixels it reads back.
    window_bench)
      cmd+=("$BUILD/tamsel" "$BUILD/bench/first_frame_baseline" "$BUILD/bench/tamsel_bench_demo")
      [ ${#XVFB[@]} -eq 0 ] || cmd=("${XVFB[@]}" -s "-screen 0 2048x1448x24" "${cmd[@]}") ;;
  esac
  echo "== $p: ${cmd[*]}" | tee -a "$OUT"
  "${cmd[@]}" 2>&1 | tee -a "$OUT"
  rc=${PIPESTATUS[0]}
  [ "$rc" -eq 0 ] || failed+=("$p (exit $rc)")
done
LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)
grep '^BENCH ' "$OUT" >"$LINES"

# The rows every complete run has; one that is missing shows as such.
EXPECTED="clean_4k pty_read_vs_forkpty pty_read_vs_pipe out_4k out_4k_with_log out_call_p99
out_call_p99.9 out_call_max out_call_p99_ok_lines out_4k_redraws out_call_p99_redraws frame_headless_k1 frame_headless_k2 frame_window_k1
frame_window_k2 still_frame_k1 still_frame_k2 long_lines_work_1k_k2 long_lines_work_20k_k2
long_lines_work_200k_k2 long_lines_fail_1k_k2 long_lines_fail_20k_k2 long_lines_fail_200k_k2 huge_header_k2
unpack_vs_unzip unpack_vs_bsdtar download_vs_curl
download_rss_growth tour_headless_wall tour_headless_peak_rss tour_window_wall tour_window_peak_rss
flood_peak_rss flood_rss_growth flood_transcript_lines flood_tick_rate flood_throughput
first_frame_k1 first_frame_k2 first_tour_picture idle_window_k1 idle_window_k2 work_window_k1 work_window_k2
first_frame_wayland_k1 first_frame_wayland_k2 idle_wayland_k1 idle_wayland_k2 work_wayland_k1 work_wayland_k2
first_frame_xwayland_k1 idle_xwayland_k1 minimized_window_k1 minimized_window_k1_process minimized_wayland_k1
minimized_wayland_k1_process"

table=$(awk -v expected="$EXPECTED" -v flood="$FLOOD_MB" '
function what(n) {
  if (n == "clean_4k") return "`Clean`, 4 KiB chunks of setup-like output with escapes (CPU time)"
  if (n == "pty_read_vs_forkpty") return "child output through `Start`'"'"'s pty vs a bare forkpty loop"
  if (n == "pty_read_vs_pipe") return "child output through `Start`'"'"'s pty vs a plain pipe"
  if (n == "out_4k") return "`out`, 100 MB in 4 KiB chunks (CPU time) vs memcpy"
  if (n == "out_4k_with_log") return "`out` with the build log written (CPU time) vs memcpy"
  if (n == "out_call_p99") return "one `out` call (bounds the hold of `mu`), p99 wall"
  if (n == "out_call_p99.9") return "one `out` call, p99.9 wall (preemption shows here)"
  if (n == "out_call_max") return "one `out` call, longest (preemption on a loaded machine)"
  if (n == "out_call_p99_ok_lines") return "one `out` call, worst case: 1,365 \"ok\" lines a chunk, p99"
  if (n == "out_4k_redraws") return "`out`, 100 MB of status lines redrawn with carriage returns (Ninja, git) (CPU time) vs memcpy"
  if (n == "out_call_p99_redraws") return "one `out` call of redrawn status lines, p99 wall"
  if (n ~ /^frame_headless_k/) return "busy frame at k = " substr(n, 17) ", drawing only (CPU) vs the 33 ms tick"
  if (n ~ /^frame_window_k/) return "busy frame at k = " substr(n, 15) ", draw + upload + present under Xvfb (CPU)"
  if (n ~ /^still_frame_k/) return "still start screen at k = " substr(n, 14) ", 30 draws a second = share of a core"
  if (n ~ /^long_lines_/) {
    match(n, /[0-9]+k_k2$/)
    return (n ~ /_work_/ ? "work screen, transcript shown," : "failure screen") " full of " substr(n, RSTART, RLENGTH - 4) ",000-character lines, k = 2 (CPU)"
  }
  if (n == "huge_header_k2") return "busy frame with a 200,000-character tag and a 1 MB title, k = 2 (CPU)"
  if (n == "unpack_vs_unzip") return "unpack the ~190 MB archive vs Info-ZIP `unzip -q` (wall)"
  if (n == "unpack_vs_bsdtar") return "unpack the ~190 MB archive vs `bsdtar -xf` (wall)"
  if (n == "download_vs_curl") return "download from a loopback server vs the `curl` command (wall)"
  if (n == "download_rss_growth") return "peak RSS growth during that download vs the body size"
  if (n == "tour_headless_wall") return "`-shots` tour without a display (unpaced), wall"
  if (n == "tour_headless_peak_rss") return "`-shots` tour without a display, peak RSS"
  if (n == "tour_window_wall") return "`-shots` tour in a window under Xvfb (30 ticks a second), wall"
  if (n == "tour_window_peak_rss") return "`-shots` tour in a window under Xvfb, peak RSS"
  if (n == "flood_rss_growth") return "build printing " flood " MB: RSS while streaming vs once the transcript is full"
  if (n == "flood_transcript_lines") return "build printing " flood " MB: transcript lines at most (the run fails unless 5000 at the end)"
  if (n == "flood_tick_rate") return "build printing " flood " MB: UI ticks (update + draw) a second"
  if (n == "flood_throughput") return "build printing " flood " MB: setup output through pty, `Clean`, `out`, log"
  if (n == "flood_peak_rss") return "build printing " flood " MB: peak RSS of the process"
  if (n ~ /^first_frame_k/) return "exec to the first frame on screen under Xvfb at k = " substr(n, 14) " vs a bare SDL program (wall)"
  if (n == "first_tour_picture") return "exec to the `-shots` tour'"'"'s first picture without a display vs that bare SDL program (wall)"
  if (n ~ /^idle_window_k/) return "still window (start screen) under Xvfb at k = " substr(n, 14) ": its own processor time over 10 s, share of one core"
  if (n ~ /^work_window_k/) return "work screen during a build (a progress line every 0.5 s) under Xvfb at k = " substr(n, 14) ": its own processor time over 15 s, share of one core"
  if (n ~ /^work_wayland_k/) return "work screen during that build on Wayland (weston) at scale " substr(n, 15) ": its own processor time over 15 s, share of one core"
  if (n ~ /^first_frame_wayland_k/) return "exec to the first frame on Wayland (weston, no X11) at scale " substr(n, 22) " vs a bare SDL program there (wall)"
  if (n ~ /^idle_wayland_k/) return "still window on Wayland (weston) at scale " substr(n, 15) ": its own processor time over 10 s, share of one core"
  if (n == "first_frame_xwayland_k1") return "exec to the first frame on XWayland beside that Wayland at scale 1 vs on Wayland (wall)"
  if (n == "idle_xwayland_k1") return "still window on XWayland at scale 1: its own processor time over 10 s, share of one core"
  if (n == "minimized_window_k1") return "minimized window during that build under openbox (X11): its window thread's processor time over 15 s, share of one core"
  if (n == "minimized_window_k1_process") return "the same minimized window: the whole process, its build's reading of the output included"
  if (n == "minimized_wayland_k1") return "minimized window during that build on Wayland (weston): its window thread's processor time over 15 s, share of one core"
  if (n == "minimized_wayland_k1_process") return "the same on Wayland: the whole process, its build's reading of the output included"
  return n
}
function goaltext(g, unit,   op, num) {
  if (g == "-") return "(information)"
  if (g ~ /^fail:/) return "run failed: " substr(g, 6)
  match(g, /(<=|>=|==|<|>)/)
  op = substr(g, RSTART, RLENGTH); num = substr(g, RSTART + RLENGTH)
  if (substr(g, 1, RSTART - 1) == "ratio") return "ratio " op " " num
  return op " " num " " unit
}
function met(g, value, ratio,   op, num, x) {
  if (g == "-") return "-"
  if (g ~ /^fail:/) return "NOT MET"
  match(g, /(<=|>=|==|<|>)/)
  op = substr(g, RSTART, RLENGTH); num = substr(g, RSTART + RLENGTH) + 0
  x = (substr(g, 1, RSTART - 1) == "ratio") ? ratio : value
  if (x == "-") return "?"
  x += 0
  if ((op == "<=" && x <= num) || (op == ">=" && x >= num) || (op == "==" && x == num) ||
      (op == "<" && x < num) || (op == ">" && x > num)) return "met"
  return "NOT MET"
}
$1 == "BENCH" {
  name = $2; value = $3; unit = $4; bname = $5; bvalue = $6; ratio = $7; goal = $8
  if (!(name in row)) order[++rows] = name
  base = (bname == "-") ? "-" : bvalue " " unit " (" bname ")"
  gsub(/_/, " ", base)
  m = met(goal, value, ratio)
  if (m == "met") ok++
  if (m != "-") goals++
  row[name] = sprintf("| %s | %s %s | %s | %s | %s | %s |", what(name), value, unit, base, ratio, goaltext(goal, unit), m)
}
END {
  print "| what | figure | baseline (same run) | ratio | goal | met |"
  print "|---|---|---|---|---|---|"
  n = split(expected, want, /[ \n]+/)
  for (i = 1; i <= n; i++) {
    if (want[i] == "") continue
    listed[want[i]] = 1
    if (want[i] in row) print row[want[i]]
    else {
      printf "| %s | missing | | | | NOT MET |\n", what(want[i])
      goals++
    }
  }
  for (i = 1; i <= rows; i++) if (!(order[i] in listed)) print row[order[i]]
  printf "\n%d of %d goals met.\n", ok, goals
}' "$LINES")

{
  echo "Benchmarks: \`make bench\` (scripts/bench.sh $BUILD), $STARTED, commit $(git rev-parse --short HEAD 2>/dev/null || echo '?')$(git diff --quiet HEAD 2>/dev/null || echo ' with local changes'), $BUILD_TYPE build."
  echo "Machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GB", $2 / 1e6}' /proc/meminfo) memory; load average $LOAD_BEFORE before, $LOAD_AFTER after (other jobs share the machine; compare ratios, which are measured in one run)."
  echo
  echo "$table"
  if [ ${#failed[@]} -gt 0 ]; then
    echo
    echo "Programs that failed: ${failed[*]}."
  fi
} >"$REPORT"

echo
cat "$REPORT"
echo
echo "bench: table in $REPORT, full output in $OUT"
[ ${#failed[@]} -eq 0 ]
