#!/usr/bin/env bash
# Builds and runs every test: the normal configuration in build/, then the
# sanitizer configuration in build-asan/. Stops at the first failure.
#
# At the end (also after a failure) it prints the wall and processor time
# (user + system of everything the stage ran) of each stage; with
# TOVC_STAGE_TIMES=FILE it also writes them to FILE, one tab-separated line
# per stage: name, wall seconds, processor seconds. scripts/ci-time runs the
# whole command in a fresh clone and shows these times.
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc)

# children_cpu_ms: sets cpu_ms to the processor time of the finished child
# processes so far, in milliseconds. `times` must run in this shell (a
# subshell would count from zero), so it writes to a file.
times_file=$(mktemp)
children_cpu_ms() {
  times >"$times_file"
  cpu_ms=$(awk 'END {
    ms = 0
    for (i = 1; i <= NF; i++) { split($i, p, "m"); sub("s", "", p[2]); ms += (p[1] * 60 + p[2]) * 1000 }
    printf "%d", ms }' "$times_file")
}

stage_lines=()
print_stage_times() {
  [[ ${#stage_lines[@]} -gt 0 ]] || return 0
  {
    echo "test.sh: stage times (seconds)"
    printf '  %-22s %8s %10s\n' stage wall processor
    local line name wall cpu
    for line in "${stage_lines[@]}"; do
      IFS=$'\t' read -r name wall cpu <<<"$line"
      printf '  %-22s %8s %10s\n' "$name" "$wall" "$cpu"
    done
    printf '  %-22s %8s\n' total "$SECONDS"
  } >&2
  if [[ -n "${TOVC_STAGE_TIMES:-}" ]]; then
    printf '%s\n' "${stage_lines[@]}" >"$TOVC_STAGE_TIMES"
  fi
}
trap 'print_stage_times; rm -f "$times_file"' EXIT

# stage NAME COMMAND...: runs the command and records its times.
stage() {
  local name=$1
  shift
  local start=$EPOCHREALTIME cpu_start status=0
  children_cpu_ms
  cpu_start=$cpu_ms
  "$@" || status=$?
  local end=$EPOCHREALTIME
  children_cpu_ms
  stage_lines+=("$(awk -v n="$name" -v s="$start" -v e="$end" -v c="$((cpu_ms - cpu_start))" \
    'BEGIN { printf "%s\t%.1f\t%.1f", n, e - s, c / 1000 }')")
  return "$status"
}

stage setup ./scripts/setup

run_config() {
  local dir=$1
  shift
  stage "$dir: configure" cmake -S . -B "$dir" -G Ninja "$@"
  stage "$dir: build" cmake --build "$dir" -j "$jobs"
  stage "$dir: test" ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

run_config build -DCMAKE_BUILD_TYPE=RelWithDebInfo

# CI allows 90 minutes for everything, on a machine that may have only two
# cores. The sanitizer build takes about as long again as the first
# configuration, so it is left out only when that alone (set-up included) took
# more than 35 minutes; the message says so, and TOVC_ASAN=1 forces it.
budget=${TOVC_ASAN_BUDGET_SECONDS:-2100}
if [[ "${TOVC_SKIP_ASAN:-0}" == "1" ]]; then
  echo "test.sh: sanitizer build skipped (TOVC_SKIP_ASAN=1)"
elif [[ "${TOVC_ASAN:-0}" != "1" && $SECONDS -gt $budget ]]; then
  echo "test.sh: sanitizer build skipped: the first configuration took ${SECONDS} s (budget ${budget} s); run with TOVC_ASAN=1 to force it" >&2
else
  run_config build-asan -DCMAKE_BUILD_TYPE=Debug -DTOVC_SANITIZE=ON -DTOVC_BUILD_BENCH=OFF
fi

# The run command from an unrelated folder: standard output is the version
# line alone.
root=$(pwd)
check_dir=$(mktemp -d)
version=$(cd "$check_dir" && "$root/tovc.sh" --version)
rmdir "$check_dir"
if [[ "$version" != tovc\ * || "$version" == *$'\n'* ]]; then
  echo "test.sh: unexpected output of tovc.sh --version: $version" >&2
  exit 1
fi
echo "$version"
