#!/usr/bin/env bash
# Time of MCP tool calls against separate tovc processes (not run by test.sh).
#
#   bench/tovc/mcp_calls.sh [--build DIR] [--calls N] [--files F] [--keep]
#
# 1. N (default 200) sequential tovc_point calls through one "tovc mcp"
#    server, against N "tovc point --json" processes with the same point. The
#    server loads the engine and the data pack once, so its time per call
#    must be clearly below a process's (goal: under half).
# 2. One tovc_check call over F (default 5,000) small CSV files, and one over
#    F/2: the captured output grows with the files, and the time and peak
#    memory per file of the two runs must stay close (no quadratic cost of
#    the capture buffer; goal: per-file time of F within 1.5 times F/2's).
#
# Wall time from date, peak resident memory from GNU time (/usr/bin/time,
# Debian package "time"). Run it at low priority (nice -n 10); the load
# average is printed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build="$root/build"
calls=200
files=5000
keep=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --calls) calls=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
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

name=mcp_calls.sh
# shellcheck source=bench/cli_bench.sh
source "$root/bench/cli_bench.sh"
cli_bench_tools
cli_bench_work tovc-bench-mcp "$keep"
export HOME="$work/home" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$TMPDIR" "$work/A"

now() { date +%s.%N; }
per() { awk -v t="$1" -v n="$2" 'BEGIN { printf "%.2f ms", 1000 * t / n }'; }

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
echo "load average after: $(cli_bench_load)"
