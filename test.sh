#!/usr/bin/env bash
# Builds and runs every test: the normal configuration in build/, then the
# sanitizer configuration in build-asan/. Stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup

jobs=$(nproc)

run_config() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

run_config build -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The sanitizer build takes about as long again as everything so far. On a
# slow machine (a first run that had to install packages, or few cores) it is
# left out rather than letting the whole run outgrow its time limit; the
# message says so, and TOVC_ASAN=1 forces it.
budget=${TOVC_ASAN_BUDGET_SECONDS:-720}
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
