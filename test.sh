#!/usr/bin/env bash
# Builds and runs every test: the normal configuration in build/, then the
# sanitizer configuration in build-asan/. Stops at the first failure.
#
# It ends (also after a failure) with the list of tests that did not run and
# why, from both configurations: the MCP client test, say, is skipped when
# npm ci could not fetch its client library. TOVC_REQUIRE_ALL=1 makes a
# skipped test a failure, for a full check by hand; CI leaves it off, so that
# an outage of the npm registry cannot block a landing.
#
# Before that list it prints the wall and processor time (user + system of
# everything the stage ran) of each stage; with TOVC_STAGE_TIMES=FILE it also
# writes them to FILE, one tab-separated line per stage: name, wall seconds,
# processor seconds. scripts/ci-time runs the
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

skipped_lines=()
print_skipped() {
  # Only after a test stage ran: a failed build has no list to give.
  [[ -n "${tests_ran:-}" ]] || return 0
  if [[ ${#skipped_lines[@]} -eq 0 ]]; then
    echo "test.sh: every test ran (none skipped)" >&2
    return 0
  fi
  {
    echo "test.sh: skipped tests (TOVC_REQUIRE_ALL=1 counts them as failures)"
    printf '  %s\n' "${skipped_lines[@]}"
  } >&2
}
trap 'print_stage_times; print_skipped; rm -f "$times_file"' EXIT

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

# Once per run, npm ci is tried even when it failed earlier today.
stage setup ./scripts/setup --retry-npm

# The desktop program is asked for: build/ may have been configured by
# ./tovc.sh before Qt was installed, and CMake remembers that it was off.
run_config() {
  local dir=$1
  shift
  stage "$dir: configure" cmake -S . -B "$dir" -G Ninja -DTOVC_DESKTOP=ON "$@"
  stage "$dir: build" cmake --build "$dir" -j "$jobs"
  local junit="$PWD/$dir/Testing/test.sh-junit.xml" status=0 line count=0
  rm -f "$junit"
  mkdir -p "$dir/Testing"
  tests_ran=1
  stage "$dir: test" ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300 \
    --output-junit "$junit" || status=$?
  while IFS= read -r line; do
    skipped_lines+=("$dir: $line")
    count=$((count + 1))
  done < <(scripts/skipped-tests "$junit")
  if [[ $status -ne 0 ]]; then
    return "$status"
  fi
  if [[ $count -gt 0 && "${TOVC_REQUIRE_ALL:-0}" == "1" ]]; then
    echo "test.sh: not every test ran in $dir (the list is at the end), and TOVC_REQUIRE_ALL=1 asks for all" >&2
    return 1
  fi
}

run_config build -DCMAKE_BUILD_TYPE=RelWithDebInfo

# CI allows 90 minutes for everything, on a machine that may have only two
# cores. The sanitizer build takes about as long again as the first
# configuration, so it is left out only when that alone (set-up included) took
# more than 35 minutes; the message says so, and TOVC_ASAN=1 (or
# TOVC_REQUIRE_ALL=1) forces it. A configuration left out is a skip too.
budget=${TOVC_ASAN_BUDGET_SECONDS:-2100}
if [[ "${TOVC_SKIP_ASAN:-0}" == "1" ]]; then
  echo "test.sh: sanitizer build skipped (TOVC_SKIP_ASAN=1)"
  skipped_lines+=("build-asan: every test: sanitizer build skipped (TOVC_SKIP_ASAN=1)")
elif [[ "${TOVC_ASAN:-0}" != "1" && "${TOVC_REQUIRE_ALL:-0}" != "1" && $SECONDS -gt $budget ]]; then
  echo "test.sh: sanitizer build skipped: the first configuration took ${SECONDS} s (budget ${budget} s); run with TOVC_ASAN=1 to force it" >&2
  skipped_lines+=("build-asan: every test: sanitizer build skipped (the first configuration took ${SECONDS} s)")
else
  run_config build-asan -DCMAKE_BUILD_TYPE=Debug -DTOVC_SANITIZE=ON -DTOVC_BUILD_BENCH=OFF
fi
if [[ "${TOVC_REQUIRE_ALL:-0}" == "1" && ${#skipped_lines[@]} -gt 0 ]]; then
  echo "test.sh: not every test ran (the list is at the end), and TOVC_REQUIRE_ALL=1 asks for all" >&2
  exit 1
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
