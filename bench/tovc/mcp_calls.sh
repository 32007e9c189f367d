#!/usr/bin/env bash
# Time of MCP tool calls against separate tovc processes (not run by test.sh).
#
#   bench/tovc/mcp_calls.sh [--build DIR] [--calls N] [--files F] [--points P] [--rounds R] [--keep]
#
# 1. N (default 200) sequential tovc_point calls through one "tovc mcp"
#    server, against N "tovc point --json" processes with the same point. The
#    server loads the engine and the data pack once, so its time per call
#    must be clearly below a process's (goal: under half).
# 2. One tovc_check call over F (default 5,000) small CSV files, and one over
#    F/2: the captured output grows with the files, and the time and peak
#    memory per file of the two runs must stay close (no quadratic cost of
#    the capture buffer; goal: per-file time of F within 1.5 times F/2's).
# 3. tovc_diff over two CSVs of P (default 200,000) points, and of P/10,
#    through one server each: the first call (which runs the command and
#    remembers the whole result) against one "tovc diff --json" process;
#    then pages through tovc_next, from the start and from the far end (goal:
#    each page well under 100 ms, and the same at P/10 and P points, since a
#    page copies only its slice); then a second diff (old and new swapped) so
#    that two whole results are remembered, another page, and the server's
#    peak memory.
# 4. In one server, R (default 300) rounds of 64 single tovc_point calls,
#    then R calls of one batch of the same 64 points: the server's CPU time
#    of each phase. The batch runs every point as a single call does, so it
#    must not be slower (goal: batch / singles at most 1.05).
#
# Wall time from date, peak resident memory from GNU time (/usr/bin/time,
# Debian package "time"). Run it at low priority (nice -n 10); the load
# average is printed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build="$root/build"
calls=200
files=5000
points=200000
rounds=300
keep=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --calls) calls=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --points) points=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) echo "mcp_calls.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
done
for n in "$calls" "$files"; do
  if ! [[ "$n" =~ ^[1-9][0-9]*$ ]] || (( n % 2 != 0 )); then
    echo "mcp_calls.sh: counts must be positive even numbers: $n" >&2
    exit 2
  fi
done
if ! [[ "$rounds" =~ ^[1-9][0-9]*$ ]]; then
  echo "mcp_calls.sh: --rounds must be a positive number: $rounds" >&2
  exit 2
fi

if ! [[ "$points" =~ ^[1-9][0-9]*$ ]] || (( points < 1000 )); then
  echo "mcp_calls.sh: --points must be at least 1000: $points" >&2
  exit 2
fi

name=mcp_calls.sh
# shellcheck source=bench/cli_bench.sh
source "$root/bench/cli_bench.sh"
cli_bench_tools
cli_bench_work tovc-bench-mcp "$keep"
export HOME="$work/home" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$TMPDIR" "$work/A"

now() { date +%s.%N; }
per() { awk -v t="$1" -v n="$2" 'BEGIN { printf "%.2f ms", 1000 * t / n }'; }
us() { awk -v t="$1" -v n="$2" 'BEGIN { printf "%.1f µs", 1e6 * t / n }'; }

echo "cores (nproc): $(nproc); load average before: $(cli_bench_load)"

# --- 1. calls against processes -------------------------------------------
point='"value1":35.681236,"value2":139.767125,"from":"jgd2011","to":"jgd2011:jp:9"'
{
  echo '{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}}'
  echo '{"jsonrpc":"2.0","method":"notifications/initialized"}'
  for ((i = 1; i <= calls; i++)); do
    echo "{\"jsonrpc\":\"2.0\",\"id\":$i,\"method\":\"tools/call\",\"params\":{\"name\":\"tovc_point\",\"arguments\":{$point}}}"
  done
} > "$work/calls.jsonl"

start=$(now)
"$tovc" mcp --allow "$work/A" < "$work/calls.jsonl" > "$work/replies.jsonl"
server=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')
answered=$(grep -c '"isError":false' "$work/replies.jsonl" || true)
if (( answered != calls )); then
  echo "$name: the server answered $answered of $calls calls without error" >&2
  exit 1
fi

start=$(now)
for ((i = 1; i <= calls; i++)); do
  "$tovc" point 35.681236 139.767125 --from jgd2011 --to jgd2011:jp:9 --json > /dev/null
done
processes=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')

echo "tovc_point through one server: $(per "$server" "$calls") per call ($calls calls, start-up included)"
echo "tovc point --json processes:   $(per "$processes" "$calls") per call"
awk -v s="$server" -v p="$processes" 'BEGIN { printf "server / processes: %.2f (goal: under 0.5)\n", s / p }'

# --- 2. one check over many files -----------------------------------------
check_run() {  # COUNT: time and peak memory of one tovc_check over COUNT files
  local count=$1 folder="$work/A/f$1"
  mkdir -p "$folder"
  for ((i = 0; i < count; i++)); do printf 'name,X,Y\nP%d,%d.5,-%d.25\n' "$i" "$i" "$i" > "$folder/p$i.csv"; done
  printf '%s\n' "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"tovc_check\",\"arguments\":{\"inputs\":\"$folder/*.csv\"}}}" \
    > "$work/check.jsonl"
  local begin seconds kib
  begin=$(now)
  "$gnu_time" -f '%M' -o "$work/time" "$tovc" mcp --allow "$work/A" < "$work/check.jsonl" > "$work/check.out"
  seconds=$(awk -v a="$begin" -v b="$(now)" 'BEGIN { print b - a }')
  kib=$(tail -n 1 "$work/time")
  echo "tovc_check over $count files: $(awk -v t="$seconds" 'BEGIN { printf "%.2f", t }') s, $(per "$seconds" "$count") per file, peak $((kib / 1024)) MiB, reply $(wc -c < "$work/check.out") bytes"
  eval "check_$2=$seconds"
}
check_run $((files / 2)) half
check_run "$files" full
awk -v h="$check_half" -v f="$check_full" -v n="$files" 'BEGIN {
  printf "per-file time, %d files against %d: %.2f (goal: under 1.5)\n", n, n / 2, (f / n) / (h / (n / 2)) }'

# --- 3. pages of a long diff ------------------------------------------------
# Times are of whole server runs over prepared input, compared run against
# run (a shell that times each reply would mostly time its own processes).
cursor_at() {  # ARGUMENTS OFFSET: the cursor of that page, as the server makes it
  printf '{"t":"tovc_diff","a":{%s,"offset":%d}}' "$1" "$2" | base64 -w 0 | tr '+/' '-_' | tr -d '='
}
tool_line() { printf '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"%s","arguments":{%s}}}\n' "$1" "$2"; }
ping_line() { echo '{"jsonrpc":"2.0","id":1,"method":"ping"}'; }
serve() {  # INPUT: seconds of the faster of two server runs over it; peak KiB
          # left in $work/time, the count of remembered pages in $work/cached
  local begin best=
  for run in 1 2; do
    begin=$(now)
    "$gnu_time" -f '%M' -o "$work/time" "$tovc" mcp --allow "$work/A" < "$1" | grep -c '"cached":true' > "$work/cached" || true
    best=$(awk -v a="$begin" -v b="$(now)" -v best="$best" 'BEGIN { t = b - a; print (best == "" || t < best) ? t : best }')
  done
  echo "$best"
}
diff_run() {  # COUNT: a diff of COUNT points through the server
  local count=$1 folder="$work/A/d$1" pages=10000
  mkdir -p "$folder"
  awk -v n="$count" -v dir="$folder" 'BEGIN {
    print "点名,X,Y,h" > (dir "/old.csv"); print "点名,X,Y,h" > (dir "/new.csv")
    for (i = 1; i <= n; i++) {
      x = -35000 + (i % 1000) * 10.5; y = -12000 + int(i / 1000) * 10.25
      printf "P%07d,%.3f,%.3f,10\n", i, x, y > (dir "/old.csv")
      printf "P%07d,%.3f,%.3f,10\n", i, x + (i % 997) / 10000, y - (i % 991) / 10000 > (dir "/new.csv")
    }
  }'
  local args="\"old\":\"$folder/old.csv\",\"new\":\"$folder/new.csv\",\"key\":\"name\",\"from\":\"jgd2011:jp:9\""
  local swapped="\"old\":\"$folder/new.csv\",\"new\":\"$folder/old.csv\",\"key\":\"name\",\"from\":\"jgd2011:jp:9\""
  local begin process whole
  begin=$(now)
  "$tovc" diff "$folder/old.csv" "$folder/new.csv" --key name --from jgd2011:jp:9 --json > /dev/null
  process=$(awk -v a="$begin" -v b="$(now)" 'BEGIN { print b - a }')
  # What the server asks the command for: every point, up to its item cap.
  begin=$(now)
  "$tovc" diff "$folder/old.csv" "$folder/new.csv" --key name --from jgd2011:jp:9 --json --limit 1000000 > /dev/null
  whole=$(awk -v a="$begin" -v b="$(now)" 'BEGIN { print b - a }')

  ping_line > "$work/start.jsonl"
  tool_line tovc_diff "$args" > "$work/first.jsonl"
  # Pages spread over the whole result, then a second diff so that two whole
  # results are remembered, and one more page of the first; beside it the
  # same run with pings in place of the pages.
  cp "$work/first.jsonl" "$work/pages.jsonl"
  cp "$work/first.jsonl" "$work/pings.jsonl"
  local offset line
  for offset in 0 $((count / 4)) $((count / 2)) $((3 * count / 4)) $((count - 20)); do
    line=$(tool_line tovc_next "\"cursor\":\"$(cursor_at "$args" "$offset")\"")
    for ((i = 0; i < pages / 5; i++)); do echo "$line"; done
  done >> "$work/pages.jsonl"
  for ((i = 0; i < pages; i++)); do ping_line; done >> "$work/pings.jsonl"
  tool_line tovc_diff "$swapped" | tee -a "$work/pings.jsonl" >> "$work/pages.jsonl"
  tool_line tovc_next "\"cursor\":\"$(cursor_at "$args" $((count - 40)))\"" >> "$work/pages.jsonl"
  ping_line >> "$work/pings.jsonl"

  local start first paged pinged kib cached
  start=$(serve "$work/start.jsonl")
  first=$(serve "$work/first.jsonl")
  pinged=$(serve "$work/pings.jsonl")
  paged=$(serve "$work/pages.jsonl")
  kib=$(tail -n 1 "$work/time")
  cached=$(cat "$work/cached")
  if (( cached != pages + 1 )); then
    echo "$name: $cached of $((pages + 1)) pages came from the remembered result" >&2
    exit 1
  fi
  awk -v n="$count" -v p="$process" -v w="$whole" -v s="$start" -v f="$first" 'BEGIN {
    printf "tovc_diff over %d points: first call %.0f ms (server start-up taken off); processes: tovc diff --json %.0f ms, with --limit 1000000 %.0f ms\n",
      n, 1000 * (f - s), 1000 * p, 1000 * w }'
  awk -v n="$count" -v k=$((pages + 1)) -v a="$paged" -v b="$pinged" 'BEGIN {
    printf "  tovc_next at %d points: %.2f ms per page over %d pages, at five places from start to end (goal: well under 100 ms)\n",
      n, 1000 * (a - b) / k, k }'
  echo "  server peak with two remembered $count-point results: $((kib / 1024)) MiB"
}
diff_run $((points / 10))
diff_run "$points"

# --- 4. a batch of 64 points against 64 single calls -------------------------
# The requests of a phase go in at once; the server's replies go to a file, so
# neither side waits for the other, and the server's own CPU time (from /proc)
# is what is compared.
singles=$work/singles.jsonl
batches=$work/batches.jsonl
batch_points=
: > "$singles"
for ((i = 0; i < 64; i++)); do
  lat=$(awk -v i="$i" 'BEGIN { printf "%.6f", 35.6 + i / 1000 }')
  lon=$(awk -v i="$i" 'BEGIN { printf "%.6f", 139.7 + i / 1000 }')
  batch_points+="${batch_points:+,}[$lat,$lon]"
  for ((r = 0; r < rounds; r++)); do
    echo "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"tovc_point\",\"arguments\":{\"value1\":$lat,\"value2\":$lon,\"from\":\"jgd2011\",\"to\":\"jgd2011:jp:9\"}}}"
  done >> "$singles"
done
for ((r = 0; r < rounds; r++)); do
  echo "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"tovc_point\",\"arguments\":{\"from\":\"jgd2011\",\"to\":\"jgd2011:jp:9\",\"points\":[$batch_points]}}}"
done > "$batches"
mkfifo "$work/in"
"$tovc" mcp --allow "$work/A" < "$work/in" > "$work/out" 2>/dev/null &
server=$!
exec {feed}> "$work/in"
ticks=$(getconf CLK_TCK)
replies=0
cpu() { awk -v t="$ticks" '{ print ($14 + $15) / t }' "/proc/$server/stat"; }
phase() {  # FILE: sends its lines, waits for every reply; sets phase_cpu, phase_wall
  local count cpu0 begin
  count=$(wc -l < "$1")
  replies=$((replies + count))
  cpu0=$(cpu)
  begin=$(now)
  cat "$1" >&"$feed"
  while (( $(wc -l < "$work/out") < replies )); do sleep 0.01; done
  phase_wall=$(awk -v a="$begin" -v b="$(now)" 'BEGIN { print b - a }')
  phase_cpu=$(awk -v a="$cpu0" -v b="$(cpu)" 'BEGIN { print b - a }')
}
head -n 1 "$singles" > "$work/warm.jsonl"
phase "$work/warm.jsonl"  # the engine and the pack load once, before any timing
phase "$singles"
single_cpu=$phase_cpu single_wall=$phase_wall
phase "$batches"
batch_cpu=$phase_cpu batch_wall=$phase_wall
exec {feed}>&-
wait "$server"
answered=$(grep -c '"isError":false' "$work/out" || true)
full=$(grep -c '"batch":{"count":64,"ok":64,"failed":0,"limit":64}' "$work/out" || true)
if (( answered != 1 + 65 * rounds || full != rounds )); then
  echo "$name: of $((1 + 65 * rounds)) calls $answered answered without error, $full of $rounds batches computed 64 points" >&2
  exit 1
fi
n=$((64 * rounds))
echo "64 single tovc_point calls: server CPU $(us "$single_cpu" "$n") per point, wall $(us "$single_wall" "$n") ($rounds rounds)"
echo "one call of 64 points:      server CPU $(us "$batch_cpu" "$n") per point, wall $(us "$batch_wall" "$n")"
awk -v b="$batch_cpu" -v s="$single_cpu" 'BEGIN { printf "batch / singles, server CPU: %.2f (goal: at most 1.05)\n", b / s }'
echo "load average after: $(cli_bench_load)"
