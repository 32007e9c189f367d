#!/usr/bin/env bash
# Runs tovc from the source tree: installs the Debian packages building tovc
# needs when some are missing (scripts/setup --tovc: no Qt, no Node.js),
# configures build/ when needed, builds tovc and the data pack when they are
# out of date, then runs build/bin/tovc with the given arguments in the
# caller's working folder (patterns are relative to it). Set-up and build
# output go to standard error, so standard output and the exit code are
# tovc's own.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build="$root/build"

{
  "$root/scripts/setup" --tovc
  if [[ ! -f "$build/build.ninja" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  targets=(tovc)
  if ninja -C "$build" -t query sample_pack >/dev/null 2>&1; then
    targets+=(sample_pack)
  fi
  cmake --build "$build" --target "${targets[@]}" -j "$(nproc)"
} 1>&2

exec "$build/bin/tovc" "$@"
