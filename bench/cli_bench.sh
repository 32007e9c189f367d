# Shared set-up of the benchmark scripts that time the built tovc (sourced,
# not run). The caller sets "name" (its own name for messages) and "build".

# cli_bench_tools: sets tovc and gnu_time, or stops when either is missing.
cli_bench_tools() {
  tovc="$build/bin/tovc"
  gnu_time=/usr/bin/time
  if [[ ! -x "$tovc" ]]; then
    echo "$name: $tovc is missing; build first (cmake --build build --target tovc sample_pack)" >&2
    exit 2
  fi
  if ! "$gnu_time" -f '%M' true >/dev/null 2>&1; then
    echo "$name: needs GNU time at $gnu_time (Debian package time) for the peak memory" >&2
    exit 2
  fi
}

# cli_bench_work PREFIX KEEP: sets work to a fresh folder, removed at exit
# unless KEEP is 1.
cli_bench_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  if (( $2 )); then
    echo "work folder (kept): $work"
  else
    trap 'rm -rf "$work"' EXIT
  fi
}

cli_bench_load() { cut -d ' ' -f 1-3 /proc/loadavg; }
