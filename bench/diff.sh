#!/usr/bin/env bash
# Time and memory of `tovc diff` on generated point files (not run by test.sh).
#
#   bench/diff.sh [--build DIR] [--points N] [--datum-points M] [--keep]
#
# It generates, always the same, a pair of CSV files "点名,X,Y,h" of N points
# (default 100,000) in plane rectangular zone 9, each new point moved by a
# few millimetres and every 97th one missing from one side, and compares them
# in one reference (jgd2011:jp:9 on both sides). Then a pair of M points
# (default 20,000) in mesh 5339 (35°20'-36° N, 139°-140° E, which the sample
# pack covers) with the old file in jgd2011:jp:9 and the new one in
# tokyo:jp:9, so every new point goes through the TKY2JGD grid before it is
# compared. Both runs use "--out" (every row written as CSV) and "--json".
#
# For each run: wall time, processor time (user + system) and peak resident
# memory (GNU time, /usr/bin/time, Debian package "time"). The size runs at
# N/4, N/2 and N show how the peak grows with the points. Goals:
#   - N = 100,000 in one reference: under 3 s;
#   - M = 20,000 across datums: under 10 s;
#   - peak memory linear in the points (the growth per point of the two
#     upper halves within 25 % of each other).
# Run it at low priority at most (nice -n 5); the load average is printed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
points=100000
datum_points=20000
keep=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --points) points=$2; shift 2 ;;
    --datum-points) datum_points=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) echo "diff.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
done

name=diff.sh
# shellcheck source=bench/cli_bench.sh
source "$root/bench/cli_bench.sh"
cli_bench_tools
for n in "$points" "$datum_points"; do
  if ! [[ "$n" =~ ^[1-9][0-9]*$ ]] || (( n % 4 != 0 )); then
    echo "diff.sh: point counts must be positive multiples of 4: $n" >&2
    exit 2
  fi
done

cli_bench_work tovc-bench-diff "$keep"

sidecar() {  # file datum
  printf '{"crs": {"datum": "%s", "system": "plane_rectangular", "zone": 9}, "axis": {"order": "north,east", "unit": "m"}, "height": {"datum": "TP"}}\n' \
    "$2" > "$1.acrs"
}

# generate FOLDER N: old.csv and new.csv of N points. A Park-Miller sequence
# (products below 2^53, exact in awk) places each point in X -72000..-2000 m,
# Y -70000..10000 m of zone 9 (millimetres), inside mesh 5339 in either datum;
# the new point moves by up to 9 mm in X and Y; every 97th point is only old
# and every 89th only new.
generate() {
  mkdir -p "$1"
  awk -v n="$2" -v old="$1/old.csv" -v new="$1/new.csv" '
    function next_value(span) { seed = (seed * 16807) % 2147483647; return seed % span }
    function text(mm) { return sprintf("%s%d.%03d", mm < 0 ? "-" : "", int((mm < 0 ? -mm : mm) / 1000), (mm < 0 ? -mm : mm) % 1000) }
    BEGIN {
      seed = 20261217
      print "点名,X,Y,h" > old
      print "点名,X,Y,h" > new
      for (i = 1; i <= n; i++) {
        x = -72000000 + next_value(70000000); y = -70000000 + next_value(80000000); h = 10000 + next_value(90000)
        dx = next_value(19) - 9; dy = next_value(19) - 9
        key = sprintf("P%07d", i)
        if (i % 89 != 0) printf "%s,%s,%s,%s\n", key, text(x), text(y), text(h) > old
        if (i % 97 != 0) printf "%s,%s,%s,%s\n", key, text(x + dx), text(y + dy), text(h + 5) > new
      }
    }'
}

declare -A wall cpu peak

# measure KEY FOLDER ARGS...: one run of tovc diff old.csv new.csv in FOLDER.
measure() {
  local key=$1 folder=$2; shift 2
  rm -f "$folder/d.csv"
  if ! (cd "$folder" && "$gnu_time" -f '%e %M %U %S' -o "$work/time" "$tovc" diff old.csv new.csv --key name \
      --out d.csv --json "$@" >"$work/stdout" 2>"$work/stderr"); then
    echo "diff.sh: the run failed: $key" >&2
    cat "$work/stderr" >&2
    exit 1
  fi
  local seconds kib user system
  read -r seconds kib user system < <(tail -n 1 "$work/time")
  wall[$key]=$seconds
  cpu[$key]=$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')
  peak[$key]=$kib
  printf '%-34s %8.2f %8.2f %10.1f\n' "$key" "$seconds" "${cpu[$key]}" "$(awk -v k="$kib" 'BEGIN { print k / 1024 }')"
}

echo "tovc: $("$tovc" --version)"
echo "cores (nproc): $(nproc); load average before: $(cli_bench_load)"
printf '%-34s %8s %8s %10s\n' run wall_s cpu_s peak_MiB
for n in $((points / 4)) $((points / 2)) "$points"; do
  generate "$work/same$n" "$n"
  sidecar "$work/same$n/old.csv" JGD2011
  sidecar "$work/same$n/new.csv" JGD2011
  measure "one reference, $n points" "$work/same$n"
done
generate "$work/datums" "$datum_points"
sidecar "$work/datums/old.csv" JGD2011
sidecar "$work/datums/new.csv" TOKYO
measure "jgd2011 against tokyo, $datum_points" "$work/datums"
echo "load average after: $(cli_bench_load)"
echo

awk -v w="${wall[one reference, $points points]}" -v n="$points" \
    -v d="${wall[jgd2011 against tokyo, $datum_points]}" -v m="$datum_points" \
    -v p1="${peak[one reference, $((points / 4)) points]}" -v p2="${peak[one reference, $((points / 2)) points]}" \
    -v p4="${peak[one reference, $points points]}" '
  BEGIN {
    printf "%d points in one reference: %.2f s (goal under 3 s): %s\n", n, w, w < 3 ? "met" : "MISSED"
    printf "%d points across datums: %.2f s (goal under 10 s): %s\n", m, d, d < 10 ? "met" : "MISSED"
    lower = (p2 - p1) / (n / 4); upper = (p4 - p2) / (n / 2)
    ratio = lower > 0 ? upper / lower : 0
    printf "peak growth per point: %.2f KiB (N/4 to N/2), %.2f KiB (N/2 to N); ratio %.2f (goal linear, 0.75-1.25): %s\n",
      lower, upper, ratio, (ratio >= 0.75 && ratio <= 1.25) ? "met" : "MISSED"
  }'
