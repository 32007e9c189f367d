#!/usr/bin/env bash
# Throughput and memory of `tovc convert` on large CSV files, around the built
# program (not run by test.sh).
#
#   bench/convert_csv.sh [--build DIR] [--points N] [--keep]
#
# It generates, always the same, N points (default 1,000,000) "name,X,Y" in the
# Tokyo datum, plane rectangular zone 9, spread over first-level mesh 5339
# (35°20'-36° N, 139°-140° E), which the synthetic sample pack covers, so every
# point goes through the correction grids: one file of N points, and the same
# points split into 8 files of N/8. Each input is converted with
# `--from tokyo:jp:9 --to csv --out <fresh folder>` to jgd2024:geographic and to
# jgd2011:jp:9, with --jobs 1 and --jobs 8; for each run it reports the wall
# time, points per second, peak resident memory and the input size, then the
# three goals:
#   - a single file gains nothing from --jobs (parallelism is per file);
#   - the 8-file set with --jobs 8 runs at least 5x faster than with --jobs 1
#     (on 8 cores);
#   - the single-file run's peak memory is at most 3x the input file's size.
# Peak memory is GNU time's maximum resident set size (/usr/bin/time, Debian
# package "time").
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
points=1000000
keep=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --points) points=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,21p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "convert_csv.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
done

tovc="$build/bin/tovc"
gnu_time=/usr/bin/time
if [[ ! -x "$tovc" ]]; then
  echo "convert_csv.sh: $tovc is missing; build first (cmake --build build --target tovc sample_pack)" >&2
  exit 2
fi
if ! "$gnu_time" -f '%M' true >/dev/null 2>&1; then
  echo "convert_csv.sh: needs GNU time at $gnu_time (Debian package time) for the peak memory" >&2
  exit 2
fi
if ! [[ "$points" =~ ^[1-9][0-9]*$ ]] || (( points % 8 != 0 )); then
  echo "convert_csv.sh: --points must be a positive multiple of 8: $points" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tovc-bench.XXXXXX")
if (( keep )); then
  echo "work folder (kept): $work"
else
  trap 'rm -rf "$work"' EXIT
fi

# The points: a Park-Miller sequence (every product stays below 2^53, so awk's
# doubles are exact) places each point in X -72000..-2000 m, Y -70000..10000 m
# of zone 9 (in millimetres). In the Tokyo datum that rectangle lies within
# 35.348-35.982 N, 139.057-139.945 E, inside mesh 5339.
mkdir -p "$work/set"
awk -v n="$points" -v single="$work/single.csv" -v set="$work/set" '
  function coordinate(low_mm, span_mm,   v) {
    seed = (seed * 16807) % 2147483647
    v = low_mm + seed % span_mm
    return sprintf("%s%d.%03d", v < 0 ? "-" : "", int((v < 0 ? -v : v) / 1000), (v < 0 ? -v : v) % 1000)
  }
  BEGIN {
    seed = 20261217
    per = n / 8
    print "name,X,Y" > single
    for (i = 1; i <= n; i++) {
      if ((i - 1) % per == 0) {
        part = sprintf("%s/part%d.csv", set, (i - 1) / per + 1)
        print "name,X,Y" > part
      }
      line = sprintf("P%07d,%s,%s", i, coordinate(-72000000, 70000000), coordinate(-70000000, 80000000))
      print line > single
      print line > part
      if (i % per == 0) close(part)
    }
  }'

size_of() { stat -c %s "$1"; }
single_bytes=$(size_of "$work/single.csv")
set_bytes=0
for f in "$work"/set/*.csv; do set_bytes=$((set_bytes + $(size_of "$f"))); done

mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }

echo "tovc: $("$tovc" --version)"
echo "cores (nproc): $(nproc)"
echo "points: $points; single file $(mib "$single_bytes") MiB; 8-file set $(mib "$set_bytes") MiB in all"
echo
printf '%-7s %-20s %4s %9s %12s %10s %10s %7s\n' input crs jobs wall_s points/s peak_MiB input_MiB peak/in
declare -A wall peak
run=0
for input in single set; do
  if [[ $input == single ]]; then
    args=("$work/single.csv"); bytes=$single_bytes
  else
    args=("$work"/set/part*.csv); bytes=$set_bytes
  fi
  for crs in jgd2024:geographic jgd2011:jp:9; do
    for jobs in 1 8; do
      run=$((run + 1))
      out="$work/out$run"
      if ! "$gnu_time" -f '%e %M' -o "$work/time$run" \
          "$tovc" convert "${args[@]}" --from tokyo:jp:9 --to csv --crs "$crs" --out "$out" --jobs "$jobs" \
          >"$work/stdout$run" 2>"$work/stderr$run"; then
        echo "convert_csv.sh: the run failed: $input $crs --jobs $jobs" >&2
        cat "$work/stderr$run" >&2
        tail -n 5 "$work/stdout$run" >&2
        exit 1
      fi
      read -r seconds kib < <(tail -n 1 "$work/time$run")
      key="$input $crs $jobs"
      wall[$key]=$seconds
      peak[$key]=$((kib * 1024))
      awk -v i="$input" -v c="$crs" -v j="$jobs" -v s="$seconds" -v n="$points" -v p="$((kib * 1024))" -v b="$bytes" \
        'BEGIN { printf "%-7s %-20s %4d %9.2f %12.0f %10.1f %10.1f %7.2f\n", i, c, j, s, (s > 0 ? n / s : 0), p / 1048576, b / 1048576, p / b }'
      rm -rf "$out"
    done
  done
done

echo
for crs in jgd2024:geographic jgd2011:jp:9; do
  awk -v c="$crs" -v s1="${wall[single $crs 1]}" -v s8="${wall[single $crs 8]}" \
      -v t1="${wall[set $crs 1]}" -v t8="${wall[set $crs 8]}" -v cores="$(nproc)" \
      -v p="${peak[single $crs 1]}" -v q="${peak[single $crs 8]}" -v b="$single_bytes" '
    function ratio(a, b) { return b > 0 ? a / b : 0 }
    BEGIN {
      m = p > q ? p : q
      printf "%s: single file --jobs 8 vs 1: %.2fx (expected about 1: parallelism is per file)\n", c, ratio(s1, s8)
      printf "%s: 8-file set --jobs 8 vs 1: %.2fx (goal at least 5x on 8 cores; %d cores here): %s\n", c, ratio(t1, t8), cores,
             ratio(t1, t8) >= 5 ? "met" : (cores < 8 ? "not measurable on fewer than 8 cores" : "MISSED")
      printf "%s: single-file peak memory %.2fx the input (goal at most 3x): %s\n", c, ratio(m, b), ratio(m, b) <= 3 ? "met" : "MISSED"
    }'
done
