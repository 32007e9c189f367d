#!/usr/bin/env bash
# Throughput and memory of `tovc convert` on large CSV files, beside the same
# work done by PROJ's cct and GDAL's ogr2ogr (not run by test.sh).
#
#   bench/convert_csv.sh [--build DIR] [--points N] [--repeat R] [--keep]
#
# It generates, always the same, N points (default 1,000,000) "name,X,Y" in the
# Tokyo datum, plane rectangular zone 9, spread over first-level mesh 5339
# (35°20'-36° N, 139°-140° E), which the synthetic sample pack covers, so every
# point goes through the TKY2JGD grid: one file of N points, and the same
# points split into 8 files of N/8.
#
# tovc converts each input with `--from tokyo:jp:9 --to csv --out <fresh
# folder>` to jgd2000:jp:9 and to jgd2024:geographic, with --jobs 1 and
# --jobs 8. In mesh 5339 the sample pack has no earthquake correction, so
# both are the TKY2JGD shift alone, and the other programs do the same work
# on the single file: read the CSV, inverse projection on Bessel, the sample
# pack's TKY2JGD grid (exported by `packtool export-ntv2` as NTv2), forward
# projection on GRS80 (or degrees), write CSV:
#   - cct, with awk reading and writing the CSV around it;
#   - ogr2ogr, CSV to CSV with the same pipeline (-ct).
# When cct or ogr2ogr is missing, its rows are left out.
#
# For each run: wall time, processor time (user + system, all threads and
# child processes), peak resident memory (GNU time, /usr/bin/time, Debian
# package "time"; for a pipeline, its largest process), peak over the input
# size, and for cct and ogr2ogr the largest distance between their points
# and tovc's (in mm; degrees as metres on the ground). tovc writes plane
# coordinates to the millimetre, so its rounding alone can make 0.71 mm. With --repeat R each
# run is repeated R times and the least wall and processor times and the
# largest peak are shown. Then the goals:
#   - single file, --jobs 1: peak memory at most 12x the input;
#   - single file, --jobs 1: wall time at most that of ogr2ogr (the goal is
#     half of it);
#   - 8-file set: --jobs 8 at least 4x faster than --jobs 1 (on 8 cores);
#   - cct and ogr2ogr within 1 mm of tovc.
# The machine's load average is printed before and after: on a busy machine
# the wall times also show the other processes' share, while processor time
# and peak memory stay steady. Run it at low priority at most (nice -n 5).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
points=1000000
repeat=1
keep=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --points) points=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) echo "convert_csv.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
done

tovc="$build/bin/tovc"
packtool="$build/bin/packtool"
pack_id=$(tr -d '[:space:]' < "$root/data/sample/pack-id")
pack="$build/bin/Data/$pack_id"
gnu_time=/usr/bin/time
for program in "$tovc" "$packtool"; do
  if [[ ! -x "$program" ]]; then
    echo "convert_csv.sh: $program is missing; build first (cmake --build build --target tovc packtool sample_pack)" >&2
    exit 2
  fi
done
if [[ ! -f "$pack" ]]; then
  echo "convert_csv.sh: the sample pack $pack is missing; build first" >&2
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
if ! [[ "$repeat" =~ ^[1-9][0-9]*$ ]]; then
  echo "convert_csv.sh: --repeat must be a positive number: $repeat" >&2
  exit 2
fi
cct=$(command -v cct || true)
ogr2ogr=$(command -v ogr2ogr || true)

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

"$packtool" export-ntv2 "$pack" --key-file "$root/data/sample/dev-only.key" --pack-id "$pack_id" \
  --section TKY2JGD --mesh 5339 --out "$work/tky2jgd.gsb" >/dev/null

size_of() { stat -c %s "$1"; }
single_bytes=$(size_of "$work/single.csv")
set_bytes=0
for f in "$work"/set/*.csv; do set_bytes=$((set_bytes + $(size_of "$f"))); done
mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
load() { cut -d ' ' -f 1-3 /proc/loadavg; }

# The same operation for all three programs: zone 9 on Bessel to the grid,
# then zone 9 on GRS80, or degrees.
zone9='+proj=tmerc +lat_0=36 +lon_0=139.8333333333333 +k=0.9999 +x_0=0 +y_0=0'
pipeline_for() {
  local last="+step $zone9 +ellps=GRS80"
  [[ $1 == jgd2024:geographic ]] && last='+step +proj=unitconvert +xy_in=rad +xy_out=deg'
  echo "+proj=pipeline +step +inv $zone9 +ellps=bessel +step +proj=hgridshift +grids=$work/tky2jgd.gsb $last"
}

# The largest distance (mm) between the points of tovc's output (columns 4
# and 5: X and Y, or latitude and longitude) and another program's "name,a,b"
# (a and b: east and north, or longitude and latitude), row by row.
max_difference() {
  awk -F, -v geographic="$3" '
    NR == FNR { if (FNR > 1) { p[FNR] = $4; q[FNR] = $5 } next }
    FNR > 1 {
      if (!(FNR in p) || p[FNR] == "" || $2 == "") { missing++; next }
      if (geographic) {
        dn = ($3 - p[FNR]) * 111133; de = ($2 - q[FNR]) * 111319 * cos(p[FNR] * 3.14159265358979 / 180)
      } else {
        dn = $3 - p[FNR]; de = $2 - q[FNR]
      }
      d = sqrt(dn * dn + de * de); if (d > worst) worst = d
    }
    END { if (missing) printf "missing"; else printf "%.3f", worst * 1000 }' "$1" "$2"
}

echo "tovc: $("$tovc" --version)"
[[ -n $cct ]] && echo "cct: $("$cct" --version 2>&1 | head -n 1)"
[[ -n $ogr2ogr ]] && echo "ogr2ogr: $("$ogr2ogr" --version)"
echo "cores (nproc): $(nproc); load average before: $(load)"
echo "points: $points; single file $(mib "$single_bytes") MiB; 8-file set $(mib "$set_bytes") MiB in all; runs repeated $repeat times"
echo
printf '%-8s %-7s %-19s %4s %8s %8s %9s %7s %9s\n' program input crs jobs wall_s cpu_s peak_MiB peak/in diff_mm
declare -A wall cpu peak
run=0

# measure KEY INPUT_BYTES OUTPUT COMMAND...: runs the command $repeat times
# under GNU time, OUTPUT (a file or folder) removed before each run, and keeps
# the least wall and processor times and the largest peak.
measure() {
  local key=$1 bytes=$2 output=$3; shift 3
  local best_wall="" best_cpu="" worst_peak=0 r seconds kib user system
  for ((r = 1; r <= repeat; r++)); do
    run=$((run + 1))
    rm -rf "$output"
    if ! "$gnu_time" -f '%e %M %U %S' -o "$work/time$run" "$@" >"$work/stdout$run" 2>"$work/stderr$run"; then
      echo "convert_csv.sh: the run failed: $key" >&2
      cat "$work/stderr$run" >&2
      tail -n 5 "$work/stdout$run" >&2
      exit 1
    fi
    read -r seconds kib user system < <(tail -n 1 "$work/time$run")
    local c; c=$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')
    if [[ -z $best_wall ]] || awk -v a="$seconds" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then best_wall=$seconds; fi
    if [[ -z $best_cpu ]] || awk -v a="$c" -v b="$best_cpu" 'BEGIN { exit !(a < b) }'; then best_cpu=$c; fi
    (( kib * 1024 > worst_peak )) && worst_peak=$((kib * 1024))
  done
  wall[$key]=$best_wall
  cpu[$key]=$best_cpu
  peak[$key]=$worst_peak
  peak_ratio=$(awk -v p="$worst_peak" -v b="$bytes" 'BEGIN { printf "%.2f", p / b }')
}

row() {  # program input crs jobs key difference
  printf '%-8s %-7s %-19s %4s %8.2f %8.2f %9.1f %7s %9s\n' "$1" "$2" "$3" "$4" "${wall[$5]}" "${cpu[$5]}" \
    "$(awk -v p="${peak[$5]}" 'BEGIN { print p / 1048576 }')" "$peak_ratio" "$6"
}

for crs in jgd2000:jp:9 jgd2024:geographic; do
  for input in single set; do
    if [[ $input == single ]]; then
      args=("$work/single.csv"); bytes=$single_bytes
    else
      args=("$work"/set/part*.csv); bytes=$set_bytes
    fi
    for jobs in 1 8; do
      out="$work/tovc-$input-$jobs"
      measure "tovc $input $crs $jobs" "$bytes" "$out" \
        "$tovc" convert "${args[@]}" --from tokyo:jp:9 --to csv --crs "$crs" --out "$out" --jobs "$jobs"
      row tovc "$input" "$crs" "$jobs" "tovc $input $crs $jobs" -
      if [[ $input == single && $jobs == 1 ]]; then mv "$out/single.csv" "$work/reference.csv"; fi
      rm -rf "$out"
    done
  done

  geographic=0; digits=4
  if [[ $crs == jgd2024:geographic ]]; then geographic=1; digits=10; fi
  pipeline=$(pipeline_for "$crs")
  if [[ -n $cct ]]; then
    measure "cct $crs" "$single_bytes" "$work/cct.csv" sh -c '
      awk -F, "NR > 1 { print \$3, \$2, 0, 0, \$1 }" "$1" | "$2" -d "$3" $4 |
        awk "BEGIN { print \"name,a,b\" } { print \$5 \",\" \$1 \",\" \$2 }" > "$5"' \
      sh "$work/single.csv" "$cct" "$digits" "$pipeline" "$work/cct.csv"
    row cct single "$crs" 1 "cct $crs" "$(max_difference "$work/reference.csv" "$work/cct.csv" "$geographic")"
  fi
  if [[ -n $ogr2ogr ]]; then
    target="$zone9 +ellps=GRS80 +units=m +no_defs"
    [[ $geographic == 1 ]] && target='+proj=longlat +ellps=GRS80 +no_defs'
    measure "ogr2ogr $crs" "$single_bytes" "$work/ogr.csv" "$ogr2ogr" -f CSV "$work/ogr.csv" "$work/single.csv" \
      -oo X_POSSIBLE_NAMES=Y -oo Y_POSSIBLE_NAMES=X -oo KEEP_GEOM_COLUMNS=NO \
      -s_srs "$zone9 +ellps=bessel +units=m +no_defs" -t_srs "$target" -ct "$pipeline" \
      -lco GEOMETRY=AS_XY -lco STRING_QUOTING=IF_NEEDED
    # Its columns are X (east or longitude), Y, name: made "name,a,b".
    awk -F, 'NR == 1 { print "name,a,b"; next } { print $3 "," $1 "," $2 }' "$work/ogr.csv" > "$work/ogr-named.csv"
    row ogr2ogr single "$crs" 1 "ogr2ogr $crs" "$(max_difference "$work/reference.csv" "$work/ogr-named.csv" "$geographic")"
  fi
  rm -f "$work/reference.csv"
done

echo
echo "load average after: $(load)"
for crs in jgd2000:jp:9 jgd2024:geographic; do
  awk -v c="$crs" -v cores="$(nproc)" -v p="${peak[tovc single $crs 1]}" -v b="$single_bytes" \
      -v w="${wall[tovc single $crs 1]}" -v o="${wall[ogr2ogr $crs]:-}" \
      -v t1="${wall[tovc set $crs 1]}" -v t8="${wall[tovc set $crs 8]}" '
    function ratio(a, b) { return b > 0 ? a / b : 0 }
    BEGIN {
      printf "%s: single-file peak memory %.2fx the input (goal at most 12x): %s\n", c, ratio(p, b), ratio(p, b) <= 12 ? "met" : "MISSED"
      if (o != "") {
        verdict = w <= o ? (w <= o / 2 ? "met, and half of it" : "met") : "MISSED"
        printf "%s: single-file wall time %.2f s against ogr2ogr %.2f s (goal at most ogr2ogr): %s\n", c, w, o, verdict
      }
      verdict = ratio(t1, t8) >= 4 ? "met" : (cores < 8 ? "not measurable on fewer than 8 cores" : "MISSED")
      printf "%s: 8-file set --jobs 8 vs 1: %.2fx (goal at least 4x on 8 cores; %d cores here): %s\n", c, ratio(t1, t8), cores, verdict
    }'
done
echo "cct and ogr2ogr: largest distance to tovc in the diff_mm column (goal at most 1 mm)"
