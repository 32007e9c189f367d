#!/usr/bin/env bash
# Time and memory of the point-file batches (`tovc geoid --file`, and
# `tovc inspect --file` once the inspect command is there) on the synthetic
# sample pack (not run by test.sh).
#
#   bench/batch.sh [--build DIR] [--points N] [--keep]
#
# It generates, always the same, N points (default 10,000) "name,lat,lon" in
# JGD2011 over first-level mesh 5339 (35°20'-36° N, 139°-140° E), and a file
# of 4N of the same kind, and runs each command with "--from jgd2011 --out
# <fresh file.csv>" on both. For each run: wall time, processor time, peak
# resident memory (GNU time, /usr/bin/time, Debian package "time"), and the
# CSV table's rows. Then the goals:
#   - N points: each command under 10 s;
#   - peak memory linear in the points: the growth from N to 4N points per
#     added point stays below 2 KiB (one row of texts per point; the program
#     and the pack's tables are the fixed part).
# A command that is not built yet ("inspect" before its command exists) is
# reported and left out. Run it at low priority at most (nice -n 5).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
points=10000
keep=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --points) points=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) echo "batch.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
done

name=batch.sh
# shellcheck source=bench/cli_bench.sh
source "$root/bench/cli_bench.sh"
cli_bench_tools
if ! [[ "$points" =~ ^[1-9][0-9]*$ ]]; then
  echo "batch.sh: --points must be a positive number: $points" >&2
  exit 2
fi

cli_bench_work tovc-bench "$keep"

# A Park-Miller sequence (every product below 2^53: exact in awk) places each
# point in 35.34-35.98 N, 139.02-139.98 E, in millionths of a degree.
generate() {
  awk -v n="$1" -v out="$2" '
    function next_value(span) { seed = (seed * 16807) % 2147483647; return seed % span }
    BEGIN {
      seed = 20261217
      print "name,lat,lon" > out
      for (i = 1; i <= n; i++) {
        lat = 35340000 + next_value(640000); lon = 139020000 + next_value(960000)
        printf "P%07d,%d.%06d,%d.%06d\n", i, lat / 1000000, lat % 1000000, lon / 1000000, lon % 1000000 > out
      }
    }'
}
generate "$points" "$work/n.csv"
generate $((points * 4)) "$work/4n.csv"

echo "tovc: $("$tovc" --version)"
echo "cores (nproc): $(nproc); load average before: $(cli_bench_load)"
echo
printf '%-8s %8s %8s %8s %9s %8s\n' command points wall_s cpu_s peak_MiB rows
declare -A wall peak
for command in geoid inspect; do
  for size in n 4n; do
    n=$points; [[ $size == 4n ]] && n=$((points * 4))
    out="$work/$command-$size.csv"
    rm -f "$out"
    if ! "$gnu_time" -f '%e %M %U %S' -o "$work/time" "$tovc" "$command" --file "$work/$size.csv" --from jgd2011 \
        --out "$out" >"$work/stdout" 2>"$work/stderr"; then
      echo "$command: not available here ($(head -n 1 "$work/stderr"))"
      continue 2
    fi
    read -r seconds kib user system < <(tail -n 1 "$work/time")
    wall[$command $size]=$seconds
    peak[$command $size]=$kib
    printf '%-8s %8d %8.2f %8.2f %9.1f %8d\n' "$command" "$n" "$seconds" \
      "$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')" "$(awk -v k="$kib" 'BEGIN { print k / 1024 }')" \
      $(($(wc -l < "$out") - 1))
  done
done

echo
echo "load average after: $(cli_bench_load)"
for command in geoid inspect; do
  [[ -n ${wall[$command n]:-} && -n ${peak[$command 4n]:-} ]] || continue
  awk -v c="$command" -v n="$points" -v w="${wall[$command n]}" -v p1="${peak[$command n]}" -v p4="${peak[$command 4n]}" '
    BEGIN {
      printf "%s: %d points in %.2f s (goal under 10 s): %s\n", c, n, w, w < 10 ? "met" : "MISSED"
      per = (p4 - p1) * 1024 / (3 * n)
      printf "%s: peak memory grows %.0f bytes per added point (goal below 2048): %s\n", c, per, per < 2048 ? "met" : "MISSED"
    }'
done
